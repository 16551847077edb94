// A big MIDI file opened and played through the "录音" menu's player: how
// long it takes to read, how long the GUI thread (which reads the keys) is
// ever kept from its events meanwhile, what the program holds while it plays,
// and how many of its messages reach the keys a second.
//
// The file is made by the bench itself (tests/support/uBigSmf.h): dense
// notes on four tracks, a GM reset first.
//
// Usage: midifile_open_bench [megabytes]   (default 50)

#include "../tests/support/uBigSmf.h"
#include "app/uTakeControl.h"
#include "platform/synth/uMidiFilePlayer.h"
#include "uGuiGap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// VmRSS and VmHWM in MiB.
std::pair<double, double> Memory() {
    std::ifstream f("/proc/self/status");
    std::string key;
    double rss = 0, hwm = 0;
    while (f >> key) {
        double kb = 0;
        if (key == "VmRSS:" && f >> kb) rss = kb / 1024;
        if (key == "VmHWM:" && f >> kb) hwm = kb / 1024;
    }
    return {rss, hwm};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int mb = argc > 1 ? std::atoi(argv[1]) : 50;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.mid");
    if (!WriteBigSmf(path, qsizetype(mb) << 20)) return 1;
    const auto before = Memory();
    std::printf("file: %d MB; memory before %.0f MiB\n", mb, before.first);

    {
        TSmfSong song;
        QElapsedTimer t;
        t.start();
        const QString why = TMidiFilePlayer::Read(path, song);
        std::printf("read and made ready on one thread: %lld ms, %lld messages, %.0f s long%s%s\n",
                    qint64(t.elapsed()), qint64(song.Messages), double(song.LengthNs) / 1e9,
                    why.isEmpty() ? "" : ": ", why.toUtf8().constData());
        std::printf("memory holding the song: %.0f MiB (peak %.0f)\n", Memory().first, Memory().second);
    }

    QMainWindow window;
    long played = 0;
    TTakeControl control(&window, nullptr, [&](std::uint8_t, std::uint8_t, std::uint8_t) { ++played; }, {});
    TGuiGap gap;
    QElapsedTimer open;
    open.start();
    control.PlayFile(path);
    while (!control.Playing() && open.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("opened through the menu: %lld ms; the GUI thread's largest gap meanwhile %.1f ms\n",
                qint64(open.elapsed()), gap.WorstMs());
    gap.Restart();
    QElapsedTimer playing;
    playing.start();
    while (playing.elapsed() < 3000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("playing: %.0f messages a second reach the keys; the GUI thread's largest gap %.1f ms\n",
                double(played) / 3.0, gap.WorstMs());
    const auto during = Memory();
    std::printf("memory while it plays: %.0f MiB (%.0f more than before; peak %.0f)\n", during.first,
                during.first - before.first, during.second);
    control.StopPlayClick();
    return 0;
}
