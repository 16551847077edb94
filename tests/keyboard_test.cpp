// The computer-keyboard layouts and the lock lamps, built on an offscreen sheet.
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"

#include <QDir>
#include <QPalette>
#include <QPolygon>
#include <QRegion>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Builds the computer-keyboard layouts on a sheet without a parent and compares them with tables
// of expected labels, codes and rectangles. Build frees the old layout, sizes the sheet and calls
// BuildKeyboard, which appends its keys to List and sets the lamp pointers and NavKeySlots shared
// by the whole program. Those references outlive a single fixture, so TearDown clears them too.
// The lamp tests hand UpdateLockLamps a made-up key state through a callback and check the colours
// that result.
struct TPlace {
    const char* Label;
    int Code; // -1: not checked
    int X, Y, W, H;
};

// Holds one sheet, the keys on it and a record of the clicks they report. List has plain pointers
// to children of the sheet, so it must be emptied whenever those keys are freed.
class Keyboard : public ::testing::Test {
protected:
    void TearDown() override { Clear(); }

    // Frees the layout the way the main window does before a rebuild.
    void Clear() {
        for (qsizetype i = List.size() - 1; i >= 0; --i)
            delete List[i];
        List.clear();
        // The lamps are not in List, so deleting the keys leaves them standing; they need this
        // call of their own.
        FreeLockLamps();
    }

    void Build(int style, int width = 950) {
        Clear();
        // The size is set before building because the centred styles take their left edge from the
        // sheet's width.
        Sheet->resize(width, 280);
        BuildKeyboard(std::uint8_t(style), Sheet.get(), List, OnDown, OnUp);
    }

    // Gives the first key with this label, or null when the layout has none. Keypad labels start
    // with "Num", which keeps its digits apart from the number row.
    TPolygon* Key(const QString& label) const {
        for (TPolygon* k : List)
            if (k->kChar() == label) return k;
        return nullptr;
    }

    void ExpectPlaces(std::initializer_list<TPlace> places) const {
        for (const TPlace& p : places) {
            TPolygon* k = Key(QString::fromLatin1(p.Label));
            // A missing key ends this helper and leaves the later places unchecked, but the
            // calling test goes on.
            ASSERT_NE(k, nullptr) << p.Label;
            EXPECT_EQ(k->geometry(), QRect(p.X, p.Y, p.W, p.H)) << p.Label;
            if (p.Code >= 0) {
                EXPECT_EQ(k->kCode(), p.Code) << p.Label;
            }
        }
    }

    // Right edge (exclusive) of the keys whose top is y.
    int RowEnd(int y) const {
        // The limit of 640 keeps to the main block, since navigation starts at 642 in the standard
        // layout. A row without keys gives 0.
        int r = 0;
        for (TPolygon* k : List)
            if (k->y() == y && k->x() < 640) r = std::max(r, k->x() + k->width());
        return r;
    }

    // Children are painted in this order, so a higher index lies on top of a lower one where they
    // overlap. The result is -1 for a key of another sheet.
    int IndexInSheet(const TPolygon* k) const { return int(Sheet->children().indexOf(k)); }

    // The parent of the keys and lamps; replacing or destroying it deletes whatever still stands
    // on it.
    std::unique_ptr<QWidget> Sheet = std::make_unique<QWidget>();
    QList<TPolygon*> List;
    std::vector<TPolygon*> Downs, Ups;
    // The handlers note the sender alone, which is enough to tell which key was clicked and in
    // what order.
    TMouseEventEx OnDown = [this](TPolygon* s, TMouseButton, TShiftState, int, int, bool&,
                                  std::span<const QPoint>) { Downs.push_back(s); };
    TMouseEvent OnUp = [this](TPolygon* s, TMouseButton, TShiftState, int, int) { Ups.push_back(s); };
};

TEST_F(Keyboard, StandardLayoutPlacesEveryRowAndKeepsListOrder) {
    Build(0);
    // The 74 keys of the main rows and the 30 of the navigation block and keypad.
    ASSERT_EQ(List.size(), 104);
    EXPECT_EQ(List.first()->kChar(), "Esc");
    EXPECT_EQ(List.first()->kCode(), 27);
    EXPECT_EQ(List.first()->pos(), QPoint(6, 6));
    EXPECT_EQ(List.last()->kChar(), "Num.");
    EXPECT_EQ(List.last()->kCode(), 110);
    EXPECT_EQ(List.last()->pos(), QPoint(860, 224));

    // Function row, with the wider gaps after Esc, F4 and F8.
    const int fx[13] = {6, 90, 132, 174, 216, 279, 321, 363, 405, 468, 510, 552, 594};
    // F1 has code 112 at index 1 and F12 has 123 at index 12, hence 111 + i; Esc at index 0 is the
    // exception.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(List[i]->geometry(), QRect(fx[i], 6, 40, 40)) << i;
        EXPECT_EQ(List[i]->kCode(), i == 0 ? 27 : 111 + i) << i;
    }
    ExpectPlaces({
        {"`", 192, 6, 56, 40, 40},          {"0", 48, 426, 56, 40, 40},
        {"=", 187, 510, 56, 40, 40},        {"Backspace", 8, 552, 56, 82, 40},
        {"Tab", 9, 6, 98, 56, 40},          {"Q", 81, 64, 98, 40, 40},
        {"]", 221, 526, 98, 40, 40},        {"CapsLock", 20, 6, 140, 72, 40},
        {"A", 65, 80, 140, 40, 40},         {"'", 222, 500, 140, 40, 40},
        {"\\", 220, 542, 140, 40, 40},      {"Shift", 160, 6, 182, 103, 40},
        {"Z", 90, 111, 182, 40, 40},        {"/", 191, 489, 182, 40, 40},
        {"ShiftR", 161, 531, 182, 103, 40}, {"Ctrl", 162, 6, 224, 50, 40},
        {"Win", 91, 58, 224, 50, 40},       {"Alt", 164, 110, 224, 50, 40},
        {"Space", 32, 162, 224, 264, 40},   {"AltR", 165, 428, 224, 50, 40},
        {"WinR", 92, 480, 224, 50, 40},     {"Apps", 93, 532, 224, 50, 40},
        {"CtrlR", 163, 584, 224, 50, 40},
    });
    // The middle letter row ends in the lower part of the Enter.
    for (int y : {6, 56, 98, 182, 224})
        EXPECT_EQ(RowEnd(y), 634) << y;
    // The tall Enter has its top at 98 and counts for that row, so this one ends with the
    // backslash at 542 + 40.
    EXPECT_EQ(RowEnd(140), 582);

    // Navigation block and numeric pad, in list order after the 74 row keys.
    const TPlace nav[30] = {
        {"PrtSc", 44, 642, 6, 40, 40},       {"Scroll", 145, 684, 6, 40, 40},
        {"Pause", 19, 726, 6, 40, 40},       {"Ins", 45, 642, 56, 40, 40},
        {"Home", 36, 684, 56, 40, 40},       {"PgUp", 33, 726, 56, 40, 40},
        {"Del", 46, 642, 98, 40, 40},        {"End", 35, 684, 98, 40, 40},
        {"PgDn", 34, 726, 98, 40, 40},       {"Up", 38, 684, 182, 40, 40},
        {"Left", 37, 642, 224, 40, 40},      {"Down", 40, 684, 224, 40, 40},
        {"Right", 39, 726, 224, 40, 40},     {"NumLock", 144, 776, 56, 40, 40},
        {"Num/", 111, 818, 56, 40, 40},      {"Num*", 106, 860, 56, 40, 40},
        {"Num-", 109, 902, 56, 40, 40},      {"Num+", 107, 902, 98, 40, 82},
        {"NumEnter", 108, 902, 182, 40, 82}, {"Num7", 103, 776, 98, 40, 40},
        {"Num8", 104, 818, 98, 40, 40},      {"Num9", 105, 860, 98, 40, 40},
        {"Num4", 100, 776, 140, 40, 40},     {"Num5", 101, 818, 140, 40, 40},
        {"Num6", 102, 860, 140, 40, 40},     {"Num1", 97, 776, 182, 40, 40},
        {"Num2", 98, 818, 182, 40, 40},      {"Num3", 99, 860, 182, 40, 40},
        {"Num0", 96, 776, 224, 82, 40},      {"Num.", 110, 860, 224, 40, 40},
    };
    for (int i = 0; i < 30; ++i) {
        const TPolygon* k = List[74 + i];
        EXPECT_EQ(k->kChar(), QString::fromLatin1(nav[i].Label)) << i;
        // NumEnter has 108 where the main Enter has 13, so the two can be told apart by code
        // alone.
        EXPECT_EQ(k->kCode(), nav[i].Code) << nav[i].Label;
        EXPECT_EQ(k->geometry(), QRect(nav[i].X, nav[i].Y, nav[i].W, nav[i].H)) << nav[i].Label;
    }
    // Every NavKeys role is played by the key that carries its code and label.
    for (int s = 0; s < NavKeyCount; ++s) {
        // Slot and table share one index; a key put into the wrong slot would differ in code or
        // label.
        ASSERT_NE(NavKeySlots[s], nullptr) << s;
        EXPECT_EQ(NavKeySlots[s]->kCode(), NavKeys[s].kCode) << s;
        EXPECT_EQ(NavKeySlots[s]->kChar(), NavKeys[s].kChar) << s;
    }
}

TEST_F(Keyboard, KeysCarryTheHandlersAndLookOfAComputerKey) {
    Build(0);
    for (TPolygon* k : List) {
        EXPECT_EQ(k->parentWidget(), Sheet.get());
        EXPECT_EQ(k->Pen().Color, KeyPenColor);
        EXPECT_EQ(k->BrushColor(), clWhite);
        // The Enter is the one key here that is no plain rectangle, as it spans two rows.
        EXPECT_EQ(k->Polygon(), k->kCode() == 13 ? stPolygon : stRectangle) << k->kChar().toStdString();
        EXPECT_TRUE(k->Caption().isEmpty());
        k->SimMouseDown(mbLeft, 1, 1);
        k->SimMouseUp(mbLeft, 1, 1);
    }
    // The sizes are asserted first because the loop below indexes both records up to 103.
    ASSERT_EQ(Downs.size(), 104u);
    ASSERT_EQ(Ups.size(), 104u);
    for (int i = 0; i < 104; ++i) {
        // The clicks were made in list order, so entry i has to be key i, reported once for down
        // and once for up.
        EXPECT_EQ(Downs[i], List[i]);
        EXPECT_EQ(Ups[i], List[i]);
    }
}

TEST_F(Keyboard, StandardEnterSpansTwoRowsBelowTheBackslash) {
    Build(0);
    TPolygon* enter = Key("Enter");
    TPolygon* backslash = Key("\\");
    ASSERT_TRUE(enter && backslash);
    EXPECT_EQ(enter->kCode(), 13);
    EXPECT_EQ(enter->geometry(), QRect(568, 98, 66, 82));
    // The corners are in sheet coordinates and name the last pixel inside: 633 - 568 + 1 gives the
    // width of 66, and 179 - 98 + 1 the height of 82.
    const std::vector<QPoint> outline = {{568, 98},  {633, 98},  {633, 179},
                                         {584, 179}, {584, 137}, {568, 137}};
    EXPECT_EQ(enter->Points(), outline);
    EXPECT_EQ(enter->Outline().size(), 6u);
    // Inside the upper and the lower part; not in the notch the backslash fills.
    EXPECT_TRUE(PtInPolygon(enter->Outline(), 10, 10));
    // Outline() counts from the key's own corner, so (50, 70) is (618, 168) on the sheet. The
    // point (5, 60) below is (573, 158), left of the lower part, which begins at 584.
    EXPECT_TRUE(PtInPolygon(enter->Outline(), 50, 70));
    EXPECT_FALSE(PtInPolygon(enter->Outline(), 5, 60));
    // The backslash reaches into the Enter's box and lies above it.
    EXPECT_GT(IndexInSheet(backslash), IndexInSheet(enter));
    // The point (575, 160) lies in both boxes, as the backslash runs from 542 to 581. The upper
    // widget wins, so a click there must reach the backslash.
    EXPECT_EQ(Sheet->childAt(575, 160), backslash);
    EXPECT_EQ(Sheet->childAt(620, 160), enter);
}

TEST_F(Keyboard, LampsSitBesideTheNavigationBlockOutsideTheList) {
    for (int style : {0, 2, 3}) {
        Build(style);
        const std::pair<TPolygon*, int> lamps[3] = {
            {NumLockLamp, 808}, {CapsLockLamp, 848}, {ScrollLockLamp, 888}};
        for (const auto& [lamp, x] : lamps) {
            ASSERT_NE(lamp, nullptr) << style;
            EXPECT_EQ(lamp->geometry(), QRect(x, 19, 20, 8)) << style;
            EXPECT_EQ(lamp->Polygon(), stRoundRect);
            EXPECT_EQ(lamp->Pen().Color, clGray);
            // With code 255, no label and no handlers, a lamp cannot be taken for a key, and a
            // click on it goes unreported.
            EXPECT_EQ(lamp->kCode(), 255);
            EXPECT_TRUE(lamp->kChar().isEmpty());
            EXPECT_FALSE(lamp->OnMouseDownEx);
            EXPECT_FALSE(lamp->OnMouseUp);
            EXPECT_EQ(lamp->parentWidget(), Sheet.get());
            // Code that walks List therefore passes over the lamps, and whoever frees the keys has
            // to free the lamps separately.
            EXPECT_FALSE(List.contains(lamp));
        }
    }
}

TEST_F(Keyboard, CentredMainBlockWithoutNavigation) {
    Build(1);
    ASSERT_EQ(List.size(), 73);
    EXPECT_EQ(NumLockLamp, nullptr);
    EXPECT_EQ(CapsLockLamp, nullptr);
    EXPECT_EQ(ScrollLockLamp, nullptr);
    // PrtSc does exist in this layout, but in the space row, and its slot stays empty all the
    // same.
    for (const auto& s : NavKeySlots)
        EXPECT_EQ(s, nullptr);
    // The block is the standard one moved right by 149: Esc goes from 6 to 155 and Backspace from
    // 552 to 701. The backslash and the Enter are shaped differently.
    ExpectPlaces({
        {"Esc", 27, 155, 6, 40, 40},
        {"F12", 123, 743, 6, 40, 40},
        {"`", 192, 155, 56, 40, 40},
        {"Backspace", 8, 701, 56, 82, 40},
        {"\\", 220, 717, 98, 66, 40},
        {"Enter", 13, 691, 140, 92, 40},
        {"Shift", 160, 155, 182, 103, 40},
        {"ShiftR", 161, 680, 182, 103, 40},
        {"Space", 32, 311, 224, 266, 40},
        {"PrtSc", 44, 631, 224, 50, 40},
        {"CtrlR", 163, 683, 224, 50, 40},
    });
    EXPECT_EQ(Key("Enter")->Polygon(), stRectangle);
    // The only navigation code is PrtSc in the space row.
    for (TPolygon* k : List) {
        // A key counts as navigation when its code appears anywhere in NavKeys, whatever its label
        // or place.
        bool nav = false;
        for (const TNature& n : NavKeys)
            nav = nav || n.kCode == k->kCode();
        if (nav) {
            EXPECT_EQ(k->kCode(), 44) << k->kChar().toStdString();
        }
    }
}

TEST_F(Keyboard, WideEnterLiesBelowTheUpperLetterRow) {
    Build(2);
    ASSERT_EQ(List.size(), 104);
    ExpectPlaces({{"\\", 220, 552, 56, 40, 40},
                  {"Backspace", 8, 594, 56, 40, 40},
                  {"Tab", 9, 6, 98, 58, 40},
                  {"Q", 81, 66, 98, 40, 40},
                  {"]", 221, 528, 98, 40, 40},
                  {"'", 222, 500, 140, 40, 40}});
    TPolygon* enter = Key("Enter");
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->geometry(), QRect(542, 98, 92, 82));
    // The notch is at the upper left here, from 542 to 570, and the lower part is the wide one.
    const std::vector<QPoint> outline = {{570, 98},  {633, 98},  {633, 179},
                                         {542, 179}, {542, 140}, {570, 140}};
    EXPECT_EQ(enter->Points(), outline);
    // The ] key covers 528 to 567 and so reaches into the Enter's box, which starts at 542. With
    // the Enter at the back, ] stays visible and can be clicked.
    EXPECT_EQ(IndexInSheet(enter), 0); // the back of the sheet
    EXPECT_EQ(Sheet->childAt(550, 110), Key("]"));
    // The ' key ends at 540, so nothing but the Enter is under this point.
    EXPECT_EQ(Sheet->childAt(550, 160), enter);
    EXPECT_EQ(Key("PrtSc")->pos(), QPoint(642, 6));
    EXPECT_EQ(Key("Num.")->pos(), QPoint(860, 224));
}

TEST_F(Keyboard, OneRowEnterWithBackslashInTheUpperRow) {
    Build(3);
    ASSERT_EQ(List.size(), 104);
    ExpectPlaces({{"\\", 220, 568, 98, 66, 40}, {"Enter", 13, 542, 140, 92, 40}});
    int row4 = 0;
    for (TPolygon* k : List)
        if (k->y() == 140 && k->x() < 640) {
            ++row4;
            // A filler without code or label would still close the row, so each key counted must
            // be a real one.
            EXPECT_NE(k->kCode(), 255);
            EXPECT_FALSE(k->kChar().isEmpty());
        }
    // CapsLock, the eleven keys from A to ' and the Enter.
    EXPECT_EQ(row4, 13);
    for (int y : {6, 56, 98, 140, 182, 224})
        EXPECT_EQ(RowEnd(y), 634) << y;
}

TEST_F(Keyboard, CompactLayoutFoldsNavigationIntoTheBlock) {
    Build(4);
    ASSERT_EQ(List.size(), 102);
    ExpectPlaces({
        {"Esc", 27, 47, 6, 40, 40},        {"PrtSc", 44, 593, 6, 40, 40},
        {"Pause", 19, 635, 6, 40, 40},     {"Del", 46, 677, 6, 40, 40},
        {"Backspace", 8, 593, 56, 82, 40}, {"Home", 36, 677, 56, 40, 40},
        {"\\", 220, 609, 98, 66, 40},      {"PgUp", 33, 677, 98, 40, 40},
        {"Enter", 13, 583, 140, 92, 40},   {"PgDn", 34, 677, 140, 40, 40},
        {"Shift", 160, 47, 182, 92, 40},   {"ShiftR", 161, 561, 182, 72, 40},
        {"Up", 38, 635, 182, 40, 40},      {"End", 35, 677, 182, 40, 40},
        {"Ctrl", 162, 47, 224, 40, 40},    {"Space", 32, 173, 224, 250, 40},
        {"AltR", 165, 425, 224, 40, 40},   {"Apps", 93, 467, 224, 40, 40},
        {"CtrlR", 163, 509, 224, 40, 40},  {"Ins", 45, 551, 224, 40, 40},
        {"Left", 37, 593, 224, 40, 40},    {"Down", 40, 635, 224, 40, 40},
        {"Right", 39, 677, 224, 40, 40},   {"NumLock", 144, 725, 56, 40, 40},
        {"Num+", 107, 851, 98, 40, 82},    {"NumEnter", 108, 851, 182, 40, 82},
        {"Num0", 96, 725, 224, 82, 40},    {"Num.", 110, 809, 224, 40, 40},
    });
    EXPECT_EQ(Key("Scroll"), nullptr);
    EXPECT_EQ(Key("WinR"), nullptr);
    // Slot 1 is left empty because this layout has no Scroll key.
    EXPECT_EQ(NavKeySlots[1], nullptr);
    int navCodes = 0;
    for (int s = 0; s < NavKeyCount; ++s)
        if (NavKeySlots[s]) {
            EXPECT_EQ(NavKeySlots[s]->kCode(), NavKeys[s].kCode);
            // Slots 0 to 12 are the navigation keys and the later ones the keypad. With slot 1
            // empty, 12 of the 13 remain.
            if (s <= 12) ++navCodes;
        }
    EXPECT_EQ(navCodes, 12);
    int right = 0;
    for (TPolygon* k : List)
        right = std::max(right, k->x() + k->width());
    // The last column starts at 851 and is 40 wide.
    EXPECT_EQ(right, 891);
    int row4 = 0;
    // The limit is 720 here because the block now runs to 717 and the keypad begins at 725. PgDn
    // is in this row, which makes 14 keys instead of 13.
    for (TPolygon* k : List)
        row4 += k->y() == 140 && k->x() < 720;
    EXPECT_EQ(row4, 14);
    ASSERT_TRUE(NumLockLamp && CapsLockLamp && ScrollLockLamp);
    // The three lamps move left by 49 together, from 808 to 759, and keep their distance of 40.
    EXPECT_EQ(NumLockLamp->geometry(), QRect(759, 19, 20, 8));
    EXPECT_EQ(CapsLockLamp->geometry(), QRect(799, 19, 20, 8));
    EXPECT_EQ(ScrollLockLamp->geometry(), QRect(839, 19, 20, 8));
}

TEST_F(Keyboard, EmptyStyleAndStylesBeyondTheMenu) {
    Build(5);
    EXPECT_TRUE(List.isEmpty());
    EXPECT_TRUE(Sheet->children().isEmpty());
    EXPECT_EQ(NumLockLamp, nullptr);

    Build(9); // built as the standard layout
    EXPECT_EQ(List.size(), 104);
    EXPECT_EQ(Key("Enter")->geometry(), QRect(568, 98, 66, 82));
    EXPECT_NE(NumLockLamp, nullptr);
}

TEST_F(Keyboard, RebuildLeavesNoStaleReferences) {
    Build(0);
    // A QPointer turns null when its object is deleted, which shows that the old lamp was freed
    // and not just forgotten.
    QPointer<TPolygon> oldLamp = NumLockLamp;
    Build(1);
    EXPECT_TRUE(oldLamp.isNull());
    EXPECT_EQ(NumLockLamp, nullptr);
    for (const auto& s : NavKeySlots)
        EXPECT_EQ(s, nullptr);
    // Exactly the keys of the new layout; anything left from the first build would raise the
    // count.
    EXPECT_EQ(Sheet->children().size(), 73);

    // A lamp freed with its sheet reads back as null, and a refresh is harmless.
    Build(0);
    // The list is emptied before the sheet goes, because the sheet deletes its keys and Clear
    // would otherwise delete them a second time.
    List.clear();
    Sheet = std::make_unique<QWidget>();
    EXPECT_EQ(NumLockLamp, nullptr);
    EXPECT_EQ(NavKeySlots[0], nullptr);
    UpdateLockLamps();
}

TEST_F(Keyboard, CentringMovesOnlyTheKeysOfThisBuild) {
    Sheet->resize(950, 280);
    auto* foreign = new TPolygon(Sheet.get());
    foreign->setGeometry(1, 1, 5, 5);
    // A key already in the list before the build takes index 0, so the layout starts at index 1.
    // It belongs to this sheet and is freed with the rest in TearDown.
    List.append(foreign);
    BuildKeyboard(1, Sheet.get(), List, OnDown, OnUp);
    // Centring has to start from the list's length before the build; moving the whole list would
    // drag this key along.
    EXPECT_EQ(foreign->pos(), QPoint(1, 1));
    EXPECT_EQ(List[1]->pos(), QPoint(155, 6));
}

// Every style on a sheet of the main window's size: keys stay on the sheet,
// none covers another (only the two-row Enter's box reaches into its
// neighbours), and each style is saved as a picture for a look by eye.
TEST_F(Keyboard, LayoutsFitTheSheetWithoutOverlap) {
    const QString dir = QStringLiteral(BRINDLET_BINARY_DIR "/keyboard-pictures");
    QDir().mkpath(dir);
    for (int style = 0; style <= 5; ++style) {
        Build(style, 958);
        QPalette pal = Sheet->palette();
        pal.setColor(QPalette::Window, QColor(240, 240, 240));
        Sheet->setPalette(pal);
        Sheet->setAutoFillBackground(true);
        // The lamps are added so that they too are tested for overlap with the keys and with one
        // another.
        std::vector<TPolygon*> shapes(List.begin(), List.end());
        for (TPolygon* lamp : {NumLockLamp.data(), CapsLockLamp.data(), ScrollLockLamp.data()})
            if (lamp) shapes.push_back(lamp);
        // A polygon key counts with its true outline. By its box, the standard Enter would collide
        // with the backslash, which fills its notch.
        auto region = [](const TPolygon* k) {
            if (k->Polygon() != stPolygon) return QRegion(k->geometry());
            QPolygon p;
            for (const QPoint& q : k->Points())
                p << q;
            return QRegion(p);
        };
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_TRUE(QRect(0, 0, 958, 280).contains(shapes[i]->geometry()))
                << style << " " << shapes[i]->kChar().toStdString();
            // Starting at i + 1 compares each pair once and no shape with itself.
            for (std::size_t j = i + 1; j < shapes.size(); ++j)
                EXPECT_TRUE(region(shapes[i]).intersected(region(shapes[j])).isEmpty())
                    << style << " " << shapes[i]->kChar().toStdString() << " / "
                    << shapes[j]->kChar().toStdString();
        }
        // Keys are built without captions, so the labels are put on for the picture. CapsLock is
        // lit below so that it shows both lamp colours.
        for (TPolygon* k : List)
            k->setCaption(k->kChar());
        UpdateLockLamps([](std::uint8_t* s) {
            s[20] = 1;
            return true;
        });
        EXPECT_TRUE(Sheet->grab().save(dir + QStringLiteral("/style%1.png").arg(style)));
    }
}

// ---- lamps ------------------------------------------------------------------

TEST_F(Keyboard, LampsShowTheToggleBits) {
    Build(0);
    struct TCase {
        std::uint8_t Num, Caps, Scroll;
    };
    // Only bit 0 counts: 0x80 is "held down", not "on".
    const TCase cases[] = {{0, 1, 0}, {1, 0, 1}, {0x81, 0x80, 0x01}, {0, 0, 0}, {3, 1, 0xFF}};
    for (const TCase& c : cases) {
        // The callback fills a table indexed by key code and returns true when the state could be
        // read.
        UpdateLockLamps([c](std::uint8_t* s) {
            s[144] = c.Num;
            s[20] = c.Caps;
            s[145] = c.Scroll;
            return true;
        });
        const std::pair<TPolygon*, std::uint8_t> lamps[3] = {
            {NumLockLamp, c.Num}, {CapsLockLamp, c.Caps}, {ScrollLockLamp, c.Scroll}};
        for (const auto& [lamp, value] : lamps) {
            // So 0x81, 3 and 0xFF light a lamp while 0x80 leaves it dark.
            const bool on = value & 1;
            const TColor colour = on ? 0x0000FF7F : 0x00908070;
            // The up and down colours are the same, so a lamp looks no different when pressed.
            EXPECT_EQ(lamp->UpColor(), colour) << int(value);
            EXPECT_EQ(lamp->DownColor(), colour);
            EXPECT_EQ(lamp->BrushColor(), colour);
            EXPECT_EQ(lamp->Tag(), on ? 1 : 0);
        }
    }
}

TEST_F(Keyboard, UnreadableStateOrMissingLampsChangeNothing) {
    Build(0);
    UpdateLockLamps([](std::uint8_t* s) {
        s[20] = 1;
        return true;
    });
    // This callback changes the table and then reports failure. What it wrote must be thrown away:
    // CapsLock stays lit and NumLock dark.
    UpdateLockLamps([](std::uint8_t* s) {
        s[20] = 0;
        s[144] = 1;
        return false;
    });
    EXPECT_EQ(CapsLockLamp->UpColor(), LampOnColor);
    EXPECT_EQ(NumLockLamp->UpColor(), LampOffColor);

    // Style 1 has no lamps: the state is not even read.
    Build(1);
    bool read = false;
    // The callback records that it was called. The flag is still false for the second use below,
    // so one variable serves both checks.
    UpdateLockLamps([&](std::uint8_t*) { return read = true; });
    EXPECT_FALSE(read);
    // One missing lamp is enough to skip the refresh.
    Build(0);
    // Deleting the lamp sets the shared pointer to null by itself, just as if a layout had left it
    // out.
    delete ScrollLockLamp.data();
    UpdateLockLamps([&](std::uint8_t*) { return read = true; });
    EXPECT_FALSE(read);
    // White is the colour a lamp has straight after building, so the two remaining lamps were not
    // refreshed in part.
    EXPECT_EQ(NumLockLamp->UpColor(), clWhite);
}

TEST_F(Keyboard, LampLockKeyNamesEachLampsLock) {
    Build(0);
    EXPECT_EQ(LampLockKey(NumLockLamp), 144);
    EXPECT_EQ(LampLockKey(CapsLockLamp), 20);
    EXPECT_EQ(LampLockKey(ScrollLockLamp), 145);
    // The CapsLock key itself is not a lamp, so it gives 0 although it has code 20; a null pointer
    // gives 0 as well.
    EXPECT_EQ(LampLockKey(Key("CapsLock")), 0);
    EXPECT_EQ(LampLockKey(nullptr), 0);
}

} // namespace
