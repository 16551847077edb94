#pragma once
// A Standard MIDI File read back by an independent reader (python3-mido),
// for tests of what the program writes: its header and every channel message
// with its track and its time in seconds.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

struct TSmfMessage {
    int Track = 0;
    QString Type; // note_on, note_off, control_change, program_change, ...
    int Channel = 0, Data1 = 0, Data2 = 0;
    double Seconds = 0;
};

struct TSmfFile {
    int Format = -1, Tracks = 0, TicksPerBeat = 0;
    QStringList Meta;                  // "set_tempo 500000", "time_signature 4/4", "track_name 1 钢琴"
    std::vector<TSmfMessage> Messages; // in time order over all tracks
    QString Error;
};

inline TSmfFile ReadSmf(const QString& path) {
    static const char* script = R"(
import sys, mido
m = mido.MidiFile(sys.argv[1])
print('H', m.type, len(m.tracks), m.ticks_per_beat)
rows = []
for i, t in enumerate(m.tracks):
    tick = 0
    for msg in t:
        tick += msg.time
        if msg.type == 'set_tempo': print('M set_tempo', msg.tempo)
        elif msg.type == 'time_signature': print('M time_signature %d/%d' % (msg.numerator, msg.denominator))
        elif msg.type == 'track_name': print('M track_name %d %s' % (i, msg.name.encode('latin-1').decode('utf-8')))
        elif not msg.is_meta:
            d = msg.bytes()
            rows.append((tick, i, msg.type, msg.channel, d[1] if len(d) > 1 else 0, d[2] if len(d) > 2 else 0))
rows.sort(key=lambda r: r[0])
for r in rows:
    print('E', r[1], r[2], r[3], r[4], r[5], repr(mido.tick2second(r[0], m.ticks_per_beat, 500000)))
)";
    TSmfFile out;
    QProcess p;
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    p.start(python, {"-c", script, path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        out.Error = QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        if (f[0] == "H") {
            out.Format = f[1].toInt();
            out.Tracks = f[2].toInt();
            out.TicksPerBeat = f[3].toInt();
        } else if (f[0] == "M") {
            out.Meta.append(f.mid(1).join(' '));
        } else if (f[0] == "E") {
            out.Messages.push_back(
                {f[1].toInt(), f[2], f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toDouble()});
        }
    }
    return out;
}
