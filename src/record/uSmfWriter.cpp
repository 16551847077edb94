/*
 * Turns a take's events into a format 1 Standard MIDI File: a tempo track, then one track for each
 * channel that was played. WriteSmf walks the event list again for each such channel, while a
 * TVoice follows its sounding notes and pedal so that whatever is still on gets ended at the
 * close. TTrack collects the bytes in memory, because a chunk's length comes before its body, and
 * End writes the chunk out.
 */
#include "record/uSmfWriter.h"

#include "support/uMidiBytes.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>

namespace {

void Be(QByteArray& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(v >> (8 * i) & 0xFF));
}

// Seven bits a byte, highest group first, the top bit set on every byte but the last: 200 becomes
// 0x81 0x48. The groups are found lowest first, so b is written out backwards.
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
        Delta(tick);
        for (std::uint8_t b : bytes)
            FBody.append(char(b));
    }
    void Event(std::int64_t tick, const QByteArray& bytes) {
        Delta(tick);
        FBody.append(bytes);
    }
    void End(QByteArray& out, std::int64_t tick) {
        Event(tick, {0xFF, 0x2F, 0x00});
        out.append("MTrk", 4);
        Be(out, std::uint32_t(FBody.size()), 4);
        out.append(FBody);
    }

private:
    // An event earlier than the one before it is moved up to that one, since a delta cannot be
    // negative; 0x0FFFFFFF is the largest value the format allows.
    void Delta(std::int64_t tick) {
        tick = std::max(tick, FLast);
        VarLen(FBody, std::uint32_t(std::min<std::int64_t>(tick - FLast, 0x0FFFFFFF)));
        FLast = tick;
    }
    QByteArray FBody;
    std::int64_t FLast = 0;
};

int DataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == MIDI_PROGRAM_CHANGE || kind == MIDI_CHANNEL_PRESSURE ? 1 : 2;
}

// One channel's track as it is written: the notes that sound, and the pedal
// of the file, down while the player's pedal is or while "延音" holds.
struct TVoice {
    TTrack Track;
    std::uint8_t Ch = 0;
    std::bitset<128> Held;
    bool RealPedal = false; // the pedal messages the output had
    bool Mode = false;      // "延音"
    bool FilePedal = false; // what the file says

    // Writes only a change: while "延音" holds, the player's own pedal going down and up leaves no
    // message.
    void Pedal(std::int64_t tick) {
        const bool down = RealPedal || Mode;
        if (down == FilePedal) return;
        FilePedal = down;
        Track.Event(tick, {std::uint8_t(MIDI_CONTROL_CHANGE | Ch), CC_SUSTAIN, std::uint8_t(down ? 127 : 0)});
    }
    void NotesOff(std::int64_t tick) {
        for (int n = 0; n < 128; ++n)
            if (Held[std::size_t(n)])
                Track.Event(tick, {std::uint8_t(MIDI_NOTE_OFF | Ch), std::uint8_t(n), 0});
        Held.reset();
    }
};

} // namespace

// Bpm counts beats of the meter's denominator: at 120 a beat lasts 0.5 s, which makes a quarter
// 0.5 s in 4/4 but 1 s in 6/8.
std::int64_t TSmfMeter::NsPerQuarter() const {
    const double bpm = std::clamp(Bpm, 1.0, 1000.0);
    return std::llround(60e9 / bpm * Denominator / 4);
}

std::int64_t SmfTicks(std::int64_t Ns, std::int64_t NsPerQuarter) {
    if (Ns <= 0) return 0;
    return (Ns * kSmfTicksPerQuarter + NsPerQuarter / 2) / NsPerQuarter;
}

QByteArray WriteSmf(const std::vector<TTakeEvent>& Events, std::int64_t EndNs, const TSmfTrackName& TrackName,
                    const TSmfMeter& Meter) {
    const std::int64_t quarter = Meter.NsPerQuarter();
    // Ticks come from each event's absolute time, so rounding errors do not add up along a track.
    auto SmfTicks = [quarter](std::int64_t Ns) { return ::SmfTicks(Ns, quarter); };
    // The channels the take uses: those of the messages played, not of the starting state.
    std::uint16_t used = 0;
    for (const TTakeEvent& e : Events)
        if ((!TakeMarked(e.Msg) || (e.Msg & kTakeRelease)) && (e.Msg & 0x80) && (e.Msg & 0xF0) != 0xF0)
            used |= 1u << (e.Msg & 0x0F);
    const int tracks = 1 + int(std::bitset<16>(used).count());

    QByteArray out("MThd", 4);
    Be(out, 6, 4);
    Be(out, 1, 2);
    Be(out, std::uint32_t(tracks), 2);
    Be(out, kSmfTicksPerQuarter, 2);

    // All tracks end at the same tick, which is not before the last event even when EndNs is.
    std::int64_t end = SmfTicks(EndNs);
    for (const TTakeEvent& e : Events)
        end = std::max(end, SmfTicks(e.Ns));

    TTrack tempo;
    // A quarter of 0.5 s gives 500000 microseconds, bytes 07 A1 20; the cap keeps the value within
    // the event's three bytes.
    const auto us = std::uint32_t(std::min<std::int64_t>((quarter + 500) / 1000, 0xFFFFFF));
    using B = std::uint8_t;
    tempo.Event(0, {0xFF, 0x51, 0x03, B(us >> 16), B(us >> 8 & 0xFF), B(us & 0xFF)});
    const int den = Meter.Denominator;
    // The file holds the denominator as a power of two: 8 is stored as 3, with a click of 96 >> 3
    // = 12 clocks, an eighth note.
    const int power = den >= 8 ? 3 : den >= 4 ? 2 : den >= 2 ? 1 : 0;
    // MIDI clocks a click (24 a quarter), and 8 thirty-seconds a quarter.
    tempo.Event(0, {0xFF, 0x58, 0x04, B(Meter.Numerator), B(power), B(96 >> power), 0x08});
    tempo.End(out, end);

    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        if (!(used & (1u << ch))) continue;
        TVoice v;
        v.Ch = ch;
        // Named after the instrument it begins with: the program at its first note.
        if (TrackName) {
            int program = 0;
            for (const TTakeEvent& e : Events) {
                const std::uint32_t m = e.Msg & 0xFFFFFF;
                if ((e.Msg & ~kTakeState) >> 24 || (m & 0x0F) != ch) continue;
                if ((m & 0xF0) == MIDI_PROGRAM_CHANGE) program = int(m >> 8 & 0x7F);
                if ((m & 0xF0) == MIDI_NOTE_ON) break;
            }
            // The length goes out as a single byte, which a variable-length number allows only up
            // to 127.
            const QByteArray name = TrackName(ch, program).left(127);
            QByteArray meta{"\xFF\x03", 2};
            meta.append(char(name.size()));
            meta.append(name);
            v.Track.Event(0, meta);
        }
        for (const TTakeEvent& e : Events) {
            const std::int64_t tick = SmfTicks(e.Ns);
            if (e.Msg & kTakeReset) {
                // The output stopped everything and reset its controllers; "延音" still holds.
                v.NotesOff(tick);
                // With the mode put aside, Pedal writes the pedal up before the controllers are
                // reset. If "延音" is on, the second call writes it down again, because that reset
                // also lets go the pedal of whatever plays the file.
                const bool mode = v.Mode;
                v.RealPedal = v.Mode = false;
                v.Pedal(tick);
                v.Track.Event(tick, {std::uint8_t(MIDI_CONTROL_CHANGE | ch), CC_RESET_CONTROLLERS, 0});
                v.Mode = mode;
                v.Pedal(tick);
                continue;
            }
            if (e.Msg & kTakeSustainMode) {
                v.Mode = (e.Msg & 1) != 0;
                v.Pedal(tick);
                continue;
            }
            if (e.Msg & kTakeLost) {
                // Messages were lost here, note offs among them perhaps: nothing is left hanging.
                v.NotesOff(tick);
                continue;
            }
            const auto status = std::uint8_t(e.Msg & 0xFF);
            if (!(status & 0x80) || (status & 0xF0) == 0xF0 || (status & 0x0F) != ch) continue;
            const auto d1 = std::uint8_t(e.Msg >> 8 & 0x7F);
            const auto d2 = std::uint8_t(e.Msg >> 16 & 0x7F);
            const std::uint8_t kind = status & 0xF0;
            if (kind == MIDI_NOTE_ON && d2 != 0) {
                // A key struck again while it sounds is ended first, so that each note on in the
                // file has its own note off.
                if (v.Held[d1]) v.Track.Event(tick, {std::uint8_t(MIDI_NOTE_OFF | ch), d1, 0});
                v.Held[d1] = true;
            } else if (kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON) {
                if (!v.Held[d1]) continue; // ends nothing: already ended when the key was let go
                v.Held[d1] = false;
            } else if (kind == MIDI_CONTROL_CHANGE && d1 == CC_SUSTAIN) {
                // The pedal's value is not copied: 90 counts as down, and Pedal writes 127 if the
                // file's pedal was up.
                v.RealPedal = d2 >= 64;
                v.Pedal(tick);
                continue;
            }
            if (DataBytes(status) == 1)
                v.Track.Event(tick, {status, d1});
            else
                v.Track.Event(tick, {status, d1, d2});
        }
        // Notes and pedal are let go before End, since nothing may follow the end-of-track event.
        v.NotesOff(end);
        v.RealPedal = v.Mode = false;
        v.Pedal(end);
        v.Track.End(out, end);
    }
    return out;
}
