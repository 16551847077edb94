// Sustain that lets go: the note offs "延音" held back are sent when it is
// unchecked, and the key map's pedal key works the sustain pedal.
#include "app/uSustain.h"
#include "audio/uMidiOut.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"

#include <QAction>

namespace {

const QByteArray kKeyMap = "Key Q L 3 C4\n"
                           "Key W R 0 E4\n"
                           "Key E L 0 G4\n"
                           "Key R x 7 A4\n" // no hand: its channel plays nothing
                           "pedal space\n";

using Sustain = MainFixture;

TEST_F(Sustain, UncheckingSendsTheHeldBackNoteOffsOnTheirChannels) {
    Open(kKeyMap);
    ASSERT_TRUE(Window->MenuDelay->isChecked());
    TMidiRecorder rec;
    Press(Key("Q"));
    Release(Key("Q"));
    Press(Key("W"));
    Release(Key("W"));
    Press(Piano("B4")); // a piano key clicked directly, channel 0
    Release(Piano("B4"));
    Press(Key("E"));   // still held when sustain goes: its own release ends it
    Release(Key("Q")); // a release of a key that is up sends nothing more
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOnMsg(3, 60, 127), NoteOnMsg(0, 64, 127), NoteOnMsg(0, 71, 127),
                                          NoteOnMsg(0, 67, 127)}))
        << "no note off while sustain is checked";
    rec.Clear();
    Window->MenuDelay->trigger(); // unchecked
    EXPECT_EQ(rec.Shorts(),
              (QList<DWORD>{NoteOffMsg(0, 64, 127), NoteOffMsg(0, 71, 127), NoteOffMsg(3, 60, 127)}));
    rec.Clear();
    Release(Key("E"));
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOffMsg(0, 67, 127)});
    rec.Clear();
    Window->MenuDelay->trigger(); // checked again, and off again: nothing is owed
    Window->MenuDelay->trigger();
    EXPECT_TRUE(rec.Shorts().isEmpty());
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(Sustain, EscapeSilencesEverythingSoNothingIsOwedAfterIt) {
    Open(kKeyMap + "Key Esc R 0 C5\n");
    TMidiRecorder rec;
    Press(Key("Q"));
    Release(Key("Q"));
    Press(Key("Esc"));
    Release(Key("Esc"));
    rec.Clear();
    Window->MenuDelay->setChecked(false);
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST_F(Sustain, ThePedalKeyHoldsSustainOnEveryChannelInUseWhileItIsDown) {
    Open(kKeyMap);
    Window->MenuDelay->setChecked(false);
    TMidiRecorder rec;
    TPolygon* space = Key("Space");
    ASSERT_TRUE(space);
    Window->SendKeyDown(32); // the real keyboard's space bar
    EXPECT_FALSE(space->IsUp()) << "the pedal key shows down while held";
    Press(Key("Q"));
    Release(Key("Q"));
    Window->SendKeyDown(32); // auto-repeat: already down, nothing more
    Window->SendKeyUp(32);
    EXPECT_EQ(rec.Shorts(),
              (QList<DWORD>{ControlMsg(0, 64, 127), ControlMsg(3, 64, 127), NoteOnMsg(3, 60, 127),
                            NoteOffMsg(3, 60, 127), ControlMsg(0, 64, 0), ControlMsg(3, 64, 0)}))
        << "channels 0 and 3 play; R has no hand, so its channel 7 is not in use";
}

TEST_F(Sustain, ThePedalComesUpEvenWhenTheKeyMapLostItsLineMeanwhile) {
    Open(kKeyMap);
    TMidiRecorder rec;
    Press(Key("Space"));
    QFile f(AppPath + "Brindlet.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Key Q L 3 C4\n");
    f.close();
    Window->LoadKeyCfg("Brindlet.txt");
    EXPECT_TRUE(Window->Sustain().PedalLabel().isEmpty());
    Release(Key("Space"));
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{ControlMsg(0, 64, 127), ControlMsg(3, 64, 127),
                                          ControlMsg(0, 64, 0), ControlMsg(3, 64, 0)}));
    rec.Clear();
    Press(Key("Space")); // no longer the pedal, and mapped to nothing
    Release(Key("Space"));
    EXPECT_TRUE(rec.Shorts().isEmpty());
}

TEST(SustainNotes, StrikesOfOneNoteAreCountedPerChannel) {
    TSustain s;
    s.Struck(2, 60);
    s.Struck(2, 60); // two keys down on the same note
    s.Released(2, 60, true);
    EXPECT_TRUE(s.TakeOwed().empty()) << "the other key still holds it";
    s.Released(2, 60, true);
    s.Struck(5, 60);
    s.Released(5, 60, false); // a note off that was sent owes nothing
    EXPECT_EQ(s.TakeOwed(), (std::vector<TSustain::TNote>{{2, 60}}));
    EXPECT_TRUE(s.TakeOwed().empty());
}

} // namespace
