/*
 * Moves the calling thread to SCHED_FIFO, first directly and, when the system refuses, through
 * RealtimeKit. The process limit on real-time CPU time is set before either attempt, because
 * RealtimeKit checks it. The D-Bus call can block, so it runs on a detached thread that reports
 * success through the shared flag; a refusal leaves the flag untouched.
 */
#include "platform/pulse/uRealtime.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

// RealtimeKit serves only processes that limit their real-time CPU time, so a
// runaway real-time thread cannot freeze the machine: 200 ms without sleeping.
void LimitRealtimeTime() {
    rlimit limit{};
    // An already finite hard limit is kept; the unit here is microseconds.
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max == RLIM_INFINITY) {
        limit.rlim_cur = limit.rlim_max = 200000;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
}

bool AskRealtimeKit(pid_t tid) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection may be closed at the end; libdbus forbids that for the shared one.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    // libdbus otherwise ends the process when this bus connection drops.
    dbus_connection_set_exit_on_disconnect(bus, false);
    bool ok = false;
    if (DBusMessage* call =
            dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                         "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
        dbus_uint64_t thread = dbus_uint64_t(tid);
        dbus_uint32_t priority = kRealtimePriority;
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                 DBUS_TYPE_INVALID);
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &error)) {
            ok = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            dbus_message_unref(reply);
        }
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return ok;
}

} // namespace

void RequestRealtime(std::shared_ptr<std::atomic<bool>> granted) {
    LimitRealtimeTime();
    sched_param param{};
    param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        *granted = true;
        return;
    }
    // Taken here, since inside the helper it would name the helper's own thread.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    std::thread([tid, granted] {
        if (AskRealtimeKit(tid)) *granted = true;
    }).detach();
}
