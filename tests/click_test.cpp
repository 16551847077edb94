// The metronome's click on device 0, rendered offline: its onsets on the
// samples the synthesizer produces, against the tempo, over five minutes;
// the accented first beat; and that nothing of it reaches a MIDI device.

#include "audio/uMidiOut.h"
#include "platform/synth/uClick.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uMidiRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;

class ClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSynthSettings s;
        s.Offline = true;
        s.SampleRate = kRate;
        Engine.SetSettings(s);
        FMidi.Open();
        FMidi.setVolL(0xFFFF);
        FMidi.setVolR(0xFFFF);
        ASSERT_FALSE(Engine.SoundFontFile().isEmpty()) << Engine.Warning().toStdString();
    }
    void TearDown() override {
        FClick.reset();
        FMidi.Close();
    }
    // The left channel of seconds rendered.
    std::vector<float> Render(double seconds) {
        const std::size_t n = std::size_t(seconds * kRate);
        std::vector<float> l(n), r(n);
        EXPECT_TRUE(Engine.Render(l.data(), r.data(), int(n)));
        return l;
    }
    // Readies the click: its sequencer sees the clock run once.
    void Prepare() {
        FClick = std::make_unique<TClick>();
        EXPECT_FALSE(FClick->Ready()) << "its clock has not run yet";
        Render(0.01);
        ASSERT_TRUE(FClick->Ready());
    }

    TSynthEngine Engine; // device 0 while the test runs
    TMidiOut FMidi;
    std::unique_ptr<TClick> FClick;
};

// Above -26 dBFS: the beats peak near -15 and -9 dBFS, and the reverb of the
// accented one still rings above -40 dBFS when the next beat comes (FluidSynth 2.4).
constexpr float kOnset = 0.05f;

// Sample indices where the sound rises above kOnset after at least Gap below it.
std::vector<std::size_t> Onsets(const std::vector<float>& s, std::size_t gap) {
    std::vector<std::size_t> out;
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > kOnset) {
            if (!any || i - last > gap) out.push_back(i);
            last = i;
            any = true;
        }
    return out;
}

float Peak(const std::vector<float>& s, std::size_t from, std::size_t n) {
    float p = 0;
    for (std::size_t i = from; i < std::min(s.size(), from + n); ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

} // namespace

TEST_F(ClickTest, EveryBeatOfFiveMinutesSoundsOnTimeTheFirstOfEachBarAccented) {
    Prepare();
    const double bpm = 130; // a beat of 461.54 ms: no whole number of milliseconds or blocks
    const std::int64_t startMs = FClick->NowMs();
    ASSERT_TRUE(FClick->Start(bpm, 3, 80));
    EXPECT_TRUE(FClick->Running());
    const std::vector<float> s = Render(300);
    const std::vector<std::size_t> onsets = Onsets(s, kRate / 5);
    const double beat = 60.0 * kRate / bpm;
    const std::size_t beats = std::size_t((300.0 - 0.2) * bpm / 60.0);
    ASSERT_GE(onsets.size(), beats);
    // Beat n is due at FirstMs + n * beat; the render began at startMs. The
    // sample itself takes a moment to rise, the same for every beat.
    const double due = double(FClick->BeatMs(0) - startMs) * kRate / 1000.0;
    const double rise = double(onsets[0]) - due;
    EXPECT_GE(rise, -64.0);
    EXPECT_LT(rise, 0.005 * kRate) << "beat 0 sounds when it is due";
    // Each beat against the tempo's grid, its phase where the beats centre:
    // the synthesizer starts notes on 64-frame blocks, so each lands within
    // half a block of its time. The accented and the plain beat are two
    // sounds that reach the onset's level after a time of their own, so each
    // kind is centred on its own.
    std::vector<double> errs;
    for (std::size_t n = 0; n < beats; ++n)
        errs.push_back((double(onsets[n]) - double(onsets[0]) - double(n) * beat) * 1000.0 / kRate);
    double centre[2];
    for (int kind = 0; kind < 2; ++kind) {
        double lo = 1e9, hi = -1e9;
        for (std::size_t n = 0; n < beats; ++n)
            if (int(n % 3 != 0) == kind) {
                lo = std::min(lo, errs[n]);
                hi = std::max(hi, errs[n]);
            }
        centre[kind] = (lo + hi) / 2;
    }
    double worst = 0, sum = 0;
    for (std::size_t n = 0; n < beats; ++n) {
        const double e = errs[n] - centre[n % 3 != 0];
        worst = std::max(worst, std::fabs(e));
        sum += e;
    }
    std::printf(
        "click onsets: %zu beats over 300 s at %.0f bpm: beat 0 %.3f ms after it was due; each beat from "
        "the tempo's grid: worst %.3f ms, mean %.3f ms\n",
        beats, bpm, rise * 1000.0 / kRate, worst, sum / double(beats));
    EXPECT_LT(worst, 1.0) << "a beat more than a millisecond off the tempo";
    for (std::size_t n = 0; n + 3 < beats; n += 3) {
        SCOPED_TRACE(n);
        EXPECT_GT(Peak(s, onsets[n], kRate / 20), Peak(s, onsets[n + 1], kRate / 20))
            << "the downbeat is louder";
    }
}

TEST_F(ClickTest, RestartingBeginsAFreshBarAndStoppingSilencesItAndNothingReachesAMidiDevice) {
    Prepare();
    TMidiRecorder sent;
    ASSERT_TRUE(FClick->Start(120, 4, 80));
    Render(1.3);
    // A restart: the old clicks are gone, the new first beat is 200 ms on.
    const std::int64_t startMs = FClick->NowMs();
    ASSERT_TRUE(FClick->Start(120, 4, 200));
    const std::vector<float> s = Render(2.0);
    const std::vector<std::size_t> onsets = Onsets(s, kRate / 5);
    ASSERT_GE(onsets.size(), 3u);
    // What may still ring of the last old click dies before the first new one.
    const double first = double(FClick->BeatMs(0) - startMs) * kRate / 1000.0;
    std::size_t n = 0;
    while (n < onsets.size() && double(onsets[n]) < first - 100)
        ++n;
    ASSERT_LT(n, onsets.size());
    EXPECT_LE(n, 1u) << "no old click after the restart";
    EXPECT_GE(double(onsets[n]), first - 64);
    EXPECT_LT(double(onsets[n]), first + 0.005 * kRate);
    FClick->Stop();
    EXPECT_FALSE(FClick->Running());
    Render(0.5); // the last click rings out
    const std::vector<float> after = Render(2.0);
    EXPECT_LT(Peak(after, 0, after.size()), 0.01f) << "silent once stopped";
    EXPECT_TRUE(sent.Entries.isEmpty()) << "no MIDI device took anything of it";
}
