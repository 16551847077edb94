#pragma once
// What an audio output needs from the sound's source, and what it tells about
// itself. Device 0's synthesizer is the source; our own PipeWire node, our
// PulseAudio stream and FluidSynth's drivers are the outputs.

#include <QMap>
#include <QString>
#include <functional>

class TAudioSource {
public:
    virtual ~TAudioSource() = default;
    // Writes frames of sound into both buffers. Called by the output's own
    // thread only; never allocates or waits.
    virtual void Render(float* left, float* right, int frames) = 0;
    // Called on the same thread while nothing can be played (the sound server
    // has gone): silences what sounded and takes what the note path sends
    // without sounding it, so nothing piles up to be played late.
    virtual void Discard() = 0;
    // True once after the source did something slow on purpose in Render, so
    // an underrun it caused says nothing about the machine.
    virtual bool TakeSlowRender() { return false; }
    // An output may stop asking for sound while there is none to play, so an
    // idle piano costs no CPU. TrySleep is true when the source is silent and
    // will make WakeFd readable at the next message it is sent.
    virtual bool TrySleep() { return false; }
    virtual int WakeFd() const { return -1; }
};

struct TAudioStatus {
    QString Driver;         // empty: nothing plays
    bool Connected = false; // the output plays right now
    bool Adaptive = false;  // the latency target follows the underruns
    double TargetMs = 0;    // the latency asked for
    double LatencyMs = 0;   // the latency measured on the stream (0: unknown)
    long Underruns = 0;     // since the output opened (PipeWire: the node's xruns)
    bool Realtime = false;  // the rendering thread got real-time scheduling
    int SampleRate = 0;     // of the synthesizer and the output
    int Quantum = 0;        // frames per cycle of PipeWire's graph (0: not a PipeWire node)
    int GraphRate = 0;      // the rate PipeWire's graph runs at, which the quantum counts in (0: unknown)
    // Which output this is: the driver, the server's kind and the sink (empty
    // until it is known), and the target that has proven itself there (0: none
    // yet, or a fixed one), for TLatencyMemory.
    QString OutputKey;
    double SettledMs = 0;
};

// What an adaptive output learnt in earlier runs, and how it tells what it
// learns now: the latency target that settled on each output, by
// TAudioStatus::OutputKey. An output found here starts at its kept target;
// one that is not starts at a safe length and comes down from there.
struct TLatencyMemory {
    QMap<QString, double> KeptMs;
    // Called on the output's own thread when its settled target changes; it
    // must neither block nor take long.
    std::function<void(const QString& key, double ms)> Settled;
};

class TAudioOutput {
public:
    virtual ~TAudioOutput() = default;
    virtual TAudioStatus Status() const = 0;
};
