#pragma once
// The road of a recorded message from the note path to the recorder's worker:
// a bounded ring with one producer (the thread that sends notes) and one
// consumer. Push neither allocates, locks nor waits; a message that finds no
// room is counted as lost, never waited for.

#include "record/uTakeEvent.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class TTakeRing {
public:
    static constexpr std::size_t kCapacity = 16384; // a power of two

    bool Push(const TTakeEvent& e) noexcept {
        const std::size_t head = FHead.load(std::memory_order_relaxed);
        if (head - FTail.load(std::memory_order_acquire) >= kCapacity) {
            FLost.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        FRing[head & (kCapacity - 1)] = e;
        FHead.store(head + 1, std::memory_order_release);
        return true;
    }
    // Consumer only.
    bool Pop(TTakeEvent& e) noexcept {
        const std::size_t tail = FTail.load(std::memory_order_relaxed);
        if (tail == FHead.load(std::memory_order_acquire)) return false;
        e = FRing[tail & (kCapacity - 1)];
        FTail.store(tail + 1, std::memory_order_release);
        return true;
    }
    std::uint64_t Lost() const noexcept { return FLost.load(std::memory_order_relaxed); }

private:
    alignas(64) std::atomic<std::size_t> FHead{0};
    alignas(64) std::atomic<std::size_t> FTail{0};
    alignas(64) std::atomic<std::uint64_t> FLost{0};
    std::array<TTakeEvent, kCapacity> FRing{};
};
