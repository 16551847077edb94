#pragma once
// FluidSynth's own audio drivers (alsa, jack, oss, sdl2, ...) as device 0's
// outputs, for users who want them: each calls the same render as our own
// stream, on the driver's thread, with a fixed buffer of period x periods.

#include "platform/base/uAudioOutput.h"

#include <fluidsynth/types.h>

#include <memory>

class TFluidOutput : public TAudioOutput {
public:
    // nullptr and the driver's own words in why when it does not open.
    static std::unique_ptr<TFluidOutput> Open(TAudioSource& source, const QString& driver, int sampleRate,
                                              int periodSize, int periods, QString& why);
    ~TFluidOutput() override;
    TAudioStatus Status() const override;

private:
    TFluidOutput() = default;
    static int Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

    TAudioSource* FSource = nullptr;
    fluid_settings_t* FSettings = nullptr;
    fluid_audio_driver_t* FDriver = nullptr;
    TAudioStatus FStatus;
};
