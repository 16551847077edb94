#include "app/uHook.h"

#include "platform/base/uVirtualKeys.h"
#include "platform/evdev/uEvdevSource.h"
#include "platform/session/uSessionState.h"
#include "support/uException.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <array>
#include <utility>

HHOOK HookHandle = nullptr;

namespace {

THookCallouts& Callouts() {
    static THookCallouts callouts;
    return callouts;
}

// The window forgets what it heard, its errors reported.
void ForgetHeard() {
    if (Callouts().Forget) Guarded(Callouts().Forget);
}

// The pad keys that report navigation codes without Num Lock, and the keypad
// Enter. A code is replaced only when flags has exactly the value given: an
// injected key or one pressed with Alt held keeps its code.
struct TPadCode {
    DWORD Code;
    DWORD DownFlags;
    DWORD UpFlags;
    DWORD PadCode;
};
constexpr DWORD kPad = 0, kPadUp = LLKHF_UP;                                   // the pad keys: not extended
constexpr DWORD kEnter = LLKHF_EXTENDED, kEnterUp = LLKHF_EXTENDED | LLKHF_UP; // the keypad Enter
constexpr TPadCode PadCodes[] = {
    {VK_CLEAR, kPad, kPadUp, VK_NUMPAD5},  {VK_RETURN, kEnter, kEnterUp, VK_SEPARATOR},
    {VK_PRIOR, kPad, kPadUp, VK_NUMPAD9},  {VK_NEXT, kPad, kPadUp, VK_NUMPAD3},
    {VK_END, kPad, kPadUp, VK_NUMPAD1},    {VK_HOME, kPad, kPadUp, VK_NUMPAD7},
    {VK_LEFT, kPad, kPadUp, VK_NUMPAD4},   {VK_UP, kPad, kPadUp, VK_NUMPAD8},
    {VK_RIGHT, kPad, kPadUp, VK_NUMPAD6},  {VK_DOWN, kPad, kPadUp, VK_NUMPAD2},
    {VK_INSERT, kPad, kPadUp, VK_NUMPAD0}, {VK_DELETE, kPad, kPadUp, VK_DECIMAL},
};

void Normalise(KBDLLHOOKSTRUCT& rec, bool down) {
    for (const TPadCode& p : PadCodes)
        if (rec.vkCode == p.Code) {
            if (rec.flags == (down ? p.DownFlags : p.UpFlags)) rec.vkCode = p.PadCode;
            return;
        }
}

bool Ask(const std::function<bool()>& f) {
    return f && f();
}

// The codes each physical key (scan code and extended flag) went down with
// since its last release. A pad key held while Alt goes down or up reports
// another code at its repeats and its release than at its first key-down
// (Home / pad 7, Enter / NumEnter): every on-screen key it pressed must still
// come up, or its note would sound on. Two codes are all a key can have.
using TDownCodes = std::array<std::uint8_t, 2>;
std::array<TDownCodes, 512> DownCodes{};

TDownCodes* DownCodesOf(const KBDLLHOOKSTRUCT& rec) {
    if (rec.scanCode == 0 || rec.scanCode > 0xFF) return nullptr; // no physical key to tell
    return &DownCodes[rec.scanCode * 2 + (rec.flags & LLKHF_EXTENDED)];
}

void RememberDown(const KBDLLHOOKSTRUCT& rec, std::uint8_t code) {
    TDownCodes* codes = DownCodesOf(rec);
    if (!codes || (*codes)[0] == code || (*codes)[1] == code) return;
    ((*codes)[0] ? (*codes)[1] : (*codes)[0]) = code;
}

// ---- The kernel's input devices ---------------------------------------------

struct TDevices {
    TEvdevSource* Source = nullptr; // while the option is on: it watches for keyboards
    bool Active = false;            // the source reads at least one keyboard: it hears the keys
    bool Denied = false;            // the last attempt met devices it may not open
};

TDevices& Devices() {
    static TDevices devices;
    return devices;
}

QString DevicesFolder() {
    const QString forced = qEnvironmentVariable("BRINDLET_INPUT_DEVICES");
    return forced.isEmpty() ? QStringLiteral("/dev/input") : forced;
}

// Keys go through the same table as the X source's: the X keycode is the
// kernel's key code + 8. An auto-repeat is another key-down, as there.
void DeviceKey(unsigned keycode, bool down, bool, bool numLock, std::uint32_t time) {
    const TVirtualKey key = XKeycodeToVirtualKey(keycode, numLock);
    if (key.Vk) Guarded([&] { KeyHookDispatch(key, down, DWORD(time)); });
}

// The devices hear every application: they are the source in a Wayland session
// (where an X connection hears X clients only) and on a desktop without the X
// source. Not on Qt's windowless test platforms, unless a test names a folder.
bool DevicesWanted() {
    if (!qEnvironmentVariableIsEmpty("BRINDLET_INPUT_DEVICES")) return true;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    return HookInWaylandSession() || !KeyHookX11SourcePossible();
}

void StopDevices() {
    Devices().Active = false;
    delete std::exchange(Devices().Source, nullptr);
}

// ---- The session: locked or inactive, nothing is heard ----------------------

TSessionState*& Session() {
    static TSessionState* session = nullptr;
    return session;
}

bool SessionPrivate() {
    return Session() && Session()->Private();
}

// Locked or inactive: every key down is let go, no source is heard, and the
// devices are closed (so not even their file descriptors read a key); active
// and unlocked again: they are opened again and keys play.
void OnSessionChange(bool isPrivate) {
    KeyHookSetSilenced(isPrivate);
    if (TEvdevSource* source = Devices().Source) {
        if (isPrivate)
            source->Stop();
        else
            source->Start();
    }
}

void StopSession() {
    delete std::exchange(Session(), nullptr);
}

void StartSession() {
    if (Session()) return;
    // Not on Qt's windowless test platforms, which have no session of their own.
    const QString platform = QGuiApplication::platformName();
    if ((platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) &&
        qEnvironmentVariableIsEmpty("BRINDLET_INPUT_DEVICES"))
        return;
    Session() = new TSessionState([](bool isPrivate) { Guarded([&] { OnSessionChange(isPrivate); }); });
    Session()->Start();
    qRemovePostRoutine(StopSession);
    qAddPostRoutine(StopSession);
}

// The devices hear the keys while a keyboard is open; without one the other
// source does (the X source, or the window's own keys).
void DevicesChanged() {
    TDevices& d = Devices();
    if (!d.Source) return;
    d.Denied = d.Source->Denied();
    // Closed while the session is locked: nothing is heard meanwhile, and the
    // other source must not take over.
    if (SessionPrivate()) return;
    const bool active = d.Source->Keyboards() > 0;
    if (active == d.Active) return;
    // The keys down now were heard from the other source: their releases would come from this one, or never.
    KeyHookReleaseAll();
    d.Active = active;
    // Under Xwayland the X source would report the X clients' keys a second time.
    KeyHookUseX11Source(!active);
    HookUpdateHeldKeys();
    if (Callouts().ReachChanged) Callouts().ReachChanged();
}

void StartDevices() {
    TDevices& d = Devices();
    if (d.Source || !KeyHookSystemWideAllowed() ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !DevicesWanted())
        return;
    auto* source = new TEvdevSource(DeviceKey, DevicesFolder());
    // Watched whether or not a keyboard is there now: one may be plugged in later.
    if (!source->Start()) {
        d.Denied = source->Denied();
        delete source;
        KeyHookUseX11Source(true);
        return;
    }
    d.Source = source;
    d.Active = source->Keyboards() > 0;
    d.Denied = source->Denied();
    KeyHookUseX11Source(!d.Active);
    source->OnKeyboardsChanged = [] { Guarded(DevicesChanged); };
    if (SessionPrivate()) source->Stop(); // opened again when the session is active
    qRemovePostRoutine(StopDevices);
    qAddPostRoutine(StopDevices);
}

// The unit's initialisation and finalisation.
struct THookUnit {
    THookUnit() {
        InstallHook();
        // Follow the focus once an application exists (queued: the application
        // object is still being built when its pre-routines run).
        qAddPreRoutine([] {
            auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            if (!app) return;
            Guarded(StartSession);
            Guarded(StartDevices);
            QMetaObject::invokeMethod(
                app,
                [app] {
                    // Queued again, so the widget side has taken in the new active window.
                    auto later = [app] {
                        QMetaObject::invokeMethod(
                            app, [] { Guarded(HookUpdateHeldKeys); }, Qt::QueuedConnection);
                    };
                    QObject::connect(app, &QGuiApplication::focusWindowChanged, app, later);
                    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, later);
                },
                Qt::QueuedConnection);
        });
    }
    ~THookUnit() { RemoveHook(); }
};
THookUnit HookUnit;

} // namespace

void SetHookCallouts(THookCallouts callouts) {
    Callouts() = std::move(callouts);
    // The X source tells when another client takes the keyboard or the session locks.
    KeyHookSetOnPrivate(ForgetHeard);
    HookUpdateHeldKeys();
}

bool InstallHook() {
    HookHandle = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0);
    return HookHandle != nullptr;
}

void RemoveHook() {
    UnhookWindowsHookEx(HookHandle);
    HookHandle = nullptr;
}

LRESULT KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    bool pass = true;
    const THookCallouts& c = Callouts();
    if (nCode == HC_ACTION && Ask(c.MainExists)) {
        auto& rec = *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
        if (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN) {
            if ((rec.vkCode == VK_LWIN || rec.vkCode == VK_RWIN) && Ask(c.MainActive)) pass = false;
            Normalise(rec, true);
            // The routing's errors (a closed device, on every key) are queued by
            // ShowException, one box per text, so the hook returns at once.
            const std::uint8_t code = std::uint8_t(rec.vkCode & 0xFF);
            RememberDown(rec, code);
            if (c.SendKeyDown) Guarded([&] { c.SendKeyDown(code); });
        } else if (wParam == WM_KEYUP || wParam == WM_SYSKEYUP) {
            // The lock state changed at the key-down: the lamps show it now.
            if ((rec.vkCode == VK_CAPITAL || rec.vkCode == VK_NUMLOCK || rec.vkCode == VK_SCROLL) &&
                c.UpdateLockLamps)
                Guarded([&] { c.UpdateLockLamps(); });
            Normalise(rec, false);
            const std::uint8_t code = std::uint8_t(rec.vkCode & 0xFF);
            TDownCodes* codes = DownCodesOf(rec);
            const TDownCodes pressed = codes ? std::exchange(*codes, TDownCodes{}) : TDownCodes{};
            if (c.SendKeyUp) {
                Guarded([&] { c.SendKeyUp(code); });
                for (std::uint8_t other : pressed)
                    if (other && other != code) Guarded([&] { c.SendKeyUp(other); });
            }
        }
    }
    return pass ? CallNextHookEx(nullptr, nCode, wParam, lParam) : 1;
}

bool HookFeedQtKey(const QKeyEvent& event, bool down) {
    if (Devices().Active) return false; // the devices report the window's keys too
    return KeyHookFeedQtKey(event, down);
}

bool HookIsSystemWide() {
    return Devices().Active || KeyHookIsSystemWide();
}

bool HookInWaylandSession() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

THookReach HookReach() {
    if (Devices().Active) return THookReach::AllApplications;
    if (KeyHookIsSystemWide())
        return HookInWaylandSession() ? THookReach::X11Applications : THookReach::AllApplications;
    return THookReach::OwnWindow;
}

bool HookSystemWidePossible() {
    if (HookIsSystemWide() || KeyHookX11SourcePossible()) return true;
    return DevicesWanted() && TEvdevSource::AnyKeyboardReadable(DevicesFolder());
}

bool HookSessionPrivate() {
    return SessionPrivate();
}

bool HookDevicesDenied() {
    return Devices().Denied && !Devices().Active;
}

int HookKeyboardsOpen() {
    return Devices().Source ? Devices().Source->Keyboards() : 0;
}

void HookSetSystemWide(bool on) {
    if (!on) ForgetHeard();
    if (on == KeyHookSystemWideAllowed()) return;
    // The releases of keys down now would come from the other source, or never.
    KeyHookReleaseAll();
    if (on) {
        KeyHookSetSystemWide(true);
        StartDevices();
    } else {
        StopDevices(); // every device closed: nothing typed elsewhere is read
        KeyHookSetSystemWide(false);
        KeyHookUseX11Source(true);
    }
    HookUpdateHeldKeys();
}

void HookReleaseAllKeys() {
    if (!HookIsSystemWide()) KeyHookReleaseAll();
}

void HookUpdateHeldKeys() {
    if (!KeyHookIsSystemWide()) return;
    const bool hold = HookHandle && Ask(Callouts().MainActive);
    KeyHookHoldBack(hold ? std::vector<std::uint8_t>{VK_LWIN, VK_RWIN} : std::vector<std::uint8_t>{});
}
