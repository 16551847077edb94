#pragma once
// A Standard MIDI File made ready to play: its bytes, where each track lies
// in them and how ticks become time. Nothing is expanded into a list of
// events, so what a song holds is the file's own size; TSmfCursor walks its
// tracks together, in time order, and hands out one channel message at a
// time with its time since the start.
//
// Formats 0 and 1, ticks per quarter note (with the file's tempo changes) or
// SMPTE frames. System exclusive messages (a GM reset, master volume) and
// meta events other than the tempo are passed over; a running status runs on
// across them, as many files expect.
//
// ParseSmf reads the whole file through once and is meant for a worker
// thread: a 50 MB file takes a good fraction of a second.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

struct TSmfSong {
    QByteArray Bytes;
    struct TTrack {
        qsizetype Begin = 0, End = 0; // the track's events in Bytes
    };
    std::vector<TTrack> Tracks;
    int TicksPerQuarter = 0; // 0 for SMPTE time
    double SmpteNsPerTick = 0;
    std::int64_t Messages = 0; // channel messages
    std::int64_t LengthNs = 0; // the last event's time
};

class TSmfCursor {
public:
    explicit TSmfCursor(const TSmfSong& Song);
    // The next channel message (status | data1 << 8 | data2 << 16) and its
    // time; false at the end, or where the file is damaged (then Error says how).
    bool Next(std::int64_t& Ns, std::uint32_t& Msg);
    const QString& Error() const { return FError; }

private:
    struct TTrackPos {
        qsizetype Pos = 0, End = 0;
        std::int64_t Tick = 0; // of the event at Pos
        std::uint8_t Running = 0;
        bool Done = false;
    };
    bool ReadDelta(TTrackPos& t);
    bool Fail(std::size_t track, const char* what); // false

    const TSmfSong& FSong;
    std::vector<TTrackPos> FTracks;
    std::int64_t FTempoTick = 0; // where the tempo in force began
    double FTempoNs = 0;         // and its time
    double FNsPerTick = 0;       // in force
    QString FError;
};

// Reads Bytes as a song; empty when it plays, else why not (in the user's
// language). Cancel, when set by another thread, ends the reading early.
QString ParseSmf(QByteArray Bytes, TSmfSong& Song, const std::atomic<bool>* Cancel = nullptr);
