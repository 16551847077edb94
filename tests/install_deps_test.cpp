// The installer reads apt's simulated plan and never lets a removal through:
// plans as apt prints them, the verdict and what the user is told.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each case hands its plan to the real script in a child bash and judges it by exit code and
// printed text alone.
TEST(InstallDeps, AnyRemovalStopsTheInstallAndNamesTheAlternative) {
    const struct {
        const char* Name;
        const char* Plan; // apt-get -s output
        // Expected exit code: 0 for the plan without a Remv line, 1 for those with one, even where
        // Inst lines stand beside it.
        int Status;
        // Fragments that must each occur somewhere in the output; "jackd2 libjack-jackd2-0" also
        // pins the removed names to plan order, one space apart.
        QStringList Says;
    } cases[] = {
        {"nothing removed",
         "NOTE: This is only a simulation!\n"
         "Inst libfluidsynth-dev (2.3.1-2 Debian:12.10/stable [amd64])\n"
         "Conf libfluidsynth-dev (2.3.1-2 Debian:12.10/stable [amd64])\n",
         0,
         {"removes nothing"}},
        {"JACK 2 in the way",
         "Inst libjack0 (1:0.125.0-3+b1 Debian:12.10/stable [amd64]) []\n"
         "Remv jackd2 [1.9.21~dfsg-3]\n"
         "Remv libjack-jackd2-0 [1.9.21~dfsg-3] [qjackctl:amd64 ]\n"
         "Inst libjack-dev (1:0.125.0-3+b1 Debian:12.10/stable [amd64])\n",
         1,
         {"nothing was installed or removed", "jackd2 libjack-jackd2-0", "Install libjack-jackd2-dev instead",
          "--no-remove libjack-jackd2-dev libfluidsynth-dev"}},
        {"another package in the way",
         "Remv libfluidsynth-dev [2.3.1-2]\nInst vmpk (0.8.8-1 Debian:12.10/stable [amd64])\n",
         1,
         {"would make apt remove: libfluidsynth-dev", "choosing alternatives that keep them"}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString plan = dir.filePath("plan.txt");
        QFile f(plan);
        // All cases share one path, so the previous plan must be cut off: the third is shorter
        // than the second.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Plan);
        // Flushes the buffered plan to disk before the child reads it.
        f.close();
        QProcess p;
        // The set environment replaces the inherited one, so it starts as a copy to keep PATH and
        // the rest.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APT_SIMULATE_FILE", plan);
        p.setProcessEnvironment(env);
        // readAll then returns stderr text too.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {BRINDLET_SOURCE_DIR "/scripts/safe-apt-install.sh", "libfluidsynth-dev"});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), c.Status) << out.toStdString();
        for (const QString& s : c.Says)
            EXPECT_TRUE(out.contains(s)) << out.toStdString() << "\nlacks: " << s.toStdString();
    }
}

} // namespace
