#pragma once
// What Brindlet's two sequencer ports do (uSequencer.h).
//
// Out: every message device 0 is sent is repeated to the readable port (the
// ports are device 0's repeater, TSynthEngine::SetRepeater), so a
// recorder or another synthesizer plays along; a reset goes out as all notes
// off and all sound off on every channel. The note path only queues the
// message (uMidiQueue.h); the ports' thread takes it within a millisecond
// while the piano plays, and only the first note after a quiet spell wakes
// it through an eventfd. Nothing there waits or allocates.
//
// In: channel messages that arrive at the writable port are handed on, in
// order, to the owner's function (on the port's thread). What each sender
// holds is kept, notes and sustain pedal, so that when a sender unsubscribes
// or goes away, note offs and pedal-up for exactly what it held follow.

#include "platform/base/uMidiDevice.h"
#include "platform/base/uMidiQueue.h"
#include "platform/seq/uSequencer.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

class TSeqPorts : public TMidiRepeater {
public:
    using TDeliver = std::function<void(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)>;

    // With ownThread, a thread of the ports' own pumps whenever there is
    // something to do; without it (tests) the owner calls Pump.
    TSeqPorts(std::unique_ptr<TSequencer> sequencer, TDeliver deliver, bool ownThread = true);
    ~TSeqPorts(); // sends what is still queued first
    TSeqPorts(const TSeqPorts&) = delete;
    TSeqPorts& operator=(const TSeqPorts&) = delete;

    // Note path: a message device 0 accepted (status | data1 << 8 | data2 << 16),
    // or TMidiQueue::kReset.
    void Repeat(std::uint32_t message) override;

    // One round: the queued messages out, the arrivals in.
    void Pump();

private:
    struct THeld {
        std::bitset<16 * 128> Notes;
        std::uint16_t Pedals = 0; // channels whose sustain pedal is down
    };
    void Out(std::uint32_t message);
    void AllOff();
    void In(const TSeqInput& event);
    void LetGo(int client, int port);
    void Run();

    std::unique_ptr<TSequencer> FSeq;
    TDeliver FDeliver;
    TMidiQueue FQueue;
    std::map<std::pair<int, int>, THeld> FHeld; // by sender; the port's thread only
    int FWakeFd = -1;
    std::atomic<bool> FSleeping{false};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
