// The piano: note tables, geometry, the 88 keys and their stacking.
#include "keys/uPiano.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the piano's note tables, its size arithmetic and the key widgets built from both. The
// table tests derive rows from the key index and the geometry test compares worked sizes; the
// remaining tests build keys in a panel and look at places, stacking, handlers and painted
// colours. This struct sizes the panel before BuildPiano runs, because the keys are laid out to
// fit it. The panel owns the keys while the lists hold plain pointers, and the handlers capture
// this, so an instance must stay where it was made.
struct Piano {
    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();
    QList<TPolygon*> list;
    std::vector<TPolygon*> downs, ups;
    explicit Piano(QSize client) {
        panel->resize(client);
        BuildPiano(
            panel.get(), &list,
            [this](TPolygon* s, TMouseButton, TShiftState, int, int, bool&, std::span<const QPoint>) {
                downs.push_back(s);
            },
            [this](TPolygon* s, TMouseButton, TShiftState, int, int) { ups.push_back(s); });
    }
    // Stacking position among the panel's children: higher lies above.
    int Z(TPolygon* k) const { return int(panel->children().indexOf(k)); }
};

// The tables spell black keys with sharps and no flats, so looking for '#' is enough: "C#4" is
// black, "C4" is not.
bool IsBlackName(const char* name) {
    return std::strchr(name, '#') != nullptr;
}

} // namespace

TEST(NoteTables, EveryRowFollowsFromPitchClassAndOctave) {
    static const char* const letter[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* const numbered[12] = {"1", "1#", "2", "2#", "3", "4", "4#", "5", "5#", "6", "6#", "7"};
    int white = 0, black = 0;
    for (int i = 0; i < PianoKeyCount; ++i) {
        // Key 0 is MIDI note 21. For i = 39, m is 60, so p is 0 and o is 60 / 12 - 1 = 4: C4.
        const int m = i + 21, p = m % 12, o = m / 12 - 1;
        EXPECT_EQ(QString::fromLatin1(NoteNames[i]), QString::fromLatin1(letter[p]) + QString::number(o))
            << i;
        EXPECT_STREQ(NoteNumbered[i], numbered[p]) << i;
        // Dots count octaves away from octave 4, negative below it: A0 gives -4, C8 gives 4.
        EXPECT_EQ(NoteDots[i], o - 4) << i;
        EXPECT_EQ(PianoKeyKind[i], IsBlackName(NoteNames[i]) ? 1 : 0) << i;
        (PianoKeyKind[i] ? black : white)++;
    }
    EXPECT_EQ(white, 52);
    EXPECT_EQ(black, 36);
    // Fixed rows next to the computed ones, so a mistake shared by the formula above and the
    // tables still shows.
    struct Row {
        int i;
        const char* name;
        const char* numbered;
        int dots;
    } rows[] = {{0, "A0", "6", -4}, {1, "A#0", "6#", -4}, {2, "B0", "7", -4}, {3, "C1", "1", -3},
                {39, "C4", "1", 0}, {86, "B7", "7", 3},   {87, "C8", "1", 4}};
    for (const Row& r : rows) {
        EXPECT_STREQ(NoteNames[r.i], r.name);
        EXPECT_STREQ(NoteNumbered[r.i], r.numbered);
        EXPECT_EQ(NoteDots[r.i], r.dots);
    }
    EXPECT_EQ(KeyPenColor, 0x004F4F4Fu);
}

// The lookup is case-sensitive, knows no flat spellings and answers -1 for whatever is not in the
// table, the empty name included.
TEST(NoteTables, NoteIndexComparesExactly) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"A0", 0},  {"C4", 39},  {"C#4", 40}, {"C8", 87},
                 {"c4", -1}, {"Db4", -1}, {"C9", -1},  {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(NoteIndex(QString::fromLatin1(c.name)), c.index) << c.name;
}

// White keys step by client width / 52 and are one pixel wider than the step: 958 / 52 = 18, so 19
// wide. The 22 pixels left over are halved, less one, which puts the first edge at 10. At 1040
// nothing is left over, hence -1.
TEST(PianoGeometry, SizesAndFirstEdgeFromTheClientArea) {
    struct Case {
        int cw, ch;
        TPianoGeometry g;
    } cases[] = {
        {958, 118, {19, 118, 14, 78, 10}},
        {1040, 118, {21, 118, 15, 78, -1}}, // a multiple of 52: starts one pixel left of the panel
        {1040, 144, {21, 144, 15, 96, -1}},
        {51, 30, {1, 30, 1, 20, 24}}, // too narrow: keys pile up
    };
    for (const Case& c : cases) {
        const TPianoGeometry g = PianoGeometry(c.cw, c.ch);
        EXPECT_EQ(g.W, c.g.W) << c.cw;
        EXPECT_EQ(g.H, c.g.H) << c.cw;
        EXPECT_EQ(g.Bw, c.g.Bw) << c.cw;
        EXPECT_EQ(g.Bh, c.g.Bh) << c.cw;
        EXPECT_EQ(g.L, c.g.L) << c.cw;
    }
}

TEST(BuildPiano, EveryKeyHasItsNoteTagColoursAndPlace) {
    Piano piano({958, 118});
    ASSERT_EQ(piano.list.size(), PianoKeyCount);
    // Left edge of the next white key. When the loop reaches a black key it has already moved on
    // to the white neighbour on the right.
    int whiteLeft = 10;
    for (int i = 0; i < PianoKeyCount; ++i) {
        TPolygon* k = piano.list[i];
        SCOPED_TRACE(NoteNames[i]);
        EXPECT_EQ(k->parentWidget(), piano.panel.get());
        EXPECT_EQ(k->Tag(), i + 21);
        EXPECT_EQ(k->kTone(), QString::fromLatin1(NoteNames[i]));
        EXPECT_EQ(k->Trans(), PianoKeyKind[i] ? 1 : 0);
        EXPECT_EQ(k->Pen().Color, KeyPenColor);
        EXPECT_EQ(k->DownColor(), clGray);
        EXPECT_EQ(k->Layout(), tlBottom);
        EXPECT_EQ(k->Polygon(), stRectangle);
        EXPECT_TRUE(k->Caption().isEmpty());
        EXPECT_EQ(k->y(), 0);
        const bool black = IsBlackName(NoteNames[i]);
        if (!black) {
            EXPECT_EQ(k->geometry(), QRect(whiteLeft, 0, 19, 118));
            EXPECT_EQ(k->UpColor(), clWhite);
            EXPECT_EQ(k->BrushColor(), clWhite);
            // One less than the width of 19, so neighbouring white keys share an outline column.
            whiteLeft += 18;
        } else {
            // Centred on the column shared by its white neighbours.
            EXPECT_EQ(k->geometry(), QRect(whiteLeft - 7, 0, 14, 78));
            EXPECT_EQ(k->UpColor(), BlackKeyColor);
            EXPECT_EQ(k->BrushColor(), BlackKeyColor);
            EXPECT_EQ(k->FontColor(), clWhite);
            EXPECT_EQ(k->font().pointSize(), 7);
        }
        // The rectangle outline is that of the final size.
        const auto apt = k->Outline();
        ASSERT_EQ(apt.size(), 4u);
        // An outline is fixed when the shape is set and does not follow a later resize, so this
        // fails if a key gets its shape before its final geometry.
        EXPECT_EQ(apt[2], QPoint(k->width(), k->height()));
    }
    // C8 is the 52nd white key: 10 + 51 * 18 = 928.
    EXPECT_EQ(piano.list[87]->x(), 928);
    EXPECT_EQ(piano.list[87]->geometry().right() + 1, 947);
    EXPECT_EQ(piano.list[1]->geometry(), QRect(21, 0, 14, 78)); // A#0 spans 21..34
    EXPECT_EQ(piano.list[2]->x(), 28);                          // while B0 starts at 28
}

TEST(BuildPiano, MultipleOf52FillsThePanelFromOnePixelLeft) {
    Piano piano({1040, 118});
    ASSERT_EQ(piano.list.size(), PianoKeyCount);
    EXPECT_EQ(piano.list[0]->x(), -1);
    EXPECT_EQ(piano.list[0]->width(), 21);
    // The last key starts at -1 + 51 * 20 = 1019 and is 21 wide, so it ends flush with the panel.
    // QRect::right() is the last column inside, hence the + 1.
    EXPECT_EQ(piano.list[87]->geometry().right() + 1, 1040);
}

TEST(BuildPiano, BlackKeysLieAboveWhiteAndLowerWhitesAboveHigher) {
    Piano piano({958, 118});
    // Start values beyond any real position, so the first key of each kind replaces them.
    int lowestBlack = INT_MAX, highestWhite = -1;
    for (int i = 0; i < PianoKeyCount; ++i) {
        const int z = piano.Z(piano.list[i]);
        if (PianoKeyKind[i])
            lowestBlack = std::min(lowestBlack, z);
        else
            highestWhite = std::max(highestWhite, z);
    }
    EXPECT_GT(lowestBlack, highestWhite);
    // Where A0 and B0 share column 28: A#0 on top, then A0 below the black keys.
    EXPECT_EQ(piano.panel->childAt(28, 10), piano.list[1]);
    // Row 110 lies below the 78 rows of a black key, so only the two white keys compete for the
    // column here.
    EXPECT_EQ(piano.panel->childAt(28, 110), piano.list[0]);
    EXPECT_EQ(piano.panel->childAt(928, 110), piano.list[86]); // B7 above C8 at their shared column
    EXPECT_EQ(piano.panel->childAt(929, 110), piano.list[87]);
}

TEST(BuildPiano, HandlersAreWiredAndAListIsOptional) {
    Piano piano({958, 118});
    TPolygon* c4 = piano.list[39];
    c4->SimMouseDown(mbLeft, 1, 1);
    c4->SimMouseUp(mbLeft, 1, 1);
    ASSERT_EQ(piano.downs.size(), 1u);
    EXPECT_EQ(piano.downs[0], c4);
    ASSERT_EQ(piano.ups.size(), 1u);
    EXPECT_EQ(piano.ups[0], c4);

    // Without a list the keys can still be reached as children of their panel, which is how they
    // are counted.
    QWidget panel;
    panel.resize(958, 118);
    BuildPiano(&panel, nullptr, {}, {});
    EXPECT_EQ(panel.findChildren<TPolygon*>().size(), PianoKeyCount);

    // A list is cleared before it is filled.
    QWidget other;
    other.resize(958, 118);
    // The stale entry belongs to the first piano's panel. Were it kept, the size would come out
    // one too large and list[0] would have the wrong parent.
    QList<TPolygon*> list{c4};
    BuildPiano(&other, &list, {}, {});
    ASSERT_EQ(list.size(), PianoKeyCount);
    EXPECT_EQ(list[0]->parentWidget(), &other);
}

TEST(BuildPiano, PressRepaintsTheDownColour) {
    Piano piano({958, 118});
    piano.panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(piano.panel.get()));
    TPolygon* c4 = piano.list[39];
    // Column 9 of 19 is clear of the side outlines, and row 100 is below the black keys, so the
    // pixel shows C4's plain fill.
    const QPoint mid = c4->geometry().topLeft() + QPoint(9, 100);
    auto pixel = [&] { return piano.panel->grab().toImage().pixelColor(mid).rgb(); };
    EXPECT_EQ(pixel(), ToQColor(clWhite).rgb());
    c4->SimMouseDown(mbLeft, 1, 1);
    EXPECT_EQ(pixel(), ToQColor(clGray).rgb());
    c4->SimMouseUp(mbLeft, 1, 1);
    EXPECT_EQ(pixel(), ToQColor(clWhite).rgb());
}
