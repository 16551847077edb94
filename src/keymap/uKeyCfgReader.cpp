/*
 * Turns a key map file into lines, and a line into its fields and kind. ReadKeyCfgFile reads the
 * bytes up to a size limit, decodes them and splits the text, raising Exception when the read
 * fails. ReadKeyCfgLine then works on one line at a time, with no state carried between lines, and
 * KeyCfgPedal uses it to search a whole map. KeyCfgToInt stands apart from that path and reports
 * bad text by an empty result instead of an exception.
 */
#include "keymap/uKeyCfgReader.h"

#include "support/uException.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Includes code 0, which IsSeparator leaves out: a zero is trimmed at the ends of a line but
// belongs to the field inside it.
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}
bool IsSeparator(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Folds ASCII letters only, so the comparison does not depend on the locale.
char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

[[noreturn]] void RaiseOpenError(const QString& path, int err) {
    throw Exception(
        QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

} // namespace

QString TrimKeyCfgLine(const QString& line) {
    qsizetype b = 0, e = line.size();
    while (b < e && IsBlank(line[b]))
        ++b;
    while (e > b && IsBlank(line[e - 1]))
        --e;
    return line.mid(b, e - b);
}

namespace {

// Splits a trimmed line into fields: runs of codes 1 to 32 separate them; a
// field that opens with a double quote runs to the next double quote that is
// not doubled (or to the end of the line), with doubled quotes reduced to one.
QStringList SplitKeyCfgFields(const QString& s) {
    // For example, Label "a ""b""" x gives three fields: Label, then a "b", then x.
    QStringList fields;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && IsSeparator(s[i]))
            ++i;
        if (i >= n) break;
        QString field;
        if (s[i] == u'"') {
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote; the next field may start right here
                    break;
                }
                field += s[i++];
            }
        } else {
            // A quote counts only at the start of a field; in ab"c it is an ordinary character.
            const qsizetype start = i;
            while (i < n && !IsSeparator(s[i]))
                ++i;
            field = s.mid(start, i - start);
        }
        // An empty pair of quotes is appended too, as an empty field, and so counts towards the
        // number of fields.
        fields.append(field);
    }
    return fields;
}

} // namespace

bool KeyCfgSameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i].unicode()) != AsciiUpper(b[i].unicode())) return false;
    return true;
}

TKeyCfgLine ReadKeyCfgLine(const QString& line) {
    TKeyCfgLine r;
    const QString t = TrimKeyCfgLine(line);
    if (t.isEmpty() || t[0] == u';') return r;
    r.Fields = SplitKeyCfgFields(t);
    // There is a first field: the trimmed line is not empty and begins with a code above 32.
    const QString& kw = r.Fields[0];
    // Keyword and field count must both fit, otherwise Kind keeps its initial value while Fields
    // stays filled. A semicolon starts a comment only at the beginning of a line: Pedal X ;note
    // has three fields and is not taken as a pedal line.
    switch (r.Fields.size()) {
    case 2:
        if (KeyCfgSameText(kw, QStringLiteral("StressL")))
            r.Kind = TKeyCfgKind::kcStressL;
        else if (KeyCfgSameText(kw, QStringLiteral("StressR")))
            r.Kind = TKeyCfgKind::kcStressR;
        else if (KeyCfgSameText(kw, QStringLiteral("Pedal")))
            r.Kind = TKeyCfgKind::kcPedal;
        break;
    case 3:
        if (KeyCfgSameText(kw, QStringLiteral("Label"))) r.Kind = TKeyCfgKind::kcLabel;
        break;
    case 5:
        if (KeyCfgSameText(kw, QStringLiteral("Key"))) r.Kind = TKeyCfgKind::kcKey;
        break;
    default:
        break;
    }
    return r;
}

// Takes an optional sign, then decimal digits, or hex digits after $ or 0x. Blanks are not
// skipped, so the caller has to pass a trimmed field.
std::optional<std::int32_t> KeyCfgToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, a lone sign or a lone prefix is no number.
    if (i >= n) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const int d = hex ? HexDigit(text[i].unicode())
                          : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1);
        if (d < 0) return std::nullopt;
        v = v * (hex ? 16 : 10) + std::uint64_t(d);
        // Tested after each digit, so v is at most 32 bits wide before the next multiplication and
        // cannot overflow its 64 bits.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // Hex gives the bit pattern of a 32-bit integer: $FFFFFFFF is -1 and -$FFFFFFFF is 1. Negating
    // as unsigned keeps $80000000 free of signed overflow.
    if (hex) {
        const auto w = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(w)) : w;
    }
    if (negative) {
        // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
        if (v > 0x80000000ull) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
    }
    if (v > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// A byte order mark decides the encoding. Without one, UTF-8 is tried first because its strict
// form shows when it does not fit; only then are the bytes read as GB18030.
QString DecodeKeyCfg(const QByteArray& bytes) {
    auto decode = [](QStringConverter::Encoding enc, QByteArrayView data) {
        // The mark has been taken off already; a second one is text.
        QStringDecoder d(enc, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return QString(d.decode(data));
    };
    const QByteArrayView v(bytes);
    if (v.startsWith("\xEF\xBB\xBF")) return decode(QStringConverter::Utf8, v.sliced(3));
    if (v.startsWith("\xFF\xFE")) return decode(QStringConverter::Utf16LE, v.sliced(2));
    if (v.startsWith("\xFE\xFF")) return decode(QStringConverter::Utf16BE, v.sliced(2));

    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode converts only when its result becomes a QString, so the type must be spelled out here
    // for hasError to see the outcome.
    QString text = utf8.decode(v);
    if (!utf8.hasError()) return text;

    QStringDecoder gb("GB18030", QStringConverter::Flag::Stateless);
    if (!gb.isValid()) return text; // no GB18030 codec: keep the UTF-8 reading with its replacement marks
    return gb.decode(v);
}

// CR, LF and the pair CR LF each end one line. Empty lines are kept, but a line end at the very
// end of the text adds none.
QStringList SplitKeyCfgLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

// Returns 0 or an errno value. After an error, bytes may hold what was read before it.
int ReadKeyCfgBytes(const QString& path, QByteArray& bytes) {
    bytes.clear();
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a FIFO in the file's place reads as empty instead of
    // waiting for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;

    int err = 0;
    struct stat st {};
    // Refuses a large regular file before reading it. The loop counts again, since other kinds of
    // file give no useful size here; exactly KeyCfgMaxBytes is still accepted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > KeyCfgMaxBytes) err = EFBIG;
    char buf[16384];
    while (err == 0) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            if (bytes.size() + got > KeyCfgMaxBytes)
                err = EFBIG; // a device or a growing file
            else
                bytes.append(buf, got);
        } else if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            // An interrupted read leaves err at 0, so the loop simply reads again.
            err = errno;
        }
    }
    ::close(fd);
    // err was saved before close, which may change errno.
    return err;
}

QStringList ReadKeyCfgFile(const QString& path) {
    QByteArray bytes;
    if (const int err = ReadKeyCfgBytes(path, bytes)) RaiseOpenError(path, err);
    return SplitKeyCfgLines(DecodeKeyCfg(bytes));
}

// The last pedal line wins; without one the result is an empty string. Fields[1] exists because
// that kind is given only to lines of two fields.
QString KeyCfgPedal(const QStringList& lines) {
    QString label;
    for (const QString& line : lines)
        if (const TKeyCfgLine r = ReadKeyCfgLine(line); r.Kind == TKeyCfgKind::kcPedal) label = r.Fields[1];
    return label;
}
