#include "app/uHook.h"

#include "app/uMain.h"
#include "keys/uKeyboard.h"
#include "support/uException.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <array>
#include <utility>

HHOOK HookHandle = nullptr;

namespace {

THookCallouts& Callouts() {
    static THookCallouts callouts = DefaultHookCallouts();
    return callouts;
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
constexpr TPadCode PadCodes[] = {
    {VK_CLEAR, 0, 128, VK_NUMPAD5}, {VK_RETURN, 1, 129, VK_SEPARATOR}, {VK_PRIOR, 0, 128, VK_NUMPAD9},
    {VK_NEXT, 0, 128, VK_NUMPAD3},  {VK_END, 0, 128, VK_NUMPAD1},      {VK_HOME, 0, 128, VK_NUMPAD7},
    {VK_LEFT, 0, 128, VK_NUMPAD4},  {VK_UP, 0, 128, VK_NUMPAD8},       {VK_RIGHT, 0, 128, VK_NUMPAD6},
    {VK_DOWN, 0, 128, VK_NUMPAD2},  {VK_INSERT, 0, 128, VK_NUMPAD0},   {VK_DELETE, 0, 128, VK_DECIMAL},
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

// The unit's initialisation and finalisation.
struct THookUnit {
    THookUnit() {
        InstallHook();
        // Follow the focus once an application exists (queued: the application
        // object is still being built when its pre-routines run).
        qAddPreRoutine([] {
            auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            if (!app) return;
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

THookCallouts DefaultHookCallouts() {
    THookCallouts c;
    c.MainExists = [] { return Main != nullptr; };
    c.MainActive = [] { return Main != nullptr && Main->isActiveWindow(); };
    c.SendKeyDown = [](std::uint8_t code) {
        if (Main) Main->SendKeyDown(code);
    };
    c.SendKeyUp = [](std::uint8_t code) {
        if (Main) Main->SendKeyUp(code);
    };
    c.UpdateLockLamps = [] { UpdateLockLamps(); };
    return c;
}

void SetHookCallouts(THookCallouts callouts) {
    Callouts() = std::move(callouts);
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
    return KeyHookFeedQtKey(event, down);
}

bool HookIsSystemWide() {
    return KeyHookIsSystemWide();
}

void HookSetSystemWide(bool on) {
    if (on == KeyHookSystemWideAllowed()) return;
    // The releases of keys down now would come from the other source, or never.
    KeyHookReleaseAll();
    KeyHookSetSystemWide(on);
    HookUpdateHeldKeys();
}

void HookReleaseAllKeys() {
    if (!KeyHookIsSystemWide()) KeyHookReleaseAll();
}

void HookUpdateHeldKeys() {
    if (!KeyHookIsSystemWide()) return;
    const bool hold = HookHandle && Ask(Callouts().MainActive);
    KeyHookHoldBack(hold ? std::vector<std::uint8_t>{VK_LWIN, VK_RWIN} : std::vector<std::uint8_t>{});
}
