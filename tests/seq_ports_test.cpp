// Brindlet's sequencer ports: device 0's messages repeated to the readable
// port, and what arrives at the writable port handed on, with what a sender
// held let go when it goes, and what a machine without a sequencer is told.
// A fake sequencer stands in; the real one is tried in seq_ports_vmtest.cpp.
#include "platform/seq/uSeqPorts.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uFakeSequencer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using TDelivered = QList<QByteArray>;

class SeqPorts : public ::testing::Test {
protected:
    void SetUp() override {
        TSynthSettings s;
        s.Offline = true;
        s.SearchSoundFonts = false; // no sound is needed, only the messages
        Engine.SetSettings(s);
        Ports = std::make_unique<TSeqPorts>(
            std::make_unique<TFakeSequencer>(State),
            [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
                Delivered.append(Midi({s, d1, d2}));
            },
            false);
    }
    void TearDown() override {
        Engine.SetRepeater(nullptr);
        if (Handle) midiOutClose(Handle);
    }
    void OpenDevice0() { ASSERT_EQ(midiOutOpen(&Handle, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR); }

    TSynthEngine Engine; // device 0 while the test runs
    std::shared_ptr<TFakeSequencer::TState> State = std::make_shared<TFakeSequencer::TState>();
    TDelivered Delivered;
    std::unique_ptr<TSeqPorts> Ports;
    HMIDIOUT Handle = 0;
};

TEST_F(SeqPorts, RepeatsWhatDeviceZeroIsSent) {
    OpenDevice0();
    Engine.SetRepeater(Ports.get());
    midiOutShortMsg(Handle, 0x00643C92); // note on, channel 2, key 60, velocity 100
    midiOutShortMsg(Handle, 0x00004540); // running status: the next note on the same channel
    midiOutShortMsg(Handle, 0x000018C0); // program change 24, channel 0
    midiOutShortMsg(Handle, 0x00403C82); // note off with release velocity 64
    midiOutShortMsg(Handle, 0x00007FB5); // controller 127 value 0 on channel 5
    Ports->Pump();
    EXPECT_EQ(State->Sent, (TDelivered{Midi({0x92, 60, 100}), Midi({0x92, 0x40, 0x45}), Midi({0xC0, 24}),
                                       Midi({0x82, 60, 64}), Midi({0xB5, 127, 0})}));

    State->Sent.clear();
    midiOutReset(Handle);
    Ports->Pump();
    ASSERT_EQ(State->Sent.size(), 32);
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(State->Sent[2 * ch], Midi({0xB0 | ch, 123, 0})) << "all notes off, channel " << ch;
        EXPECT_EQ(State->Sent[2 * ch + 1], Midi({0xB0 | ch, 120, 0})) << "all sound off, channel " << ch;
    }
}

TEST_F(SeqPorts, WithoutPortsOrForOtherMessagesNothingIsRepeated) {
    OpenDevice0();
    midiOutShortMsg(Handle, 0x00643C90); // no ports set: nobody to repeat to
    Engine.SetRepeater(Ports.get());
    DWORD volume = 0;
    midiOutSetVolume(Handle, 0x80008000); // the device's volume is no MIDI message
    midiOutGetVolume(Handle, &volume);
    midiOutShortMsg(Handle, 0x000000F0); // system exclusive is refused by the short call
    Ports->Pump();
    EXPECT_TRUE(State->Sent.isEmpty());
}

TEST_F(SeqPorts, AQueueThatOverflowsEndsWithEveryNoteOff) {
    // A stalled port's thread: the note offs that found no room must not leave
    // the listener's notes sounding.
    for (std::size_t i = 0; i < TMidiQueue::kCapacity + 10; ++i)
        Ports->Repeat(0x00403C80);
    Ports->Pump();
    ASSERT_EQ(State->Sent.size(), qsizetype(TMidiQueue::kCapacity + 32));
    EXPECT_EQ(State->Sent.back(), Midi({0xBF, 120, 0}));
}

TEST_F(SeqPorts, HandsOnChannelMessagesAndLetsGoWhatAGoneSenderHeld) {
    auto& in = State->Arrivals;
    using F = TFakeSequencer;
    in.push_back(F::Message(130, 0, {0x91, 64, 90}));  // sender A: a note on channel 1
    in.push_back(F::Message(130, 0, {0x91, 67, 80}));  //   and another one,
    in.push_back(F::Message(130, 0, {0x81, 67, 0}));   //   released again
    in.push_back(F::Message(130, 0, {0xB1, 64, 127})); //   and its pedal down
    in.push_back(F::Message(131, 0, {0x90, 60, 100})); // sender B: a note on channel 0
    in.push_back(F::Message(130, 0, {0xF8}));          // clock: not a channel message
    in.push_back(F::Message(130, 0, {0x93, 50, 0}));   // a note on of velocity 0 ends nothing held
    in.push_back(F::Gone(130, 0));
    Ports->Pump();
    EXPECT_EQ(Delivered, (TDelivered{Midi({0x91, 64, 90}), Midi({0x91, 67, 80}), Midi({0x81, 67, 0}),
                                     Midi({0xB1, 64, 127}), Midi({0x90, 60, 100}), Midi({0x93, 50, 0}),
                                     // what A held, and nothing of B's
                                     Midi({0x81, 64, 0}), Midi({0xB1, 64, 0})}));

    Delivered.clear();
    in.push_back(F::Gone(130, 0)); // gone twice: nothing is left to let go
    in.push_back(F::Message(131, 1, {0x95, 70, 100}));
    in.push_back(F::Message(131, 2, {0x96, 71, 100}));
    in.push_back(F::Message(132, 0, {0x97, 72, 100}));
    in.push_back(F::Message(132, 0, {0xB7, 123, 0})); // its own all notes off
    in.push_back(F::Gone(131, -1));                   // the whole client: every port of it
    in.push_back(F::Gone(132, 0));
    Ports->Pump();
    EXPECT_EQ(Delivered, (TDelivered{Midi({0x95, 70, 100}), Midi({0x96, 71, 100}), Midi({0x97, 72, 100}),
                                     Midi({0xB7, 123, 0}), Midi({0x80, 60, 0}), Midi({0x85, 70, 0}),
                                     Midi({0x86, 71, 0})}));
}

TEST_F(SeqPorts, ItsOwnThreadSendsEverythingItWasGivenInOrder) {
    auto state = std::make_shared<TFakeSequencer::TState>();
    {
        TSeqPorts ports(std::make_unique<TFakeSequencer>(state), {}, true);
        // Now and then the thread has gone to sleep and must be woken.
        for (int i = 0; i < 50; ++i) {
            ports.Repeat(0x00640090 | DWORD(i) << 8);
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } // Sent is read once the thread is gone
    ASSERT_EQ(state->Sent.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(state->Sent[i], Midi({0x90, i, 100}));
}

TEST(OwnSeqClients, KnownWhileTheyRunAndForgottenAfter) {
    EXPECT_FALSE(IsOwnSeqClient(130));
    AddOwnSeqClient(130);
    AddOwnSeqClient(131);
    EXPECT_TRUE(IsOwnSeqClient(130));
    RemoveOwnSeqClient(130);
    EXPECT_FALSE(IsOwnSeqClient(130));
    EXPECT_TRUE(IsOwnSeqClient(131));
    RemoveOwnSeqClient(131);
    EXPECT_FALSE(IsOwnSeqClient(-1)) << "no client is -1, even in a free slot";
}

TEST(SequencerMissing, SaysWhatIsMissingAndHowToGetItOrNothing) {
    QTemporaryDir dir;
    const QString device = dir.filePath("seq");
    const QString missing = SequencerMissing(device).join('\n');
    for (const char* part : {"ALSA 音序器", "/seq）", "sudo modprobe snd-seq", "linux-modules-extra-"})
        EXPECT_TRUE(missing.contains(QString::fromUtf8(part))) << missing.toStdString() << " lacks " << part;

    QFile f(device);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // there, readable and writable
    f.close();
    EXPECT_EQ(SequencerMissing(device), QStringList());
}

} // namespace
