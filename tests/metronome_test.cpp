// The metronome: tapped tempi, the tempo track a take's file gets, the
// "录音" menu's items and their settings, and a take after a count-in read
// back as a score reader reads it (bars where they were played).

#include "app/uMetronome.h"
#include "app/uSettingsFile.h"
#include "app/uTakeControl.h"
#include "app/uTapTempo.h"
#include "app/uTempoDialog.h"
#include "platform/synth/uSynthEngine.h"
#include "record/uSmfWriter.h"
#include "record/uTakeRecorder.h"
#include "support/uMainFixture.h"
#include "support/uMidiRecorder.h"
#include "support/uSmfRead.h"
#include "support/uWaitFor.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Nanoseconds in a millisecond: tap times, take events and the recorder's clock all count in
// nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

// Each call writes the same t.mid, and opening it write-only truncates it, so a case never reads
// the tail of the one before. The file is closed when f goes out of scope, before the caller reads
// the path. A failed open is reported, but the path is still returned.
QString WriteTemp(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath("t.mid");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
    return path;
}

// Renders device 0 (offline) at about the pace of the clock for ms.
void RenderFor(TSynthEngine& engine, int ms) {
    // The rendered sound is thrown away; both buffers are reused for each block of 480 frames.
    std::vector<float> l(480), r(480);
    QElapsedTimer t;
    t.start();
    // Time is taken from the clock and not from the number of blocks, since qWait may sleep longer
    // than 10 ms. Waiting this way also lets the window's events and timers run between blocks.
    while (t.elapsed() < ms) {
        engine.Render(l.data(), r.data(), 480);
        QTest::qWait(10);
    }
}

} // namespace

TEST(TapTempo, TheMeanOfTheLastTapsWithinTheRangeAndAPauseBeginsAgain) {
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> TapsMs;
        int Bpm;
    };
    // The tempo is 60000 over the mean gap in ms: 0, 480, 1000, 1500 is 1500 over three gaps, so
    // 120. Gaps of 100 ms would be 600 and are held at 300. After the pause before 4000 only the
    // gap of 750 counts, giving 80. In the last case the taps from 2500 to 6000 give 3500 over
    // seven gaps, 120, where all eleven would give 100.
    const TCase cases[] = {
        {"one tap: no tempo yet", {0}, 0},
        {"two taps half a second apart", {0, 500}, 120},
        {"uneven taps: their mean", {0, 480, 1000, 1500}, 120},
        {"faster than the range", {0, 100, 200}, 300},
        {"slower than the range: a pause, one tap again", {0, 2600}, 0},
        {"a pause begins a new series", {0, 300, 600, 4000, 4750}, 80},
        {"only the last eight count", {0, 1000, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000}, 120},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTapTempo taps;
        // Only the answer to the last tap is compared; -1 is no expected answer, so it can't pass
        // for one.
        int bpm = -1;
        for (std::int64_t ms : c.TapsMs)
            bpm = taps.Tap(ms * kMs + 1'000'000'000);
        EXPECT_EQ(bpm, c.Bpm);
    }
}

TEST(SmfWriter, TheTempoTrackCarriesTheTakesTempoAndMeterAndBarsFallOnTheirTicks) {
    struct TCase {
        const char* Name;
        TSmfMeter Meter;
        const char* Tempo;
        const char* Signature;
        std::int64_t BarNs; // one bar at that tempo
    };
    // The file's tempo is microseconds per quarter, whatever the beat unit: 60000000 / 90 rounds
    // to 666667. At 180 eighths a minute a quarter is two beats, which is 90 quarters and the same
    // 666667, and six eighths last 2000 ms. At 67 a bar of two quarters is 1791045 microseconds, a
    // length that is no whole number of milliseconds.
    const TCase cases[] = {
        {"no metronome: 120, 4/4", {}, "set_tempo 500000", "time_signature 4/4", 2000 * kMs},
        {"90 in 3/4", {90, 3, 4}, "set_tempo 666667", "time_signature 3/4", 2000 * kMs},
        {"180 eighths in 6/8", {180, 6, 8}, "set_tempo 666667", "time_signature 6/8", 2000 * kMs},
        {"67 in 2/4", {67, 2, 4}, "set_tempo 895522", "time_signature 2/4", 1791045 * 1000},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        // Messages are packed with the status in the lowest byte, then note, then velocity:
        // 0x643C90 is note-on 60 at velocity 100, and 0x3C80 is its note-off.
        SCOPED_TRACE(c.Name);
        // A note on the first beat of bar 1 and of bar 2.
        const std::vector<TTakeEvent> events = {
            {0, 0x643C90}, {100 * kMs, 0x3C80}, {c.BarNs, 0x643E90}, {c.BarNs + 100 * kMs, 0x3E80}};
        const TSmfFile f = ReadSmf(WriteTemp(dir, WriteSmf(events, c.BarNs + 200 * kMs, {}, c.Meter)));
        ASSERT_EQ(f.Error, "");
        EXPECT_TRUE(f.Meta.contains(c.Tempo)) << f.Meta.join(", ").toStdString();
        EXPECT_TRUE(f.Meta.contains(c.Signature)) << f.Meta.join(", ").toStdString();
        // On, off, on, off: index 2 below is therefore the note that opens bar 2.
        ASSERT_EQ(f.Messages.size(), 4u);
        // The reader times ticks at 120 a minute: the tick of bar 2's first beat.
        const int barTicks = c.Meter.Numerator * kSmfTicksPerQuarter * 4 / c.Meter.Denominator;
        // At 120 a minute a quarter lasts half a second, so seconds times two are quarters. A 6/8
        // bar is 6 * 4 / 8 = 3 quarters, read as 1.5 s although it was played in 2 s.
        EXPECT_EQ(qRound(f.Messages[2].Seconds * 2 * kSmfTicksPerQuarter), barTicks)
            << "bar 2 where it was played";
    }
}

class MetronomeWindow : public MainFixture {
protected:
    // The take control and the metronome are reached through the window, so they can be fetched
    // only after Open. A failed assertion here keeps the test body from running.
    void SetUp() override {
        MainFixture::SetUp();
        Open("Key Q L 0 C4\nKey W L 0 D4\n");
        Window->MenuDelay->setChecked(false);
        Takes = Window->Takes();
        Metronome = Takes->Metronome();
        ASSERT_TRUE(Metronome);
    }
    TTakeControl* Takes = nullptr;
    TMetronome* Metronome = nullptr;
};

TEST_F(MetronomeWindow, TheMenuOffersTheSwitchTheTempoAndTheMeterAndTheSettingsKeepThem) {
    EXPECT_EQ(Metronome->MenuOn->text(), "节拍器");
    EXPECT_FALSE(Metronome->On());
    EXPECT_EQ(Metronome->MenuTempo->text(), "节拍器速度（100）…");
    QStringList meters;
    // The star marks the checked meter, so one comparison covers the names, their order and the
    // choice.
    for (QAction* a : Metronome->MenuMeter->actions())
        meters << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(meters, (QStringList{"2/4", "3/4", "4/4*", "6/8"}));
    EXPECT_EQ(Metronome->TakeMeter(), TSmfMeter{}) << "off: the file's default";

    // The dialog: typed, or tapped on its button.
    Metronome->MenuTempo->trigger();
    TTempoDialog* dialog = Metronome->Dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Tempo->minimum(), 30);
    EXPECT_EQ(dialog->Tempo->maximum(), 300);
    dialog->TapButton->setFocus();
    // A gap of 250 ms is 240 a minute. The wide tolerance accepts mean gaps from about 214 to 300
    // ms, because qWait and the key clicks add time of their own.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(dialog->TapButton, Qt::Key_Space);
        QTest::qWait(250);
    }
    EXPECT_NEAR(dialog->Bpm(), 240, 40) << "four taps a quarter of a second apart";
    // The typed value replaces the tapped one, and accept hands it to the metronome.
    dialog->Tempo->setValue(90);
    dialog->accept();
    EXPECT_EQ(Metronome->Bpm(), 90);
    Metronome->MenuMeter->actions()[3]->trigger();
    Metronome->MenuOn->trigger();
    EXPECT_TRUE(Metronome->On());
    EXPECT_EQ(Metronome->TakeMeter(), (TSmfMeter{90, 6, 8}));

    // The settings must be on disk before Start, or the values read back below could be the old
    // ones.
    ASSERT_TRUE(FlushSettings(3000));
    Start(0);
    // Fetched again from Window, because the Metronome member still holds the pointer SetUp took
    // before Start.
    TMetronome* again = Window->Takes()->Metronome();
    EXPECT_TRUE(again->On());
    EXPECT_EQ(again->Bpm(), 90);
    EXPECT_EQ(again->TakeMeter(), (TSmfMeter{90, 6, 8}));
    EXPECT_TRUE(again->MenuMeter->actions()[3]->isChecked());
    again->MenuOn->trigger(); // off again for the next test's settings
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(MetronomeWindow, ABarOfCountInThenTheTakesBarsFallWhereTheyWerePlayedAndNoClickIsInIt) {
    Metronome->setBpm(120);
    Metronome->setMeter(4, 4);
    Metronome->setOn(true);
    RenderFor(Engine, 300); // the click's clock runs once
    ASSERT_TRUE(WaitFor([&] { return Metronome->Click().Running(); }, 3000));
    TMidiRecorder sent;
    Takes->MenuRecStart->trigger();
    ASSERT_TRUE(Takes->CountingIn());
    EXPECT_FALSE(Takes->Recorder()->Recording()) << "nothing of the count-in's first beats is taken";
    EXPECT_TRUE(Takes->Indicator()->text().startsWith("● 预备 ")) << Takes->Indicator()->text().toStdString();
    EXPECT_FALSE(Takes->MenuRecStart->isEnabled());
    // Were this D4 taken, three note-ons would be read back instead of two.
    Press(Key("W")); // during the count-in: not in the take
    Release(Key("W"));
    const std::int64_t beat = 500 * kMs;
    // Q on bar 1's first beat, W on bar 2's first beat.
    auto at = [&](std::int64_t ns) {
        // Waits for an absolute time, so lateness in one step does not add up over the following
        // ones; a time already past returns at once.
        while (TTakeRecorder::Now() < ns)
            QTest::qWait(1);
    };
    ASSERT_TRUE(WaitFor([&] { return Takes->Recorder()->Recording(); }, 3000));
    // Its time 0, where the count-in ends (its length runs from there).
    const std::int64_t zero = TTakeRecorder::Now() - Takes->Recorder()->LengthNs();
    at(zero);
    Press(Key("Q"));
    at(zero + beat);
    Release(Key("Q"));
    // Four beats of 500 ms put W at 2 s, the first beat of bar 2 in 4/4.
    at(zero + 4 * beat);
    Press(Key("W"));
    at(zero + 5 * beat);
    Release(Key("W"));
    Takes->MenuRecStop->trigger();
    ASSERT_TRUE(WaitFor([&] { return Takes->MenuRecSave->isEnabled(); }));
    const QString path = ConfigFolder() + "/out/counted.mid";
    Takes->SaveTo(path);
    // Both conditions are needed before reading: the save has ended, and the take no longer counts
    // as unsaved.
    ASSERT_TRUE(WaitFor([&] { return !Takes->Recorder()->Saving() && !Takes->Recorder()->Unsaved(); }));
    const TSmfFile f = ReadSmf(path);
    ASSERT_EQ(f.Error, "");
    EXPECT_TRUE(f.Meta.contains("set_tempo 500000"));
    EXPECT_TRUE(f.Meta.contains("time_signature 4/4"));
    std::vector<const TSmfMessage*> ons;
    // The pointers in ons point into f.Messages, which stays unchanged to the end of the test.
    // Channels count from 0 here, so 9 is the General MIDI percussion channel.
    for (const TSmfMessage& m : f.Messages) {
        EXPECT_NE(m.Channel, 9) << "no click in the take";
        if (m.Type == "note_on") ons.push_back(&m);
    }
    ASSERT_EQ(ons.size(), 2u) << "the note of the count-in is not in it";
    for (const TSmfMessage* m : ons) {
        // W at 2.0 s gives 4 quarters, printed as bar 2 beat 1. Played a hair early it prints as
        // the end of bar 1, which is why the checks below compare seconds and not bar numbers.
        const double beats = m->Seconds * 2; // the reader's seconds are at 120 a minute: quarters
        std::printf("read back: %s | note %d at bar %d beat %.3f (tick %d)\n", qPrintable(f.Meta.join(", ")),
                    m->Data1, int(beats / 4) + 1, std::fmod(beats, 4.0) + 1,
                    qRound(beats * kSmfTicksPerQuarter));
    }
    // Within 10 ms of the beat: C4 at bar 1's first, D4 at bar 2's first (2 s).
    EXPECT_EQ(ons[0]->Data1, 60);
    EXPECT_NEAR(ons[0]->Seconds, 0.0, 0.010);
    EXPECT_EQ(ons[1]->Data1, 62);
    EXPECT_NEAR(ons[1]->Seconds, 2.0, 0.010);
    // The low four bits of a channel message's status byte are its channel.
    for (DWORD m : sent.Shorts())
        EXPECT_NE(m & 0x0F, 9u) << "no click reached a MIDI device";
    Metronome->setOn(false);
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}
