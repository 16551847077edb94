#include "platform/x11/uX11KeyHook.h"
#include "platform/x11/uKeyState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "platform/x11/uGrabProbe.h"
#include "platform/x11/uWinKeyGrab.h"
#include "platform/x11/uXConnection.h"
#include "support/uException.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace {

// What is told when keys turn private (KeyHookSetOnPrivate).
std::function<void()>& OnPrivate() {
    static std::function<void()> onPrivate;
    return onPrivate;
}

// ---- The hook chain ---------------------------------------------------------

struct THookEntry {
    HOOKPROC Proc; // nullptr once removed; the entry is freed when no dispatch runs
};

struct TChain {
    std::vector<THookEntry*> Hooks; // newest first
    int Depth = 0;                  // nesting of dispatches in progress
    THookEntry* Current = nullptr;  // the procedure being called
};

TChain& Chain() {
    static TChain chain;
    return chain;
}

bool AnyHook() {
    const auto& hooks = Chain().Hooks;
    return std::any_of(hooks.begin(), hooks.end(), [](THookEntry* e) { return e->Proc != nullptr; });
}

void Compact() {
    TChain& c = Chain();
    if (c.Depth > 0) return;
    std::erase_if(c.Hooks, [](THookEntry* e) {
        if (e->Proc) return false;
        delete e;
        return true;
    });
}

// Calls the first live procedure after `after` (from the start for nullptr);
// 0 when there is none.
LRESULT CallAfter(THookEntry* after, int nCode, WPARAM wParam, LPARAM lParam) {
    TChain& c = Chain();
    std::size_t i = 0;
    if (after) {
        auto it = std::find(c.Hooks.begin(), c.Hooks.end(), after);
        if (it == c.Hooks.end()) return 0;
        i = std::size_t(it - c.Hooks.begin()) + 1;
    }
    for (; i < c.Hooks.size(); ++i) {
        THookEntry* e = c.Hooks[i];
        if (!e->Proc) continue;
        THookEntry* saved = std::exchange(c.Current, e);
        ++c.Depth;
        LRESULT r;
        try {
            r = e->Proc(nCode, wParam, lParam);
        } catch (...) {
            --c.Depth;
            c.Current = saved;
            throw;
        }
        --c.Depth;
        c.Current = saved;
        Compact();
        return r;
    }
    return 0;
}

// ---- Key state and the messages Windows would send ---------------------------

struct TKeyState {
    bool LAlt = false, RAlt = false, LCtrl = false, RCtrl = false;
    bool AltTapped = false; // Alt went down and no other key since: its release is a system key
    // Keys reported down and not yet up, by code and extended flag, with the
    // record they went down with (so a release can be reported for them).
    std::array<TVirtualKey, 512> Down{};
    DWORD LastTime = 0;
};

TKeyState& KeyState() {
    static TKeyState state;
    return state;
}

bool AnyKeyDown() {
    const auto& down = KeyState().Down;
    return std::any_of(down.begin(), down.end(), [](const TVirtualKey& k) { return k.Vk != 0; });
}

// ---- The X source -----------------------------------------------------------

class TX11Source {
public:
    static TX11Source*& Instance() {
        static TX11Source* source = nullptr;
        return source;
    }

    // Opens the connection and selects the events; nullptr where X11 or
    // XInput2 is not available.
    static TX11Source* Create();

    bool HoldBack(const std::vector<std::uint8_t>& vkCodes);
    bool Grabbed() const { return FGrabbed; }
    ~TX11Source();

private:
    TX11Source() = default;
    void Handle(XEvent& ev);
    // Whether a key event may be heard; a press asks the server first.
    bool KeyAllowed(bool press, bool stale);
    // Asks whether another client holds the keyboard grab, and acts on a change.
    void Probe();

    TXConnection FConn;
    Display* FDisplay = nullptr; // FConn's
    Window FRoot = 0;
    int FXiOpcode = 0;
    int FXkbEventBase = -1;
    unsigned FNumLockMask = Mod2Mask;
    bool FNumLock = false;
    TWinKeyGrab FGrab;
    std::unique_ptr<TGrabProbe> FProbe; // on FConn, so gone before it
    // Another client held the keyboard grab at the last probe.
    bool FGrabbed = false;
    // Events in Xlib's queue when a probe saw a grab end: made before the
    // probe, perhaps while the grab was held, so their keys are not heard.
    int FStale = 0;
    // Probes while a key is down or a grab is held: a grab that begins while
    // a note sounds lets it go, and one that ends is seen without a key.
    QTimer* FWatch = nullptr;
};

void StopSource();

TX11Source* TX11Source::Create() {
    // Only where Qt itself talks to an X server: on Wayland an X connection would
    // see the keys of X clients only, and on the offscreen platform none at all.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* s = new TX11Source;
    if (!s->FConn.Open()) {
        delete s;
        return nullptr;
    }
    Display* d = s->FDisplay = s->FConn.Dpy();
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        // Raw events reach every client regardless of grabs only from XInput 2.1 on.
        delete s;
        return nullptr;
    }
    s->FRoot = DefaultRootWindow(d);
    s->FXiOpcode = opcode;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(d, s->FRoot, &mask, 1);
    if (s->FConn.Sync() || s->FConn.Lost()) {
        // The server refused the selection: no key would ever arrive.
        delete s;
        return nullptr;
    }

    // Num Lock as the X keyboard has it at each event: the initial state, then
    // every change of the locked modifiers, ordered with the key events.
    int xkbOpcode = 0, xkbEvent = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(d, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
        s->FXkbEventBase = xkbEvent;
        if (unsigned m = XkbKeysymToModifiers(d, XK_Num_Lock)) s->FNumLockMask = m;
        XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
        XkbStateRec state{};
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success)
            s->FNumLock = state.locked_mods & s->FNumLockMask;
    }
    // An error here costs only the Num Lock tracking; the keys still arrive.
    s->FConn.Sync();
    if (s->FConn.Lost()) {
        delete s;
        return nullptr;
    }
    // No release will come for the keys down when the connection is lost. Let
    // them go, and let the program's own windows feed keys in again. Queued:
    // the source and its connection are still on the stack here.
    s->FConn.OnLost = [] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                Guarded([] {
                    StopSource();
                    KeyHookReleaseAll();
                });
            },
            Qt::QueuedConnection);
    };
    s->FProbe = std::make_unique<TGrabProbe>(d);
    s->FWatch = new QTimer;
    s->FWatch->setInterval(50);
    QObject::connect(s->FWatch, &QTimer::timeout, [s] { Guarded([s] { s->Probe(); }); });
    s->FConn.WatchEvents([s](XEvent& ev) { s->Handle(ev); });
    return s;
}

TX11Source::~TX11Source() {
    delete FWatch;
}

void TX11Source::Probe() {
    if (!FConn.Usable()) return;
    const bool grabbed = FProbe->OtherClientGrabs();
    if (grabbed != FGrabbed) {
        FGrabbed = grabbed;
        if (grabbed) {
            KeyHookReleaseAll(); // as on losing the focus: no note is left sounding
            if (OnPrivate()) OnPrivate()();
        } else
            FStale = XEventsQueued(FDisplay, QueuedAlready);
    }
    if (FGrabbed || AnyKeyDown())
        FWatch->start();
    else
        FWatch->stop();
    // The round trip read what the server had sent before its reply into
    // Xlib's queue, where the socket will not tell of it (from inside a drain
    // this returns at once, and that drain reads them).
    FConn.Drain();
}

bool TX11Source::KeyAllowed(bool press, bool stale) {
    // A press that begins a note is checked against the grab of this moment;
    // a release only ends one, so the state of the last probe is enough.
    if (press) Probe();
    if (FGrabbed || stale) return false;
    if (press && !FWatch->isActive()) FWatch->start();
    return true;
}

void TX11Source::Handle(XEvent& ev) {
    const bool stale = FStale > 0;
    if (stale) --FStale;
    if (ev.type == GenericEvent && ev.xcookie.extension == FXiOpcode) {
        if (!XGetEventData(FDisplay, &ev.xcookie)) return;
        const int type = ev.xcookie.evtype;
        unsigned keycode = 0;
        Time time = 0;
        bool repeat = false;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
            keycode = unsigned(raw->detail);
            time = raw->time;
            repeat = raw->flags & XIKeyRepeat;
            // A press flagged XIKeyRepeat is auto-repeat: another WM_KEYDOWN, as
            // on Windows. (Servers that repeat in XKB, after the raw events are
            // made, send no repeated raw presses at all.)
        }
        XFreeEventData(FDisplay, &ev.xcookie);
        if (!keycode || !KeyAllowed(type == XI_RawKeyPress, stale)) return;
        const TVirtualKey key = XKeycodeToVirtualKey(keycode, FNumLock);
        // X keymaps leave Scroll Lock to clients: toggle it at the press, as
        // Windows does, so the lamps see the new state at the release.
        if (key.Vk == VK_SCROLL && type == XI_RawKeyPress && !repeat) ScrollLockKeyDown();
        if (key.Vk) KeyHookDispatch(key, type == XI_RawKeyPress, DWORD(time));
        return;
    }
    if (FXkbEventBase >= 0 && ev.type == FXkbEventBase) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(ev);
        if (xkb.any.xkb_type == XkbStateNotify) FNumLock = xkb.state.locked_mods & FNumLockMask;
    }
}

bool TX11Source::HoldBack(const std::vector<std::uint8_t>& vkCodes) {
    std::vector<unsigned> keycodes;
    for (std::uint8_t vk : vkCodes)
        if (unsigned kc = VirtualKeyToXKeycode(vk)) keycodes.push_back(kc);
    return FGrab.SetKeys(std::move(keycodes));
}

void StopSource() {
    delete std::exchange(TX11Source::Instance(), nullptr);
}

// False while the user has turned system-wide listening off.
bool& SourceAllowed() {
    static bool allowed = true;
    return allowed;
}

// False while another source hears the keys instead.
bool& SourceWanted() {
    static bool wanted = true;
    return wanted;
}

void StartSource() {
    if (!SourceAllowed() || !SourceWanted() || TX11Source::Instance() || !AnyHook() ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    TX11Source::Instance() = TX11Source::Create();
    if (TX11Source::Instance()) {
        qRemovePostRoutine(StopSource); // once, however often the source is started again
        qAddPostRoutine(StopSource);
    }
}

// Called from the QCoreApplication constructor (and at once when one exists):
// its platform and event dispatcher are there by then, so the source starts
// before the program's first window is built and can tell it whether keys are
// captured system-wide.
void OnApplicationCreated() {
    StartSource();
}

bool IsAltVk(DWORD vk) {
    return vk == VK_LMENU || vk == VK_RMENU;
}

} // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD) {
    if (idHook != WH_KEYBOARD_LL || !lpfn) return nullptr;
    auto* entry = new THookEntry{lpfn};
    Chain().Hooks.insert(Chain().Hooks.begin(), entry);
    static const bool routineAdded = [] {
        qAddPreRoutine(OnApplicationCreated); // also runs it now when an application exists
        return true;
    }();
    (void)routineAdded;
    if (QCoreApplication::instance()) StartSource();
    return entry;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    auto& hooks = Chain().Hooks;
    auto it = std::find(hooks.begin(), hooks.end(), static_cast<THookEntry*>(hhk));
    if (!hhk || it == hooks.end() || !(*it)->Proc) return false;
    (*it)->Proc = nullptr;
    Compact();
    if (!AnyHook()) {
        qRemovePostRoutine(StopSource);
        StopSource();
    }
    return true;
}

LRESULT CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
    TChain& c = Chain();
    if (c.Depth == 0 || !c.Current) return 0;
    return CallAfter(c.Current, nCode, wParam, lParam);
}

bool KeyHookIsSystemWide() {
    return TX11Source::Instance() != nullptr;
}

void KeyHookSetSystemWide(bool on) {
    SourceAllowed() = on;
    if (on)
        StartSource();
    else
        StopSource();
}

bool KeyHookSystemWideAllowed() {
    return SourceAllowed();
}

void KeyHookUseX11Source(bool use) {
    SourceWanted() = use;
    if (use)
        StartSource();
    else
        StopSource();
}

bool KeyHookX11SourcePossible() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

namespace {

// True while the session is locked or inactive: no key is heard from any source.
bool& Silenced() {
    static bool silenced = false;
    return silenced;
}

LRESULT Dispatch(TVirtualKey key, bool down, DWORD time) {
    TKeyState& m = KeyState();
    const DWORD vk = key.Vk;
    bool tapped = false;
    if (down) {
        if (vk == VK_LMENU) m.LAlt = true;
        if (vk == VK_RMENU) m.RAlt = true;
        if (vk == VK_LCONTROL) m.LCtrl = true;
        if (vk == VK_RCONTROL) m.RCtrl = true;
        m.AltTapped = IsAltVk(vk);
    } else {
        tapped = IsAltVk(vk) && m.AltTapped;
        if (vk == VK_LMENU) m.LAlt = false;
        if (vk == VK_RMENU) m.RAlt = false;
        if (vk == VK_LCONTROL) m.LCtrl = false;
        if (vk == VK_RCONTROL) m.RCtrl = false;
        m.AltTapped = false;
    }
    m.Down[vk * 2 + (key.Extended ? 1 : 0)] = down ? key : TVirtualKey{};
    m.LastTime = time;
    const bool alt = m.LAlt || m.RAlt;
    const bool ctrl = m.LCtrl || m.RCtrl;
    // Windows sends the system-key messages while Alt is held without Ctrl, for
    // F10, and for the release of an Alt pressed on its own.
    const bool sys = (alt && !ctrl) || vk == VK_F10 || (tapped && !ctrl);

    KBDLLHOOKSTRUCT rec{};
    rec.vkCode = vk;
    rec.scanCode = key.Scan;
    rec.flags = (key.Extended ? LLKHF_EXTENDED : 0) | (alt ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
    rec.time = time;
    rec.dwExtraInfo = 0;
    const WPARAM msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    return CallAfter(nullptr, HC_ACTION, msg, reinterpret_cast<LPARAM>(&rec));
}

} // namespace

LRESULT KeyHookDispatch(TVirtualKey key, bool down, DWORD time) {
    if (Silenced()) return 0;
    return Dispatch(key, down, time);
}

void KeyHookReleaseAll() {
    TKeyState& m = KeyState();
    for (std::size_t i = 0; i < m.Down.size(); ++i)
        if (m.Down[i].Vk) Dispatch(m.Down[i], false, m.LastTime);
}

void KeyHookSetSilenced(bool silenced) {
    const bool begins = silenced && !Silenced();
    if (begins) KeyHookReleaseAll();
    Silenced() = silenced;
    if (begins && OnPrivate()) OnPrivate()();
}

void KeyHookSetOnPrivate(std::function<void()> Then) {
    OnPrivate() = std::move(Then);
}

bool KeyHookSilenced() {
    return Silenced();
}

bool KeyHookOtherClientGrabs() {
    TX11Source* s = TX11Source::Instance();
    return s && s->Grabbed();
}

bool KeyHookFeedQtKey(const QKeyEvent& event, bool down) {
    if (KeyHookIsSystemWide()) return false;
    if (!down && event.isAutoRepeat()) return false; // Qt reports a repeat as release + press
    // On X11 and Wayland the native scan code is the X keycode of the physical key.
    const QString platform = QGuiApplication::platformName();
    const bool keycodes = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    const TVirtualKey key =
        QtKeyEventToVirtualKey(event.key(), event.modifiers(), keycodes ? event.nativeScanCode() : 0);
    if (!key.Vk) return false;
    KeyHookDispatch(key, down, DWORD(event.timestamp()));
    return true;
}

bool KeyHookHoldBack(const std::vector<std::uint8_t>& vkCodes) {
    TX11Source* s = TX11Source::Instance();
    return s ? s->HoldBack(vkCodes) : false;
}
