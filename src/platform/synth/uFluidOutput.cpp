/*
 * Runs one of FluidSynth's audio drivers as an output. Open builds the settings, then the driver,
 * whose thread pulls sound through Callback from the source's Render. Only a pointer to the source
 * is kept, so the source must outlive the output. FluidLib() has to succeed before any use of
 * Fluid(), which dereferences its result unchecked.
 */
#include "platform/synth/uFluidOutput.h"
#include "platform/synth/uFluidLib.h"
#include <QCoreApplication>

#include "platform/synth/uJackProbe.h"
#include "platform/synth/uSynthLog.h"

#include <fluidsynth.h>

std::unique_ptr<TFluidOutput> TFluidOutput::Open(TAudioSource& source, const QString& driver, int sampleRate,
                                                 int periodSize, int periods, QString& why) {
    const bool jack = driver == QLatin1String("jack");
    // FluidSynth's driver would start a server when none runs, and wait for it.
    if (jack && JackServerRate(why) == 0) return nullptr;
    if (!FluidLib()) {
        why = QCoreApplication::translate("AudioOutput", "无法创建 FluidSynth 设置");
        return nullptr;
    }
    InstallSynthLog();
    TCaptureLog log;
    std::unique_ptr<TFluidOutput> out(new TFluidOutput);
    out->FSource = &source;
    out->FSettings = Fluid().new_fluid_settings();
    if (!out->FSettings) {
        why = QCoreApplication::translate("AudioOutput", "无法创建 FluidSynth 设置");
        return nullptr;
    }
    Fluid().fluid_settings_setstr(out->FSettings, "audio.driver", driver.toUtf8().constData());
    Fluid().fluid_settings_setstr(out->FSettings, "audio.sample-format", "float");
    Fluid().fluid_settings_setnum(out->FSettings, "synth.sample-rate", sampleRate);
    // FluidSynth's pulseaudio driver takes one period as its whole buffer.
    const bool onePeriod = driver == QLatin1String("pulseaudio");
    // With a period of 256 frames and 4 periods, pulseaudio gets one period-size of 1024 and the
    // other drivers get 256 four times over.
    Fluid().fluid_settings_setint(out->FSettings, "audio.period-size",
                                  onePeriod ? periodSize * periods : periodSize);
    Fluid().fluid_settings_setint(out->FSettings, "audio.periods", onePeriod ? 2 : periods);
    // Our ports carry our name, and reach the speakers without a patch bay.
    Fluid().fluid_settings_setstr(out->FSettings, "audio.jack.id", "Brindlet");
    Fluid().fluid_settings_setint(out->FSettings, "audio.jack.autoconnect", 1);
    // The driver may call back before this returns, so FSource is already set; the object is on
    // the heap, so the address passed stays good when the unique_ptr moves.
    out->FDriver = Fluid().new_fluid_audio_driver2(out->FSettings, &Callback, out.get());
    why = log.Take();
    // Returning here destroys out, whose destructor frees the settings; the driver pointer is
    // still null and is skipped.
    if (!out->FDriver) {
        if (why.isEmpty()) why = QCoreApplication::translate("AudioOutput", "无法打开");
        return nullptr;
    }
    out->FStatus.Driver = driver;
    out->FStatus.Connected = true;
    // 256 frames x 4 periods at 48000 Hz give about 21.3 ms.
    out->FStatus.TargetMs = 1000.0 * periodSize * periods / sampleRate;
    return out;
}

TFluidOutput::~TFluidOutput() {
    // The driver goes first: its thread calls into this object, and it was built on the settings
    // freed next.
    if (FDriver) Fluid().delete_fluid_audio_driver(FDriver);
    if (FSettings) Fluid().delete_fluid_settings(FSettings);
}

TAudioStatus TFluidOutput::Status() const {
    return FStatus;
}

int TFluidOutput::Callback(void* data, int len, int, float*[], int nout, float* out[]) {
    if (nout >= 2) static_cast<TFluidOutput*>(data)->FSource->Render(out[0], out[1], len);
    return FLUID_OK;
}
