// Sustain that lets go, as heard: an organ note held by "延音" or by the pedal
// key sounds on after its key is released, and falls silent once "延音" is
// unchecked or the pedal comes up.
#include "audio/uMidiOut.h"
#include "support/uMainFixture.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>

namespace {

class SustainHeard : public MainFixture {
protected:
    void SetUp() override {
        if (!TSinkRecorder::Available())
            GTEST_SKIP() << "no test sound server (scripts/with-test-servers.sh)";
        MainFixture::SetUp();
        PlayOnSoundServer({QStringLiteral("pulseaudio")});
        Open("Key Q L 0 A4\nPedal Space\n");
        ASSERT_TRUE(Engine.WaitLoaded(10000));
        for (QAction* a : Window->MenuInstruments->findChildren<QAction*>())
            if (a->isCheckable() && a->data().toInt() == 16) Window->InstrumentClick(a); // an organ
        ASSERT_TRUE(Recorder.Start());
    }
    // Records for ms and returns what came in meanwhile.
    std::vector<float> Record(int ms) {
        Recorder.Clear();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QTest::qWait(10);
        return Recorder.Samples();
    }
    // How long the sink takes to fall silent for good, from where the held
    // sound starts to fall (so the recorder's own delay does not count):
    // silent is below -60 dBFS over 20 ms windows, 30 dB under the held organ
    // (the reverb's tail goes on below that a while longer). -1 if it never does.
    static double SilentAfterMs(const std::vector<float>& x, double quiet = -60.0) {
        constexpr std::size_t kWindow = TSinkRecorder::Rate / 50;
        if (x.size() < 2 * kWindow) return -1.0;
        const double held = Db(Rms(x, 0, kWindow));
        std::size_t falls = 0;
        while (falls + kWindow <= x.size() && Db(Rms(x, falls, falls + kWindow)) > held - 3.0)
            falls += kWindow / 4;
        std::size_t quietFrom = x.size();
        for (std::size_t i = x.size(); i >= kWindow; i -= kWindow) {
            if (Db(Rms(x, i - kWindow, i)) > quiet) break;
            quietFrom = i - kWindow;
        }
        if (quietFrom + kWindow >= x.size()) return -1.0;
        return 1000.0 * double(quietFrom > falls ? quietFrom - falls : 0) / TSinkRecorder::Rate;
    }

    TSinkRecorder Recorder;
};

TEST_F(SustainHeard, UncheckingSustainSilencesTheReleasedOrgan) {
    ASSERT_TRUE(Window->MenuDelay->isChecked());
    Press(Piano("A4"));
    QTest::qWait(200);
    Release(Piano("A4"));
    const std::vector<float> held = Record(800);
    ASSERT_GT(held.size(), std::size_t(TSinkRecorder::Rate / 2));
    EXPECT_GT(Db(Rms(held, held.size() / 2, held.size())), -50.0) << "sustain holds the organ";
    Recorder.Clear();
    Window->MenuDelay->trigger(); // unchecked
    const std::vector<float> after = Record(2000);
    const double ms = SilentAfterMs(after);
    std::printf("silent %.0f ms after 延音 was unchecked (below -70 dBFS after %.0f ms)\n", ms,
                SilentAfterMs(after, -70.0));
    // How soon is a figure, printed above; what must hold is that it ends.
    EXPECT_GE(ms, 0.0) << "the organ sounds on";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(SustainHeard, ThePedalHoldsTheOrganUntilItComesUp) {
    Window->MenuDelay->setChecked(false);
    Window->SendKeyDown(32);
    Press(Key("Q"));
    QTest::qWait(200);
    Release(Key("Q"));
    const std::vector<float> held = Record(800);
    EXPECT_GT(Db(Rms(held, held.size() / 2, held.size())), -50.0) << "the pedal holds the organ";
    Recorder.Clear();
    Window->SendKeyUp(32);
    const std::vector<float> after = Record(2000);
    const double ms = SilentAfterMs(after);
    std::printf("silent %.0f ms after the pedal came up (below -70 dBFS after %.0f ms)\n", ms,
                SilentAfterMs(after, -70.0));
    EXPECT_GE(ms, 0.0) << "the organ sounds on";
}

} // namespace
