/*
 * Builds the new bytes of a key map around one rewritten or added line. SetKeyCfgKeyLine holds two
 * views of the input joined by line index: the decoded lines, which tell which line decides the
 * key, and their byte ranges, which tell where the new text is cut in. FormatKeyCfgKeyLine makes
 * that text by copying the old line piece by piece and swapping just the fields whose meaning
 * differs. The result is decoded again and compared with the expected lines before it is handed
 * back, so a caller gets either a complete edit or an exception.
 */
#include "keymap/uKeyCfgWriter.h"

#include "keymap/uKeyCfgReader.h"
#include "support/uException.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}
// Unlike IsBlank this leaves out code 0: a NUL is trimmed at the ends of a line but inside it
// belongs to a field.
bool IsSeparator(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString Tr(const char* text) {
    return QCoreApplication::translate("KeyCfgWriter", text);
}

// A field as it stands in a line: from Begin to End, its quotes included.
struct TSpan {
    qsizetype Begin = 0, End = 0;
};

// The fields of a raw line, found by the reader's rules (trim, then split).
std::vector<TSpan> FieldSpans(const QString& line) {
    qsizetype b = 0, e = line.size();
    while (b < e && IsBlank(line[b]))
        ++b;
    while (e > b && IsBlank(line[e - 1]))
        --e;
    std::vector<TSpan> spans;
    qsizetype i = b;
    while (true) {
        while (i < e && IsSeparator(line[i]))
            ++i;
        if (i >= e) break;
        TSpan s{i, i};
        // A quoted field ends right after its closing quote, even with no separator behind it, and
        // a doubled quote stays inside: "a""b"c gives the spans 0 to 6 and 6 to 7. Without a
        // closing quote the field runs to the trimmed end.
        if (line[i] == u'"') {
            ++i;
            while (i < e) {
                if (line[i] == u'"') {
                    if (i + 1 < e && line[i + 1] == u'"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else {
            while (i < e && !IsSeparator(line[i]))
                ++i;
        }
        s.End = i;
        spans.push_back(s);
    }
    return spans;
}

// A field written so the reader gets exactly Text back.
QString Quoted(const QString& text) {
    // Quotes are needed for an empty text, a leading quote or a character up to code 32. A quote
    // further in is harmless, so a"b stays bare, while "a becomes """a".
    bool plain = !text.isEmpty() && text[0] != u'"';
    for (QChar c : text)
        if (c.unicode() <= 32) plain = false;
    if (plain) return text;
    QString q = text;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

bool SameHand(const QString& field, const QString& hand) {
    // Whatever is neither L nor R counts as no hand, so "-" in the file equals an empty Hand and
    // is left as spelled.
    auto of = [](const QString& h) {
        if (KeyCfgSameText(h, QStringLiteral("L"))) return 1;
        if (KeyCfgSameText(h, QStringLiteral("R"))) return 2;
        return 0;
    };
    return of(field) == of(hand);
}

int ChenelOf(const QString& field) {
    // The low 8 bits, as ApplyKey keeps them: "$10F" and "15" are both channel 15, and a field
    // that is no integer is 0.
    return KeyCfgToInt(field).value_or(0) & 0xFF;
}

void RefuseLineBreaks(const TKeyCfgKey& k) {
    // Quoting cannot protect a line break, because the text is split into lines before quotes are
    // looked at.
    for (const QString* s : {&k.Label, &k.Hand, &k.Note})
        if (s->contains(u'\r') || s->contains(u'\n'))
            throw Exception(Tr(QT_TRANSLATE_NOOP("KeyCfgWriter", "键位配置的字段不能含有换行：%1")).arg(*s));
}

qsizetype BomSize(TKeyCfgEncoding enc) {
    switch (enc) {
    case TKeyCfgEncoding::keUtf8Bom:
        return 3;
    case TKeyCfgEncoding::keUtf16LE:
    case TKeyCfgEncoding::keUtf16BE:
        return 2;
    default:
        return 0;
    }
}

} // namespace

TKeyCfgEncoding KeyCfgEncodingOf(const QByteArray& bytes) {
    const QByteArrayView v(bytes);
    if (v.startsWith("\xEF\xBB\xBF")) return TKeyCfgEncoding::keUtf8Bom;
    if (v.startsWith("\xFF\xFE")) return TKeyCfgEncoding::keUtf16LE;
    if (v.startsWith("\xFE\xFF")) return TKeyCfgEncoding::keUtf16BE;
    // Stateless makes a character cut off at the end of the bytes an error too, instead of input
    // still to be continued.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(v); // the decoder works only when its result is taken
    if (!utf8.hasError()) return TKeyCfgEncoding::keUtf8;
    // Without a GB18030 codec the reader keeps the UTF-8 reading with its replacement marks.
    return QStringDecoder("GB18030").isValid() ? TKeyCfgEncoding::keGb18030 : TKeyCfgEncoding::keUtf8;
}

QByteArray EncodeKeyCfg(const QString& text, TKeyCfgEncoding enc) {
    switch (enc) {
    case TKeyCfgEncoding::keUtf16LE: {
        QStringEncoder e(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return e.encode(text);
    }
    case TKeyCfgEncoding::keUtf16BE: {
        QStringEncoder e(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return e.encode(text);
    }
    case TKeyCfgEncoding::keGb18030: {
        QStringEncoder e("GB18030", QStringConverter::Flag::Stateless);
        return e.encode(text);
    }
    default:
        return text.toUtf8();
    }
}

std::vector<TKeyCfgByteLine> KeyCfgByteLines(const QByteArray& bytes, TKeyCfgEncoding enc) {
    std::vector<TKeyCfgByteLine> lines;
    const bool wide = enc == TKeyCfgEncoding::keUtf16LE || enc == TKeyCfgEncoding::keUtf16BE;
    const qsizetype step = wide ? 2 : 1;
    const qsizetype n = bytes.size();
    // UTF-16 must be compared by whole units: the bytes 0A 4E in little endian are the one
    // character U+4E0A, not a line feed.
    auto unit = [&](qsizetype i) -> int {
        if (!wide) return static_cast<unsigned char>(bytes[i]);
        if (i + 1 >= n) return -1; // an odd last byte is no line break
        const auto lo = static_cast<unsigned char>(bytes[enc == TKeyCfgEncoding::keUtf16LE ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[enc == TKeyCfgEncoding::keUtf16LE ? i + 1 : i]);
        return hi << 8 | lo;
    };
    qsizetype start = BomSize(enc);
    for (qsizetype i = start; i < n; i += step) {
        const int c = unit(i);
        if (c != '\r' && c != '\n') continue;
        qsizetype next = i + step;
        if (c == '\r' && next < n && unit(next) == '\n') next += step;
        lines.push_back({start, i, next});
        start = next;
        // The loop adds step again. For "a", CR, LF, "b" the break at 1 gives {0, 1, 3}, i becomes
        // 2, and the scan goes on at 3.
        i = next - step;
    }
    // BreakEnd equal to End marks a last line without a break; SetKeyCfgKeyLine relies on this
    // when it appends.
    if (start < n) lines.push_back({start, n, n});
    return lines;
}

int KeyCfgStopLine(const QStringList& Lines) {
    for (int i = 0; i < Lines.size(); ++i) {
        const TKeyCfgLine r = ReadKeyCfgLine(Lines[i]);
        if ((r.Kind == TKeyCfgKind::kcStressL || r.Kind == TKeyCfgKind::kcStressR) &&
            !KeyCfgToInt(r.Fields[1]))
            return i;
    }
    return -1;
}

int FindKeyCfgKeyLine(const QStringList& Lines, const QString& Label) {
    // Every line sets the key again, so the last one read decides.
    const int stop = KeyCfgStopLine(Lines);
    int found = -1;
    // A "Key" line behind the stop line does not count, since ApplyKeyCfgLines raises before it
    // gets there.
    for (int i = 0; i < (stop >= 0 ? stop : Lines.size()); ++i) {
        const TKeyCfgLine r = ReadKeyCfgLine(Lines[i]);
        if (r.Kind == TKeyCfgKind::kcKey && KeyCfgSameText(r.Fields[1], Label)) found = i;
    }
    return found;
}

QString FormatKeyCfgKeyLine(const QString& OldLine, const TKeyCfgKey& Key) {
    RefuseLineBreaks(Key);
    const QString hand = Key.Hand.isEmpty() ? QStringLiteral("-") : Key.Hand;
    const QString chenel = QString::number(Key.Chenel & 0xFF);
    const TKeyCfgLine old = ReadKeyCfgLine(OldLine);
    if (old.Kind != TKeyCfgKind::kcKey)
        return QStringLiteral("Key ") + Quoted(Key.Label) + u' ' + hand + u' ' + chenel + u' ' +
               Quoted(Key.Note);

    const std::vector<TSpan> spans = FieldSpans(OldLine);
    // A null string means "keep the old spelling". An empty note does not clash with that, as
    // Quoted turns it into a pair of quotes. For Key a l $F C4 with hand L, channel 15 and note
    // D4, only the last entry is set, giving Key a l $F D4.
    const QString fresh[3] = {
        SameHand(old.Fields[2], Key.Hand) ? QString() : hand,
        ChenelOf(old.Fields[3]) == (Key.Chenel & 0xFF) ? QString() : chenel,
        old.Fields[4] == Key.Note ? QString() : Quoted(Key.Note),
    };
    // Fields 3 to 5 in turn: the old spelling where the meaning holds, the new
    // value elsewhere, with a space where a quote alone parted two fields.
    QString line = OldLine.left(spans[2].Begin);
    for (int f = 2; f < 5; ++f) {
        const TSpan& s = spans[std::size_t(f)];
        const QString& repl = fresh[f - 2];
        if (repl.isNull()) {
            line += OldLine.mid(s.Begin, s.End - s.Begin);
        } else {
            // Without this space, "15"C4 with the new note C 4 would become "15""C 4", where the
            // doubled quote joins both into one field.
            if (spans[std::size_t(f - 1)].End == s.Begin && !line.isEmpty() && !IsSeparator(line.back()))
                line += u' ';
            line += repl;
        }
        const qsizetype gapEnd = f < 4 ? spans[std::size_t(f + 1)].Begin : OldLine.size();
        const QString gap = OldLine.mid(s.End, gapEnd - s.End);
        // The old field's closing quote was the only border here: "L"15 changed to R must become R
        // 15, not R15. The check above then sees this space and adds no second one.
        if (f < 4 && gap.isEmpty() && !repl.isNull()) line += u' ';
        line += gap;
    }
    return line;
}

TKeyCfgEdit SetKeyCfgKeyLine(const QByteArray& Bytes, const TKeyCfgKey& Key) {
    const TKeyCfgEncoding enc = KeyCfgEncodingOf(Bytes);
    const QStringList lines = SplitKeyCfgLines(DecodeKeyCfg(Bytes));
    // Indexes into lines and spans must mean the same line, so both start from the same unchanged
    // Bytes.
    const std::vector<TKeyCfgByteLine> spans = KeyCfgByteLines(Bytes, enc);
    const QString broken =
        Tr(QT_TRANSLATE_NOOP("KeyCfgWriter", "改写这一行会改变文件其他行的读法（编码无法保持）"));
    // A last piece of a character that the decoder drops may make one byte line more.
    if (spans.size() < std::size_t(lines.size())) throw Exception(broken);

    TKeyCfgEdit edit;
    edit.Line = FindKeyCfgKeyLine(lines, Key.Label);
    const QString text = FormatKeyCfgKeyLine(edit.Line >= 0 ? lines[edit.Line] : QString(), Key);
    const QByteArray encoded = EncodeKeyCfg(text, enc);
    edit.Lines = lines;
    if (edit.Line >= 0) {
        const TKeyCfgByteLine& s = spans[std::size_t(edit.Line)];
        // The left part carries any byte-order mark and the right part starts with the line's own
        // break, so neither is encoded anew.
        edit.Bytes = Bytes.left(s.Begin) + encoded + Bytes.mid(s.End);
        edit.Lines[edit.Line] = text;
    } else {
        // The file's own line break; a new file gets the system's.
        QByteArray eol = EncodeKeyCfg(QStringLiteral("\n"), enc);
        for (const TKeyCfgByteLine& s : spans)
            if (s.BreakEnd > s.End) {
                eol = Bytes.mid(s.End, s.BreakEnd - s.End);
                break;
            }
        const int stop = KeyCfgStopLine(lines);
        if (stop >= 0) {
            // Lines past it are never read: the new line goes in front of it.
            const qsizetype at = spans[std::size_t(stop)].Begin;
            // The new line takes the stop line's index and pushes that line down by one.
            edit.Bytes = Bytes.left(at) + encoded + eol + Bytes.mid(at);
            edit.Line = stop;
            edit.Lines.insert(stop, text);
        } else {
            edit.Bytes = Bytes;
            // If the last line has no break, one is put before the new line and the file still
            // ends without one. Otherwise, also for an empty file, the new line brings its own.
            if (!spans.empty() && spans.back().BreakEnd == spans.back().End)
                edit.Bytes += eol + encoded;
            else
                edit.Bytes += encoded + eol;
            edit.Line = int(lines.size());
            edit.Lines.append(text);
        }
        edit.Appended = true;
    }
    // Read back as the reader will: every other line unchanged, or nothing is written.
    if (edit.Bytes.size() > KeyCfgMaxBytes)
        throw Exception(Tr(QT_TRANSLATE_NOOP("KeyCfgWriter", "文件将超过 %1 KB，无法再被读取"))
                            .arg(KeyCfgMaxBytes / 1024));
    // Without a byte-order mark the encoding is worked out afresh from all the bytes, so one
    // changed line can alter how the others decode. A character the encoding cannot carry shows up
    // here as well.
    if (SplitKeyCfgLines(DecodeKeyCfg(edit.Bytes)) != edit.Lines) throw Exception(broken);
    return edit;
}
