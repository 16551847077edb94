#pragma once
// FluidSynth's and ALSA's messages. While a TCaptureLog lives on a thread, what
// they say on that thread is collected (opening device 0 turns it into the
// warning the user sees); otherwise FluidSynth's go to stderr, a few lines a
// second at most, since running out of voices warns at every note.

#include <QString>
#include <QStringList>

// Routes FluidSynth's messages through us; once per process is enough.
void InstallSynthLog();

class TCaptureLog {
public:
    TCaptureLog();
    ~TCaptureLog();
    TCaptureLog(const TCaptureLog&) = delete;
    TCaptureLog& operator=(const TCaptureLog&) = delete;

    void Add(const QString& line) { FLines.append(line); }
    void AddAlsa(const QString& line) { FAlsa = line; }
    // What was said since the last Take; of ALSA's chatter only the last line,
    // which names the cause.
    QString Take();

private:
    // ALSA's handler of the enclosing capture, kept as a plain function pointer
    // so that ALSA's headers stay out of everything that includes this one.
    using TAlsaHandler = void (*)();
    TCaptureLog* FOuter;
    TAlsaHandler FOuterAlsa;
    QStringList FLines;
    QString FAlsa;
};
