#pragma once
// Device 0's native road on PipeWire desktops: a pw_stream playback node whose
// process callback, on PipeWire's real-time data thread, renders exactly the
// frames of the graph's cycle. A pulse client there sits behind
// pipewire-pulse's own queue (at least three times pulse.min.req); this
// node is one quantum of the graph away from the sink, and asks the graph for
// that quantum itself (node.latency).
//
// The quantum follows a TLatencyControl as our pulse stream's buffer does:
// each cycle the node was late for (it finished after the next cycle began,
// or missed one) counts as an xrun; a fixed quantum when asked.
//
// While nothing sounds the node is made inactive, so the graph stops waking
// it (and, with no other client, the sink suspends); the source's WakeFd
// makes it active again at the next message.
//
// When the daemon goes away (restarted, or the user switches sound servers)
// the output tries to connect again about three times a second and plays as
// soon as one answers; what the note path sends meanwhile is taken by
// TAudioSource::Discard and never played late. Open may be called on any
// thread: everything it starts runs on PipeWire's own threads.
//
// Its TAudioStatus::OutputKey is "pipewire:" and the default sink's name (the
// "default" metadata's default.audio.sink, where the session manager links
// the node), empty until the daemon has told it.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uStreamOutput.h"

#include <memory>

class TPipeWireOutput : public TAudioOutput {
public:
    using TOptions = TStreamOptions; // uStreamOutput.h

    // Connects and starts the node, waiting at most timeoutMs for it to run
    // (linked to a sink by the session manager). When it does not: nullptr
    // and the reason in why, or, with keepTrying, an output that goes on
    // trying (why still says what failed).
    static std::unique_ptr<TPipeWireOutput> Open(TAudioSource& source, const TOptions& options, int timeoutMs,
                                                 bool keepTrying, QString& why);
    ~TPipeWireOutput() override;

    TAudioStatus Status() const override;

    // The graph quantum, in frames, that a latency target asks for: a note
    // waits half a cycle on average for the cycle it is computed in, and one
    // more while the sink plays it, so about two thirds of the target; a power
    // of two, as the graph rounds to one. The shortest adaptive step (5 ms)
    // asks for 128 frames at 48 kHz: 64 ran late ten times as often here.
    static int QuantumFor(double targetMs, int sampleRate);

    class TImpl;

private:
    explicit TPipeWireOutput(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};
