#include "platform/session/uSessionState.h"

#include <QByteArray>
#include <QMetaObject>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;

// The screensavers that announce themselves on the session bus.
struct TSaver {
    const char* Name;
    const char* Path;
};
constexpr TSaver kSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

void Say(const char* what) {
    std::fprintf(stderr, "brindlet: %s\n", what);
}

// A call and its reply; nullptr on any error. Worker thread only.
DBusMessage* Call(DBusConnection* bus, DBusMessage* call) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

bool ReadBool(DBusMessageIter* variant, bool& out) {
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_BOOLEAN) return false;
    dbus_bool_t b = false;
    dbus_message_iter_get_basic(variant, &b);
    out = b;
    return true;
}

} // namespace

// What the worker and the owner share; the worker holds it as long as it runs.
struct TSessionState::TShared {
    std::mutex Lock;
    TSessionState* Owner = nullptr; // cleared when the owner goes
    bool Done = false;              // the worker has ended
    std::condition_variable Ended;
    int StopFd = -1;

    // The worker's own state.
    DBusConnection* System = nullptr;
    DBusConnection* Session = nullptr;
    std::string SessionPath;
    bool Locked = false, Inactive = false, Sleeping = false, Saver = false;
    bool Reported = false;
    bool Refresh = false; // the session's properties changed without their values

    void Run();
    void ConnectSystem();
    void ConnectSession();
    void ReadSessionProperties();
    void ReadSavers();
    void Handle(DBusMessage* m);
    void ReadChanged(DBusMessage* m);
    void Report();
    void Serve(DBusConnection*& bus, const char* lostText);
};

namespace {

DBusHandlerResult Filter(DBusConnection*, DBusMessage* m, void* data) {
    static_cast<TSessionState::TShared*>(data)->Handle(m);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

DBusConnection* Connect(DBusBusType type) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(type, &error);
    dbus_error_free(&error);
    if (bus) dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

void Match(DBusConnection* bus, const std::string& rule) {
    dbus_bus_add_match(bus, rule.c_str(), nullptr); // no error asked: no round trip
}

void Drop(DBusConnection*& bus) {
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
}

} // namespace

void TSessionState::TShared::ConnectSystem() {
    System = Connect(DBUS_BUS_SYSTEM);
    if (!System) {
        Say("no system bus: keys are heard whether or not the session is locked");
        return;
    }
    // Our session: the one named by the login, else the one of our process.
    DBusMessage* reply = nullptr;
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && *id) {
        DBusMessage* call = dbus_message_new_method_call(kLogind, kManagerPath, kManager, "GetSession");
        dbus_message_append_args(call, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
        reply = Call(System, call);
    } else {
        DBusMessage* call = dbus_message_new_method_call(kLogind, kManagerPath, kManager, "GetSessionByPID");
        dbus_uint32_t pid = dbus_uint32_t(::getpid());
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
        reply = Call(System, call);
    }
    const char* path = nullptr;
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
    if (path) SessionPath = path;
    if (reply) dbus_message_unref(reply);
    if (SessionPath.empty()) {
        Say("no logind session found: keys are heard whether or not the session is locked");
        Drop(System);
        return;
    }
    dbus_connection_add_filter(System, Filter, this, nullptr);
    const std::string from = std::string("type='signal',sender='") + kLogind + "',";
    Match(System,
          from + "path='" + SessionPath + "',interface='" + kProperties + "',member='PropertiesChanged'");
    Match(System, from + "path='" + SessionPath + "',interface='" + kSession + "'");
    Match(System, from + "path='" + kManagerPath + "',interface='" + kManager + "',member='PrepareForSleep'");
    ReadSessionProperties();
}

void TSessionState::TShared::ReadSessionProperties() {
    Refresh = false;
    if (!System) return;
    DBusMessage* call = dbus_message_new_method_call(kLogind, SessionPath.c_str(), kProperties, "GetAll");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &kSession, DBUS_TYPE_INVALID);
    DBusMessage* reply = Call(System, call);
    if (!reply) return;
    DBusMessageIter it;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_iter_init(reply, &it)) {
        bool locked = false, active = true;
        DBusMessageIter dict;
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&it, &dict);
            while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
                DBusMessageIter entry, variant;
                dbus_message_iter_recurse(&dict, &entry);
                const char* name = nullptr;
                dbus_message_iter_get_basic(&entry, &name);
                dbus_message_iter_next(&entry);
                dbus_message_iter_recurse(&entry, &variant);
                if (std::strcmp(name, "LockedHint") == 0) ReadBool(&variant, locked);
                if (std::strcmp(name, "Active") == 0) ReadBool(&variant, active);
                dbus_message_iter_next(&dict);
            }
        }
        Locked = locked;
        Inactive = !active;
    }
    dbus_message_unref(reply);
}

namespace {

// The session bus, where one is named or runs at its usual place: without
// either, libdbus would start one of its own through dbus-launch (X11
// autolaunch), which outlives us.
DBusConnection* ConnectSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return Connect(DBUS_BUS_SESSION);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return nullptr;
    const QByteArray socket = runtime + "/bus";
    struct stat st {};
    if (::stat(socket.constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(("unix:path=" + socket).constData(), &error);
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    dbus_error_free(&error);
    if (bus) dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

} // namespace

void TSessionState::TShared::ConnectSession() {
    Session = ConnectSessionBus();
    if (!Session) {
        Say("no session bus: the screensaver is not heard");
        return;
    }
    dbus_connection_add_filter(Session, Filter, this, nullptr);
    for (const TSaver& s : kSavers)
        Match(Session, std::string("type='signal',interface='") + s.Name + "',member='ActiveChanged'");
    ReadSavers();
}

void TSessionState::TShared::ReadSavers() {
    bool active = false;
    for (const TSaver& s : kSavers) {
        // Only a screensaver that is there is asked: a name without an owner
        // would start a service by activation, or wait for one.
        dbus_bool_t has = false;
        {
            DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "NameHasOwner");
            dbus_message_append_args(call, DBUS_TYPE_STRING, &s.Name, DBUS_TYPE_INVALID);
            if (DBusMessage* reply = Call(Session, call)) {
                dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID);
                dbus_message_unref(reply);
            }
        }
        if (!has) continue;
        DBusMessage* call = dbus_message_new_method_call(s.Name, s.Path, s.Name, "GetActive");
        if (DBusMessage* reply = Call(Session, call)) {
            dbus_bool_t on = false;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &on, DBUS_TYPE_INVALID) && on)
                active = true;
            dbus_message_unref(reply);
        }
    }
    Saver = active;
}

void TSessionState::TShared::ReadChanged(DBusMessage* m) {
    DBusMessageIter it, dict;
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return;
    const char* iface = nullptr;
    dbus_message_iter_get_basic(&it, &iface);
    if (std::strcmp(iface, kSession) != 0 || !dbus_message_iter_next(&it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return;
    dbus_message_iter_recurse(&it, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        bool b = false;
        if (std::strcmp(name, "LockedHint") == 0 && ReadBool(&variant, b)) Locked = b;
        if (std::strcmp(name, "Active") == 0 && ReadBool(&variant, b)) Inactive = !b;
        dbus_message_iter_next(&dict);
    }
    // Properties named without their values are read again.
    if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        DBusMessageIter names;
        dbus_message_iter_recurse(&it, &names);
        while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&names, &name);
            if (std::strcmp(name, "LockedHint") == 0 || std::strcmp(name, "Active") == 0) Refresh = true;
            dbus_message_iter_next(&names);
        }
    }
}

void TSessionState::TShared::Handle(DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* path = dbus_message_get_path(m);
    const bool ours = path && SessionPath == path;
    if (ours && dbus_message_is_signal(m, kProperties, "PropertiesChanged")) {
        ReadChanged(m);
    } else if (ours && dbus_message_is_signal(m, kSession, "Lock")) {
        Locked = true; // the locker will confirm it through LockedHint
    } else if (ours && dbus_message_is_signal(m, kSession, "Unlock")) {
        Locked = false;
    } else if (dbus_message_is_signal(m, kManager, "PrepareForSleep")) {
        dbus_bool_t on = false;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_BOOLEAN, &on, DBUS_TYPE_INVALID)) Sleeping = on;
    } else {
        for (const TSaver& s : kSavers)
            if (dbus_message_is_signal(m, s.Name, "ActiveChanged")) {
                dbus_bool_t on = false;
                if (dbus_message_get_args(m, nullptr, DBUS_TYPE_BOOLEAN, &on, DBUS_TYPE_INVALID)) Saver = on;
            }
    }
}

void TSessionState::TShared::Report() {
    const bool now = Locked || Inactive || Sleeping || Saver;
    if (now == Reported) return;
    Reported = now;
    std::lock_guard<std::mutex> lock(Lock);
    // Posted under the lock the owner's destructor takes first, so never to
    // an owner that is going; one gone since takes its posted calls with it.
    if (!Owner) return;
    TSessionState* owner = Owner;
    QMetaObject::invokeMethod(
        owner,
        [owner, now] {
            owner->FPrivate = now;
            if (owner->FOnChange) owner->FOnChange(now);
        },
        Qt::QueuedConnection);
}

void TSessionState::TShared::Serve(DBusConnection*& bus, const char* lostText) {
    if (!bus) return;
    dbus_connection_read_write(bus, 0);
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (!dbus_connection_get_is_connected(bus)) {
        Say(lostText);
        Drop(bus);
    }
}

void TSessionState::TShared::Run() {
    ConnectSystem();
    ConnectSession();
    for (;;) {
        if (Refresh) ReadSessionProperties();
        if (!System) Locked = Inactive = Sleeping = false; // as without logind
        if (!Session) Saver = false;
        Report();
        pollfd fds[3];
        int n = 0;
        fds[n++] = {StopFd, POLLIN, 0};
        int systemAt = -1, sessionAt = -1;
        int fd = -1;
        if (System && dbus_connection_get_unix_fd(System, &fd)) {
            systemAt = n;
            fds[n++] = {fd, POLLIN, 0};
        }
        if (Session && dbus_connection_get_unix_fd(Session, &fd)) {
            sessionAt = n;
            fds[n++] = {fd, POLLIN, 0};
        }
        // Messages read while waiting for a reply are already queued.
        const bool queued =
            (System && dbus_connection_get_dispatch_status(System) == DBUS_DISPATCH_DATA_REMAINS) ||
            (Session && dbus_connection_get_dispatch_status(Session) == DBUS_DISPATCH_DATA_REMAINS);
        if (::poll(fds, nfds_t(n), queued ? 0 : -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (queued || (systemAt >= 0 && fds[systemAt].revents))
            Serve(System, "the system bus is gone: keys are heard whether or not the session is locked");
        if (queued || (sessionAt >= 0 && fds[sessionAt].revents))
            Serve(Session, "the session bus is gone: the screensaver is not heard");
    }
    Drop(System);
    Drop(Session);
}

TSessionState::TSessionState(std::function<void(bool)> onChange, QObject* parent)
    : QObject(parent), FOnChange(std::move(onChange)) {}

void TSessionState::Start() {
    if (FShared) return;
    FShared = std::make_shared<TShared>();
    FShared->Owner = this;
    FShared->StopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::shared_ptr<TShared> shared = FShared;
    std::thread([shared] {
        shared->Run();
        std::lock_guard<std::mutex> lock(shared->Lock);
        shared->Done = true;
        shared->Ended.notify_all();
    }).detach();
}

TSessionState::~TSessionState() {
    if (!FShared) return;
    std::unique_lock<std::mutex> lock(FShared->Lock);
    FShared->Owner = nullptr;
    const std::uint64_t one = 1;
    if (::write(FShared->StopFd, &one, sizeof one) < 0) {
        // The descriptor is ours and open: a write cannot fail short of that.
    }
    // A bus that answers lets the thread end at once; one that hangs is not
    // waited for longer than a moment at exit.
    FShared->Ended.wait_for(lock, std::chrono::milliseconds(500), [this] { return FShared->Done; });
    if (FShared->Done) ::close(FShared->StopFd);
}
