#pragma once
// The road of a short message from the note path to the thread that renders.
//
// A bounded ring of packed messages with one consumer (the rendering thread)
// and producers that take turns through a flag of their own, so the consumer
// never waits for anybody and a producer waits only for another producer.
// Push and Pop neither allocate nor block.
//
// A full ring means the consumer has stalled for thousands of messages. A note
// on that finds no room is dropped (a late note is worse than none); any other
// message that finds none raises Overflowed, and the consumer, once it has
// taken everything queued before it, lets every note go (pedal up, notes off):
// a lost note off can therefore never leave a note sounding.

#include <array>
#include <atomic>
#include <cstdint>

class TMidiQueue {
public:
    // A message is status | data1 << 8 | data2 << 16; the top byte carries
    // commands of the device's own (kReset).
    static constexpr std::uint32_t kReset = 1u << 24;
    static constexpr std::size_t kCapacity = 4096; // a power of two

    // False when the message did not fit (see above).
    bool Push(std::uint32_t message) {
        while (FProducer.test_and_set(std::memory_order_acquire)) {
        }
        const std::size_t head = FHead.load(std::memory_order_relaxed);
        const bool room = head - FTail.load(std::memory_order_acquire) < kCapacity;
        if (room) {
            FRing[head & (kCapacity - 1)] = message;
            FHead.store(head + 1, std::memory_order_release);
        } else if (!IsNoteOn(message)) {
            FOverflow.store(true, std::memory_order_release);
        }
        FProducer.clear(std::memory_order_release);
        return room;
    }

    // Consumer only.
    bool Pop(std::uint32_t& message) {
        const std::size_t tail = FTail.load(std::memory_order_relaxed);
        if (tail == FHead.load(std::memory_order_acquire)) return false;
        message = FRing[tail & (kCapacity - 1)];
        FTail.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool Empty() const {
        return FTail.load(std::memory_order_relaxed) == FHead.load(std::memory_order_acquire);
    }
    // Consumer only: true once for each overflow. Taken before the drain that
    // follows, so everything queued before the lost message is applied first.
    bool TakeOverflow() {
        return FOverflow.load(std::memory_order_relaxed) &&
               FOverflow.exchange(false, std::memory_order_acquire);
    }

    static bool IsNoteOn(std::uint32_t m) {
        return (m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0 && !(m >> 24);
    }

private:
    alignas(64) std::atomic<std::size_t> FHead{0};
    alignas(64) std::atomic<std::size_t> FTail{0};
    alignas(64) std::atomic_flag FProducer;
    std::atomic<bool> FOverflow{false};
    std::array<std::uint32_t, kCapacity> FRing{};
};
