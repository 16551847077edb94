/*
 * Lists the sequencer ports other clients offer for writing and opens one of them as a MIDI output
 * device. Opening creates a client with one port and subscribes the chosen port to it; from then
 * on short messages, reset and SysEx all end in one direct send to the subscribers. The ids of
 * such clients go into a table shared with uSequencer.cpp, which is how the listing leaves out the
 * program's own ports.
 */
#include "platform/seq/uSeqDevice.h"
#include "support/uMidiBytes.h"

#include "platform/seq/uSequencer.h"

#include <QFileInfo>
#include <alsa/asoundlib.h>

namespace {

// ALSA prints an error of its own when the sequencer device is missing; look first.
bool HaveSequencer() {
    return QFileInfo::exists(QStringLiteral("/dev/snd/seq"));
}

class TSeqDevice : public TMidiDevice {
public:
    ~TSeqDevice() override {
        // Must come before the close: once the handle is gone ALSA may give the same client number
        // to another program, which would then be skipped as ours.
        if (FSeq) RemoveOwnSeqClient(snd_seq_client_id(FSeq));
        if (FEncoder) snd_midi_event_free(FEncoder);
        if (FSeq) snd_seq_close(FSeq);
    }

    TMidiResult Start(const TMidiPortInfo& port) {
        if (snd_seq_open(&FSeq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            // Null tells the destructor that there is nothing to close.
            FSeq = nullptr;
            return TMidiResult::NoDriver;
        }
        snd_seq_set_client_name(FSeq, "Brindlet");
        AddOwnSeqClient(snd_seq_client_id(FSeq));
        FPort =
            snd_seq_create_simple_port(FSeq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (FPort < 0 || snd_midi_event_new(256, &FEncoder) < 0) return TMidiResult::NoMemory;
        snd_midi_event_no_status(FEncoder, 1); // every message carries its status byte
        if (snd_seq_connect_to(FSeq, FPort, port.Client, port.Port) < 0) return TMidiResult::NoDevice;
        return TMidiResult::Ok;
    }

    TMidiResult ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        const unsigned char bytes[3] = {status, d1, d2};
        return Send(bytes, MidiMessageLength(status));
    }

    // Goes past the encoder, so its 256-byte buffer does not limit the length; the event merely
    // points at data, which must stay valid until Output returns.
    TMidiResult SysEx(const std::uint8_t* data, DWORD length) override {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_sysex(&ev, length, const_cast<std::uint8_t*>(data));
        return Output(ev);
    }

    TMidiResult Reset() override {
        // Stops at the first failed send. The pedal is lifted first because a held pedal can keep
        // notes sounding after all notes off.
        for (std::uint8_t ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch) {
            const std::uint8_t cc = MIDI_CONTROL_CHANGE | ch;
            for (std::uint8_t control :
                 {CC_SUSTAIN, CC_ALL_NOTES_OFF, CC_ALL_SOUND_OFF, CC_RESET_CONTROLLERS})
                if (const TMidiResult r = ShortMsg(cc, control, 0); r != TMidiResult::Ok) return r;
        }
        return TMidiResult::Ok;
    }

private:
    TMidiResult Send(const unsigned char* bytes, int n) {
        // Drops bytes left from an incomplete message, which would otherwise be joined to this
        // one.
        snd_midi_event_reset_encode(FEncoder);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode(FEncoder, bytes, n, &ev) < n || ev.type == SND_SEQ_EVENT_NONE)
            return TMidiResult::Ok; // nothing the sequencer carries
        return Output(ev);
    }

    // No destination address is needed: the subscription made in Start is the route, and direct
    // means no queue or delay.
    TMidiResult Output(snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, FPort);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        return snd_seq_event_output_direct(FSeq, &ev) < 0 ? TMidiResult::NotReady : TMidiResult::Ok;
    }

    snd_seq_t* FSeq = nullptr;
    snd_midi_event_t* FEncoder = nullptr;
    int FPort = -1;
};

} // namespace

QList<TMidiPortInfo> SeqWritablePorts() {
    QList<TMidiPortInfo> ports;
    snd_seq_t* seq = nullptr;
    if (!HaveSequencer() || snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return ports;
    const int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query returns the next id above the one stored, so -1 starts the walk at the lowest
    // client; the port is set back to -1 for each client likewise.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM || IsOwnSeqClient(id))
            continue; // our own "Brindlet in" would play back into itself
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            constexpr unsigned kWrite = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            // Both bits are needed, since Start reaches the port by subscription; one with plain
            // write access alone is left out.
            if ((caps & kWrite) != kWrite || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            TMidiPortInfo info;
            info.Name = QString::fromUtf8(snd_seq_port_info_get_name(port));
            info.Description = QStringLiteral("%1: %2 (%3:%4)")
                                   .arg(QString::fromUtf8(snd_seq_client_info_get_name(client)), info.Name)
                                   .arg(id)
                                   .arg(snd_seq_port_info_get_port(port));
            const unsigned type = snd_seq_port_info_get_type(port);
            info.Technology = (type & SND_SEQ_PORT_TYPE_SYNTH) ? MOD_SYNTH : MOD_MIDIPORT;
            info.Client = id;
            info.Port = snd_seq_port_info_get_port(port);
            ports.append(info);
        }
    }
    snd_seq_close(seq);
    return ports;
}

// A failed Start destroys the device on return, and with it the client and encoder.
std::unique_ptr<TMidiDevice> OpenSeqDevice(const TMidiPortInfo& port, TMidiResult& result) {
    auto device = std::make_unique<TSeqDevice>();
    result = device->Start(port);
    if (result != TMidiResult::Ok) return nullptr;
    return device;
}
