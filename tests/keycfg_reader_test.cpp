// The key map line reader, the integer rule, the file decoding and the file
// errors.

#include "keymap/uKeyCfgReader.h"
#include "support/uException.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using K = TKeyCfgKind;

// One row of the line reader's table. Ignored lines are checked for their fields too: "Key Q L 0"
// is kcIgnored but still yields its four fields, while blank and comment lines yield none.
struct LineCase {
    const char* name;
    QString line;
    K kind;
    QStringList fields;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing row would be shown as raw bytes of the struct instead of its
// name.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineShape : public testing::TestWithParam<LineCase> {};

TEST_P(LineShape, KindAndFields) {
    const LineCase& c = GetParam();
    const TKeyCfgLine r = ReadKeyCfgLine(c.line);
    // Compared as int so that a mismatch prints two plain numbers.
    EXPECT_EQ(int(r.Kind), int(c.kind));
    EXPECT_EQ(r.Fields, c.fields);
}

// A lone double quote as a QString, so that "Label Q " + Q joins strings; two bare literals could
// not be added.
const QString Q = QStringLiteral("\"");

// The kind needs both the keyword and the exact field count: 5 for Key, 3 for Label, 2 for
// StressL, StressR and Pedal. Inside quotes a doubled quote stands for one: four quotes in a row
// are the opening one, a pair giving ", and the closing one. An empty quoted field still counts,
// so that Label line keeps its three fields. In "tabs and runs" the literal is split after \x02
// because the 0 that follows would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineShape,
    testing::Values(
        // Kinds by field count and keyword, keyword in any case of A to Z.
        LineCase{"key", "Key Q L 0 C4", K::kcKey, {"Key", "Q", "L", "0", "C4"}},
        LineCase{"key lower case", "key q l 0 C4", K::kcKey, {"key", "q", "l", "0", "C4"}},
        LineCase{"key mixed case", "kEY q l 0 C4", K::kcKey, {"kEY", "q", "l", "0", "C4"}},
        LineCase{"stressl", "StressL 100", K::kcStressL, {"StressL", "100"}},
        LineCase{"stressr any case", "STRESSR 90", K::kcStressR, {"STRESSR", "90"}},
        LineCase{"label", "Label Q Hello", K::kcLabel, {"Label", "Q", "Hello"}},
        LineCase{"label lower", "label Space 空格", K::kcLabel, {"label", "Space", "空格"}},
        LineCase{"pedal", "PEDAL Space", K::kcPedal, {"PEDAL", "Space"}},
        LineCase{"pedal with 3 fields", "Pedal Space 1", K::kcIgnored, {"Pedal", "Space", "1"}},
        // Shapes that fit no kind are read but ignored.
        LineCase{"key with 4 fields", "Key Q L 0", K::kcIgnored, {"Key", "Q", "L", "0"}},
        LineCase{"key with 6 fields", "Key Q L 0 C4 x", K::kcIgnored, {"Key", "Q", "L", "0", "C4", "x"}},
        LineCase{"label with 5 fields", "Label Q L 0 C4", K::kcIgnored, {"Label", "Q", "L", "0", "C4"}},
        LineCase{"stressl with 3 fields", "StressL 1 2", K::kcIgnored, {"StressL", "1", "2"}},
        LineCase{"unknown keyword", "Note Q", K::kcIgnored, {"Note", "Q"}},
        LineCase{"keyword alone", "Key", K::kcIgnored, {"Key"}},
        LineCase{"case folding is A to Z only",
                 QString::fromUtf8("Ｋey Q L 0 C4"),
                 K::kcIgnored,
                 {QString::fromUtf8("Ｋey"), "Q", "L", "0", "C4"}},
        // Trimming and comments.
        LineCase{"empty", "", K::kcIgnored, {}}, LineCase{"blanks only", " \t\x01\r ", K::kcIgnored, {}},
        LineCase{"comment", "; Key Q L 0 C4", K::kcIgnored, {}},
        LineCase{"indented comment", "   \t;Key Q L 0 C4", K::kcIgnored, {}},
        LineCase{"semicolon later is text", "Label ; x", K::kcLabel, {"Label", ";", "x"}},
        LineCase{"NUL trimmed at the ends",
                 QString(QChar(0)) + "StressL 5" + QChar(0),
                 K::kcStressL,
                 {"StressL", "5"}},
        // Separators: runs of codes 1 to 32.
        LineCase{"tabs and runs",
                 "Key\tQ  \x1f L\x01\x02"
                 "0\vC4",
                 K::kcKey,
                 {"Key", "Q", "L", "0", "C4"}},
        LineCase{"NUL is no separator",
                 "Label Q a" + QString(QChar(0)) + "b",
                 K::kcLabel,
                 {"Label", "Q", "a" + QString(QChar(0)) + "b"}},
        LineCase{"no-break space is text",
                 QString::fromUtf8("Label Q a\u00a0b"),
                 K::kcLabel,
                 {"Label", "Q", QString::fromUtf8("a\u00a0b")}},
        // Quoting.
        LineCase{"quoted with spaces", "Label Q " + Q + "Do Re" + Q, K::kcLabel, {"Label", "Q", "Do Re"}},
        LineCase{
            "doubled quotes", "Label Q " + Q + "a" + Q + Q + "b" + Q, K::kcLabel, {"Label", "Q", "a\"b"}},
        LineCase{"only a doubled quote", "Label Q " + Q + Q + Q + Q, K::kcLabel, {"Label", "Q", "\""}},
        LineCase{"empty quoted field", "Label Q " + Q + Q, K::kcLabel, {"Label", "Q", ""}},
        LineCase{"unclosed quote runs to the end",
                 "Label Q " + Q + "a b  c",
                 K::kcLabel,
                 {"Label", "Q", "a b  c"}},
        LineCase{"unclosed after a doubled quote",
                 "Label Q " + Q + "a" + Q + Q,
                 K::kcLabel,
                 {"Label", "Q", "a\""}},
        LineCase{
            "field right after closing quote", "Label " + Q + "Q" + Q + "x", K::kcLabel, {"Label", "Q", "x"}},
        LineCase{"quoted keyword", Q + "Key" + Q + " Q L 0 C4", K::kcKey, {"Key", "Q", "L", "0", "C4"}},
        LineCase{
            "quote inside a plain field is text", "Label a" + Q + "b c", K::kcLabel, {"Label", "a\"b", "c"}},
        LineCase{"quoted tab kept", "Label Q " + Q + "a\tb" + Q, K::kcLabel, {"Label", "Q", "a\tb"}},
        LineCase{"trailing blanks after quote",
                 "Label Q " + Q + "x" + Q + "   ",
                 K::kcLabel,
                 {"Label", "Q", "x"}}));

TEST(KeyCfgPedal, TheLastPedalLineNamesTheKey) {
    // Traced: the commented line sets nothing, "Pedal Space" gives Space, the quoted lower-case
    // line replaces it with Num0, and the last line has three fields, so it is ignored and does
    // not clear or replace Num0.
    EXPECT_EQ(KeyCfgPedal({"Key Q L 0 C4", "; Pedal Tab", "Pedal Space", "pedal \"Num0\"", "Pedal A B"}),
              "Num0");
    // "Pedal" as a label's text is not the keyword. A null and an empty QString compare equal, so
    // this only asks for a name without characters.
    EXPECT_EQ(KeyCfgPedal({"Key Q L 0 C4", "Label Space Pedal"}), QString());
}

TEST(KeyCfgSameText, FoldsOnlyAToZ) {
    EXPECT_TRUE(KeyCfgSameText("Num1", "NUM1"));
    EXPECT_TRUE(KeyCfgSameText("capslock", "CapsLock"));
    EXPECT_FALSE(KeyCfgSameText("Num1", "Num"));
    // A Unicode-aware, case-insensitive comparison would call these two equal.
    EXPECT_FALSE(KeyCfgSameText(QString::fromUtf8("é"), QString::fromUtf8("É")));
    // '[' comes right after 'Z' and '@' right before 'A', so this pair and the next catch a letter
    // range that is one too wide at either end.
    EXPECT_FALSE(KeyCfgSameText("[", "{")); // '[' + 32 is '{': no folding outside the letters
    EXPECT_FALSE(KeyCfgSameText("@", "`"));
}

// An empty value means the text is refused, which keeps it apart from a valid 0.
struct IntCase {
    const char* text;
    std::optional<std::int32_t> value;
};

TEST(KeyCfgToInt, DecimalAndHexadecimal) {
    // Hexadecimal may fill all 32 bits and is then taken as signed, so $FFFFFFFF is -1, whereas
    // decimal has to fit the signed range and 2147483648 is refused. A sign goes before the hex
    // prefix: -$10 is -16. The lowest value is written as -2147483647 - 1 because 2147483648 by
    // itself does not fit an int.
    const IntCase cases[] = {
        {"0", 0},
        {"15", 15},
        {"-1", -1},
        {"+7", 7},
        {"007", 7},
        {"$F", 15},
        {"$ff", 255},
        {"0x10", 16},
        {"0X1f", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", std::int32_t(-2147483647 - 1)},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"1 ", std::nullopt},
        {"abc", std::nullopt},
        {"$G", std::nullopt},
        {"1.5", std::nullopt},
        {"\xef\xbc\x91", std::nullopt}, // full-width digit one
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(KeyCfgToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

// A line end closes a line rather than separating two, so a final one adds no empty line: "a\n" is
// one line, "\n" is one empty line and "" is none. \r\n counts as a single end, but \n\r\n is two,
// with an empty line between them.
TEST(SplitKeyCfgLines, EveryLineEnd) {
    EXPECT_EQ(SplitKeyCfgLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(SplitKeyCfgLines("a\n"), QStringList({"a"}));
    EXPECT_EQ(SplitKeyCfgLines("a\n\nb"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitKeyCfgLines("a\n\r\nb"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitKeyCfgLines("a\r\rb"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitKeyCfgLines("\n"), QStringList({""}));
    EXPECT_EQ(SplitKeyCfgLines(""), QStringList());
}

// One text with ASCII, Chinese and a character outside the BMP.
const QString Sample = QString::fromUtf8("; 左手 Key\r\nLabel Q \"钢琴 \xF0\x9F\x8E\xB9\"\n");

// The encoder writes no byte order mark unless asked to, so the rows below put the mark in front
// themselves.
QByteArray Encode(const char* encoding, const QString& s) {
    QStringEncoder e(encoding);
    return e.encode(s);
}

TEST(DecodeKeyCfg, ByMarkOrByContent) {
    // Qt has no GB18030 converter of its own and relies on a library such as ICU for it; without
    // one the GB18030 rows could not be judged.
    ASSERT_TRUE(QStringDecoder("GB18030").isValid());
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const QByteArray utf8 = Sample.toUtf8();
    const QByteArray utf16le = Encode("UTF-16LE", Sample);
    const QByteArray utf16be = Encode("UTF-16BE", Sample);
    const QByteArray gb = Encode("GB18030", Sample);
    // If both encodings gave the same bytes, the GB18030 row would pass without ever reaching that
    // decoder.
    ASSERT_NE(gb, utf8);
    // A mark decides the encoding and is dropped, but only once; a second one stays as U+FEFF.
    // Without a mark, valid UTF-8 wins and anything else is read as GB18030. The last three rows
    // take their expected text from Qt's own decoder, so they pin down which encoding is chosen,
    // not how broken bytes are shown. C0 80 is NUL in two bytes and ED A0 80 is the surrogate
    // D800, both forbidden in UTF-8.
    const Case cases[] = {
        {"UTF-8 without mark", utf8, Sample},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8, Sample},
        {"UTF-16 LE", "\xFF\xFE" + utf16le, Sample},
        {"UTF-16 BE", "\xFE\xFF" + utf16be, Sample},
        {"GB18030 without mark", gb, Sample},
        {"plain ASCII", "Key Q L 0 C4", "Key Q L 0 C4"},
        {"empty", "", ""},
        {"a mark alone", "\xEF\xBB\xBF", ""},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x"},
        // A UTF-8 sequence cut short at the end is not valid UTF-8.
        {"truncated UTF-8 falls to GB18030", "Key \xE5\xB7",
         QString(QStringDecoder("GB18030").decode(QByteArray("Key \xE5\xB7")))},
        {"overlong UTF-8 falls to GB18030", "Key \xC0\x80",
         QString(QStringDecoder("GB18030").decode(QByteArray("Key \xC0\x80")))},
        {"encoded surrogate falls to GB18030", "Key \xED\xA0\x80",
         QString(QStringDecoder("GB18030").decode(QByteArray("Key \xED\xA0\x80")))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeKeyCfg(c.bytes), c.text) << c.name;
}

TEST(DecodeKeyCfg, MalformedInputStillGivesText) {
    // An odd UTF-16 byte and invalid UTF-8 behind a mark: text with
    // replacement marks, never a failure.
    EXPECT_TRUE(DecodeKeyCfg(QByteArray("\xFF\xFEK\0e\0y\0Z", 9)).startsWith("Key"));
    // The mark settles it even though FF FE is not valid UTF-8: read as GB18030, the mark's bytes
    // would become text in front of "Key".
    EXPECT_TRUE(DecodeKeyCfg("\xEF\xBB\xBFKey \xFF\xFE").startsWith("Key "));
    // Bytes that are neither: GB18030 reads them, with replacement marks where needed.
    const QByteArray binary("\x00\x80\xFF\x81\x30\x81\x30\xFE\n", 9);
    const QString t = DecodeKeyCfg(binary);
    EXPECT_FALSE(t.isEmpty());
    // FE starts a multi-byte character in GB18030 and the newline cannot continue it; the newline
    // must survive, or two lines of the map would run together.
    EXPECT_TRUE(t.endsWith('\n'));
}

// The system's reason text, in the language the test runs in.
QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

class KeyCfgFile : public testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    // An ASSERT in a helper returns from the helper only, so the calling test goes on after a
    // failed write. The file is closed on return, which gets the bytes to disk before the test
    // reads them.
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QString ErrorOf(const QString& path) {
        try {
            ReadKeyCfgFile(path);
        } catch (const Exception& e) {
            return e.Message();
        }
        // A text unlike the expected messages, so a read that wrongly succeeds fails the
        // comparison.
        return QStringLiteral("<no error>");
    }
};

TEST_F(KeyCfgFile, ReadsLinesInFileOrder) {
    Write("Brindlet.txt", "\xEF\xBB\xBF; c\r\nKey Q L 0 C4\r\n\r\nStressL 1");
    // Comment and blank lines stay in the list, so an index in it matches the line's place in the
    // file. The last line needs no line end.
    EXPECT_EQ(ReadKeyCfgFile(Path("Brindlet.txt")), QStringList({"; c", "Key Q L 0 C4", "", "StressL 1"}));
}

TEST_F(KeyCfgFile, ErrorTexts) {
    const QString missing = Path("missing.txt");
    EXPECT_EQ(ErrorOf(missing), "Cannot open file \"" + missing + "\". " + Reason(ENOENT));

    // Tests run as root, so permissions do not stop a read; a folder in the
    // file's place does.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Brindlet.txt"));
    const QString folder = Path("Brindlet.txt");
    // On Linux a folder can be opened read-only and it is the read that fails with EISDIR; the
    // message keeps the same form.
    EXPECT_EQ(ErrorOf(folder), "Cannot open file \"" + folder + "\". " + Reason(EISDIR));

    // A plain file used as a folder in the path gives ENOTDIR, which must not be reported as a
    // missing file.
    Write("plain", "x");
    const QString under = Path("plain") + "/Brindlet.txt";
    EXPECT_EQ(ErrorOf(under), "Cannot open file \"" + under + "\". " + Reason(ENOTDIR));
}

TEST_F(KeyCfgFile, SizeLimit) {
    // The limit itself is still allowed. With no line end in it the content comes back as one
    // line, its blanks untrimmed; one byte more is refused.
    Write("limit.txt", QByteArray(KeyCfgMaxBytes, ' '));
    EXPECT_EQ(ReadKeyCfgFile(Path("limit.txt")), QStringList({QString(KeyCfgMaxBytes, ' ')}));

    Write("big.txt", QByteArray(KeyCfgMaxBytes + 1, ' '));
    EXPECT_EQ(ErrorOf(Path("big.txt")), "Cannot open file \"" + Path("big.txt") + "\". " + Reason(EFBIG));

    // A 100 MB file is refused from its size, without being read.
    QFile huge(Path("huge.txt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Growing the file by resize sets its size without writing 100 MB of data.
    ASSERT_TRUE(huge.resize(100LL * 1024 * 1024));
    huge.close();
    EXPECT_EQ(ErrorOf(Path("huge.txt")), "Cannot open file \"" + Path("huge.txt") + "\". " + Reason(EFBIG));
}

TEST_F(KeyCfgFile, EndlessDeviceIsCutOff) {
    // The device reports no useful size and never ends, so checking the size beforehand is not
    // enough: the limit has to hold while reading as well.
    EXPECT_EQ(ErrorOf("/dev/zero"), "Cannot open file \"/dev/zero\". File too large");
}

TEST_F(KeyCfgFile, FifoWithoutWriterReadsEmpty) {
    const QByteArray name = QFile::encodeName(Path("fifo"));
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    // A blocking open of a FIFO waits for a writer, so a reader that opened it that way would hang
    // here rather than fail. Opened without blocking, it reads as ended at once, which gives no
    // lines.
    EXPECT_EQ(ReadKeyCfgFile(Path("fifo")), QStringList());
}

} // namespace
