#pragma once
// One short message of a take, with its time since the take began.

#include <cstdint>

struct TTakeEvent {
    std::int64_t Ns = 0;   // since the take began, monotonic clock
    std::uint32_t Msg = 0; // status | data1 << 8 | data2 << 16, or kTakeReset
};

// The device was reset: every note stops and the controllers are back at rest.
constexpr std::uint32_t kTakeReset = 1u << 24;

inline bool operator==(const TTakeEvent& a, const TTakeEvent& b) {
    return a.Ns == b.Ns && a.Msg == b.Msg;
}
