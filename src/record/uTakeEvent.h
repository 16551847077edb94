#pragma once
// One short message of a take, with its time since the take began.

#include <cstdint>

struct TTakeEvent {
    std::int64_t Ns = 0;   // since the take began, monotonic clock
    std::uint32_t Msg = 0; // status | data1 << 8 | data2 << 16, or kTakeReset
};

// The device was reset: every note stops and the controllers are back at rest.
constexpr std::uint32_t kTakeReset = 1u << 24;
// A channel message of the state the output was in when the take began, at
// its start (it becomes part of the file for the channels the take uses).
constexpr std::uint32_t kTakeState = 1u << 25;
// A key let go while "延音" held its note, so the output heard nothing: the
// note off it would have sent. The file ends the note here, under the pedal.
constexpr std::uint32_t kTakeRelease = 1u << 26;
// "延音" was checked (low bit 1) or unchecked (0): the pedal of the file.
constexpr std::uint32_t kTakeSustainMode = 1u << 27;
// Messages that the ring had no room for (their count in the low 24 bits).
constexpr std::uint32_t kTakeLost = 1u << 28;

// A channel message as sent, or one of the marks above.
inline bool TakeMarked(std::uint32_t Msg) {
    return (Msg >> 24) != 0;
}

inline bool operator==(const TTakeEvent& a, const TTakeEvent& b) {
    return a.Ns == b.Ns && a.Msg == b.Msg;
}

// A message the take played (or a reset, a release, a loss), not the state
// it began with nor a change of "延音".
inline bool TakePlayed(std::uint32_t Msg) {
    return !(Msg & (kTakeState | kTakeSustainMode));
}
