// Random key sequences from the real keyboard's side of the hook through the
// main window's routing to MIDI device 0: auto-repeat, releases of keys never
// pressed, several keys on one piano key, Num Lock and Alt changing while keys
// are held, keyboard styles, keys of the music (曲调) and instruments chosen
// between strokes, also while keys are held. Once every key is up (sustain
// off), no note may still sound and no computer or piano key may still be down.
#include "app/uHook.h"
#include "app/uMain.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace {

// Two and three computer keys on one piano key, on the same and on other
// channels; pad 7 and Home on one piano key; Escape mapped (it resets instead).
const QByteArray kKeyMap = "Key Q L 3 C4\n"
                           "Key W R 5 C4\n"
                           "Key E L 3 C4\n"
                           "Key Num7 R 0 D4\n"
                           "Key Home L 1 D4\n"
                           "Key NumEnter L 2 E4\n"
                           "Key Enter R 2 F4\n"
                           "Key A L 0 G4\n"
                           "Key Esc L 0 A4\n"
                           "Key Shift R 4 B4\n"
                           "Key Alt L 6 C5\n"
                           "Key Num1 R 7 C5\n";

// X keycodes: Q W E, pad 7, Home, pad Enter, Enter, A, Esc, Shift, Alt, right
// Alt, pad 1, End, Z (unmapped), Ctrl.
const unsigned kKeys[] = {24, 25, 26, 79, 110, 104, 36, 38, 9, 50, 64, 108, 87, 115, 52, 37};

class HookProperty : public testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        WriteKeyMap(kKeyMap);
        ASSERT_NE(HookHandle, nullptr); // installed before main, like the program's
        Build();
        Window->MenuDelay->setChecked(false);
        FGamutItems = Window->MenuGamut->actions();
        for (QAction* family : Window->MenuInstruments->actions())
            if (family->menu()) FInstrumentItems += family->menu()->actions();
        ASSERT_EQ(FGamutItems.size(), 12);
        ASSERT_EQ(FInstrumentItems.size(), 128);
        SetMidiOutObserver([this](const TMidiEvent& e) { Observe(e); });
    }
    void TearDown() override { SetMidiOutObserver({}); }

    void Observe(const TMidiEvent& e) {
        if (e.DeviceID != 0) return;
        if (e.Kind == TMidiEventKind::Reset) {
            FSounding.clear();
            return;
        }
        if (e.Kind != TMidiEventKind::Short) return;
        const int status = e.Value & 0xF0, ch = e.Value & 0x0F, note = (e.Value >> 8) & 0x7F;
        const int velocity = (e.Value >> 16) & 0x7F;
        if (status == 0x90 && velocity > 0) {
            FSounding.insert({ch, note});
            ++FNoteOns;
        } else if (status == 0x80 || status == 0x90)
            FSounding.erase({ch, note});
        else if (status == 0xB0 && ((e.Value >> 8) & 0x7F) >= 120) // all sound / notes off
            std::erase_if(FSounding, [ch](const auto& n) { return n.first == ch; });
    }

    QList<QAction*> FGamutItems, FInstrumentItems;
    std::set<std::pair<int, int>> FSounding; // channel, note
    int FNoteOns = 0;
};

TEST_F(HookProperty, EveryNoteEndsOnItsChannelOnceEveryKeyIsUp) {
    // HOOK_PROPERTY_SEED=n replays the sequences of a failure report.
    const QByteArray fixed = qgetenv("HOOK_PROPERTY_SEED");
    const unsigned seed = fixed.isEmpty() ? std::random_device{}() : fixed.toUInt();
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    DWORD time = 0;
    for (int sequence = 0; sequence < 2000; ++sequence) {
        std::ostringstream log;
        std::set<unsigned> down;
        bool numLock = pick(2);
        const int length = 1 + pick(40);
        auto key = [&](unsigned kc, bool press) {
            log << (press ? (down.count(kc) ? "repeat " : "down ") : (down.count(kc) ? "up " : "stray up "))
                << kc << (numLock ? "" : " (no Num Lock)") << "; ";
            KeyHookDispatch(XKeycodeToVirtualKey(kc, numLock), press, ++time);
            if (press)
                down.insert(kc);
            else
                down.erase(kc);
        };
        for (int step = 0; step < length; ++step) {
            const int r = pick(100);
            const unsigned kc = kKeys[pick(int(std::size(kKeys)))];
            if (r < 45)
                key(kc, true);
            else if (r < 85)
                key(kc, false);
            else if (r < 90)
                numLock = !numLock;
            else if (r < 94) { // a held key's note would outlive its link to the piano key
                const int gamut = pick(12);
                log << "key of the music " << gamut << "; ";
                FGamutItems[gamut]->trigger();
            } else if (r < 97) {
                const int program = pick(128);
                log << "instrument " << program << "; ";
                FInstrumentItems[program]->trigger();
            } else {
                const int style = pick(6);
                log << "style " << style << "; ";
                Window->MKeys[style]->trigger();
            }
        }
        while (!down.empty()) {
            if (pick(4) == 0) numLock = !numLock;
            auto it = down.begin();
            std::advance(it, pick(int(down.size())));
            key(*it, false);
        }
        // Offline, the synthesizer takes its queued events when it renders.
        static float l[256], r[256];
        Engine.Render(l, r, 256);
        std::ostringstream left;
        for (auto [ch, note] : FSounding)
            left << "channel " << ch << " note " << note << "; ";
        for (TPolygon* k : Window->KeyList())
            if (!k->IsUp()) left << "key " << k->kChar().toStdString() << " still down; ";
        for (TPolygon* k : Window->PianoList())
            if (!k->IsUp()) left << "piano key " << k->kTone().toStdString() << " still down; ";
        ASSERT_TRUE(left.str().empty()) << "seed " << seed << ", sequence " << sequence << ": " << log.str()
                                        << "\nstill sounding: " << left.str();
        ASSERT_TRUE(Reports.isEmpty()) << Reports.first().toStdString();
    }
    EXPECT_GT(FNoteOns, 5000); // the sequences did play
}

} // namespace
