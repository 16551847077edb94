// The queue between the note path and the rendering thread: order, the rules
// of a full queue, and many messages crossing threads without loss.

#include "platform/base/uMidiQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Packs a message as the queue carries it: status in the low byte, key in bits 8 to 15, velocity
// 100 in bits 16 to 23. Key 60 gives 0x00643C90.
std::uint32_t NoteOn(int key) {
    return 0x90u | std::uint32_t(key) << 8 | 100u << 16;
}
std::uint32_t NoteOff(int key) {
    return 0x80u | std::uint32_t(key) << 8;
}

// Pops until Pop returns false, so m is read only after a successful Pop. It has to run on the
// consuming side, with no producer still at work, for an empty queue to mean the end.
std::vector<std::uint32_t> Drain(TMidiQueue& q) {
    std::vector<std::uint32_t> out;
    std::uint32_t m;
    while (q.Pop(m))
        out.push_back(m);
    return out;
}

TEST(MidiQueue, KeepsOrderAndIsEmptyAfterDraining) {
    TMidiQueue q;
    EXPECT_TRUE(q.Empty());
    const std::vector<std::uint32_t> sent{NoteOn(60), 0xB0u | 64u << 8 | 127u << 16, NoteOff(60),
                                          TMidiQueue::kReset};
    for (std::uint32_t m : sent)
        EXPECT_TRUE(q.Push(m));
    EXPECT_FALSE(q.Empty());
    EXPECT_EQ(Drain(q), sent);
    EXPECT_TRUE(q.Empty());
    EXPECT_FALSE(q.TakeOverflow());
}

TEST(MidiQueue, WhatAFullQueueDoesWithEachKindOfMessage) {
    struct Case {
        const char* what;
        std::uint32_t message;
        bool overflow; // the consumer must let every note go
    };
    const Case cases[] = {
        {"a note on is dropped", NoteOn(61), false},
        {"a note off is lost and raises the overflow", NoteOff(61), true},
        {"a note on of velocity 0 is a note off", 0x90u | 61u << 8, true},
        {"a pedal release", 0xB0u | 64u << 8, true},
        {"a reset", TMidiQueue::kReset, true},
    };
    // A fresh queue per case, so that an overflow raised by one message cannot be taken for the
    // next one's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMidiQueue q;
        for (std::size_t i = 0; i < TMidiQueue::kCapacity; ++i)
            ASSERT_TRUE(q.Push(NoteOn(60)));
        EXPECT_FALSE(q.Push(c.message));
        // Taking the overflow also clears it, which is why the second call must return false
        // whatever the message was.
        EXPECT_EQ(q.TakeOverflow(), c.overflow);
        EXPECT_FALSE(q.TakeOverflow()) << "once per overflow";
        EXPECT_EQ(Drain(q).size(), TMidiQueue::kCapacity); // what was queued is all still there
        EXPECT_TRUE(q.Push(c.message)) << "room again";
    }
}

TEST(MidiQueue, MessagesFromTwoThreadsAllArriveInEachThreadsOrder) {
    TMidiQueue q;
    constexpr int kEach = 200000;
    auto produce = [&](std::uint32_t thread) {
        for (int i = 0; i < kEach; ++i) {
            // The thread goes in bit 23, the counter in bits 1 to 22 and bit 0 is set: thread 1
            // with i = 5 gives 0x80000B. 200000 stays below 2^22, so the counter cannot run into
            // the thread's bit.
            const std::uint32_t m = thread << 23 | std::uint32_t(i) << 1 | 0x1u;
            while (!q.Push(m)) // full now and then: tried again, so every message arrives
                std::this_thread::yield();
        }
    };
    std::thread a(produce, 0), b(produce, 1);
    int next[2] = {0, 0};
    int received = 0;
    bool ordered = true;
    while (received < 2 * kEach) {
        std::uint32_t m;
        if (!q.Pop(m)) continue;
        const int t = int(m >> 23 & 1);
        // Collected in a flag instead of asserted here: an ASSERT would return while both threads
        // are still joinable, and destroying them then ends the whole program. A lost or doubled
        // message also shows here, as a counter that differs from next[t].
        ordered = ordered && int(m >> 1 & 0x3FFFFF) == next[t];
        ++next[t];
        ++received;
    }
    a.join();
    b.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    EXPECT_TRUE(q.Empty());
}

} // namespace
