// A wave file played through TWaveOut on ALSA's default device, which reaches
// the test PulseAudio daemon, recorded back from its null sink; the window's
// notifications; pause, restart, reset and writing while playing.

#include "audio/uWaveOut.h"
#include "support/uException.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uWaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A window that keeps the wave-out messages it receives, and on which thread.
class TListener : public QWidget {
public:
    QList<UINT> Messages;
    bool OffThread = false;

protected:
    bool event(QEvent* e) override {
        if (e->type() == TWaveOutMessage::EventType()) {
            Messages.append(static_cast<TWaveOutMessage*>(e)->Msg);
            OffThread |= QThread::currentThread() != thread();
            return true;
        }
        return QWidget::event(e);
    }
};

std::string Le32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Le16(std::uint16_t v) {
    return std::string{char(v), char(v >> 8)};
}

// Seconds of a sine at half scale, 16-bit mono at 48 kHz.
QString WriteTone(const QTemporaryDir& dir, double hz, double seconds) {
    std::string data;
    const int n = int(48000 * seconds);
    for (int i = 0; i < n; ++i)
        data += Le16(std::uint16_t(std::int16_t(std::lround(16000 * std::sin(2 * M_PI * hz * i / 48000)))));
    const std::string fmt = Le16(1) + Le16(1) + Le32(48000) + Le32(96000) + Le16(2) + Le16(16);
    const std::string body =
        "WAVE" + std::string("fmt ") + Le32(16) + fmt + "data" + Le32(std::uint32_t(data.size())) + data;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.fileName());
    const std::string file = "RIFF" + Le32(std::uint32_t(body.size())) + body;
    f.write(file.data(), qint64(file.size()));
    return path;
}

THeard Analyse(const std::vector<float>& x) {
    return ::Analyse(x, TSinkRecorder::Rate);
}

std::vector<float> RecordFor(TSinkRecorder& rec, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(20), rec.Samples();
    return rec.Samples();
}

class WavePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
        FWindow.show();
        ASSERT_TRUE(FRecorder.Start());
        FWave.setFileName(WriteTone(FDir, 440, 1.0));
        ASSERT_EQ(FWave.Buf().size(), 96000u);
        FWave.Open(std::uintptr_t(FWindow.winId()));
        ASSERT_TRUE(FWave.Active());
        FRecorder.Clear();
    }

    QTemporaryDir FDir;
    TListener FWindow;
    TSinkRecorder FRecorder;
    TWaveOut FWave;
};

TEST_F(WavePlayback, PlaysTheFileAtItsPitchAndLengthAndTellsTheWindow) {
    FWave.Write();
    // Still queued: writing again fails from the unprepare step and leaves it playing.
    try {
        FWave.Write();
        ADD_FAILURE() << "a second write while playing";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), WaveOutErrorText(WAVERR_STILLPLAYING));
    }
    // Nor is a file loaded over the buffer the device is reading.
    const char* playing = FWave.Buf().data();
    FWave.setFileName(WriteTone(FDir, 880, 0.5));
    EXPECT_EQ(FWave.Buf().data(), playing);
    EXPECT_EQ(FWave.Buf().size(), 96000u);
    EXPECT_EQ(FWave.SendMsg(0x800, 0, 0), std::int32_t(MMSYSERR_NOTSUPPORTED));
    const THeard heard = Analyse(RecordFor(FRecorder, 2000));
    EXPECT_NEAR(heard.Hz, 440.0, 440.0 * 0.01);
    EXPECT_NEAR(heard.Seconds, 1.0, 0.1);
    ASSERT_TRUE(WaitFor([&] { return FWindow.Messages.contains(WOM_DONE); }, 2000));
    EXPECT_EQ(FWave.WavHdr().dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

    // Done: writing again plays the buffer from its start.
    FRecorder.Clear();
    FWave.Write();
    const THeard again = Analyse(RecordFor(FRecorder, 2000));
    EXPECT_NEAR(again.Seconds, 1.0, 0.1);
    FWave.Close();
    EXPECT_FALSE(FWave.Active());
    ASSERT_TRUE(WaitFor([&] { return FWindow.Messages.size() == 4; }, 2000));
    EXPECT_EQ(FWindow.Messages, (QList<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_CLOSE}));
    EXPECT_FALSE(FWindow.OffThread);
}

TEST_F(WavePlayback, PauseHoldsTheRestAndRestartPlaysIt) {
    FWave.Write();
    QTest::qWait(400);
    FWave.Pause();
    const THeard during = Analyse(RecordFor(FRecorder, 1200));
    FRecorder.Clear();
    EXPECT_FALSE(FWave.WavHdr().dwFlags & WHDR_DONE);
    FWave.Restart();
    const THeard after = Analyse(RecordFor(FRecorder, 1500));
    EXPECT_LT(during.Seconds, 0.75) << "went on playing through the pause";
    EXPECT_NEAR(during.Seconds + after.Seconds, 1.0, 0.15) << "lost or repeated some of the file";
}

TEST_F(WavePlayback, ResetStopsAtOnceAndHandsTheBlockBack) {
    FWave.Write();
    QTest::qWait(300);
    FWave.Reset();
    EXPECT_EQ(FWave.WavHdr().dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    const THeard heard = Analyse(RecordFor(FRecorder, 1500));
    EXPECT_LT(heard.Seconds, 0.6);
    FWave.Close(); // nothing queued any more
    EXPECT_FALSE(FWave.Active());
}

// A second Open on an open component closes the handle it had: none is left
// open behind the one it keeps.
TEST_F(WavePlayback, OpeningAgainClosesTheHandleItHad) {
    const HWAVEOUT first = FWave.WavHandle();
    FWave.Open(std::uintptr_t(FWindow.winId()));
    EXPECT_TRUE(FWave.Active());
    EXPECT_NE(FWave.WavHandle(), first);
    EXPECT_EQ(waveOutClose(first), MMSYSERR_INVALHANDLE) << "the first handle is still open";
    FWave.Write();
    EXPECT_GT(Analyse(RecordFor(FRecorder, 1500)).Seconds, 0.8) << "the new handle plays";
}

// A handle still open when the program ends, its block playing or not, is
// stopped with it: the program ends with its own status, never an abort.
TEST(WaveOutAtExit, AHandleLeftOpenEndsWithTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString tone = WriteTone(dir, 440, 1.0);
    EXPECT_EXIT(
        {
            TWaveOut wave;
            wave.setFileName(tone);
            wave.Open(std::uintptr_t(1)); // opened twice, the first handle overwritten before
            wave.Open(std::uintptr_t(1));
            wave.Write();
            HWAVEOUT bare = 0;
            WAVEFORMATEX f = wave.WavFmtEx();
            waveOutOpen(&bare, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL); // never closed
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
