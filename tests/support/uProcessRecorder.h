#pragma once
// What both recorders of the sound played (TSinkRecorder, TLoopbackRecorder)
// are: a recording program whose raw output piles up until a test reads it,
// cleared on demand and stopped with SIGINT when the recorder goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class TProcessRecorder {
public:
    TProcessRecorder(const TProcessRecorder&) = delete;
    TProcessRecorder& operator=(const TProcessRecorder&) = delete;

    // Forgets what was recorded so far.
    void Clear();
    void Stop();
    // The program's messages, for a failure's report.
    QString Errors();

    static constexpr int Rate = 48000;

protected:
    TProcessRecorder() = default;
    ~TProcessRecorder();
    // Starts the program; false when it does not start.
    bool Launch(const QString& program, const QStringList& arguments);
    // Takes what the program wrote since the last call.
    void Drain();

    QProcess FProc;
    QByteArray FData;
};
