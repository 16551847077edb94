// The main window's routing: what a press and a release of a key, computer
// or piano, do; the real keyboard's way in; the bars, lamps, timers and the
// pop-up's small handlers.
#include "app/uMain.h"

#include "app/uMidiIn.h"
#include "app/uOSVolMeter.h"
#include "app/uTakeControl.h"
#include "audio/uAudioVol.h"
#include "audio/uMidiOut.h"
#include "keymap/uKeySet.h"
#include "keys/uColor.h"
#include "keys/uKeyboard.h"
#include "platform/base/uVirtualKeys.h"
#include "platform/x11/uKeyState.h"
#include "widgets/uPopup.h"
#include "widgets/uVolumeBar.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <optional>

namespace {

// For one forwarded press or release the piano key plays on the computer
// key's channel (and, for a press, shows its hand's colour); when the guard
// goes, also because the note raised, the piano key has its own back.
[[nodiscard]] auto Lend(TPolygon* key, TChenel chenel, std::optional<TColor> downColor = std::nullopt) {
    // Both values are read before anything is overridden, because the guard copies them when it is
    // made. The caller has to keep the guard in a named variable until the piano key has been
    // played; a temporary would put the old values back at once.
    const TColor ownColor = key->DownColor();
    const TChenel ownChenel = key->Chenel();
    if (downColor) key->setDownColor(*downColor);
    key->setChenel(chenel);
    return qScopeGuard([=] {
        if (downColor) key->setDownColor(ownColor);
        key->setChenel(ownChenel);
    });
}

} // namespace

// Tries the roles of a key in a fixed order, and the first that fits ends the press: Escape, a
// note in the key's own Tag, the right button, a pedal, then the mapped piano key. Allow turns
// true as soon as the point is inside the outline, even when nothing sounds afterwards.
void TMain::KeyMouseDownEx(TPolygon* Sender, Qt::MouseButton Button, TShiftState, int X, int Y, bool& Allow,
                           std::span<const QPoint> APt) {
    Allow = false;
    if (!PtInPolygon(APt, X, Y)) return;
    Allow = true;
    if (Sender->kCode() == VK_ESCAPE) {
        FMidOut->Reset();
        FSustain.Clear();
        if (FMidiIn) FMidiIn->Unlight();
        return;
    }
    // A Tag is a note the key plays by itself, with no piano key involved. Values outside 1 to 127
    // sound nothing but still end the press here, so a tagged key does not go on to the pedal or
    // the mapping.
    if (Sender->Tag() != 0) {
        if (Sender->Tag() >= 1 && Sender->Tag() <= 127) {
            FMidOut->setChenel(Sender->Chenel());
            FMidOut->SendShort(static_cast<std::uint8_t>(Sender->Tag()));
            FMidOut->setStress(127);
            FSustain.Struck(Sender->Chenel(), static_cast<std::uint8_t>(Sender->Tag()));
        }
        return;
    }
    if (Button == Qt::RightButton) {
        Sender->setDownColor(clAqua);
        return;
    }
    if (FSustain.IsPedal(Sender)) {
        // One bit per channel: a mask of 0x0005 sends the pedal to channels 0 and 2, with status
        // bytes 0xB0 and 0xB2.
        const std::uint16_t channels = FSustain.PedalDown(Sender, FKeyList);
        for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
            if (channels & (1u << ch))
                FMidOut->SendShort(0, static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | ch), CC_SUSTAIN, 127);
        return;
    }
    TPolygon* target = Sender->Data();
    if (!target) return;
    TColor c;
    // The hand picks both the strength bar and the colour; a key with neither hand set plays
    // nothing, even with a piano key mapped to it.
    switch (Sender->kDown()) {
    case kdLeft:
        FMidOut->setStress(static_cast<TStress>(FStressL->Value()));
        c = clLeftHand;
        break;
    case kdRight:
        FMidOut->setStress(static_cast<TStress>(FStressR->Value()));
        c = clRightHand;
        break;
    default:
        return;
    }
    Sender->setDownColor(c);
    const auto lent = Lend(target, Sender->Chenel(), c);
    target->SimMouseDown(Qt::LeftButton, 1, 1);
    // The computer key holds the mouse again, so a real button's release reaches it.
    Sender->setData(nullptr);
    // While Data is null, this press stops at the target check above if it comes back to this
    // handler, so the note is not struck twice. The mapping must be put back afterwards, or the
    // release would find no piano key to raise.
    Sender->SimMouseDown(Qt::LeftButton, 1, 1);
    Sender->setData(target);
}

void TMain::KeyMouseUp(TPolygon* Sender, Qt::MouseButton Button, TShiftState, int, int) {
    if ((Sender->Tag() & 0xFF) != 0) {
        const int note = Sender->Tag() & 0xFF;
        if (note >= 1 && note <= 127) {
            // When checked, no note-off goes out here and the note is left sounding. FSustain
            // learns of this through held, and FTakes is told that the key was let go.
            const bool held = MenuDelay->isChecked();
            if (!held) {
                FMidOut->setChenel(Sender->Chenel());
                FMidOut->StopShort(static_cast<std::uint8_t>(note));
            }
            FSustain.Released(Sender->Chenel(), static_cast<std::uint8_t>(note), held);
            if (held && FTakes)
                FTakes->KeyReleased(Sender->Chenel(), static_cast<std::uint8_t>(note), FMidOut->Stress());
        }
        return;
    }
    if (Button == Qt::RightButton) {
        // The key settings pop-up, just below the key.
        FPopupWin->resize(494, 320);
        // FSrc stays set after this call: PopupHide uses it to find the key to turn white.
        auto* keySet = static_cast<TKeySet*>(FPopupWin->Obj());
        keySet->FSrc = Sender;
        keySet->FGamut = FGamut;
        keySet->FPianoList = &FPianoList;
        keySet->Init(FKeyCfg);
        FPopupWin->Popup(Sender);
        return;
    }
    // The mask is both the test and the list of channels; when it is 0, the release goes on to the
    // mapped piano key.
    if (const std::uint16_t channels = FSustain.PedalUp(Sender)) {
        for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
            if (channels & (1u << ch))
                FMidOut->SendShort(0, static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | ch), CC_SUSTAIN, 0);
        return;
    }
    TPolygon* target = Sender->Data();
    if (!target) return;
    // No colour is passed, so just the channel is lent: the note has to end on the channel it was
    // struck on.
    const auto lent = Lend(target, Sender->Chenel());
    target->SimMouseUp(Qt::LeftButton, 1, 1);
    Sender->setData(nullptr);
    Sender->SimMouseUp(Qt::LeftButton, 1, 1);
    Sender->setData(target);
}

bool TMain::PlaysQtKey(const QKeyEvent& Event) const {
    const QString platform = QGuiApplication::platformName();
    const bool keycodes = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    const TVirtualKey vk =
        QtKeyEventToVirtualKey(Event.key(), Event.modifiers(), keycodes ? Event.nativeScanCode() : 0);
    if (!vk.Vk) return false;
    for (const TPolygon* key : FKeyList) {
        if (key->kCode() != (vk.Vk & 0xFF)) continue;
        if (key->Tag() >= 1 && key->Tag() <= 127) return true;
        // These are the conditions KeyMouseDownEx sets before it strikes a mapped piano key, so
        // the two have to change together.
        return key->Data() && (key->kDown() == kdLeft || key->kDown() == kdRight);
    }
    return false;
}

void TMain::PopupHide() {
    // The edited key is white again, also when no line of the key map reaches it.
    if (auto* keySet = static_cast<TKeySet*>(FPopupWin->Obj()); keySet && keySet->FSrc)
        keySet->FSrc->setUpColor(clWhite);
}

void TMain::SendKeyDown(std::uint8_t Vk_Code) {
    for (TPolygon* key : FKeyList) {
        if (key->kCode() != Vk_Code) continue;
        // A repeated key-down while the key is held does not strike again. The point is the middle
        // of the top edge, because a press is tested against the key's outline; SendKeyUp can pass
        // any point, as KeyMouseUp ignores it.
        if (key->IsUp()) key->SimMouseDown(Qt::LeftButton, key->width() / 2, 1);
        return;
    }
}

void TMain::SendKeyUp(std::uint8_t Vk_Code) {
    for (TPolygon* key : FKeyList) {
        if (key->kCode() != Vk_Code) continue;
        key->SimMouseUp(Qt::LeftButton, 1, 1);
        return;
    }
}

void TMain::VolumeChange(TVolumeBar* Sender) {
    if (FSaveTime) FSaveTime->start();
    if (!FMidOut) return;
    // Any other bar just starts the timer; the strength bars need no branch, since KeyMouseDownEx
    // reads them at each press.
    if (Sender == FVolumeL)
        FMidOut->setVolL(static_cast<std::uint16_t>(FVolumeL->Value()));
    else if (Sender == FVolumeR)
        FMidOut->setVolR(static_cast<std::uint16_t>(FVolumeR->Value()));
}

void TMain::LampMouseDownEx(TPolygon* Sender, Qt::MouseButton, TShiftState, int, int, bool& Allow,
                            std::span<const QPoint>) {
    // Allow stays false, so the click itself is refused; a lock lamp sends its key's press and
    // release to the system instead.
    Allow = false;
    const std::uint8_t vk = LampLockKey(Sender);
    if (vk == 0) return;
    const auto scan = static_cast<std::uint8_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    keybd_event(vk, scan, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(vk, scan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

void TMain::LampMouseUp(TPolygon* Sender, Qt::MouseButton, TShiftState, int, int) {
    // The lamps are not read at once: LockTimeTimer does that when this timer runs out, and stops
    // it so that it fires once per click.
    if (Sender == NumLockLamp || Sender == CapsLockLamp || Sender == ScrollLockLamp) FLockTime->start();
}

void TMain::LockTimeTimer() {
    FLockTime->stop();
    UpdateLockLamps();
}

void TMain::OSVolTimeTimer() {
    FOSVol->TimeTimer();
}
