#pragma once
// What our own two streams (the PipeWire node, uPipeWireOutput.h, and the
// pulse stream, uPulseOutput.h) share: the options they are opened with, the
// figures their status reports, and when to tell the owner where the
// adaptive target settled.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uLatencyControl.h"

#include <QString>
#include <atomic>

struct TStreamOptions {
    int SampleRate = 48000;
    double FixedLatencyMs = 0; // 0: adaptive
    bool Verbose = false;      // one line on stderr at each change of target, quantum or underruns
    bool Realtime = true;      // ask real-time scheduling for the thread that renders
    TLatencyMemory Latency;    // where the adaptive target starts, and whom to tell where it settles
};

// Written on the stream's threads, read by Status on any thread (whether it
// is connected each stream knows in its own way).
struct TStreamFigures {
    std::atomic<double> TargetMs{0};
    std::atomic<double> LatencyMs{0};
    std::atomic<long> Underruns{0};
    std::atomic<double> SettledMs{0}; // the settled target last told

    // A status with these figures filled in, for driver; not yet connected.
    TAudioStatus Status(const QString& driver) const;
    // True when control's settled target is new, and keeps it: the caller
    // tells the owner (SettledMs holds it).
    bool Settle(const TLatencyControl& control);
};
