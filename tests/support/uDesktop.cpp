/*
 * Finds a program's windows and piano keys on the screen with command-line tools, presses a key or
 * the mouse button and measures the pitch that sounds. A window id from WindowsOf goes to
 * PianoKeyOnScreen, whose point goes to PitchOfHold; PitchOfHold and PitchOfKey both end in
 * PitchWhileHeld, which records the test sink around the press.
 */
#include "support/uDesktop.h"

#include "keys/uPiano.h"
#include "keys/uPolygon.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

QString RunTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList WindowsOf(qint64 pid, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The search runs at least once, even with a timeout of 0.
    do {
        const QString ids =
            RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).trimmed();
        // The output is trimmed first, so its final newline adds no empty id to the list.
        if (!ids.isEmpty()) return ids.split('\n');
        QTest::qWait(200);
    } while (t.elapsed() < timeoutMs);
    return {};
}

QPoint PianoKeyOnScreen(const QString& windowId, const QString& note) {
    const QString info = RunTool("xwininfo", {"-id", windowId});
    const int height = QRegularExpression("Height: (\\d+)").match(info).captured(1).toInt();
    const int left = QRegularExpression("Absolute upper-left X: +(-?\\d+)").match(info).captured(1).toInt();
    const int top = QRegularExpression("Absolute upper-left Y: +(-?\\d+)").match(info).captured(1).toInt();
    // The piano sits 8 pixels from the left and 360 down in the client area,
    // which is 491 high below the menu bar.
    QWidget panel;
    panel.resize(958, 118);
    QList<TPolygon*> keys;
    // The keys are laid out in a panel that is never shown, only to read one key's geometry.
    BuildPiano(&panel, &keys, {}, {});
    const QRect key = keys[NoteIndex(note)]->geometry();
    // The height beyond 491 is the menu bar: a window 513 high has 22 of it, so the piano starts
    // at top + 382.
    return {left + 8 + key.center().x(), top + (height - 491) + 360 + key.bottom() - 8};
}

double PitchOfHold(QPoint at) {
    RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    return PitchWhileHeld({"mousedown", "1"}, {"mouseup", "1"});
}

double PitchOfKey(const QString& key) {
    return PitchWhileHeld({"keydown", key}, {"keyup", key});
}

double PitchWhileHeld(const QStringList& press, const QStringList& release) {
    TSinkRecorder rec;
    if (!rec.Start()) return -1;
    // Detached, so the 900 ms run from the launch of xdotool and not from its exit.
    QProcess::startDetached("xdotool", press);
    QTest::qWait(900);
    QProcess::startDetached("xdotool", release);
    QTest::qWait(100);
    const std::vector<float> x = rec.Samples();
    rec.Stop();
    // Past the hammer's attack, 0.1 s to 0.6 s after the onset: the median
    // of five 0.1 s windows, so one glitch of the test server's timing does
    // not decide the pitch.
    std::size_t onset = 0;
    while (onset < x.size() && std::abs(x[onset]) < 0.003f)
        ++onset;
    std::vector<double> pitches;
    for (int k = 1; k <= 5; ++k) {
        const std::size_t from = onset + TSinkRecorder::Rate * k / 10;
        const std::size_t to = from + TSinkRecorder::Rate / 10;
        if (to <= x.size()) pitches.push_back(FundamentalHz(x, from, to, TSinkRecorder::Rate));
    }
    // The fifth window ends 28800 samples after the onset. Silence leaves the onset at the end of
    // the recording, where no window fits, and so gives 0.
    if (pitches.size() < 5) return 0;
    std::sort(pitches.begin(), pitches.end());
    return pitches[2];
}
