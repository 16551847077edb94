/*
 * Runs the recording program and gathers its output in one buffer, which grows only when Drain is
 * called.
 */
#include "support/uProcessRecorder.h"

#include <csignal>

TProcessRecorder::~TProcessRecorder() {
    Stop();
}

bool TProcessRecorder::Launch(const QString& program, const QStringList& arguments) {
    FProc.start(program, arguments);
    return FProc.waitForStarted(3000);
}

void TProcessRecorder::Drain() {
    FData.append(FProc.readAllStandardOutput());
}

void TProcessRecorder::Clear() {
    // Output still waiting in the pipe would otherwise turn up in the next recording.
    Drain();
    FData.clear();
}

void TProcessRecorder::Stop() {
    // Without a running process the id is 0, and kill would signal the test's own process group.
    if (FProc.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(FProc.processId()), SIGINT);
    if (!FProc.waitForFinished(2000)) {
        FProc.kill();
        FProc.waitForFinished(1000);
    }
}

QString TProcessRecorder::Errors() {
    return QString::fromLocal8Bit(FProc.readAllStandardError());
}
