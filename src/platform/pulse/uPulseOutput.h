#pragma once
// Device 0's own road to the speakers: a libpulse playback stream (PulseAudio,
// and PipeWire's pulse server) on libpulse's threaded main loop, whose write
// callback renders exactly what the server asks for.
//
// The buffer length follows a TLatencyControl: each underrun the server
// reports lengthens it, a long clean stretch shortens it again; a fixed length
// when asked. It starts where it settled on the same server kind and sink in
// an earlier run (TLatencyMemory, keyed "pulseaudio/<kind>/<sink>"), and tells
// where it settles now. The stream asks for the same length of PipeWire's graph
// (node.latency), which otherwise holds a pulse client to its default quantum.
//
// When the server goes away (restarted, or the user switches sound servers)
// the output keeps trying to connect, about three times a second, and plays
// again as soon as one answers; what the note path sends meanwhile is taken
// by TAudioSource::Discard and never played late.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uStreamOutput.h"

#include <memory>

class TPulseOutput : public TAudioOutput {
public:
    using TOptions = TStreamOptions; // uStreamOutput.h

    // Connects and starts the stream, waiting at most timeoutMs for the server.
    // When nothing answers: nullptr and the reason in why, or, with keepTrying,
    // an output that goes on trying (why still says what failed).
    static std::unique_ptr<TPulseOutput> Open(TAudioSource& source, const TOptions& options, int timeoutMs,
                                              bool keepTrying, QString& why);
    ~TPulseOutput() override;

    TAudioStatus Status() const override;

    class TImpl;

private:
    explicit TPulseOutput(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};
