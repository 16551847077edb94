// A start with a big take left behind: how long reading its recovery file
// takes, what it holds, and how long the GUI thread (which reads the keys) is
// ever kept from its events while the "录音" menu finds and offers it.
//
// Usage: recovery_start_bench [megabytes]   (default 100)

#include "app/uTakeControl.h"
#include "record/uTakePaths.h"
#include "record/uTakeRecorder.h"
#include "uGuiGap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Reads the status file word by word up to the VmRSS: label and takes the number after it, in kB,
// so 2048 gives 2. Gives 0 when there is no such entry.
double RssMiB() {
    std::ifstream f("/proc/self/status");
    std::string key;
    double kb = 0;
    while (f >> key)
        if (key == "VmRSS:" && f >> kb) return kb / 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    QApplication app(argc, argv);
    // Widened before the shift so that 2048 and more does not overflow an int; 100 gives 104857600
    // bytes.
    const qint64 bytes = qint64(argc > 1 ? std::atoi(argv[1]) : 100) << 20;
    QDir().mkpath(TakeRecoveryDir());
    {
        QFile f(TakeRecoveryDir() + "/" + TakeRecoveryName(QDateTime::currentDateTimeUtc()));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray out = "brindlet-take 1 2026-12-20T10:00:00.000Z\n";
        std::int64_t ns = 0;
        // Counts written and pending bytes together, so the file passes the wanted size by less
        // than one line.
        for (std::uint32_t i = 0; f.size() + out.size() < bytes; ++i) {
            ns += 5'000'000;
            // Note ons 5 ms apart with the note cycling through 0 to 127: i = 60 gives "305000000
            // 643c90".
            out += QByteArray::number(qint64(ns)) + ' ' + QByteArray::number(0x640090u | (i % 128) << 8, 16) +
                   '\n';
            if (out.size() > (1 << 20)) {
                f.write(out);
                out.clear();
            }
        }
        f.write(out);
        std::printf("recovery file: %.0f MiB\n", double(f.size()) / (1 << 20));
    }
    // Taken once the block above has closed the file and freed its buffer, so the growth printed
    // below is from reading back.
    const double before = RssMiB();
    {
        QElapsedTimer t;
        t.start();
        const std::vector<TRecoveredTake> found =
            FindRecoveredTakes(TakeRecoveryDir(), TakeOldRecoveryPath());
        std::printf("read back on one thread: %lld ms, %zu events; memory holding it %.0f MiB more\n",
                    qint64(t.elapsed()), found.empty() ? 0 : found[0].Events.size(), RssMiB() - before);
    }

    QMainWindow window;
    TTakeControl control(&window, nullptr, {}, {});
    TGuiGap gap;
    QElapsedTimer open;
    open.start();
    // The box is looked for by object name among the window's descendants; the time limit keeps
    // the loop from running for ever.
    while (!window.findChild<QMessageBox*>("RecoveryBox") && open.elapsed() < 120000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("offered at start after %lld ms; the GUI thread's largest gap meanwhile %.1f ms\n",
                qint64(open.elapsed()), gap.WorstMs());
    return 0;
}
