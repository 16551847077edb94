// Notes from another program's MIDI: played through the main window's output
// and shown on the piano key and the computer key mapped to it, in the hand
// colour of the channel, never left lit or sounding when the sender goes.
#include "app/uMidiIn.h"
#include "platform/seq/uSeqPorts.h"
#include "support/uFakeSequencer.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uWaitFor.h"

#include <QCoreApplication>

namespace {

// The colours expected for the hands written as L and R in the key map below.
constexpr TColor kLeft = 0x507FFF;
constexpr TColor kRight = 0xDCA366;

// Each line gives the computer key, its hand, its channel counted from 0, and its note. The three
// keys have different channels, so the channel of an incoming note settles which hand's colour it
// gets.
const QByteArray kKeyMap = "Key Q L 1 C4\n"
                           "Key W R 0 E4\n"
                           "Key E R 2 G4\n";

// Runs the window's MIDI input on a fake sequencer. The sequencer is handed to the window, while
// the shared State lets the test feed it and see what was sent.
class MidiIn : public MainFixture {
protected:
    // With false no thread runs the ports, so nothing arrives until Arrive pumps them; the checks
    // after it need no waiting.
    void Start() {
        Open(kKeyMap);
        Window->MidiIn()->Start(std::make_unique<TFakeSequencer>(State), false);
    }
    // What another program sends, as the ports' thread would hand it on.
    void Arrive(std::initializer_list<TSeqInput> events) {
        for (const TSeqInput& e : events)
            State->Arrivals.push_back(e);
        // Pump takes the arrivals in, then processEvents delivers what that queued for the window.
        // Both must be done before colours or messages are looked at.
        Window->MidiIn()->Ports()->Pump();
        QCoreApplication::processEvents();
    }
    // All messages come from sender 128, port 0, the same pair that Gone names when the sender
    // leaves.
    static TSeqInput From(std::initializer_list<int> bytes) { return TFakeSequencer::Message(128, 0, bytes); }

    std::shared_ptr<TFakeSequencer::TState> State = std::make_shared<TFakeSequencer::TState>();
};

TEST_F(MidiIn, ANoteSoundsAndLightsItsKeysInTheHandOfItsChannel) {
    Start();
    TMidiRecorder rec;
    struct Case {
        const char* What;
        int Channel;
        const char* Note;
        TColor Color;
        const char* Mapped; // the computer key lit with it
    } cases[] = {
        {"the key mapped to that note on that channel", 1, "C4", kLeft, "Q"},
        {"a note no key plays, on channel 1: Q's hand", 1, "D4", kLeft, nullptr},
        {"E4 on channel 1: W plays E4 but on channel 0", 1, "E4", kLeft, nullptr},
        {"E4 on channel 0: W itself", 0, "E4", kRight, "W"},
        {"a channel no key plays: the piano key's own colour", 9, "A4", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        rec.Clear();
        TPolygon* piano = Piano(c.Note);
        const int note = piano->Tag();
        // A Color of 0 in the table stands for the piano key's own down colour.
        const TColor color = c.Color ? c.Color : piano->DownColor();
        Arrive({From({0x90 | c.Channel, note, 77})});
        // Exactly one message, even where a piano key and a computer key both light.
        EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOnMsg(c.Channel, note, 77)});
        EXPECT_EQ(piano->BrushColor(), color);
        if (c.Mapped) {
            EXPECT_EQ(Key(c.Mapped)->BrushColor(), color);
        }
        // The note-off also leaves the keys dark for the next case.
        Arrive({From({0x80 | c.Channel, note, 0})});
        EXPECT_EQ(piano->BrushColor(), piano->UpColor());
        if (c.Mapped) {
            EXPECT_EQ(Key(c.Mapped)->BrushColor(), Key(c.Mapped)->UpColor());
        }
    }
    EXPECT_EQ(Key("E")->BrushColor(), Key("E")->UpColor()) << "never lit";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(MidiIn, ASenderThatGoesMidNoteLeavesNothingLitOrSounding) {
    Start();
    TMidiRecorder rec;
    // C4 and the sustain pedal (controller 64) are left down on channel 1. E4 on channel 0 has
    // already ended, as a note-on with velocity 0 is a note-off.
    Arrive({From({0x91, 60, 90}), From({0xB1, 64, 127}), From({0x90, 64, 90}), From({0x90, 64, 0})});
    ASSERT_EQ(Piano("C4")->BrushColor(), kLeft);
    rec.Clear();
    Arrive({TFakeSequencer::Gone(128, 0)});
    // Only what was still down is released, on its own channel: the note, then the pedal. E4 gets
    // no second note-off.
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOffMsg(1, 60, 0), ControlMsg(1, 64, 0)}));
    EXPECT_EQ(Piano("C4")->BrushColor(), Piano("C4")->UpColor());
    EXPECT_EQ(Key("Q")->BrushColor(), Key("Q")->UpColor());
}

TEST_F(MidiIn, EscapeAndAllNotesOffDarkenTheKeys) {
    Start();
    Arrive({From({0x91, 60, 90}), From({0x92, 67, 90})});
    ASSERT_EQ(Key("E")->BrushColor(), kRight);
    // Controller 123 acts on its own channel only: G4 on channel 2 goes dark, C4 on channel 1
    // stays until Esc.
    Arrive({From({0xB2, 123, 0})}); // the sender's own all notes off, channel 2
    EXPECT_EQ(Key("E")->BrushColor(), Key("E")->UpColor());
    EXPECT_EQ(Piano("C4")->BrushColor(), kLeft) << "another channel keeps its light";
    Press(Key("Esc"));
    Release(Key("Esc"));
    EXPECT_EQ(Piano("C4")->BrushColor(), Piano("C4")->UpColor());
    EXPECT_EQ(Key("Q")->BrushColor(), Key("Q")->UpColor());
}

TEST_F(MidiIn, AKeyThePlayerHoldsKeepsItsDownColourWhenTheMidiNoteEnds) {
    Start();
    Window->MenuDelay->setChecked(false);
    Press(Key("W")); // E4, right hand
    // The same piano key, now also held from channel 1, whose hand is the left: the later note's
    // colour covers the player's.
    Arrive({From({0x91, 64, 90})});
    EXPECT_EQ(Piano("E4")->BrushColor(), kLeft);
    Arrive({From({0x81, 64, 0})});
    EXPECT_EQ(Piano("E4")->BrushColor(), kRight) << "the player's hand again";
    Release(Key("W"));
    EXPECT_EQ(Piano("E4")->BrushColor(), Piano("E4")->UpColor());
}

TEST_F(MidiIn, WithThePortsOwnThreadNotesArriveAndLeaveAsTheyDo) {
    Open(kKeyMap);
    Window->MidiIn()->Start(std::make_unique<TFakeSequencer>(State), true);
    TMidiRecorder rec;
    // This is State's own Arrive, not the fixture's: the ports' thread picks the message up, so
    // each effect has to be waited for.
    State->Arrive(From({0x91, 60, 90}));
    ASSERT_TRUE(WaitFor([&] { return Piano("C4")->BrushColor() == kLeft; }));
    EXPECT_EQ(rec.Shorts(), QList<DWORD>{NoteOnMsg(1, 60, 90)});
    State->Arrive(TFakeSequencer::Gone(128, 0));
    ASSERT_TRUE(WaitFor([&] { return Piano("C4")->BrushColor() == Piano("C4")->UpColor(); }));
    EXPECT_EQ(rec.Shorts(), (QList<DWORD>{NoteOnMsg(1, 60, 90), NoteOffMsg(1, 60, 0)}));
    // And out again: what device 0 was sent, thru included.
    QList<QByteArray> sent;
    // The two messages may come in separate batches, so they are gathered until both are there.
    ASSERT_TRUE(WaitFor([&] {
        sent += State->TakeSent();
        return sent.size() >= 2;
    }));
    // The second is the note-off made when the sender went, which it never sent itself.
    EXPECT_EQ(sent, (QList<QByteArray>{Midi({0x91, 60, 90}), Midi({0x81, 60, 0})}));
}

TEST_F(MidiIn, WhatDeviceZeroPlaysGoesOutOfTheReadablePort) {
    Start();
    Press(Key("Q"));
    // Without the ports' thread, the played note reaches State->Sent through this call. Q's line
    // in the key map gives channel 1 and C4, hence 0x91 and 60.
    Window->MidiIn()->Ports()->Pump();
    EXPECT_EQ(State->Sent, QList<QByteArray>{Midi({0x91, 60, 127})});
}

} // namespace
