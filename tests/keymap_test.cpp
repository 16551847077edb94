// Applying a key map to real keys: hands, channels, notes and links with the
// transposition, captions, velocities, and what a failed read leaves behind.

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "support/uException.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// A handful of computer keys (two carry "Q", as a layout may repeat a label)
// above a full piano.
class KeyMap : public testing::Test {
protected:
    // BuildPiano fills the piano list with keys on the panel. The computer keys are children of
    // sheet, so Qt deletes them with it and the lists hold plain pointers. The order of the labels
    // matters: SecondQ() takes index 5, the last of them.
    void SetUp() override {
        BuildPiano(&panel, &piano, {}, {});
        // The positions used below count from A0 at 0 to C8 at 87, so a piano of another size
        // would make them meaningless; stop here in that case.
        ASSERT_EQ(piano.size(), PianoKeyCount);
        for (const char* label : {"Esc", "Q", "A", "Num1", "Space", "Q"}) {
            auto* k = new TPolygon(&sheet);
            k->setkChar(QString::fromLatin1(label));
            keys.append(k);
        }
    }

    // Returns the first key whose label matches exactly, letter case included, so Key("Q") is
    // keys[1] and never the second Q. An unknown label gives nullptr, which the tests dereference
    // without a check.
    TPolygon* Key(const char* label) const {
        for (TPolygon* k : keys)
            if (k->kChar() == QLatin1String(label)) return k;
        return nullptr;
    }
    TPolygon* SecondQ() const { return keys[5]; }
    // Turns a key's link into a piano position by comparing pointers. A null link, or one that is
    // not in the piano, gives -1.
    int PianoIndex(void* data) const { return int(piano.indexOf(static_cast<TPolygon*>(data))); }

    // Built anew for each call, so a gamut set just before Apply or LoadKeyMap takes effect. The
    // lines read come back in cfg, and the two callbacks keep the velocities as they arrive.
    TKeyMapTarget Target() {
        return TKeyMapTarget{
            keys, piano, gamut, cfg, [this](int v) { stressL = v; }, [this](int v) { stressR = v; }};
    }
    void Apply(const QStringList& lines) { ApplyKeyCfgLines(lines, Target()); }
    // Returns a marker text when nothing is thrown, so comparing with an expected message also
    // fails if the error never came. Only Exception is caught; another type would fail the test
    // itself.
    QString ApplyError(const QStringList& lines) {
        try {
            Apply(lines);
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }

    // Each call overwrites the same file, so a path returned earlier then names the new content.
    // The file is opened without text mode to keep line breaks byte for byte. The checks are
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    QString WriteFile(const QByteArray& bytes) {
        const QString path = dir.path() + "/Brindlet.txt";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QString LoadError(const QString& path) {
        try {
            LoadKeyMap(path, Target());
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }

    QWidget panel, sheet;
    QList<TPolygon*> piano, keys;
    // Semitones added to a note's piano position when the key is linked.
    std::int8_t gamut = 0;
    QStringList cfg;
    // Optional, so that a velocity line that was never applied can be told from one that gave 0.
    std::optional<int> stressL, stressR;
    QTemporaryDir dir;
};

TEST_F(KeyMap, KeyLineInAnyLetterCase) {
    // Every pass first sets the link, hand, channel and colour to values the line does not give,
    // so a spelling that was ignored cannot pass on what the spelling before it left.
    for (const char* line : {"Key Q L 0 C4", "key q l 0 C4", "KEY q L 0 C4", "kEy Q l 0 C4"}) {
        SecondQ()->setData(nullptr);
        Key("Q")->setData(nullptr);
        Key("Q")->setkDown(kdNone);
        Key("Q")->setChenel(9);
        Key("Q")->setUpColor(UnmappedKeyColor);
        Apply({line});
        EXPECT_EQ(Key("Q")->UpColor(), clWhite) << line;
        EXPECT_EQ(Key("Q")->kDown(), kdLeft) << line;
        EXPECT_EQ(Key("Q")->Chenel(), 0) << line;
        EXPECT_EQ(Key("Q")->kTone(), "C4") << line;
        // C1 is at position 3 and C4 three octaves of 12 above it: 3 + 36 = 39.
        EXPECT_EQ(PianoIndex(Key("Q")->Data()), 39) << line;
        EXPECT_EQ(SecondQ()->Data(), nullptr) << "only the first key with the label: " << line;
    }
}

TEST_F(KeyMap, TranspositionMovesTheLink) {
    gamut = -3;
    Apply({"Key Q L 0 C4"});
    // 39 - 3 = 36, which is A3, three semitones below C4.
    EXPECT_EQ(PianoIndex(Key("Q")->Data()), 36);
    EXPECT_EQ(piano[36]->kTone(), "A3");
}

// Every transposition the key menu offers, at both ends of the piano: a
// position outside 0..87 leaves the link as it was.
TEST_F(KeyMap, TranspositionAtBothEnds) {
    const struct {
        const char* note;
        int pos;
    } notes[] = {{"A0", 0}, {"A#0", 1}, {"B0", 2}, {"C1", 3}, {"C4", 39}, {"F7", 80}, {"B7", 86}, {"C8", 87}};
    // Marks a link that was left alone. No note and transposition in this test add up to 50: from
    // C4 they reach 35 to 46, from F7 76 to 87.
    TPolygon* earlier = piano[50];
    for (int g = -4; g <= 7; ++g) {
        for (const auto& n : notes) {
            gamut = std::int8_t(g);
            Key("A")->setData(earlier);
            Apply({QStringLiteral("Key A R 0 %1").arg(QLatin1String(n.note))});
            // F7 at 80 with gamut 7 gives 87, the last key, and is linked. B7 at 86 with gamut 2
            // gives 88, and A0 with gamut -1 gives -1; both are outside, so the earlier link must
            // stay.
            const int j = n.pos + g;
            const int expected = (j >= 0 && j < PianoKeyCount) ? j : 50;
            EXPECT_EQ(PianoIndex(Key("A")->Data()), expected) << n.note << " gamut " << g;
        }
    }
}

struct NoteCase {
    const char* field;
    const char* readBack; // kTone as the key reads it
    int pos;              // linked piano position, -1 for no match
};

TEST_F(KeyMap, NoteNamesMatchExactly) {
    const NoteCase cases[] = {
        {"C#4", "C#4", 40},
        {"A0", "A0", 0},
        {"C8", "C8", 87},
        {"c4", "c4", -1},
        {"Db4", "Db4", -1},
        {"C4b", "Cb4", -1}, // a flat anywhere reads back after the letter
        {"H4", "H4", -1},
        {"C9", "C9", -1},
        {"", "", -1},
        {"C##4", "C#4", 40}, // every "#" goes; one
                             // sharp reads back
        {"#", "#", -1},
    };
    TPolygon* earlier = piano[10];
    for (const NoteCase& c : cases) {
        Key("Esc")->setData(earlier);
        Key("Esc")->setUpColor(UnmappedKeyColor);
        // The quotes keep the empty name as a fifth field. Without them the line would have four
        // fields and be ignored, and the case would test nothing.
        Apply({QStringLiteral("Key Esc R 3 \"%1\"").arg(QLatin1String(c.field))});
        // The key takes the name even when no piano key matches it, so kTone and the link can
        // disagree afterwards.
        EXPECT_EQ(Key("Esc")->kTone(), QLatin1String(c.readBack)) << c.field;
        // An unmatched name does not clear the link: the key still points at position 10 from
        // before.
        EXPECT_EQ(PianoIndex(Key("Esc")->Data()), c.pos < 0 ? 10 : c.pos) << c.field;
        // Matched or not, the key is mapped: white, with its hand and channel.
        EXPECT_EQ(Key("Esc")->UpColor(), clWhite) << c.field;
        EXPECT_EQ(Key("Esc")->kDown(), kdRight) << c.field;
        EXPECT_EQ(Key("Esc")->Chenel(), 3) << c.field;
    }
}

TEST_F(KeyMap, UnmatchedNoteOnFreshKeyGivesNoLink) {
    // The same rule seen from a key that had no link: nothing is matched, so null stays null while
    // colour, hand and channel are set.
    Apply({"Key Num1 L 2 Db4"});
    EXPECT_EQ(Key("Num1")->Data(), nullptr);
    EXPECT_EQ(Key("Num1")->UpColor(), clWhite);
    EXPECT_EQ(Key("Num1")->kDown(), kdLeft);
    EXPECT_EQ(Key("Num1")->Chenel(), 2);
}

TEST_F(KeyMap, HandsAndChannels) {
    const struct {
        const char* hand;
        TKeyDown kd;
    } hands[] = {{"L", kdLeft}, {"l", kdLeft},    {"R", kdRight},   {"r", kdRight},
                 {"X", kdNone}, {"Left", kdNone}, {"\"\"", kdNone}, {"LL", kdNone}};
    for (const auto& h : hands) {
        // Start from a hand that is not the expected one, so a line that sets nothing fails, also
        // where kdNone is expected.
        Key("A")->setkDown(kdRight == h.kd ? kdLeft : kdRight);
        Apply({QStringLiteral("Key A %1 0 C4").arg(QLatin1String(h.hand))});
        EXPECT_EQ(Key("A")->kDown(), h.kd) << h.hand;
    }
    const struct {
        const char* field;
        int channel;
    } channels[] = {{"0", 0},     {"15", 15}, {"$F", 15},         {"0x0f", 15},      {"16", 16},
                    {"255", 255}, {"256", 0}, {"257", 1},         {"-1", 255},       {"abc", 0},
                    {"1.0", 0},   {"$", 0},   {"$FFFFFFFF", 255}, {"99999999999", 0}};
    for (const auto& c : channels) {
        // 7 is not among the expected channels, so each result must come from the line. Numbers
        // keep their low 8 bits: 257 gives 1 and -1 gives 255. Text that is no number gives 0, and
        // so does 99999999999, which is too large to be read; its low 8 bits would have been 255.
        Key("A")->setChenel(7);
        Apply({QStringLiteral("Key A L %1 C4").arg(QLatin1String(c.field))});
        // The channel is not held to 0..15: 16 and 255 are stored as they are.
        EXPECT_EQ(Key("A")->Chenel(), c.channel) << c.field;
    }
}

TEST_F(KeyMap, LaterLineForTheSameLabelDecides) {
    Apply({"Key Q L 1 C4", "Key Q R 2 D4"});
    EXPECT_EQ(Key("Q")->kDown(), kdRight);
    EXPECT_EQ(Key("Q")->Chenel(), 2);
    // D4 is two semitones above C4, 39 + 2 = 41. The second line goes to the same first Q again,
    // not on to the next key with that label.
    EXPECT_EQ(PianoIndex(Key("Q")->Data()), 41);
    EXPECT_EQ(SecondQ()->Data(), nullptr);
}

TEST_F(KeyMap, LabelLinesGiveCaptions) {
    Key("A")->setCaption("kept");
    // Labels match in any letter case, quotes keep a caption with a space in one field, and a
    // label that no key carries is passed over without an error.
    Apply({"Label q \"Do Re\"", "label SPACE 空格", "Label Nothing x"});
    EXPECT_EQ(Key("Q")->Caption(), "Do Re");
    EXPECT_EQ(SecondQ()->Caption(), "Do Re"); // every key with the label
    EXPECT_EQ(Key("Space")->Caption(), QString::fromUtf8("空格"));
    EXPECT_EQ(Key("A")->Caption(), "kept");
    EXPECT_EQ(Key("Esc")->Caption(), "");
    // A Label line maps nothing.
    EXPECT_EQ(Key("Q")->Data(), nullptr);
    EXPECT_EQ(Key("Q")->kDown(), kdNone);
}

TEST_F(KeyMap, OtherShapesAreIgnored) {
    // A line counts only with its exact number of fields: five for Key, three for Label, two for
    // StressL and StressR. Longer lines are ignored whole rather than cut, and none of these
    // raises an error.
    Apply({"Key Q L 0", "Key Q L 0 C4 extra", "   ; Key Q L 0 C4", "Label Q", "Label Q a b", "StressL",
           "StressL 1 2", "Keys Q L 0 C4", "Stress 5"});
    EXPECT_EQ(Key("Q")->Data(), nullptr);
    EXPECT_EQ(Key("Q")->kDown(), kdNone);
    EXPECT_EQ(Key("Q")->Caption(), "");
    EXPECT_FALSE(stressL.has_value());
    EXPECT_FALSE(stressR.has_value());
}

TEST_F(KeyMap, VelocityLines) {
    Apply({"StressL 100", "stressr $40"});
    EXPECT_EQ(stressL, 100);
    EXPECT_EQ(stressR, 64);
    // Out of range values go to the bar, which holds them in its range.
    Apply({"StressL -5", "StressR 300"});
    EXPECT_EQ(stressL, -5);
    EXPECT_EQ(stressR, 300);
}

TEST_F(KeyMap, BadVelocityStopsReading) {
    // Unlike a bad channel, which reads as 0, a bad velocity throws. The line before it stays
    // applied and the lines after it are not reached.
    EXPECT_EQ(ApplyError({"Key Q L 0 C4", "StressL 1x", "Key A R 0 D4", "StressR 5"}),
              "'1x' is not a valid integer value");
    EXPECT_EQ(PianoIndex(Key("Q")->Data()), 39);
    EXPECT_EQ(Key("A")->Data(), nullptr);
    EXPECT_FALSE(stressR.has_value());
    EXPECT_EQ(ApplyError({"StressR \"\""}), "'' is not a valid integer value");
    EXPECT_EQ(ApplyError({"StressR \"1 2\""}), "'1 2' is not a valid integer value");
}

TEST_F(KeyMap, LoadGreysThenMaps) {
    const QString path = WriteFile("; map\nKey Q L 0 C4\r\nLabel Esc Stop\n");
    // A colour that loading does not use, so the grey found below must come from LoadKeyMap.
    for (TPolygon* k : keys)
        k->setUpColor(clAqua);
    LoadKeyMap(path, Target());
    // Lines are kept without their breaks, LF and CR LF may mix in one file, and the final break
    // adds no empty line.
    EXPECT_EQ(cfg, QStringList({"; map", "Key Q L 0 C4", "Label Esc Stop"}));
    EXPECT_EQ(Key("Q")->UpColor(), clWhite);
    for (TPolygon* k : keys) {
        // Compares the key, not its label, so the second Q is checked as well and must stay grey.
        // Esc stays grey too: a Label line gives a caption but does not map.
        if (k == Key("Q")) continue;
        EXPECT_EQ(k->UpColor(), UnmappedKeyColor) << k->kChar().toStdString();
    }
    EXPECT_EQ(Key("Q")->BrushColor(), clWhite); // the fill follows the up colour
    EXPECT_EQ(Key("Esc")->BrushColor(), UnmappedKeyColor);
    EXPECT_EQ(Key("Esc")->Caption(), "Stop");
}

// The user is told where the bad value is: the same text, then the file and
// the line, whichever way the lines end.
TEST_F(KeyMap, ABadVelocityNamesItsFileAndLine) {
    // Lines count from 1, with comments and empty lines included, and CR LF is one break: in the
    // second case the empty line is 2 and the bad value is on 3.
    const struct {
        const char* name;
        QByteArray bytes;
        QString first;
        int line;
    } cases[] = {
        {"LF", "; map\n\nKey Q L 0 C4\nStressL abc\nKey A R 0 D4\n", "'abc' is not a valid integer value", 4},
        {"CR LF", "Key Q L 0 C4\r\n\r\nStressR \"\"\r\n", "'' is not a valid integer value", 3},
        {"CR", "Key Q L 0 C4\rStressL 9x\r", "'9x' is not a valid integer value", 2},
    };
    for (const auto& c : cases) {
        Key("A")->setData(nullptr);
        const QString path = WriteFile(c.bytes);
        // ApplyKeyCfgLines reports the value alone; loading from a file adds the place on a second
        // line.
        EXPECT_EQ(LoadError(path), c.first + "\n" + KeyCfgErrorPlace(path, c.line)) << c.name;
        EXPECT_EQ(PianoIndex(Key("Q")->Data()), 39) << c.name; // the lines before it stay applied
        EXPECT_EQ(Key("A")->Data(), nullptr) << c.name;
    }
    // The cases above build their expected text with KeyCfgErrorPlace itself, so only this check
    // fixes its wording.
    EXPECT_EQ(KeyCfgErrorPlace("/a b/Brindlet.txt", 7), QString::fromUtf8("文件 /a b/Brindlet.txt，第 7 行"));
}

TEST_F(KeyMap, EmptyLayoutIsFine) {
    // Only the list is emptied; the widgets still belong to sheet. Key and Label lines then find
    // no key, while the velocity is still handed on.
    keys.clear();
    const QString path = WriteFile("Key Q L 0 C4\nLabel Q x\nStressL 3\n");
    LoadKeyMap(path, Target());
    EXPECT_EQ(cfg.size(), 3);
    EXPECT_EQ(stressL, 3);
}

// What a failed read leaves: grey keys, no lines, and the links, captions and
// hands of the earlier read.
TEST_F(KeyMap, FailedReadKeepsEarlierMapping) {
    const QString good = WriteFile("Key Q L 0 C4\nLabel A Hi\nStressL 90\n");
    LoadKeyMap(good, Target());
    ASSERT_EQ(PianoIndex(Key("Q")->Data()), 39);

    QFile huge(dir.path() + "/huge.txt");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Sets the length without writing the content, which is enough to exceed the size the reader
    // accepts.
    ASSERT_TRUE(huge.resize(100LL * 1024 * 1024));
    huge.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const struct {
        const char* name;
        QString path;
        int err;
    } cases[] = {{"missing", dir.path() + "/missing.txt", ENOENT},
                 {"folder", dir.path() + "/folder", EISDIR},
                 {"100 MB", dir.path() + "/huge.txt", EFBIG}};
    // The first case finds a white Q and filled lines from the good read and must clear both. The
    // later ones start from what it left and must not bring anything back.
    for (const auto& c : cases) {
        // The good read set 90, which would otherwise look like a velocity from the failed one.
        stressL.reset();
        EXPECT_EQ(LoadError(c.path), QStringLiteral("Cannot open file \"%1\". %2")
                                         .arg(c.path, QString::fromLocal8Bit(std::strerror(c.err))))
            << c.name;
        EXPECT_TRUE(cfg.isEmpty()) << c.name;
        for (TPolygon* k : keys)
            EXPECT_EQ(k->UpColor(), UnmappedKeyColor) << c.name;
        EXPECT_EQ(PianoIndex(Key("Q")->Data()), 39) << c.name;
        EXPECT_EQ(Key("Q")->kDown(), kdLeft) << c.name;
        EXPECT_EQ(Key("A")->Caption(), "Hi") << c.name;
        EXPECT_FALSE(stressL.has_value()) << c.name;
    }
}

TEST_F(KeyMap, EmptyAndBinaryFiles) {
    LoadKeyMap(WriteFile(""), Target());
    // An empty file gives no lines at all, not one empty line.
    EXPECT_TRUE(cfg.isEmpty());
    for (TPolygon* k : keys)
        EXPECT_EQ(k->UpColor(), UnmappedKeyColor);

    // Bytes of no text at all: read, and nothing in them maps a key.
    QByteArray binary(64 * 1024, '\0');
    // A fixed seed gives the same bytes in every run. The top byte of each step is used because
    // the low bits of such a generator repeat after short periods.
    std::uint32_t x = 12345;
    for (char& c : binary) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    LoadKeyMap(WriteFile(binary), Target());
    EXPECT_FALSE(cfg.isEmpty());
    for (TPolygon* k : keys)
        EXPECT_EQ(k->UpColor(), UnmappedKeyColor);
}

TEST_F(KeyMap, EncodedFilesMapAlike) {
    const QString text = QString::fromUtf8("; 左手\r\nKey Q L 0 C4\r\nLabel A \"钢 琴\"\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE", "\xFF\xFE" + QStringEncoder(QStringConverter::Utf16LE).encode(text)},
        {"UTF-16 BE", "\xFE\xFF" + QStringEncoder(QStringConverter::Utf16BE).encode(text)},
        {"GB18030", QStringEncoder("GB18030").encode(text)},
    };
    for (const auto& f : files) {
        // Clear what the file before set; otherwise an encoding that was misread would pass on the
        // old link and caption.
        Key("Q")->setData(nullptr);
        Key("A")->setCaption("");
        LoadKeyMap(WriteFile(f.bytes), Target());
        EXPECT_EQ(PianoIndex(Key("Q")->Data()), 39) << f.name;
        EXPECT_EQ(Key("A")->Caption(), QString::fromUtf8("钢 琴")) << f.name;
        // The first line must start at the semicolon, so this also shows that a byte order mark is
        // not kept as part of the text.
        EXPECT_EQ(cfg.first(), QString::fromUtf8("; 左手")) << f.name;
    }
}

} // namespace
