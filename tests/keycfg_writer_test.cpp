// Writing one key's line into a key map's bytes: only that line's bytes change,
// in every encoding and with every kind of line break the reader accepts.
#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyCfgWriter.h"
#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "support/uException.h"

#include <QStringEncoder>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QStringList kLines = {
    QStringLiteral("; 键位配置：左手在下 / key map"),
    QString(),
    QStringLiteral("StressL 90"),
    QStringLiteral("key q r 0 E4"), // an earlier line for Q: the later one decides, and is edited
    QStringLiteral("Label Q \"一 二\""),
    QStringLiteral("\tKey Q L 3 C4  "),
    QStringLiteral("Key W R $F E4"),
};

struct EncodingCase {
    const char* name;
    TKeyCfgEncoding enc;
    const char* bom;
    const char* eol;
    bool finalBreak;
};
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray FileOf(const EncodingCase& c, const QStringList& lines) {
    QString text = lines.join(QString::fromLatin1(c.eol));
    if (c.finalBreak) text += QString::fromLatin1(c.eol);
    return QByteArray(c.bom) + EncodeKeyCfg(text, c.enc);
}

class KeyCfgEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(KeyCfgEncodings, OnlyTheEditedLineChanges) {
    const EncodingCase c = GetParam();
    const QByteArray before = FileOf(c, kLines);
    ASSERT_EQ(KeyCfgEncodingOf(before), c.enc);
    ASSERT_EQ(SplitKeyCfgLines(DecodeKeyCfg(before)), kLines) << "the fixture reads as written";

    const TKeyCfgEdit edit = SetKeyCfgKeyLine(before, {"Q", "R", 3, "D#4"});
    QStringList expected = kLines;
    expected[5] = QStringLiteral("\tKey Q R 3 D#4  ");
    EXPECT_EQ(edit.Bytes, FileOf(c, expected));
    EXPECT_EQ(edit.Lines, expected);
    EXPECT_EQ(edit.Line, 5);
    EXPECT_FALSE(edit.Appended);

    // A key without a line gets one after the last, with the file's own break.
    const TKeyCfgEdit added = SetKeyCfgKeyLine(before, {"E", "L", 0, "C4"});
    expected = kLines;
    expected.append(QStringLiteral("Key E L 0 C4"));
    EXPECT_EQ(added.Bytes,
              c.finalBreak
                  ? FileOf(c, expected)
                  : FileOf(c, kLines) + EncodeKeyCfg(QString::fromLatin1(c.eol) + expected.last(), c.enc));
    EXPECT_EQ(added.Line, kLines.size());
    EXPECT_TRUE(added.Appended);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCfgEncodings,
    ::testing::Values(
        EncodingCase{"Utf8Lf", TKeyCfgEncoding::keUtf8, "", "\n", true},
        EncodingCase{"Utf8CrLf", TKeyCfgEncoding::keUtf8, "", "\r\n", true},
        EncodingCase{"Utf8CrNoFinalBreak", TKeyCfgEncoding::keUtf8, "", "\r", false},
        EncodingCase{"Utf8BomCrLf", TKeyCfgEncoding::keUtf8Bom, "\xEF\xBB\xBF", "\r\n", true},
        EncodingCase{"Utf8BomLfNoFinalBreak", TKeyCfgEncoding::keUtf8Bom, "\xEF\xBB\xBF", "\n", false},
        EncodingCase{"Utf16LeCrLf", TKeyCfgEncoding::keUtf16LE, "\xFF\xFE", "\r\n", true},
        EncodingCase{"Utf16LeLfNoFinalBreak", TKeyCfgEncoding::keUtf16LE, "\xFF\xFE", "\n", false},
        EncodingCase{"Utf16BeLf", TKeyCfgEncoding::keUtf16BE, "\xFE\xFF", "\n", true},
        EncodingCase{"Gb18030CrLf", TKeyCfgEncoding::keGb18030, "", "\r\n", true},
        EncodingCase{"Gb18030Lf", TKeyCfgEncoding::keGb18030, "", "\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCfgWriter, BytesTheReaderCannotDecodeStayAsTheyWere) {
    // Stray bytes in other lines of a UTF-8-looking file make it GB18030 to the
    // reader; they are copied, not decoded and encoded again.
    const QByteArray before = "; \xFF\xFE\x80 odd\nKey Q L 0 C4\n\x81";
    const TKeyCfgEdit edit = SetKeyCfgKeyLine(before, {"Q", "L", 0, "E4"});
    EXPECT_EQ(edit.Bytes, QByteArray("; \xFF\xFE\x80 odd\nKey Q L 0 E4\n\x81"));
}

TEST(KeyCfgWriter, RefusesWhatWouldReadBackOtherwise) {
    // "\xC3\xA9" is one GB18030 character, and also valid UTF-8: once the only
    // bytes that are not UTF-8 go with the edited line, the first line would read differently.
    const QByteArray gb = "; \xC3\xA9\nKey Q L 0 \xD6\xD0\n";
    ASSERT_EQ(KeyCfgEncodingOf(gb), TKeyCfgEncoding::keGb18030);
    EXPECT_THROW(SetKeyCfgKeyLine(gb, {"Q", "L", 0, "C4"}), Exception);
    // Too large to be read again.
    const QByteArray big = QByteArray(KeyCfgMaxBytes - 4, ';');
    EXPECT_THROW(SetKeyCfgKeyLine(big, {"Q", "L", 0, "C4"}), Exception);
    // A field with a line break would make two lines.
    EXPECT_THROW(SetKeyCfgKeyLine("", {"Q\nKey", "L", 0, "C4"}), Exception);
}

TEST(KeyCfgWriter, NewFilesAndFilesWithoutLines) {
    EXPECT_EQ(SetKeyCfgKeyLine("", {"Q", "L", 0, "C4"}).Bytes, QByteArray("Key Q L 0 C4\n"));
    EXPECT_EQ(SetKeyCfgKeyLine("\xFF\xFE", {"Q", "", 0, "C4"}).Bytes,
              QByteArray("\xFF\xFE") + EncodeKeyCfg("Key Q - 0 C4\n", TKeyCfgEncoding::keUtf16LE));
    EXPECT_EQ(SetKeyCfgKeyLine("; only\r\n", {"Q", "R", 1, "C4"}).Bytes,
              QByteArray("; only\r\nKey Q R 1 C4\r\n"));
}

// The line written for a key: the old line's spelling wherever its meaning holds.
TEST(KeyCfgWriter, FormatsTheLineKeepingWhatDidNotChange) {
    const struct {
        const char* old;
        TKeyCfgKey key;
        const char* expected;
    } cases[] = {
        {"Key Q L 3 C4", {"Q", "L", 3, "C4"}, "Key Q L 3 C4"},
        {"key q l $3 C4", {"Q", "R", 3, "D4"}, "key q R $3 D4"},
        {"KEY Q l 0x03   C4 ", {"Q", "L", 4, "C4"}, "KEY Q l 4   C4 "},
        {"Key Q \"L\"0 C4", {"Q", "R", 0, "C4"}, "Key Q R 0 C4"},
        {"Key \"Q\"L 0 C4", {"Q", "", 0, "C4"}, "Key \"Q\" - 0 C4"},
        {"Key Q X 0 C4", {"Q", "", 0, "C4"}, "Key Q X 0 C4"},
        {"Key Q L 3 \"C4", {"Q", "L", 3, "D4"}, "Key Q L 3 D4"},
        {"Key Q L 259 C4", {"Q", "L", 3, "C4"}, "Key Q L 259 C4"}, // the low 8 bits: channel 3
        {"", {"\"", "L", 0, "C4"}, "Key \"\"\"\" L 0 C4"},
        {"", {"Space", "", 0, ""}, "Key Space - 0 \"\""},
        {"; not a key line", {"a b", "R", 15, "C#4"}, "Key \"a b\" R 15 C#4"},
    };
    for (const auto& c : cases) {
        const QString line = FormatKeyCfgKeyLine(QString::fromUtf8(c.old), c.key);
        EXPECT_EQ(line, QString::fromUtf8(c.expected)) << c.old;
        const TKeyCfgLine r = ReadKeyCfgLine(line);
        ASSERT_EQ(r.Kind, TKeyCfgKind::kcKey) << c.old;
        EXPECT_TRUE(KeyCfgSameText(r.Fields[1], c.key.Label)) << c.old;
        EXPECT_EQ(KeyCfgToInt(r.Fields[3]).value_or(0) & 0xFF, c.key.Chenel);
        EXPECT_EQ(r.Fields[4], c.key.Note);
    }
}

} // namespace

// The edit is written where it takes effect: read back and applied to fresh
// keys, as the next start reads the file, Q carries what was saved.
TEST(KeyCfgWriter, TheEditIsWhatTheMapReadsBack) {
    const struct {
        const char* name;
        QByteArray map;
        int line; // the line edited, or the new one
    } cases[] = {
        {"one line", "Key Q R 0 C4\n", 0},
        {"two lines, the later decides", "Key Q R 0 C4\nKey W R 0 D4\nkey q l 2 E4\n", 2},
        {"a commented line after", "Key Q R 0 C4\n; Key Q R 0 E4\n", 0},
        {"only a commented line", "  ; Key Q R 0 E4\n", 1},
        {"a later line past where reading stops", "Key Q R 0 C4\nStressL x\nKey Q R 0 E4\n", 0},
        {"no line before where reading stops", "StressL x\nKey Q L 0 C4\n", 0},
        {"reading stops at the last line", "Key W R 0 D4\r\nStressR 1.5", 1},
    };
    QWidget panel, sheet;
    QList<TPolygon*> piano;
    BuildPiano(&panel, &piano, {}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TKeyCfgEdit edit = SetKeyCfgKeyLine(c.map, {"Q", "L", 5, "G4"});
        EXPECT_EQ(edit.Line, c.line);
        TPolygon q(&sheet);
        q.setkChar(QStringLiteral("Q"));
        const QList<TPolygon*> keys{&q};
        QStringList cfg;
        try {
            ApplyKeyCfgLines(SplitKeyCfgLines(DecodeKeyCfg(edit.Bytes)), {keys, piano, 0, cfg, {}, {}});
        } catch (const Exception&) {
            // the velocity that is no integer; the lines before it stay applied
        }
        EXPECT_EQ(q.kTone(), QStringLiteral("G4"));
        EXPECT_EQ(q.kDown(), kdLeft);
        EXPECT_EQ(q.Chenel(), 5);
        EXPECT_EQ(q.Data(), piano[NoteIndex(QStringLiteral("G4"))]);
    }
}
