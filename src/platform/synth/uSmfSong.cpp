/*
 * Parses a Standard MIDI File and walks its events in time order. ParseSmf checks the header,
 * notes where each track lies, and then runs a TSmfCursor through the whole song to prove it
 * readable and to measure it. The cursor keeps one position per track and always takes the
 * earliest event, turning ticks into time from the last tempo change. It refers to the song
 * without copying it, so the song must outlive it and stay unchanged.
 */
#include "platform/synth/uSmfSong.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("MidiFilePlayer", text);
}

std::uint32_t Be(const QByteArray& b, qsizetype at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

// A variable-length quantity of at most four bytes at pos, which moves past
// it; false when it runs past end.
bool VarLen(const QByteArray& b, qsizetype& pos, qsizetype end, std::uint32_t& v) {
    // Each byte adds seven bits, and a set top bit means more follow: 0x81 0x48 gives 1 x 128 + 72
    // = 200.
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const auto c = std::uint8_t(b[pos++]);
        v = v << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return false;
}

int DataBytes(std::uint8_t status) {
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

TSmfCursor::TSmfCursor(const TSmfSong& Song) : FSong(Song) {
    // Until a tempo event comes, a quarter note lasts 500 ms, the standard's default: at 480 ticks
    // per quarter, a tick is about 1,041,667 ns.
    FNsPerTick = Song.TicksPerQuarter > 0 ? 500'000'000.0 / Song.TicksPerQuarter : Song.SmpteNsPerTick;
    FTracks.resize(Song.Tracks.size());
    for (std::size_t i = 0; i < FTracks.size(); ++i) {
        FTracks[i].Pos = Song.Tracks[i].Begin;
        FTracks[i].End = Song.Tracks[i].End;
        // Fail has marked every track done by then, so the first Next returns false and Error
        // tells why.
        if (!ReadDelta(FTracks[i])) return;
    }
}

bool TSmfCursor::Fail(std::size_t track, const char* what) {
    // The first error is kept. Marking all tracks done makes every later Next return false.
    if (FError.isEmpty())
        FError =
            Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件已损坏：第 %1 轨%2")).arg(track + 1).arg(Tr(what));
    for (TTrackPos& t : FTracks)
        t.Done = true;
    return false;
}

bool TSmfCursor::ReadDelta(TTrackPos& t) {
    if (t.Pos >= t.End) {
        t.Done = true; // a track without its end-of-track event simply ends here
        return true;
    }
    std::uint32_t delta = 0;
    if (!VarLen(FSong.Bytes, t.Pos, t.End, delta)) {
        // The track number comes from the element's address, so t must be an element of FTracks,
        // never a copy.
        return Fail(std::size_t(&t - FTracks.data()), QT_TRANSLATE_NOOP("MidiFilePlayer", "在事件中途截断"));
    }
    t.Tick += delta;
    return true;
}

bool TSmfCursor::Next(std::int64_t& Ns, std::uint32_t& Msg) {
    const QByteArray& b = FSong.Bytes;
    while (true) {
        TTrackPos* t = nullptr;
        // The strict comparison gives a tie to the earlier track, so a tempo change in the first
        // track takes effect before notes at the same tick in later ones.
        for (TTrackPos& c : FTracks)
            if (!c.Done && (!t || c.Tick < t->Tick)) t = &c;
        if (!t) return false;
        const std::size_t index = std::size_t(t - FTracks.data());
        const auto first = std::uint8_t(b[t->Pos]);
        if (first == 0xFF || first == 0xF0 || first == 0xF7) {
            qsizetype pos = t->Pos + 1;
            std::uint8_t type = 0;
            if (first == 0xFF) {
                if (pos >= t->End) return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "在事件中途截断"));
                type = std::uint8_t(b[pos++]);
            }
            std::uint32_t len = 0;
            if (!VarLen(b, pos, t->End, len) || len > std::uint32_t(t->End - pos))
                return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "在事件中途截断"));
            if (first == 0xFF && type == 0x51 && len == 3 && FSong.TicksPerQuarter > 0) {
                // The time up to this tick is settled at the old rate before the new one applies.
                // At 480 ticks per quarter, a tempo of 600,000 at tick 960 sets FTempoNs to 1 s
                // and the tick to 1,250,000 ns, so tick 1440 falls at 1.6 s.
                FTempoNs += double(t->Tick - FTempoTick) * FNsPerTick;
                FTempoTick = t->Tick;
                FNsPerTick = Be(b, pos, 3) * 1000.0 / FSong.TicksPerQuarter;
            }
            t->Pos = pos + qsizetype(len);
            if (first == 0xFF && type == 0x2F)
                t->Done = true;
            else if (!ReadDelta(*t))
                return false;
            continue;
        }
        std::uint8_t status = first;
        if (first >= 0xF0) return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "有无法识别的事件"));
        if (first >= 0x80) {
            ++t->Pos;
            // A first byte below 0x80 is already data: the track's last status is used again, and
            // Pos stays so that the byte is read as d1. With no earlier status, the file is
            // refused.
            t->Running = first;
        } else if (!(status = t->Running)) {
            return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "有无法识别的事件"));
        }
        const int n = DataBytes(status);
        if (t->End - t->Pos < n) return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "在事件中途截断"));
        const auto d1 = std::uint8_t(b[t->Pos]);
        const auto d2 = n == 2 ? std::uint8_t(b[t->Pos + 1]) : std::uint8_t(0);
        // Data bytes have a clear top bit; ORing them tests both at once.
        if ((d1 | d2) & 0x80) return Fail(index, QT_TRANSLATE_NOOP("MidiFilePlayer", "有无法识别的事件"));
        t->Pos += n;
        // Some ten years at most, whatever the deltas add up to: a time the clock can still hold.
        Ns = std::int64_t(std::min(FTempoNs + double(t->Tick - FTempoTick) * FNsPerTick, 3e17));
        Msg = std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16;
        // The result can be ignored: this message is whole and still goes out, and a failure here
        // ends the walk at the next call.
        ReadDelta(*t);
        return true;
    }
}

QString ParseSmf(QByteArray Bytes, TSmfSong& Song, const std::atomic<bool>* Cancel) {
    Song = TSmfSong{};
    const QString notMidi = Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "不是 MIDI 文件"));
    // 14 bytes are the chunk's 8-byte head and the three 2-byte fields. The track count among them
    // is not read, as the chunks found below are counted instead.
    if (Bytes.size() < 14 || !Bytes.startsWith("MThd")) return notMidi;
    const std::uint32_t headerLength = Be(Bytes, 4, 4);
    if (headerLength < 6 || headerLength > std::uint32_t(Bytes.size() - 8)) return notMidi;
    const std::uint32_t format = Be(Bytes, 8, 2);
    const std::uint32_t division = Be(Bytes, 12, 2);
    if (format == 2)
        return Tr(
            QT_TRANSLATE_NOOP("MidiFilePlayer", "不支持格式 2 的 MIDI 文件（其中每一轨是一首独立的曲子）"));
    if (format > 2) return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "未知的 MIDI 文件格式 %1")).arg(format);
    if (division & 0x8000) {
        // The high byte is the negative frame rate, the low one the ticks per frame: 0xE728 means
        // 25 frames of 40 ticks, or 1,000,000 ns per tick. A rate of 29 stands for 29.97.
        const int fps = -int(std::int8_t(division >> 8));
        const int perFrame = int(division & 0xFF);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
            return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件的 SMPTE 时间格式无效"));
        Song.SmpteNsPerTick = 1e9 / (fps == 29 ? 29.97 : double(fps)) / perFrame;
    } else if (division == 0) {
        return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件的时间单位为零"));
    } else {
        Song.TicksPerQuarter = int(division);
    }
    // Chunks of other kinds are passed over, as are a few stray bytes at the end.
    qsizetype pos = 8 + qsizetype(headerLength);
    while (Bytes.size() - pos >= 8) {
        const bool track = Bytes.mid(pos, 4) == "MTrk";
        const qsizetype length = Be(Bytes, pos + 4, 4);
        if (length > Bytes.size() - pos - 8) {
            if (!track) break;
            return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件不完整：第 %1 轨被截断"))
                .arg(Song.Tracks.size() + 1);
        }
        // With a 6-byte header the first chunk is at 14; a track of length 100 there has its
        // events from 22 up to 122, where the next chunk starts.
        if (track) Song.Tracks.push_back({pos + 8, pos + 8 + length});
        pos += 8 + length;
    }
    if (Song.Tracks.empty()) return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件里没有音轨"));
    // The bytes must be in the song before the cursor is built, since it reads them from there.
    Song.Bytes = std::move(Bytes);

    // Once through: every event must read, and the song's length is known.
    TSmfCursor cursor(Song);
    std::int64_t ns = 0, count = 0;
    std::uint32_t msg = 0;
    while (cursor.Next(ns, msg)) {
        Song.LengthNs = ns;
        // Cancel is looked at once every 65,536 messages. The text returned is not empty, so a
        // cancelled song does not pass for a playable one.
        if ((++count & 0xFFFF) == 0 && Cancel && Cancel->load(std::memory_order_relaxed)) return notMidi;
    }
    if (!cursor.Error().isEmpty()) {
        const QString why = cursor.Error();
        Song = TSmfSong{};
        return why;
    }
    Song.Messages = count;
    return {};
}
