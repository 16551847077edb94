// The metronome as heard: the click recorded from the test sound server's
// sink while the window's metronome runs, its onsets against the tempo, the
// accented first beat of each bar, and nothing of it on a MIDI device.

#include "app/uMetronome.h"
#include "app/uTakeControl.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uSinkRecorder.h"
#include "support/uWaitFor.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

class ClickHeard : public MainFixture {
protected:
    void SetUp() override {
        if (!TSinkRecorder::Available())
            GTEST_SKIP() << "no test sound server (scripts/with-test-servers.sh)";
        MainFixture::SetUp();
        PlayOnSoundServer({QStringLiteral("pulseaudio")});
        Open("Key Q L 0 A4\n");
        ASSERT_TRUE(Engine.WaitLoaded(10000));
        ASSERT_TRUE(Recorder.Start());
    }
    TSinkRecorder Recorder;
};

// Sample indices where the sound rises above -26 dBFS after at least a fifth
// of a second of quiet (a click ringing when the recording began is none).
std::vector<std::size_t> Onsets(const std::vector<float>& s) {
    std::vector<std::size_t> out;
    std::size_t last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > 0.05f) { // above the louder beat's reverb (FluidSynth 2.4)
            if (i - last > std::size_t(TSinkRecorder::Rate / 5)) out.push_back(i);
            last = i;
        }
    return out;
}

} // namespace

TEST_F(ClickHeard, EveryBeatOnTheSinkFollowsTheTempoAndTheDownbeatIsLouder) {
    TMetronome* m = Window->Takes()->Metronome();
    m->setBpm(150); // 400 ms a beat
    m->setMeter(3, 4);
    TMidiRecorder sent;
    m->setOn(true);
    ASSERT_TRUE(WaitFor([&] { return m->Click().Running(); }, 5000));
    QTest::qWait(500); // past the first bar's start
    // An underrun puts a gap into what the sink plays, and every click after it
    // arrives that much later there, though on time on the synthesizer's own
    // clock: a recording with one says nothing of the click's timing, so it is
    // made again, three times at most.
    std::vector<float> s;
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
        const long underruns = Engine.AudioStatus().Underruns;
        Recorder.Clear();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 12000)
            QTest::qWait(20);
        s = Recorder.Samples();
        clean = Engine.AudioStatus().Underruns == underruns;
        if (!clean) std::printf("output underran while recording: %s\n", qPrintable(Engine.StatusText()));
    }
    m->setOn(false);
    const std::vector<std::size_t> onsets = Onsets(s);
    ASSERT_GE(onsets.size(), 25u) << "about 30 beats in 12 s";
    const double beat = 0.4 * TSinkRecorder::Rate;
    double worst = 0;
    QString errors;
    for (std::size_t n = 1; n + 1 < onsets.size(); ++n) {
        // Each onset from the first, against a whole number of beats.
        const double since = double(onsets[n] - onsets[0]);
        const double err = (since - std::round(since / beat) * beat) * 1000.0 / TSinkRecorder::Rate;
        worst = std::max(worst, std::fabs(err));
        errors += QString::number(err, 'f', 2) + ' ';
        if (clean) {
            EXPECT_NEAR(since / beat, std::round(since / beat), 0.01) << "onset " << n;
        }
    }
    std::printf("click on the sink: %zu onsets in 12 s at 150 bpm, worst %.3f ms from the beat grid (%s)\n",
                onsets.size(), worst, qPrintable(errors));
    std::printf("output: %s\n", qPrintable(Engine.StatusText()));
    if (clean) {
        EXPECT_LT(worst, 2.4) << "within one 64-frame block and a millisecond";
    } else {
        std::printf("the output underran in every recording: the timing is left to the offline test\n");
    }
    // One in three is the downbeat: the loudest of each three in a row.
    std::vector<float> peaks;
    for (std::size_t o : onsets)
        peaks.push_back(*std::max_element(s.begin() + long(o), s.begin() + long(std::min(s.size(), o + 2400)),
                                          [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    int loud = 0;
    for (float p : peaks)
        loud += std::fabs(p) >
                0.75f * std::fabs(*std::max_element(peaks.begin(), peaks.end(), [](float a, float b) {
                    return std::fabs(a) < std::fabs(b);
                }));
    EXPECT_NEAR(double(loud) / double(peaks.size()), 1.0 / 3, 0.08)
        << "the first of each bar's three is accented";
    for (DWORD msg : sent.Shorts())
        EXPECT_NE(msg & 0x0F, 9u) << "the click reached no MIDI device";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}
