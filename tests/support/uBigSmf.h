#pragma once
// A big, dense Standard MIDI File for tests and benchmarks of what a player
// does with one: format 1 with a tempo track that opens with a GM reset, and
// four tracks of short notes in running status, one event every tick on each
// (960 ticks a quarter at 120 beats a minute: about two thousand events a
// second a track), until the file has Bytes bytes. 50 MB hold about 16
// million events, about two hours of music.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray BigSmf(qsizetype Bytes) {
    constexpr int kTracks = 4;
    const qsizetype perTrack = Bytes / kTracks;
    QByteArray out("MThd\0\0\0\6\0\1\0\5\3\xC0", 14);
    const QByteArray tempo("\0\xF0\5\x7E\x7F\x09\x01\xF7\0\xFF\x51\3\7\xA1\x20\0\xFF\x2F\0", 19);
    out += QByteArray("MTrk\0\0\0\x13", 8) + tempo;
    for (int t = 0; t < kTracks; ++t) {
        QByteArray body;
        body.reserve(perTrack + 16);
        body += char(0);
        body += char(0x90 | t);
        body += char(40 + t);
        body += char(1);
        for (std::uint32_t i = 1; body.size() < perTrack; ++i) {
            body += char(1); // one tick later, in running status
            body += char(40 + t + (i / 2) % 40);
            body += char(i % 2 ? 0 : 60 + t); // note off as velocity 0, then the next note
        }
        body += QByteArray("\1\x28\0\0\xFF\x2F\0", 7);
        out += "MTrk";
        for (int i = 3; i >= 0; --i)
            out += char(body.size() >> (8 * i) & 0xFF);
        out += body;
    }
    return out;
}

inline bool WriteBigSmf(const QString& Path, qsizetype Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(BigSmf(Bytes)) > 0;
}
