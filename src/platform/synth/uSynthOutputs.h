#pragma once
// The ways device 0's sound can leave, one table in order of preference, as
// FluidSynth keeps its audio drivers: our own PipeWire node, our own PulseAudio
// stream, then FluidSynth's drivers. Every one calls the same render (the
// TAudioSource it is opened on).

#include "platform/base/uAudioOutput.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// What an output is opened with.
struct TOutputRequest {
    int SampleRate = 48000;
    int PeriodSize = 512; // FluidSynth's drivers: a buffer of PeriodSize x Periods frames
    int Periods = 3;
    double FixedLatencyMs = 0; // our stream's and node's target; 0 adapts
    bool Verbose = false;
    bool Realtime = true;
    std::function<TLatencyMemory()> Latency; // asked at each open of our stream or node
};

// The outputs tried when none is chosen, best first.
QStringList DefaultOutputNames();

// Opens the output called Name on Source; Choices are all the names being tried
// in this round. Returns an output that plays (Status().Connected), one of our
// own that is still trying to reach a sound server, or none, with why.
// A name the table lacks is FluidSynth's driver of that name.
std::unique_ptr<TAudioOutput> OpenOutput(const QString& Name, TAudioSource& Source,
                                         const TOutputRequest& Request, const QStringList& Choices,
                                         QString& why);
