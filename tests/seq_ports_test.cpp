// Brindlet's sequencer ports: device 0's messages repeated to the readable
// port, and what arrives at the writable port handed on, with what a sender
// held let go when it goes. A fake sequencer stands in; the real one is tried
// at the end where the machine has one.
#include "platform/seq/uSeqDevice.h"
#include "platform/seq/uSeqPorts.h"
#include "platform/synth/uSynthDevice.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uFakeSequencer.h"

#include <QFileInfo>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using TDelivered = QList<QByteArray>;

class SeqPorts : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = SynthSettings();
        TSynthSettings s = Saved;
        s.Offline = true;
        s.SearchSoundFonts = false; // no sound is needed, only the messages
        SetSynthSettings(s);
        Ports = std::make_unique<TSeqPorts>(
            std::make_unique<TFakeSequencer>(State),
            [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
                Delivered.append(Midi({s, d1, d2}));
            },
            false);
    }
    void TearDown() override {
        SetSeqPorts(nullptr);
        if (Handle) midiOutClose(Handle);
        SetSynthSettings(Saved);
    }
    void OpenDevice0() { ASSERT_EQ(midiOutOpen(&Handle, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR); }

    TSynthSettings Saved;
    std::shared_ptr<TFakeSequencer::TState> State = std::make_shared<TFakeSequencer::TState>();
    TDelivered Delivered;
    std::unique_ptr<TSeqPorts> Ports;
    HMIDIOUT Handle = 0;
};

TEST_F(SeqPorts, RepeatsWhatDeviceZeroIsSent) {
    OpenDevice0();
    SetSeqPorts(Ports.get());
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
    SetSeqPorts(Ports.get());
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

// The real sequencer: our two ports as another client sees them.
TEST(SeqPortsOnAlsa, AnotherClientSeesBothPortsAndHearsTheNotes) {
    if (!QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing; load snd-seq)";
    QString why;
    auto sequencer = OpenSequencerPorts(why);
    ASSERT_TRUE(sequencer) << why.toStdString();
    TDelivered delivered;
    std::mutex lock;
    TSeqPorts ports(std::move(sequencer), [&](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        std::lock_guard l(lock);
        delivered.append(Midi({s, d1, d2}));
    });

    snd_seq_t* peer = nullptr;
    ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    const int port = snd_seq_create_simple_port(peer, "test",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t out{}, in{};
    ASSERT_GE(snd_seq_parse_address(peer, &out, "Brindlet:0"), 0);
    ASSERT_GE(snd_seq_parse_address(peer, &in, "Brindlet:1"), 0);
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    ASSERT_GE(snd_seq_get_any_port_info(peer, out.client, out.port, info), 0);
    EXPECT_STREQ(snd_seq_port_info_get_name(info), "Brindlet");
    ASSERT_GE(snd_seq_get_any_port_info(peer, in.client, in.port, info), 0);
    EXPECT_STREQ(snd_seq_port_info_get_name(info), "Brindlet in");
    for (const TMidiPortInfo& p : SeqWritablePorts())
        EXPECT_NE(p.Client, in.client) << "our own input is no output device: " << p.Name.toStdString();

    // Out: subscribed to "Brindlet", the peer receives what is repeated.
    ASSERT_GE(snd_seq_connect_from(peer, port, out.client, out.port), 0);
    ports.Repeat(0x00643C92);
    snd_seq_event_t* ev = nullptr;
    ASSERT_GE(snd_seq_event_input(peer, &ev), 0);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.channel, 2);
    EXPECT_EQ(ev->data.note.note, 60);
    EXPECT_EQ(ev->data.note.velocity, 100);

    // In: a note sent to "Brindlet in", then the peer unsubscribes mid-note.
    ASSERT_GE(snd_seq_connect_to(peer, port, in.client, in.port), 0);
    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_source(&note, port);
    snd_seq_ev_set_subs(&note);
    snd_seq_ev_set_direct(&note);
    snd_seq_ev_set_noteon(&note, 4, 62, 90);
    ASSERT_GE(snd_seq_event_output_direct(peer, &note), 0);
    ASSERT_GE(snd_seq_disconnect_to(peer, port, in.client, in.port), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        {
            std::lock_guard l(lock);
            if (delivered.size() >= 2 || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    snd_seq_close(peer);
    std::lock_guard l(lock);
    EXPECT_EQ(delivered, (TDelivered{Midi({0x94, 62, 90}), Midi({0x84, 62, 0})}));
}

} // namespace
