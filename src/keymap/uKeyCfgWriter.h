#pragma once
// Writing one key's "Key" line into the bytes of a key map. Only that line's
// bytes change: the byte-order mark, the encoding, the line breaks, every
// comment and every other line stay exactly as they were. Pure: no files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// How a key map's bytes are encoded, decided as DecodeKeyCfg decides it.
enum class TKeyCfgEncoding : std::uint8_t { keUtf8, keUtf8Bom, keUtf16LE, keUtf16BE, keGb18030 };
TKeyCfgEncoding KeyCfgEncodingOf(const QByteArray& bytes);

// The text in the encoding, without a byte-order mark.
QByteArray EncodeKeyCfg(const QString& text, TKeyCfgEncoding enc);

// Where each line lies in the bytes: its text from Begin to End, its line
// break from End to BreakEnd (empty for a last line without one). The lines
// are those SplitKeyCfgLines finds in the decoded text.
struct TKeyCfgByteLine {
    qsizetype Begin = 0, End = 0, BreakEnd = 0;
};
std::vector<TKeyCfgByteLine> KeyCfgByteLines(const QByteArray& bytes, TKeyCfgEncoding enc);

// What a key's line says. Hand: "L", "R", or empty for no hand.
struct TKeyCfgKey {
    QString Label;
    QString Hand;
    int Chenel = 0;
    QString Note;
};

// The "Key" line of Lines that decides the label's key (letter case of A to Z
// ignored): the last one the reader applies, since each sets the key again;
// -1 when there is none.
int FindKeyCfgKeyLine(const QStringList& Lines, const QString& Label);

// The line where reading stops (a velocity that is no integer), -1 when the
// reader reads every line.
int KeyCfgStopLine(const QStringList& Lines);

// The line for Key. With OldLine (a "Key" line) the new one keeps its
// indentation, keyword, label, separators and trailing blanks, and every field
// whose meaning is unchanged keeps its spelling ("$F", "l"); without it a new
// line "Key <label> <hand> <channel> <note>", "-" standing for no hand.
// Raises Exception for a field that holds a line break.
QString FormatKeyCfgKeyLine(const QString& OldLine, const TKeyCfgKey& Key);

struct TKeyCfgEdit {
    QByteArray Bytes;  // the whole new file
    QStringList Lines; // its lines, as the reader reads them
    int Line = -1;     // the index of the key's line in Lines
    bool Appended = false;
};

// Replaces the key's deciding "Key" line in Bytes, or, when it has none, adds
// one with the file's own line break: after the last line, or just before the
// line where reading stops, so the reader gets to it. Raises Exception when
// the result would not read back as the same lines with only that one changed
// (an encoding that cannot carry the new text) or would be too large to read.
TKeyCfgEdit SetKeyCfgKeyLine(const QByteArray& Bytes, const TKeyCfgKey& Key);
