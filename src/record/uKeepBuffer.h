#pragma once
// TKeepBuffer: what the output took in the last ten minutes, kept in memory
// whether or not a take runs, so a phrase played before anyone pressed
// "开始录音" can still be saved as a take.
//
// A ring of fixed size, taken in full when the buffer is made: pushing
// neither allocates, locks nor waits, and once the ring is full (or an event
// is older than the window) the oldest event goes. The state the channels
// were in before the oldest event kept (bank, program, controllers, bend,
// "延音") is kept beside it, so what is saved begins as the output was. It
// is never written anywhere until a save asks for it; Clear forgets it all
// (the ring's memory is wiped, not only let go).
//
// All methods are for the thread that sends the notes (the GUI thread).

#include "record/uChannelState.h"
#include "record/uTakeEvent.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TKeepBuffer {
public:
    // Nanoseconds of a monotonic clock; tests hand in their own.
    using TClock = std::int64_t (*)() noexcept;
    static std::int64_t SteadyNs() noexcept;

    static constexpr std::size_t kCapacity = std::size_t(1)
                                             << 17; // events: about 200 a second for ten minutes
    static constexpr std::size_t kBytes = kCapacity * sizeof(TTakeEvent);
    static constexpr std::int64_t kWindowNs = 600'000'000'000; // ten minutes
    static constexpr std::int64_t kSilenceNs = 10'000'000'000; // no key down for longer ends a phrase

    explicit TKeepBuffer(TClock Clock = SteadyNs);
    TKeepBuffer(const TKeepBuffer&) = delete;
    TKeepBuffer& operator=(const TKeepBuffer&) = delete;
    ~TKeepBuffer();

    // A short message the output took, or a take's mark (kTakeReset,
    // kTakeRelease, kTakeSustainMode), stamped now.
    void Push(std::uint32_t Msg) noexcept;
    // Forgets every event kept; the channels' state is kept (it is no key).
    void Clear() noexcept;

    std::size_t Size() const { return FCount; }
    bool HasNotes() const;
    // Events the ring had to let go before their ten minutes were over.
    std::uint64_t Overwritten() const { return FOverwritten; }

    // A take made of what is kept, as the recorder's are: the state first
    // (kTakeState and kTakeSustainMode at 0), then the events, with their
    // times since its first event; empty when there is no note to save.
    struct TKept {
        std::vector<TTakeEvent> Events;
        std::int64_t LengthNs = 0;
        QDateTime Started; // UTC, when its first event was played
    };
    // From the first note after the last silence of more than kSilenceNs.
    TKept Phrase() const;
    // Everything kept.
    TKept Whole() const;

private:
    const TTakeEvent& At(std::size_t i) const { return FRing[(FTail + i) & (kCapacity - 1)]; }
    void DropOldest() noexcept;
    TKept From(std::size_t First) const;

    TClock FClock;
    std::unique_ptr<TTakeEvent[]> FRing;
    std::size_t FTail = 0; // index of the oldest event
    std::size_t FCount = 0;
    std::uint64_t FOverwritten = 0;
    std::uint8_t FRunning = 0; // the status a message in running status runs on
    // The channels and "延音" before the oldest event kept.
    TChannelState FBase;
    bool FBaseSustain = false;
};
