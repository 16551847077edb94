#pragma once
// Reading the key map file: its bytes into lines, and one line into its kind
// and fields. The main window's key map loader and the key settings dialog
// both read lines through ReadKeyCfgLine, so they agree on every rule.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// A key map is a few kilobytes of text (the delivered one about 5 KB). Anything
// larger than 256 KiB is refused before it is decoded, so a wrong file (a
// recording, a disk image) cannot hold up the GUI thread: a file of "Key" lines
// at the limit is read and applied in about 20 ms (bench/keymap_bench).
inline constexpr qint64 KeyCfgMaxBytes = 256 * 1024;

// The kind of a key map line, chosen by its number of fields and its keyword.
enum class TKeyCfgKind : std::uint8_t {
    kcIgnored, // empty, comment, or a shape no kind fits
    kcStressL, // StressL <velocity>
    kcStressR, // StressR <velocity>
    kcLabel,   // Label <key label> <caption>
    kcKey,     // Key <key label> <hand> <channel> <note name>
    kcPedal    // Pedal <key label>: the key that works as the sustain pedal
};

struct TKeyCfgLine {
    TKeyCfgKind Kind = TKeyCfgKind::kcIgnored;
    QStringList Fields; // every field, the keyword first; empty for an empty or comment line
};

// Removes the characters with codes 0 to 32 at both ends.
QString TrimKeyCfgLine(const QString& line);

// Trims, skips empty and ";" lines, splits, and classifies one line.
TKeyCfgLine ReadKeyCfgLine(const QString& line);

// The key label of the last "Pedal" line, empty when there is none.
QString KeyCfgPedal(const QStringList& lines);

// Equality that ignores the letter case of A to Z only (key labels, keywords).
bool KeyCfgSameText(const QString& a, const QString& b);

// An integer in decimal, or in hexadecimal after "$" or "0x", with an optional
// sign; hexadecimal values wrap into 32 bits. Empty when the text is no integer.
std::optional<std::int32_t> KeyCfgToInt(const QString& text);

// Decodes the bytes of a key map: UTF-8, UTF-16 LE or UTF-16 BE by their
// byte-order mark (which is dropped); without one, UTF-8 when the bytes are
// valid UTF-8, else GB18030.
QString DecodeKeyCfg(const QByteArray& bytes);

// Splits text into lines ending with CR LF, LF or CR; a final line break adds
// no empty line.
QStringList SplitKeyCfgLines(const QString& text);

// Reads the file at path into its lines. Raises Exception
// "Cannot open file \"<path>\". <reason>" when the file cannot be opened or
// read, or is larger than KeyCfgMaxBytes (reason: the system's text for a file
// that is too large).
QStringList ReadKeyCfgFile(const QString& path);

// The file's bytes, read without blocking (a FIFO reads as empty) and refused
// past KeyCfgMaxBytes: 0, or the errno that stopped the read.
int ReadKeyCfgBytes(const QString& path, QByteArray& bytes);
