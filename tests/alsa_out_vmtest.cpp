// Our two outputs that play on ALSA itself, recorded back from a real sound
// card (the test VM's loopback card, where ALSA's "default" plays): device 0
// through FluidSynth's alsa driver, and a wave file through TWaveOut.
#include "audio/uWaveOut.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uLoopbackRecorder.h"
#include "support/uRiffBytes.h"
#include "support/uSoundAnalysis.h"
#include "support/uWaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Pitch over 0.2 s in the middle of what is heard: the estimate is slow under emulation.
THeard Analyse(const std::vector<float>& x) {
    return ::Analyse(x, TLoopbackRecorder::Rate, 9600);
}

// The level of the last 100 ms recorded.
double EndDb(const std::vector<float>& x) {
    return x.size() < 4800 ? 0.0 : Db(Rms(x, x.size() - 4800, x.size()));
}

// Seconds of a sine at half scale, 16-bit mono at 44.1 kHz (not the
// recorder's rate: the way to the card converts it).
QString WriteTone(const QTemporaryDir& dir, double hz, double seconds) {
    constexpr int kRate = 44100;
    std::string data;
    const int n = int(kRate * seconds);
    for (int i = 0; i < n; ++i)
        data += Le16(std::uint16_t(std::int16_t(std::lround(16000 * std::sin(2 * M_PI * hz * i / kRate)))));
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.fileName());
    const std::string file = Riff(Chunk("fmt ", Fmt16(1, kRate)) + Chunk("data", data));
    f.write(file.data(), qint64(file.size()));
    return path;
}

class AlsaOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TLoopbackRecorder::Available())
            << "no loopback sound card: this test runs in the test VM (scripts/with-vm.sh)";
        ASSERT_TRUE(Recorder.Start()) << Recorder.Errors().toStdString();
    }
    TLoopbackRecorder Recorder;
};

TEST_F(AlsaOutput, DeviceZeroThroughFluidSynthsAlsaDriverPlaysTheNoteAtItsPitch) {
    TSynthSettings s;
    s.Drivers = {QStringLiteral("alsa")};
    s.SoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
    s.SearchSoundFonts = false;
    s.Realtime = false;
    TSynthEngine Engine(s); // device 0 while the test runs
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_TRUE(Engine.WaitLoaded(10000));
    ASSERT_TRUE(Engine.WaitOutput(10000));
    EXPECT_EQ(Engine.AudioDriver(), QStringLiteral("alsa"));
    EXPECT_EQ(Engine.Warning(), QString());

    Recorder.Clear();
    midiOutShortMsg(h, 0x000049C0); // flute: a steady tone for as long as it is held
    midiOutShortMsg(h, 0x00645190); // A5, 880 Hz, velocity 100
    const THeard held = Analyse(Recorder.RecordFor(1000));
    EXPECT_NEAR(held.Hz, 880.0, 880.0 * 0.02);
    EXPECT_GT(held.Seconds, 0.7);

    midiOutShortMsg(h, 0x00005180);
    Recorder.Clear();
    const bool ended = WaitFor([&] { return EndDb(Recorder.Samples()) < -60; }, 4000);
    midiOutClose(h);
    EXPECT_TRUE(ended) << "the note still sounds 4 s after its note off";
}

// A window that counts the blocks the device has done with.
class TListener : public QWidget {
public:
    int Done = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == TWaveOutMessage::EventType()) {
            Done += static_cast<TWaveOutMessage*>(e)->Msg == WOM_DONE;
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(AlsaOutput, AWaveFilePlaysOnAlsasDefaultAtItsPitchAndLength) {
    QTemporaryDir dir;
    TListener window;
    window.show();
    TWaveOut wave;
    wave.setFileName(WriteTone(dir, 440, 1.0));
    wave.Open(std::uintptr_t(window.winId()));
    ASSERT_TRUE(wave.Active());
    Recorder.Clear();
    wave.Write();
    const THeard heard = Analyse(Recorder.RecordFor(1800));
    EXPECT_NEAR(heard.Hz, 440.0, 440.0 * 0.01);
    EXPECT_NEAR(heard.Seconds, 1.0, 0.1);
    EXPECT_TRUE(WaitFor([&] { return window.Done == 1; }, 2000))
        << "the window was not told the block is done";
}

} // namespace
