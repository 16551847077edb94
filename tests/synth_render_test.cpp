// Real sound from device 0, rendered offline: pitch, note off, reset and the
// left and right volume, measured on the samples the synthesizer produces.

#include "audio/uMidiOut.h"
#include "platform/synth/uSmfSong.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "record/uSmfWriter.h"
#include "support/uSoundAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;

struct TStereo {
    std::vector<float> L, R;
};

class SynthRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSynthSettings s;
        s.Offline = true;
        s.SampleRate = kRate;
        Engine.SetSettings(s); // the SoundFont the program would find
        FMidi.Open();
        FMidi.setVolL(0xFFFF); // the device volume outlives a handle
        FMidi.setVolR(0xFFFF);
        ASSERT_FALSE(Engine.SoundFontFile().isEmpty()) << Engine.Warning().toStdString();
    }
    void TearDown() override { FMidi.Close(); }

    TStereo Render(double seconds) {
        const int n = int(seconds * kRate);
        TStereo out{std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))};
        EXPECT_TRUE(Engine.Render(out.L.data(), out.R.data(), n));
        return out;
    }

    TSynthEngine Engine; // device 0 while the test runs
    TMidiOut FMidi;
};

double NoteHz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

TEST_F(SynthRenderTest, NoteOnSoundsAtItsPitch) {
    FMidi.setStress(100);
    for (int key : {69, 57, 81, 60}) {
        SCOPED_TRACE(key);
        FMidi.SendShort(std::uint8_t(key));
        const TStereo s = Render(0.6);
        FMidi.StopShort(std::uint8_t(key));
        Render(1.0); // let it die away before the next
        // Past the hammer's attack.
        const double hz = FundamentalHz(s.L, kRate / 10, s.L.size(), kRate);
        EXPECT_NEAR(hz, NoteHz(key), NoteHz(key) * 0.01);
        EXPECT_GT(Db(Rms(s.L, kRate / 10, s.L.size())), -50.0) << "too quiet to hear";
    }
}

TEST_F(SynthRenderTest, ProgramChangeChangesTheSound) {
    // A piano decays, an organ holds: the same note sounds different after a program change.
    FMidi.setStress(100);
    FMidi.SendShort(69);
    const TStereo piano = Render(2.0);
    FMidi.StopShort(69);
    Render(1.5);
    FMidi.setTimbre(19); // church organ
    FMidi.SendShort(69);
    const TStereo organ = Render(2.0);
    FMidi.StopShort(69);
    const double pianoDecay = Rms(piano.L, kRate * 3 / 2, kRate * 2) / Rms(piano.L, kRate / 10, kRate / 2);
    const double organDecay = Rms(organ.L, kRate * 3 / 2, kRate * 2) / Rms(organ.L, kRate / 10, kRate / 2);
    EXPECT_LT(pianoDecay, 0.7);
    EXPECT_GT(organDecay, 0.8);
    EXPECT_NEAR(FundamentalHz(organ.L, kRate / 2, kRate, kRate), 440.0, 4.4);
}

TEST_F(SynthRenderTest, NoteOffEndsTheNote) {
    FMidi.setTimbre(19); // an organ would hold for ever without the note off
    FMidi.setChenel(3);
    FMidi.setStress(100);
    FMidi.SendShort(69);
    const TStereo held = Render(0.5);
    FMidi.StopShort(69);
    const TStereo after = Render(1.5);
    const double during = Rms(held.L, kRate / 10, held.L.size());
    const double tail = Rms(after.L, kRate, after.L.size());
    EXPECT_GT(Db(during), -40.0);
    EXPECT_LT(tail, during / 100) << "still sounding after note off";

    // A note off on another channel leaves it sounding.
    FMidi.SendShort(69);
    Render(0.2);
    FMidi.setChenel(4);
    FMidi.StopShort(69);
    const TStereo other = Render(1.0);
    EXPECT_GT(Rms(other.L, kRate / 2, other.L.size()), during / 10);
}

TEST_F(SynthRenderTest, ResetSilencesEveryChannel) {
    FMidi.setStress(100);
    for (TChenel ch = 0; ch < 16; ++ch) {
        FMidi.setChenel(ch);
        if (ch != 9)                                              // channel 10 keeps its drum kit
            FMidi.setTimbre(TTimbre(ch == 0 ? 19 : 16 + ch % 4)); // organs hold
        FMidi.SendShort(0, std::uint8_t(0xB0 | ch), 64, 127);     // sustain pedal down
        FMidi.SendShort(std::uint8_t(48 + ch));
        FMidi.setTimbre(0);
    }
    const TStereo before = Render(0.5);
    ASSERT_GT(Db(Rms(before.L)), -30.0);
    FMidi.Reset();
    const TStereo after = Render(2.5);
    // What is left after a reset is the reverb's tail, which dies away, the more
    // slowly the newer FluidSynth is (2.6's is still near -55 dB a second on,
    // 2.3's below -90); a voice still held by its pedal (the organs) would keep
    // its level instead. So the level is read two seconds on.
    for (const std::vector<float>* side : {&after.L, &after.R}) {
        const double middle = Db(Rms(*side, kRate / 2, kRate));
        const double last = Db(Rms(*side, 2 * kRate, side->size()));
        EXPECT_LT(last, -60.0);
        EXPECT_LT(last, middle - 10.0) << "a voice still sounds: the level holds at " << last << " dB";
    }

    // Reset let go of the pedal too: a new note ends with its note off.
    FMidi.setChenel(0);
    FMidi.setTimbre(19);
    FMidi.SendShort(60);
    const TStereo held = Render(0.3);
    FMidi.StopShort(60);
    const TStereo released = Render(2.5); // past the reverb's tail, as above
    EXPECT_LT(Rms(released.L, 2 * kRate, released.L.size()), Rms(held.L) / 100);
}

TEST_F(SynthRenderTest, LeftAndRightVolumeScaleTheirChannels) {
    // The same note through a fresh synthesizer each time, so the renders match.
    auto play = [&](std::uint16_t left, std::uint16_t right) {
        FMidi.Close();
        FMidi.Open();
        FMidi.setVolL(left);
        FMidi.setVolR(right);
        FMidi.setTimbre(19);
        FMidi.setStress(100);
        FMidi.SendShort(69);
        const TStereo s = Render(0.6);
        FMidi.StopShort(69);
        FMidi.setTimbre(0);
        return s;
    };
    const TStereo full = play(0xFFFF, 0xFFFF);
    const std::size_t from = kRate / 10; // past the first buffer's glide
    const double fullL = Rms(full.L, from, full.L.size());
    const double fullR = Rms(full.R, from, full.R.size());
    ASSERT_GT(Db(fullL), -40.0);
    ASSERT_GT(Db(fullR), -40.0);
    struct Case {
        std::uint16_t left, right;
    };
    for (const Case c : {Case{0xFFFF, 0x8000}, Case{0x4000, 0xFFFF}, Case{0, 0xFFFF}, Case{0xFFFF, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.left << " " << c.right);
        const TStereo s = play(c.left, c.right);
        EXPECT_NEAR(Rms(s.L, from, s.L.size()), fullL * c.left / 65535.0, fullL * 0.01);
        EXPECT_NEAR(Rms(s.R, from, s.R.size()), fullR * c.right / 65535.0, fullR * 0.01);
    }
    FMidi.setVolL(0xFFFF);
    FMidi.setVolR(0xFFFF);
}

TEST_F(SynthRenderTest, ANoteAfterLongSilenceSoundsInTheVeryNextBlock) {
    // Long enough for the synthesizer to stop running while nothing sounds.
    Render(5.0);
    FMidi.setStress(100);
    FMidi.SendShort(69);
    const TStereo s = Render(0.2);
    FMidi.StopShort(69);
    std::size_t onset = 0;
    while (onset < s.L.size() && std::abs(s.L[onset]) < 0.003f)
        ++onset;
    EXPECT_LT(onset, std::size_t(kRate / 100)) << "the note started late or not at all";
}

TEST_F(SynthRenderTest, AQueueThatOverflowsLeavesNoNoteSounding) {
    // The renderer stalls while the note path goes on: the held organ note's
    // note off finds the queue full, and so does a new note on.
    FMidi.setTimbre(19);
    FMidi.setStress(100);
    FMidi.SendShort(69);
    const TStereo held = Render(0.3);
    const HMIDIOUT h = FMidi.MidHandle();
    for (int i = 0; i < 5000; ++i)
        midiOutShortMsg(h, 0x000001B0); // modulation 0: harmless, fills the queue
    FMidi.SendShort(76);                // dropped: it would sound late
    FMidi.StopShort(69);                // lost
    const TStereo after = Render(2.5);  // past the reverb's tail, as in the reset's test
    EXPECT_LT(Rms(after.L, 2 * kRate, after.L.size()), Rms(held.L, kRate / 10, held.L.size()) / 100)
        << "a note stayed on";
    // And the device plays on as before.
    FMidi.SendShort(69);
    const TStereo again = Render(0.5);
    FMidi.StopShort(69);
    EXPECT_GT(Db(Rms(again.L, kRate / 10, again.L.size())), -40.0);
    EXPECT_NEAR(FundamentalHz(again.L, kRate / 10, again.L.size(), kRate), 440.0, 4.4);
}

} // namespace

namespace {

// Messages at their times, sent to device 0 and rendered in between: the
// synthesizer takes each one at the start of the block that follows it.
struct TTimed {
    double Seconds;
    std::uint32_t Msg;
};

std::vector<float> Play(TMidiOut& midi, const std::vector<TTimed>& msgs, double seconds) {
    std::vector<float> left(std::size_t(seconds * kRate)), right(left.size());
    std::size_t at = 0;
    auto renderTo = [&](std::size_t end) {
        end = std::min(end, left.size());
        if (end > at) TSynthEngine::Device0().Render(left.data() + at, right.data() + at, int(end - at));
        at = std::max(at, end);
    };
    for (const TTimed& m : msgs) {
        renderTo(std::size_t(m.Seconds * kRate + 0.5));
        midi.SendShort(0, std::uint8_t(m.Msg), std::uint8_t(m.Msg >> 8), std::uint8_t(m.Msg >> 16));
    }
    renderTo(left.size());
    return left;
}

// The level in dB of each 20 ms.
std::vector<double> Envelope(const std::vector<float>& x) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 960 <= x.size(); i += 960)
        out.push_back(Db(Rms(x, i, i + 960)));
    return out;
}

} // namespace

// A take played with "延音" checked sounds the same from its file: live, a
// released key sends nothing and its note sounds on until "延音" is
// unchecked; the file ends the note at the release under a held pedal.
TEST_F(SynthRenderTest, ATakeWithSustainSoundsFromItsFileAsItDidLive) {
    constexpr std::int64_t ms = 1'000'000;
    // What the output heard live, and what the recorder took in meanwhile.
    const std::vector<TTimed> live{{0.0, 0x643C90}, {0.5, 0x504090}, {1.5, 0x7F3C80}, {1.5, 0x7F4080}};
    const std::vector<TTakeEvent> take{
        {0, kTakeSustainMode | 1},
        {0, 0x643C90},
        {300 * ms, kTakeRelease | 0x7F3C80}, // the keys let go
        {500 * ms, 0x504090},
        {800 * ms, kTakeRelease | 0x7F4080},
        {1500 * ms, kTakeSustainMode | 0}, // "延音" unchecked: the owed note offs follow
        {1500 * ms, 0x7F3C80},
        {1500 * ms, 0x7F4080},
    };
    FMidi.Reset();
    Play(FMidi, {}, 1.0);
    const std::vector<float> heard = Play(FMidi, live, 3.0);

    auto fromFile = [&](const std::vector<TTakeEvent>& events) {
        TSmfSong song;
        EXPECT_EQ(ParseSmf(WriteSmf(events, 2500 * ms), song), "");
        std::vector<TTimed> file;
        TSmfCursor cursor(song);
        std::int64_t ns = 0;
        std::uint32_t msg = 0;
        while (cursor.Next(ns, msg))
            file.push_back({double(ns) / 1e9, msg});
        FMidi.Reset();
        Play(FMidi, {}, 1.0);
        return Play(FMidi, file, 3.0);
    };
    const std::vector<double> a = Envelope(heard);
    double loudest = -200;
    for (double db : a)
        loudest = std::max(loudest, db);
    auto worst = [&](const std::vector<double>& b) {
        double w = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] > -60 || b[i] > -60) w = std::max(w, std::abs(a[i] - b[i]));
        return w;
    };
    const std::vector<double> b = Envelope(fromFile(take));
    // The same file without its pedal: the releases alone would cut the notes short.
    std::vector<TTakeEvent> bare;
    for (const TTakeEvent& e : take)
        if (!(e.Msg & kTakeSustainMode)) bare.push_back(e);
    const std::vector<double> c = Envelope(fromFile(bare));
    std::printf("envelope, live against the file, 20 ms windows over 3 s: largest difference %.2f dB "
                "(loudest %.1f dBFS; at 1.0 s %.1f / %.1f dBFS, at 1.6 s %.1f / %.1f dBFS); "
                "without the file's pedal %.1f dB\n",
                worst(b), loudest, a[50], b[50], a[80], b[80], worst(c));
    EXPECT_GT(loudest, -40.0);
    EXPECT_GT(a[50], loudest - 30) << "still sounding at 1.0 s";
    EXPECT_LT(worst(b), 1.0);
    EXPECT_GT(worst(c), 10.0) << "the comparison tells a file that does not hold the notes";
}
