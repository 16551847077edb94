// Brindlet's two sequencer ports on the real ALSA sequencer (run in the test
// VM: scripts/with-vm.sh), as other programs see them. Every read of the peer
// and every wait for what the ports hand on has a deadline, so a lost
// subscription fails the case in seconds instead of hanging it.
#include "platform/seq/uSeqDevice.h"
#include "platform/seq/uSeqPorts.h"
#include "support/uFakeSequencer.h"

#include <QFileInfo>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TDelivered = QList<QByteArray>;
constexpr auto kDeadline = 2s;

// Another program on the sequencer: one client with one port that can read
// and write, read without blocking.
class TSeqPeer {
public:
    explicit TSeqPeer(const char* name = "peer") {
        if (snd_seq_open(&Seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            Seq = nullptr;
            return;
        }
        snd_seq_set_client_name(Seq, name);
        Port = snd_seq_create_simple_port(Seq, name,
                                          SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~TSeqPeer() { Close(); }
    TSeqPeer(const TSeqPeer&) = delete;
    TSeqPeer& operator=(const TSeqPeer&) = delete;
    void Close() {
        if (Seq) snd_seq_close(Seq);
        Seq = nullptr;
    }
    bool Ok() const { return Seq && Port >= 0; }

    snd_seq_addr_t Address(const char* name) const {
        snd_seq_addr_t a{};
        a.client = 255; // none
        snd_seq_parse_address(Seq, &a, name);
        return a;
    }

    // The next event at the peer's port, or nullptr when none came before the deadline.
    snd_seq_event_t* Next(std::chrono::milliseconds within = kDeadline) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(Seq, &ev) >= 0 && ev) return ev;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left <= 0ms) return nullptr;
            std::vector<pollfd> fds(std::size_t(snd_seq_poll_descriptors_count(Seq, POLLIN)));
            snd_seq_poll_descriptors(Seq, fds.data(), unsigned(fds.size()), POLLIN);
            poll(fds.data(), fds.size(), int(left.count()));
        }
    }

    // A note on from the peer's port: to its subscribers, or to dest alone.
    int NoteOn(int channel, int note, int velocity, const snd_seq_addr_t* dest = nullptr) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, Port);
        if (dest)
            snd_seq_ev_set_dest(&ev, dest->client, dest->port);
        else
            snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_noteon(&ev, channel, note, velocity);
        return snd_seq_event_output_direct(Seq, &ev);
    }

    snd_seq_t* Seq = nullptr;
    int Port = -1;
};

// Our ports on the real sequencer, with their own thread, and what they hand on.
class SeqPortsOnAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
            << "no ALSA sequencer: this test runs in the test VM (scripts/with-vm.sh)";
        QString why;
        auto sequencer = OpenSequencerPorts(why);
        ASSERT_TRUE(sequencer) << why.toStdString();
        Ports = std::make_unique<TSeqPorts>(std::move(sequencer),
                                            [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
                                                std::lock_guard l(Lock);
                                                Delivered.append(Midi({s, d1, d2}));
                                            });
        ASSERT_TRUE(Peer.Ok());
        Out = Peer.Address("Brindlet:0");
        In = Peer.Address("Brindlet:1");
        ASSERT_NE(Out.client, 255) << "no client Brindlet";
    }

    // What was handed on once count messages came, or the deadline passed.
    TDelivered WaitDelivered(qsizetype count) {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            {
                std::lock_guard l(Lock);
                if (Delivered.size() >= count || std::chrono::steady_clock::now() > until) return Delivered;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::mutex Lock;
    TDelivered Delivered;
    std::unique_ptr<TSeqPorts> Ports;
    TSeqPeer Peer;
    snd_seq_addr_t Out{}, In{};
};

TEST_F(SeqPortsOnAlsa, AnotherClientSeesBothPortsAndHearsTheNotes) {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    ASSERT_GE(snd_seq_get_any_port_info(Peer.Seq, Out.client, Out.port, info), 0);
    EXPECT_STREQ(snd_seq_port_info_get_name(info), "Brindlet");
    ASSERT_GE(snd_seq_get_any_port_info(Peer.Seq, In.client, In.port, info), 0);
    EXPECT_STREQ(snd_seq_port_info_get_name(info), "Brindlet in");
    for (const TMidiPortInfo& p : SeqWritablePorts())
        EXPECT_NE(p.Client, In.client) << "our own input is no output device: " << p.Name.toStdString();

    // Out: subscribed to "Brindlet", the peer receives what is repeated.
    ASSERT_GE(snd_seq_connect_from(Peer.Seq, Peer.Port, Out.client, Out.port), 0);
    Ports->Repeat(0x00643C92);
    const snd_seq_event_t* ev = Peer.Next();
    ASSERT_TRUE(ev) << "nothing reached the subscriber of \"Brindlet\" within 2 s";
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.channel, 2);
    EXPECT_EQ(ev->data.note.note, 60);
    EXPECT_EQ(ev->data.note.velocity, 100);

    // In: a note sent to "Brindlet in", then the peer unsubscribes mid-note.
    ASSERT_GE(snd_seq_connect_to(Peer.Seq, Peer.Port, In.client, In.port), 0);
    ASSERT_GE(Peer.NoteOn(4, 62, 90), 0);
    ASSERT_GE(snd_seq_disconnect_to(Peer.Seq, Peer.Port, In.client, In.port), 0);
    EXPECT_EQ(WaitDelivered(2), (TDelivered{Midi({0x94, 62, 90}), Midi({0x84, 62, 0})}));
}

// A sender that never subscribed writes straight to "Brindlet in" and goes
// away holding its note: only the system's announcements tell of it.
TEST_F(SeqPortsOnAlsa, ASenderThatNeverSubscribedIsLetGoWhenItLeaves) {
    const struct {
        const char* Name;
        bool WholeClient; // else only its port goes
    } cases[] = {{"the sender's client closes", true}, {"the sender's port is deleted", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            std::lock_guard l(Lock);
            Delivered.clear();
        }
        TSeqPeer sender("sender");
        ASSERT_TRUE(sender.Ok());
        ASSERT_GE(sender.NoteOn(3, 65, 80, &In), 0);
        ASSERT_EQ(WaitDelivered(1), TDelivered{Midi({0x93, 65, 80})});
        if (c.WholeClient)
            sender.Close();
        else
            ASSERT_GE(snd_seq_delete_simple_port(sender.Seq, sender.Port), 0);
        EXPECT_EQ(WaitDelivered(2), (TDelivered{Midi({0x93, 65, 80}), Midi({0x83, 65, 0})}))
            << "the note a departed sender held is still sounding";
    }
}

} // namespace
