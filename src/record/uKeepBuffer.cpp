/*
 * Holds the output's recent messages in a ring and builds takes from them. Push completes and
 * stamps a message, and DropOldest folds what leaves the ring into a base state, so base plus
 * ring, replayed in order, gives the channels' present state. Phrase and Whole only choose a
 * starting index; From replays what lies before it and builds the take. Events expire only on a
 * push, so the readers check the window themselves.
 */
#include "record/uKeepBuffer.h"

#include "support/uMidiBytes.h"

#include <bitset>
#include <chrono>
#include <cstring>

namespace {

// What one event does to the keys held down: +1 a key goes down, -1 one comes
// up, 0 neither; Note is the channel's note index (channel * 128 + note).
int KeyChange(std::uint32_t Msg, int& Note) {
    // A release mark holds the channel in its low four bits and the note in the second byte:
    // channel 2, note 60 gives 2 * 128 + 60 = 316.
    if (Msg & kTakeRelease) {
        Note = int((Msg & 0x0F) * 128 + (Msg >> 8 & 0x7F));
        return -1;
    }
    if (TakeMarked(Msg)) return 0;
    const auto status = std::uint8_t(Msg & 0xFF);
    if (status < 0x80 || status >= 0xF0) return 0;
    Note = MidiChannel(status) * 128 + int(Msg >> 8 & 0x7F);
    if (MidiKind(status) == MIDI_NOTE_ON) return (Msg >> 16 & 0x7F) ? 1 : -1;
    if (MidiKind(status) == MIDI_NOTE_OFF) return -1;
    return 0;
}

// A reset leaves Sustain alone, so "延音" outlasts it; a release mark changes no state.
void Apply(TChannelState& State, bool& Sustain, std::uint32_t Msg) noexcept {
    if (Msg & kTakeReset)
        State.Reset();
    else if (Msg & kTakeSustainMode)
        Sustain = Msg & 1;
    else if (!TakeMarked(Msg))
        State.Apply(Msg);
}

} // namespace

std::int64_t TKeepBuffer::SteadyNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TKeepBuffer::TKeepBuffer(TClock Clock) : FClock(Clock), FRing(new TTakeEvent[kCapacity]) {}

TKeepBuffer::~TKeepBuffer() {
    Clear();
}

// Needs FCount above 0. The event goes into the base state before its slot is wiped. The mask
// wraps the index because kCapacity is a power of two: 131071 + 1 gives 0.
void TKeepBuffer::DropOldest() noexcept {
    Apply(FBase, FBaseSustain, FRing[FTail].Msg);
    FRing[FTail] = {};
    FTail = (FTail + 1) & (kCapacity - 1);
    --FCount;
}

void TKeepBuffer::Push(std::uint32_t Msg) noexcept {
    const std::int64_t now = FClock();
    if (!TakeMarked(Msg)) {
        // A message in running status gets the status it runs on.
        const auto status = std::uint8_t(Msg & 0xFF);
        // With 0x90 running, 0x643C holds only the data bytes 0x3C and 0x64 and becomes 0x643C90.
        // Before a channel status has been seen, such bytes are dropped.
        if (status < 0x80) {
            if (!FRunning) return;
            Msg = FRunning | (Msg & 0xFF) << 8 | (Msg >> 8 & 0xFF) << 16;
        } else if (status < 0xF0) {
            FRunning = status;
        }
    }
    while (FCount && now - FRing[FTail].Ns > kWindowNs)
        DropOldest();
    // Expired events went first, so an event dropped here was still inside the window and counts
    // as overwritten.
    if (FCount == kCapacity) {
        DropOldest();
        ++FOverwritten;
    }
    FRing[(FTail + FCount) & (kCapacity - 1)] = {now, Msg};
    ++FCount;
}

// Dropping one by one, instead of just zeroing FCount, carries the channels' state over into
// FBase.
void TKeepBuffer::Clear() noexcept {
    while (FCount)
        DropOldest();
    FTail = 0;
    FOverwritten = 0;
    // Nothing of it lingers in the process's memory either.
    std::memset(static_cast<void*>(FRing.get()), 0, kBytes);
}

bool TKeepBuffer::HasNotes() const {
    const std::int64_t now = FClock();
    int note = 0;
    for (std::size_t i = FCount; i-- > 0;) {
        if (now - At(i).Ns > kWindowNs) break;
        if (KeyChange(At(i).Msg, note) > 0) return true;
    }
    return false;
}

TKeepBuffer::TKept TKeepBuffer::Phrase() const {
    // Forward through the ring: a key that goes down while none is held,
    // after more than kSilenceNs with none held, begins a phrase.
    const std::int64_t now = FClock();
    std::bitset<16 * 128> held;
    std::size_t down = 0;
    bool quietSinceStart = true;
    std::int64_t quietSince = 0;
    std::size_t first = FCount;
    for (std::size_t i = 0; i < FCount; ++i) {
        const TTakeEvent& e = At(i);
        if (now - e.Ns > kWindowNs) continue; // past the window, gone at the next push
        int note = 0;
        const int change = KeyChange(e.Msg, note);
        if (change > 0) {
            // Silence runs from the moment the last held key is let go: after keys up at 20 s, a
            // key down at 31 s begins a phrase, one at 29 s does not. The first key inside the
            // window begins one regardless.
            if (down == 0 && (quietSinceStart || e.Ns - quietSince > kSilenceNs)) first = i;
            // A repeated note on for a held key must not count twice, or its one release would not
            // bring down back to 0.
            if (!held[std::size_t(note)]) {
                held[std::size_t(note)] = true;
                ++down;
            }
            quietSinceStart = false;
        } else if (change < 0 && held[std::size_t(note)]) {
            held[std::size_t(note)] = false;
            if (--down == 0) quietSince = e.Ns;
        } else if ((e.Msg & kTakeReset) && down) {
            held.reset();
            down = 0;
            quietSince = e.Ns;
        }
    }
    return From(first);
}

TKeepBuffer::TKept TKeepBuffer::Whole() const {
    const std::int64_t now = FClock();
    std::size_t first = 0;
    while (first < FCount && now - At(first).Ns > kWindowNs)
        ++first;
    return From(first);
}

TKeepBuffer::TKept TKeepBuffer::From(std::size_t First) const {
    TKept out;
    if (First >= FCount) return out;
    bool notes = false;
    int note = 0;
    for (std::size_t i = First; i < FCount && !notes; ++i)
        notes = KeyChange(At(i).Msg, note) > 0;
    if (!notes) return out;
    // The state the output was in at the first event.
    TChannelState state = FBase;
    bool sustain = FBaseSustain;
    // FBase is the state before index 0, so the skipped events are replayed to reach the state at
    // First.
    for (std::size_t i = 0; i < First; ++i)
        Apply(state, sustain, At(i).Msg);
    const std::int64_t start = At(First).Ns;
    out.Events.reserve(FCount - First + 16 * 8 + 1);
    for (int ch = 0; ch < 16; ++ch)
        for (std::uint32_t m : state.Messages(ch))
            out.Events.push_back({0, kTakeState | m});
    out.Events.push_back({0, kTakeSustainMode | std::uint32_t(sustain)});
    for (std::size_t i = First; i < FCount; ++i)
        out.Events.push_back({At(i).Ns - start, At(i).Msg});
    out.LengthNs = At(FCount - 1).Ns - start;
    // The event clock carries no date, so the first event's age is taken off the present UTC time:
    // 90 s ago adds -90000 ms.
    out.Started = QDateTime::currentDateTimeUtc().addMSecs(-(FClock() - start) / 1'000'000);
    return out;
}
