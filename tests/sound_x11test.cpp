// Device 0 through a real audio driver: what it plays into the test PulseAudio
// daemon's null sink, recorded from the sink's monitor.

#include "audio/uMidiOut.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Keeps reading the recorder for ms milliseconds and returns all it has.
std::vector<float> RecordFor(TSinkRecorder& recorder, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        recorder.Samples();
    return recorder.Samples();
}

// Index of the first sample louder than the threshold, or the size.
std::size_t Onset(const std::vector<float>& x, float threshold = 0.003f) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold) return i;
    return x.size();
}

class SoundTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
        if (GetParam() == std::string("pipewire") &&
            qEnvironmentVariable("BRINDLET_SOUND_SERVER") != "pipewire")
            GTEST_SKIP() << "no PipeWire daemon here (sound_pipewire_x11test runs it)";
        TSynthSettings s;
        s.Drivers = {QString::fromLatin1(GetParam())};
        // A roomy buffer: on a loaded machine a short one drops out, and the
        // gaps would bend the measured pitch. The bench measures the short ones.
        s.PeriodSize = 512;
        s.Periods = 4;
        Engine.SetSettings(s);
    }

    TSynthEngine Engine; // device 0 while the test runs
};

TEST_P(SoundTest, NoteOnPlaysItsPitchIntoTheSoundServer) {
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), QString::fromLatin1(GetParam())) << Engine.Warning().toStdString();
    EXPECT_EQ(Engine.Warning(), QString());
    midi.setVolL(0xFFFF);
    midi.setVolR(0xFFFF);

    TSinkRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    RecordFor(recorder, 200);
    const std::vector<float> silence = recorder.Samples();
    EXPECT_LT(Db(Rms(silence)), -80.0) << "sound before any note";
    recorder.Clear();

    midi.setStress(100);
    midi.SendShort(69);
    RecordFor(recorder, 1000);
    midi.StopShort(69);
    const std::vector<float> x = RecordFor(recorder, 300);
    recorder.Stop();

    const std::size_t start = Onset(x);
    ASSERT_LT(start + TSinkRecorder::Rate * 3 / 5, x.size()) << "no note recorded";
    const std::size_t from = start + TSinkRecorder::Rate / 10;
    const std::size_t to = start + TSinkRecorder::Rate * 3 / 5;
    EXPECT_NEAR(FundamentalHz(x, from, to, TSinkRecorder::Rate), 440.0,
                440.0 * 0.02); // the font's samples read up to 1.5 % sharp
    EXPECT_GT(Db(Rms(x, from, to)), -45.0);
}

TEST_P(SoundTest, DeviceVolumeAppliesToWhatIsPlayed) {
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), QString::fromLatin1(GetParam()));
    midi.setVolL(0);
    midi.setVolR(0);
    midi.setTimbre(19); // an organ holds, so only the volume decides what is heard
    TSinkRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    recorder.Clear();
    midi.SendShort(69);
    const std::vector<float> x = RecordFor(recorder, 600);
    recorder.Clear();
    // Raised while the note sounds: the audio thread picks it up at once.
    midi.setVolL(0xFFFF);
    midi.setVolR(0xFFFF);
    const std::vector<float> y = RecordFor(recorder, 600);
    midi.StopShort(69);
    recorder.Stop();
    ASSERT_GT(x.size(), std::size_t(TSinkRecorder::Rate / 4));
    EXPECT_LT(Db(Rms(x)), -80.0);
    ASSERT_GT(y.size(), std::size_t(TSinkRecorder::Rate / 4));
    EXPECT_GT(Db(Rms(y, y.size() / 2, y.size())), -45.0) << "the held note stayed silent at full volume";
}

INSTANTIATE_TEST_SUITE_P(Drivers, SoundTest, ::testing::Values("pipewire", "pulseaudio", "alsa"));

} // namespace

namespace {

TEST(SoundDefaults, DeviceZeroPlaysThroughTheFirstDriverThatOpens) {
    ASSERT_TRUE(TSinkRecorder::Available());
    TSynthEngine Engine; // at the defaults
    {
        TMidiOut midi;
        midi.Open();
        ASSERT_TRUE(Engine.WaitOutput(5000));
        // PipeWire's node first where a PipeWire daemon runs, else our pulse stream.
        const bool pipewire = qEnvironmentVariable("BRINDLET_SOUND_SERVER") == QLatin1String("pipewire");
        EXPECT_EQ(Engine.AudioDriver(), pipewire ? QStringLiteral("pipewire") : QStringLiteral("pulseaudio"));
        EXPECT_EQ(Engine.Warning(), QString());
        EXPECT_TRUE(Engine.WaitLoaded(5000));
        EXPECT_FALSE(Engine.SoundFontFile().isEmpty());
    }
    EXPECT_EQ(Engine.AudioDriver(), QString()); // closed: nothing plays
}

} // namespace
