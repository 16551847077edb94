/*
 * Carries MIDI both ways between the program and the sequencer, with Pump as the single round that
 * does it. Repeat puts outgoing messages in a queue that Run, on the ports' thread, drains through
 * Out; arrivals go through In, which records what each sender holds before delivering them. The
 * record is touched by Pump alone, so Pump must not run on two threads at once: the destructor
 * calls it only after the join. The sleep flag and the eventfd let Repeat wake Run.
 */
#include "platform/seq/uSeqPorts.h"
#include "support/uMidiBytes.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TSeqPorts::TSeqPorts(std::unique_ptr<TSequencer> sequencer, TDeliver deliver, bool ownThread)
    : FSeq(std::move(sequencer)), FDeliver(std::move(deliver)) {
    if (!ownThread) return;
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd >= 0) FThread = std::thread([this] { Run(); });
}

TSeqPorts::~TSeqPorts() {
    if (FThread.joinable()) {
        FStop.store(true);
        const std::uint64_t one = 1;
        // The count stays in the eventfd until read, so a thread not yet in poll is woken too.
        [[maybe_unused]] const ssize_t n = write(FWakeFd, &one, sizeof one);
        FThread.join();
        Pump(); // what came in the last moment still goes out
    }
    if (FWakeFd >= 0) close(FWakeFd);
}

void TSeqPorts::Repeat(std::uint32_t message) {
    FQueue.Push(message);
    if (FWakeFd < 0) return;
    // Against Run: one of the two sees the other's write.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The exchange lets one caller write the eventfd per sleep; the plain load before it spares
    // the awake case the costlier step.
    if (FSleeping.load(std::memory_order_relaxed) && FSleeping.exchange(false)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(FWakeFd, &one, sizeof one);
    }
}

void TSeqPorts::Pump() {
    // Acted on after the drain: note ons still queued would otherwise follow the all notes off and
    // sound on.
    const bool overflow = FQueue.TakeOverflow();
    std::uint32_t m;
    while (FQueue.Pop(m))
        Out(m);
    if (overflow) AllOff(); // a lost note off must not leave the listener's note sounding
    TSeqInput event;
    while (FSeq->Input(event))
        In(event);
}

void TSeqPorts::Out(std::uint32_t message) {
    if (message & TMidiQueue::kReset) {
        AllOff();
        return;
    }
    const std::uint8_t bytes[3] = {std::uint8_t(message), std::uint8_t(message >> 8),
                                   std::uint8_t(message >> 16)};
    if (const int n = MidiMessageLength(bytes[0]); n > 0) FSeq->Output(bytes, n);
}

void TSeqPorts::AllOff() {
    for (std::uint8_t ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
        for (std::uint8_t control : {CC_ALL_NOTES_OFF, CC_ALL_SOUND_OFF}) {
            const std::uint8_t bytes[3] = {std::uint8_t(MIDI_CONTROL_CHANGE | ch), control, 0};
            FSeq->Output(bytes, 3);
        }
}

void TSeqPorts::In(const TSeqInput& e) {
    if (e.Kind == TSeqInput::siSenderGone) {
        LetGo(e.Client, e.Port);
        return;
    }
    const std::uint8_t status = e.Bytes[0];
    if (status < MIDI_NOTE_OFF || status >= MIDI_SYSEX || e.Length != MidiMessageLength(status))
        return; // channel messages only
    const std::uint8_t d1 = e.Length > 1 ? e.Bytes[1] & 0x7F : 0;
    const std::uint8_t d2 = e.Length > 2 ? e.Bytes[2] & 0x7F : 0;
    const int ch = MidiChannel(status);
    THeld& held = FHeld[{e.Client, e.Port}];
    switch (MidiKind(status)) {
    case MIDI_NOTE_ON:
        // One bit per channel and key: 0x91 with key 60 is bit 1 * 128 + 60 = 188. Velocity 0
        // clears it, as MIDI counts that as a note off.
        held.Notes.set(std::size_t(ch * 128 + d1), d2 != 0);
        break;
    case MIDI_NOTE_OFF:
        held.Notes.reset(std::size_t(ch * 128 + d1));
        break;
    case MIDI_CONTROL_CHANGE:
        if (d1 == CC_SUSTAIN) {
            if (d2 >= 64)
                held.Pedals |= std::uint16_t(1u << ch);
            else
                held.Pedals &= std::uint16_t(~(1u << ch));
        } else if (d1 == CC_ALL_SOUND_OFF || d1 == CC_ALL_NOTES_OFF) {
            for (int n = 0; n < 128; ++n)
                held.Notes.reset(std::size_t(ch * 128 + n));
        }
        break;
    default:
        break;
    }
    if (FDeliver) FDeliver(status, d1, d2);
}

// A negative port matches every port of the client. The entry is erased, so a second notice for
// the same sender delivers nothing more. Bit 188 goes back out as a note off on channel 188 / 128
// = 1 (counted from 0), key 188 % 128 = 60.
void TSeqPorts::LetGo(int client, int port) {
    for (auto it = FHeld.begin(); it != FHeld.end();) {
        if (it->first.first != client || (port >= 0 && it->first.second != port)) {
            ++it;
            continue;
        }
        const THeld& held = it->second;
        if (FDeliver) {
            for (std::size_t i = 0; i < held.Notes.size(); ++i)
                if (held.Notes[i]) FDeliver(std::uint8_t(MIDI_NOTE_OFF | i / 128), std::uint8_t(i % 128), 0);
            for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
                if (held.Pedals & (1u << ch)) FDeliver(std::uint8_t(MIDI_CONTROL_CHANGE | ch), CC_SUSTAIN, 0);
        }
        it = FHeld.erase(it);
    }
}

void TSeqPorts::Run() {
    pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FSeq->InputFd(), POLLIN, 0}};
    const nfds_t n = fds[1].fd >= 0 ? 2 : 1;
    // While the piano plays the thread looks at the queue every millisecond,
    // so the note path never pays for waking it (a wake-up costs the waker
    // about ten times the note itself); after two quiet seconds it sleeps
    // until a message wakes it.
    constexpr int kAwakeRounds = 2000;
    int quiet = kAwakeRounds;
    while (!FStop.load()) {
        if (quiet < kAwakeRounds) {
            poll(fds, n, 1);
        } else {
            FSleeping.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            // Looked at again after the flag is up: a message queued just before it would have
            // caused no wake-up.
            if (FQueue.Empty()) poll(fds, n, -1);
            FSleeping.store(false, std::memory_order_relaxed);
        }
        std::uint64_t count;
        // Clears the count, or the next poll would return at once; the descriptor is non-blocking,
        // so with no count this fails without waiting.
        [[maybe_unused]] const ssize_t r = read(FWakeFd, &count, sizeof count);
        // Has to precede Pump, which empties the queue.
        quiet = FQueue.Empty() ? std::min(quiet + 1, kAwakeRounds) : 0;
        Pump();
    }
}
