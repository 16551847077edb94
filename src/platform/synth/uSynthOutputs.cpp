#include "platform/synth/uSynthOutputs.h"

#include "platform/pipewire/uPipeWireOutput.h"
#include "platform/pulse/uPulseOutput.h"
#include "platform/synth/uFluidOutput.h"

namespace {

// Our own streams (PipeWire's and the pulse one) take the same choices.
TStreamOptions StreamOptions(const TOutputRequest& r) {
    TStreamOptions o;
    o.SampleRate = r.SampleRate;
    o.FixedLatencyMs = r.FixedLatencyMs;
    o.Verbose = r.Verbose;
    o.Realtime = r.Realtime;
    if (r.Latency) o.Latency = r.Latency();
    return o;
}

std::unique_ptr<TAudioOutput> OpenPipeWire(TAudioSource& source, const TOutputRequest& r,
                                           const QStringList& choices, QString& why) {
    // Without a PipeWire daemon this fails at once. Our pulse stream, when it
    // is among the choices, is the one that waits for a server: it reaches
    // PulseAudio and PipeWire alike.
    const bool wait = !choices.contains(QStringLiteral("pulseaudio"));
    return TPipeWireOutput::Open(source, StreamOptions(r), 1500, wait, why);
}

std::unique_ptr<TAudioOutput> OpenPulse(TAudioSource& source, const TOutputRequest& r, const QStringList&,
                                        QString& why) {
    return TPulseOutput::Open(source, StreamOptions(r), 1500, true, why);
}

std::unique_ptr<TAudioOutput> OpenFluid(const QString& driver, TAudioSource& source, const TOutputRequest& r,
                                        QString& why) {
    return TFluidOutput::Open(source, driver, r.SampleRate, r.PeriodSize, r.Periods, why);
}

struct TOutputChoice {
    const char* Name;
    bool Default; // tried when none is chosen
    // Our own outputs; nullptr: FluidSynth's driver of this name.
    std::unique_ptr<TAudioOutput> (*Open)(TAudioSource&, const TOutputRequest&, const QStringList&, QString&);
};

// Best first. ALSA's "default" PCM reaches PulseAudio or PipeWire where they run.
constexpr TOutputChoice kOutputs[] = {
    {"pipewire", true, &OpenPipeWire},
    {"pulseaudio", true, &OpenPulse},
    {"alsa", true, nullptr},
    {"jack", false, nullptr},
};

} // namespace

QStringList DefaultOutputNames() {
    QStringList names;
    for (const TOutputChoice& c : kOutputs)
        if (c.Default) names.append(QLatin1String(c.Name));
    return names;
}

std::unique_ptr<TAudioOutput> OpenOutput(const QString& Name, TAudioSource& Source,
                                         const TOutputRequest& Request, const QStringList& Choices,
                                         QString& why) {
    for (const TOutputChoice& c : kOutputs)
        if (Name == QLatin1String(c.Name) && c.Open) return c.Open(Source, Request, Choices, why);
    return OpenFluid(Name, Source, Request, why);
}
