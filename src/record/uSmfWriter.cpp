#include "record/uSmfWriter.h"

#include "support/uMidiBytes.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace {

void Be(QByteArray& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(v >> (8 * i) & 0xFF));
}

void VarLen(QByteArray& out, std::uint32_t v) {
    std::array<char, 5> b{};
    int n = 0;
    b[n++] = char(v & 0x7F);
    while (v >>= 7)
        b[n++] = char(0x80 | (v & 0x7F));
    while (n > 0)
        out.append(b[--n]);
}

// One track's body, written event by event with the delta times.
class TTrack {
public:
    void Event(std::int64_t tick, std::initializer_list<std::uint8_t> bytes) {
        tick = std::max(tick, FLast);
        VarLen(FBody, std::uint32_t(std::min<std::int64_t>(tick - FLast, 0x0FFFFFFF)));
        FLast = tick;
        for (std::uint8_t b : bytes)
            FBody.append(char(b));
    }
    void End(QByteArray& out, std::int64_t tick) {
        Event(tick, {0xFF, 0x2F, 0x00});
        out.append("MTrk", 4);
        Be(out, std::uint32_t(FBody.size()), 4);
        out.append(FBody);
    }

private:
    QByteArray FBody;
    std::int64_t FLast = 0;
};

int DataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == MIDI_PROGRAM_CHANGE || kind == MIDI_CHANNEL_PRESSURE ? 1 : 2;
}

// Everything that is still sounding or held on one channel is let go.
void LetGo(TTrack& track, std::uint8_t ch, std::int64_t tick, std::bitset<128>& held, bool& pedal,
           bool reset) {
    for (int n = 0; n < 128; ++n)
        if (held[std::size_t(n)]) track.Event(tick, {std::uint8_t(MIDI_NOTE_OFF | ch), std::uint8_t(n), 0});
    held.reset();
    if (pedal || reset) track.Event(tick, {std::uint8_t(MIDI_CONTROL_CHANGE | ch), CC_SUSTAIN, 0});
    pedal = false;
    if (reset) track.Event(tick, {std::uint8_t(MIDI_CONTROL_CHANGE | ch), CC_RESET_CONTROLLERS, 0});
}

} // namespace

std::int64_t SmfTicks(std::int64_t Ns) {
    if (Ns <= 0) return 0;
    return (Ns * kSmfTicksPerQuarter + kSmfNsPerQuarter / 2) / kSmfNsPerQuarter;
}

QByteArray WriteSmf(const std::vector<TTakeEvent>& Events, std::int64_t EndNs) {
    std::uint16_t used = 0;
    for (const TTakeEvent& e : Events)
        if (!(e.Msg & kTakeReset) && (e.Msg & 0x80) && (e.Msg & 0xF0) != 0xF0) used |= 1u << (e.Msg & 0x0F);
    const int tracks = 1 + std::bitset<16>(used).count();

    QByteArray out("MThd", 4);
    Be(out, 6, 4);
    Be(out, 1, 2);
    Be(out, std::uint32_t(tracks), 2);
    Be(out, kSmfTicksPerQuarter, 2);

    std::int64_t end = SmfTicks(EndNs);
    for (const TTakeEvent& e : Events)
        end = std::max(end, SmfTicks(e.Ns));

    TTrack tempo;
    tempo.Event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // 500000 us a quarter
    tempo.Event(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    tempo.End(out, end);

    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        if (!(used & (1u << ch))) continue;
        TTrack track;
        std::bitset<128> held;
        bool pedal = false;
        for (const TTakeEvent& e : Events) {
            const std::int64_t tick = SmfTicks(e.Ns);
            if (e.Msg & kTakeReset) {
                LetGo(track, ch, tick, held, pedal, true);
                continue;
            }
            const auto status = std::uint8_t(e.Msg & 0xFF);
            if (!(status & 0x80) || (status & 0xF0) == 0xF0 || (status & 0x0F) != ch) continue;
            const auto d1 = std::uint8_t(e.Msg >> 8 & 0x7F);
            const auto d2 = std::uint8_t(e.Msg >> 16 & 0x7F);
            const std::uint8_t kind = status & 0xF0;
            if (kind == MIDI_NOTE_ON && d2 != 0) {
                if (held[d1]) track.Event(tick, {std::uint8_t(MIDI_NOTE_OFF | ch), d1, 0});
                held[d1] = true;
            } else if (kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON) {
                if (!held[d1]) continue; // ends nothing
                held[d1] = false;
            } else if (kind == MIDI_CONTROL_CHANGE && d1 == CC_SUSTAIN) {
                pedal = d2 >= 64;
            }
            if (DataBytes(status) == 1)
                track.Event(tick, {status, d1});
            else
                track.Event(tick, {status, d1, d2});
        }
        LetGo(track, ch, end, held, pedal, false);
        track.End(out, end);
    }
    return out;
}
