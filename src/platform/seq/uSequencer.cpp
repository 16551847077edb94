/*
 * Connects the program to the ALSA sequencer as one client with a readable output port and a
 * writable input port. Output encodes bytes into events for the subscribers; Input pulls events
 * until Take accepts one and turns it into a channel message or a notice that a sender is gone.
 * The table of own client ids, shared with uSeqDevice.cpp, keeps the program from hearing itself.
 * The last function explains in words for the user why the sequencer cannot be used.
 */
#include "platform/seq/uSequencer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

// -1 marks a free slot. The slots are atomic so that the ports' thread can look ids up without a
// lock while devices open or close elsewhere.
std::atomic<int> gOwnClients[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

class TAlsaSequencer : public TSequencer {
public:
    ~TAlsaSequencer() override {
        RemoveOwnSeqClient(FSelf);
        if (FEncoder) snd_midi_event_free(FEncoder);
        if (FDecoder) snd_midi_event_free(FDecoder);
        if (FSeq) snd_seq_close(FSeq);
    }

    bool Start(QString& why) {
        // Non-blocking lets Input run dry and return instead of waiting.
        if (snd_seq_open(&FSeq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            FSeq = nullptr;
            why = QCoreApplication::translate("Sequencer", "无法打开 ALSA 音序器");
            return false;
        }
        snd_seq_set_client_name(FSeq, "Brindlet");
        FSelf = snd_seq_client_id(FSeq);
        AddOwnSeqClient(FSelf);
        FOut =
            snd_seq_create_simple_port(FSeq, "Brindlet", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        FIn = snd_seq_create_simple_port(FSeq, "Brindlet in",
                                         SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (FOut < 0 || FIn < 0 || snd_midi_event_new(16, &FEncoder) < 0 ||
            snd_midi_event_new(16, &FDecoder) < 0) {
            why = QCoreApplication::translate("Sequencer", "无法建立音序器端口");
            return false;
        }
        snd_midi_event_no_status(FEncoder, 1);
        snd_midi_event_no_status(FDecoder, 1); // every decoded message carries its status byte
        // Clients and ports that go away are announced here, so what a
        // sender that never subscribed held can be let go too.
        snd_seq_connect_from(FSeq, FIn, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        const int n = snd_seq_poll_descriptors_count(FSeq, POLLIN);
        // At least one element even when the count is zero or an error code, since a negative size
        // would turn into a huge one.
        std::vector<pollfd> fds(std::size_t(std::max(n, 1)));
        if (n <= 0 || snd_seq_poll_descriptors(FSeq, fds.data(), unsigned(n), POLLIN) <= 0) {
            why = QCoreApplication::translate("Sequencer", "无法等待音序器的输入");
            return false;
        }
        // The handle keeps ownership: snd_seq_close closes this descriptor.
        FFd = fds[0].fd;
        return true;
    }

    void Output(const std::uint8_t* bytes, int length) override {
        snd_midi_event_reset_encode(FEncoder);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode(FEncoder, bytes, length, &ev) < length || ev.type == SND_SEQ_EVENT_NONE)
            return;
        snd_seq_ev_set_source(&ev, FOut);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(FSeq, &ev); // a full pool drops the message rather than wait
    }

    bool Input(TSeqInput& out) override {
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(FSeq, &ev);
            if (r == -ENOSPC) continue; // our input overran: the next event is still there
            // -EAGAIN, an empty input, ends up here like a real error; the caller stops its round.
            if (r < 0 || !ev) return false;
            if (Take(*ev, out)) return true;
        }
    }

    int InputFd() const override { return FFd; }

private:
    // Returning false makes Input skip the event and go on to the next one.
    bool Take(const snd_seq_event_t& ev, TSeqInput& out) {
        out = TSeqInput{};
        switch (ev.type) {
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            // The announce port reports connections between any two clients; only one that ended
            // at our input matters.
            if (ev.data.connect.dest.client != FSelf || ev.data.connect.dest.port != FIn) return false;
            out.Kind = TSeqInput::siSenderGone;
            out.Client = ev.data.connect.sender.client;
            out.Port = ev.data.connect.sender.port;
            return true;
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            if (ev.data.addr.client == FSelf) return false;
            out.Kind = TSeqInput::siSenderGone;
            out.Client = ev.data.addr.client;
            // -1 stands for the whole client, so TSeqPorts lets go of what all its ports held.
            out.Port = ev.type == SND_SEQ_EVENT_PORT_EXIT ? ev.data.addr.port : -1;
            return true;
        default:
            break;
        }
        // What we send ourselves (someone connected our output to our input)
        // would go round for ever.
        if (IsOwnSeqClient(ev.source.client) || ev.source.client == SND_SEQ_CLIENT_SYSTEM) return false;
        snd_midi_event_reset_decode(FDecoder);
        unsigned char bytes[16];
        const long n = snd_midi_event_decode(FDecoder, bytes, sizeof bytes, &ev);
        // One to three bytes starting with a status byte: longer results such as SysEx are left
        // out.
        if (n <= 0 || n > 3 || bytes[0] < 0x80) return false;
        out.Client = ev.source.client;
        out.Port = ev.source.port;
        out.Length = int(n);
        std::copy_n(bytes, n, out.Bytes);
        return true;
    }

    snd_seq_t* FSeq = nullptr;
    snd_midi_event_t* FEncoder = nullptr;
    snd_midi_event_t* FDecoder = nullptr;
    int FSelf = -1;
    int FOut = -1;
    int FIn = -1;
    int FFd = -1;
};

} // namespace

void AddOwnSeqClient(int client) {
    if (client < 0) return;
    // Compare and exchange finds and claims a free slot in one step, so two threads cannot take
    // the same one.
    for (auto& slot : gOwnClients) {
        int expected = -1;
        if (slot.compare_exchange_strong(expected, client)) return;
    }
}

void RemoveOwnSeqClient(int client) {
    if (client < 0) return;
    for (auto& slot : gOwnClients) {
        int expected = client;
        if (slot.compare_exchange_strong(expected, -1)) return;
    }
}

bool IsOwnSeqClient(int client) {
    // Without this, -1 would match a free slot.
    if (client < 0) return false;
    for (const auto& slot : gOwnClients)
        if (slot.load() == client) return true;
    return false;
}

std::unique_ptr<TSequencer> OpenSequencerPorts(QString& why) {
    // ALSA prints an error of its own when the device is missing: look first.
    if (!QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
        why = QCoreApplication::translate("Sequencer", "没有 ALSA 音序器（/dev/snd/seq）");
        return nullptr;
    }
    auto seq = std::make_unique<TAlsaSequencer>();
    // When Start fails, the destructor undoes whatever part of it was done.
    if (!seq->Start(why)) return nullptr;
    return seq;
}

// An empty list means the device exists and may be read and written. Otherwise the first line
// names the trouble and the following ones the remedy.
QStringList SequencerMissing(const QString& device) {
    if (!QFileInfo::exists(device)) {
        // The running kernel's release completes the Ubuntu package name: 6.8.0-45-generic gives
        // linux-modules-extra-6.8.0-45-generic.
        utsname u{};
        uname(&u);
        return {QCoreApplication::translate(
                    "Sequencer", "没有 ALSA 音序器（%1）：没有其他 MIDI 端口，也收不到其他程序的 MIDI。")
                    .arg(device),
                QCoreApplication::translate("Sequencer", "加载它：sudo modprobe snd-seq"),
                QCoreApplication::translate("Sequencer", "没有这个模块时，安装内核的声音模块（Debian：linux-"
                                                         "image-amd64，Ubuntu：linux-modules-extra-%1）。")
                    .arg(QString::fromLocal8Bit(u.release))};
    }
    // Both rights are asked for because Start opens the sequencer in both directions.
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
        return {QCoreApplication::translate("Sequencer", "无法打开 ALSA 音序器（%1）：没有读写权限。")
                    .arg(device),
                QCoreApplication::translate("Sequencer",
                                            "把用户加入 audio 组后重新登录：sudo usermod -aG audio $USER")};
    return {};
}
