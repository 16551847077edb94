// The output level meter without a sound server: the peak to bar value
// conversion, the failure at start-up, and a window that then has no bar.

#include "app/uMain.h"
#include "audio/uAudioVol.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(OSVolume, PeakToBarValueRoundsHalfToEvenAndClampsWhatIsOutOfRange) {
    struct Case {
        float peak;
        std::uint16_t value;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 65535},
        {0.5f, 32768}, // 32767.5: the even neighbour
        {0.25f, 16384},
        {1.0f / 65535, 1},
        {0.49f / 65535, 0},
        {1.5f, 65535},
        {-0.25f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PeakToVolume(c.peak), c.value) << c.peak;
}

TEST(OSVolume, NoServerRaisesAtStartAndTheWindowOpensWithoutBarOrMessage) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/brindlet-test/native");
    EXPECT_EQ(GetOSPeak(), 0.0f);
    EXPECT_EQ(GetOSVolume(), 0);
    EXPECT_THROW(InitOSVolume(), Exception);
    EXPECT_FALSE(OSVolumeSounding());
    { // without a meter: nothing to listen to, no fault
        TOSVolumeListener listener([](bool) {});
    }

    QTemporaryDir dir;
    const QString saved = AppPath;
    AppPath = dir.path() + "/";
    EXPECT_TRUE(QFile(AppPath + "Brindlet.txt").open(QIODevice::WriteOnly));
    QStringList shown;
    SetExceptionSink([&](const QString& t) { shown << t; });
    TSynthEngine engine; // device 0, at the defaults
    {
        TMain w(engine);
        EXPECT_EQ(w.OSVolBar(), nullptr);
        EXPECT_EQ(w.OSVolTime(), nullptr);
    }
    SetExceptionSink({});
    AppPath = saved;
    // Device 0 says it has no sound; the meter says nothing.
    for (const QString& t : shown)
        EXPECT_EQ(t, engine.Warning());
}

} // namespace
