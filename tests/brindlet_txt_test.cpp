// The key map delivered with the program: every line means something, every
// key it names exists on the standard keyboard, and it plays as promised in
// the key of C.

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyMap.h"
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>

namespace {

// Checks the key map file of the source tree at two levels. The first tests read it as bytes and
// as lines and report a bad line by its number. The fixture tests then load it through LoadKeyMap
// into a piano and a keyboard built on plain widgets, without a main window, and follow a key's
// Data() to the piano key it plays. The build has to define BRINDLET_SOURCE_DIR and BRINDLET_EXE.
const QString Delivered = QStringLiteral(BRINDLET_SOURCE_DIR "/Brindlet.txt");

// Labels of the keys of a keyboard style, in build order.
QStringList StyleLabels(std::uint8_t style) {
    QWidget sheet;
    sheet.resize(958, 280);
    QList<TPolygon*> keys;
    BuildKeyboard(style, &sheet, keys, {}, {});
    QStringList labels;
    for (const TPolygon* k : keys)
        labels.append(k->kChar());
    // Only strings leave this function, because the sheet the keys were built on is destroyed at
    // the return.
    return labels;
}

// A file that cannot be opened is recorded as a failure and gives empty bytes. An ASSERT is not
// possible in a function that returns a value, so callers go on running.
QByteArray DeliveredBytes() {
    QFile f(Delivered);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Delivered.toStdString();
    return f.readAll();
}

TEST(DeliveredKeyMap, IsUtf8Text) {
    const QByteArray bytes = DeliveredBytes();
    ASSERT_FALSE(bytes.isEmpty());
    // Stateless makes a multi-byte character cut off at the end of the data an error, instead of
    // keeping it for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    EXPECT_FALSE(utf8.hasError()) << "any editor must open it as UTF-8";
    EXPECT_EQ(DecodeKeyCfg(bytes), text);
}

TEST(DeliveredKeyMap, IsCopiedBesideTheProgram) {
    // The copy is looked for by the program's own folder, not the working directory, and compared
    // byte for byte, so an outdated copy fails as well.
    const QString copy = QFileInfo(QStringLiteral(BRINDLET_EXE)).absolutePath() + "/Brindlet.txt";
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << copy.toStdString();
    EXPECT_EQ(f.readAll(), DeliveredBytes());
}

// A line the reader ignores is a typo the user would never be told about.
TEST(DeliveredKeyMap, EveryLineIsUnderstood) {
    const QStringList labels = StyleLabels(0);
    ASSERT_EQ(labels.size(), 104);
    auto known = [&](const QString& label) {
        for (const QString& l : labels)
            if (KeyCfgSameText(l, label)) return true;
        return false;
    };
    // Labels go in upper-cased, so two lines for q and Q count as the same key.
    QSet<QString> keyed, labelled;
    const QStringList lines = ReadKeyCfgFile(Delivered);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1) + ": " + lines[i].toStdString();
        const QString t = TrimKeyCfgLine(lines[i]);
        const TKeyCfgLine r = ReadKeyCfgLine(lines[i]);
        // Blank lines and lines starting with a semicolon may mean nothing. They leave before the
        // switch, where an ignored line is a failure.
        if (t.isEmpty() || t.startsWith(';')) continue;
        switch (r.Kind) {
        case TKeyCfgKind::kcIgnored:
            ADD_FAILURE() << where << " is ignored";
            break;
        case TKeyCfgKind::kcStressL:
        case TKeyCfgKind::kcStressR: {
            // The value is tested before it is read, so text that is no number fails the check. 0
            // to 127 is the range of a MIDI data byte.
            const auto v = KeyCfgToInt(r.Fields[1]);
            EXPECT_TRUE(v && *v >= 0 && *v <= 127) << where;
            break;
        }
        case TKeyCfgKind::kcPedal:
            EXPECT_TRUE(known(r.Fields[1])) << where;
            break;
        case TKeyCfgKind::kcLabel:
            EXPECT_TRUE(known(r.Fields[1])) << where;
            EXPECT_FALSE(r.Fields[2].isEmpty()) << where;
            EXPECT_FALSE(labelled.contains(r.Fields[1].toUpper())) << where << " labels a key twice";
            labelled.insert(r.Fields[1].toUpper());
            break;
        // The fields follow the line: in "Key Q L 3 C4", fields 1 to 4 are Q, L, 3 and C4.
        // Channels count from 0, so 15 is the last.
        case TKeyCfgKind::kcKey: {
            EXPECT_TRUE(known(r.Fields[1])) << where;
            EXPECT_TRUE(r.Fields[2] == "L" || r.Fields[2] == "R") << where;
            const auto ch = KeyCfgToInt(r.Fields[3]);
            EXPECT_TRUE(ch && *ch >= 0 && *ch <= 15) << where;
            EXPECT_GE(NoteIndex(r.Fields[4]), 0) << where;
            EXPECT_FALSE(keyed.contains(r.Fields[1].toUpper())) << where << " maps a key twice";
            keyed.insert(r.Fields[1].toUpper());
            break;
        }
        }
    }
    // A Label line for a mapped key would be hidden by the notation digits.
    for (const QString& l : labelled)
        EXPECT_FALSE(keyed.contains(l)) << l.toStdString();
}

// A keyboard style and the piano with the delivered map applied in the key
// of C.
class DeliveredOn : public testing::Test {
protected:
    // The piano and the keys must be built before LoadKeyMap, which receives both lists. The 0
    // passed after them is the key of C.
    void Build(std::uint8_t style) {
        sheet.resize(958, 280);
        BuildPiano(&panel, &piano, {}, {});
        BuildKeyboard(style, &sheet, keys, {}, {});
        LoadKeyMap(Delivered, TKeyMapTarget{keys, piano, 0, cfg, [this](int v) { stressL = v; },
                                            [this](int v) { stressR = v; }});
    }
    TPolygon* Key(const QString& label) const {
        for (TPolygon* k : keys)
            if (k->kChar() == label) return k;
        return nullptr;
    }
    // The label must exist in the style built, since the key found is used without a null check. A
    // key linked to no piano key gives an empty string.
    QString Plays(const QString& label) const {
        auto* p = static_cast<TPolygon*>(Key(label)->Data());
        return p ? p->kTone() : QString();
    }

    QWidget panel, sheet;
    QList<TPolygon*> piano, keys;
    QStringList cfg;
    // -1 lies outside the accepted 0 to 127, so a callback that never ran cannot look like a
    // loaded value.
    int stressL = -1, stressR = -1;
};

class DeliveredOnStyle0 : public DeliveredOn {
protected:
    void SetUp() override { Build(0); }
};

TEST_F(DeliveredOnStyle0, EachLetterRowIsOneOctaveOfOneHand) {
    const struct {
        const char* row;
        int octave;
        TKeyDown hand;
    } rows[] = {
        {"ZXCVBNM", 2, kdLeft}, {"ASDFGHJ", 3, kdLeft}, {"QWERTYU", 4, kdRight}, {"1234567", 5, kdRight}};
    const QString scale = QStringLiteral("CDEFGAB");
    for (const auto& r : rows) {
        // The position in the row is the step of the scale: in QWERTYU, i = 2 is the key E, which
        // must play E4.
        for (int i = 0; i < 7; ++i) {
            const QString label(QChar::fromLatin1(r.row[i]));
            EXPECT_EQ(Plays(label), scale[i] + QString::number(r.octave)) << r.row << " " << i;
            EXPECT_EQ(Key(label)->kDown(), r.hand) << r.row << " " << i;
            EXPECT_EQ(Key(label)->UpColor(), clWhite) << r.row << " " << i;
        }
    }
}

// The letter and digit rows end at B5, so C6 has to come from some other key. All keys of the
// style are therefore collected, not just the rows.
TEST_F(DeliveredOnStyle0, ReachesEveryWhiteKeyFromC2ToC6) {
    QSet<QString> reached;
    for (TPolygon* k : keys)
        if (auto* p = static_cast<TPolygon*>(k->Data())) reached.insert(p->kTone());
    for (int i = NoteIndex(u"C2"); i <= NoteIndex(u"C6"); ++i) {
        if (PianoKeyKind[i] != 0) continue;
        EXPECT_TRUE(reached.contains(NoteNames[i])) << NoteNames[i];
    }
    EXPECT_EQ(stressL, 100);
    EXPECT_EQ(stressR, 120);
}

TEST_F(DeliveredOnStyle0, NumericPadIsTheNotationOfTheMiddleOctave) {
    for (int d = 1; d <= 7; ++d) {
        const QString pad = "Num" + QString::number(d);
        EXPECT_EQ(Plays(pad), Plays(QString(QChar::fromLatin1("QWERTYU"[d - 1])))) << d;
        // Plays asks the linked piano key, while kTone() here is the note the computer key itself
        // carries. For d = 3, Num3 must play what E plays, E4, and its own note must be written as
        // 3.
        EXPECT_EQ(NoteNumbered[NoteIndex(Key(pad)->kTone())], QString::number(d)) << d;
    }
}

// Every key of the picture shows something: a note (captioned by the key
// menu in the key of C) or its name. Styles 1 to 4 use labels of style 0 only.
class DeliveredOnEveryStyle : public DeliveredOn, public testing::WithParamInterface<int> {};

// The style comes from the test parameter, so the test calls Build itself instead of a SetUp doing
// it.
TEST_P(DeliveredOnEveryStyle, NoKeyIsLeftBlank) {
    Build(std::uint8_t(GetParam()));
    ASSERT_FALSE(keys.isEmpty());
    for (TPolygon* k : keys)
        EXPECT_TRUE(k->Data() != nullptr || !k->Caption().isEmpty()) << k->kChar().toStdString();
}

// The end of Range is exclusive: this runs styles 0 to 4.
INSTANTIATE_TEST_SUITE_P(Styles, DeliveredOnEveryStyle, testing::Range(0, 5));

} // namespace
