/*
 * Lays out the on-screen computer keyboard in one of several styles. BuildKeyboard fills the row
 * tables, then a TKeyboardBuilder turns them into TPolygon keys on the sheet and appends those to
 * the caller's list. The function row is built first because its length sets FEndF, from which the
 * other parts are measured. Navigation and pad keys are also noted in NavKeySlots and get their
 * codes last, by slot number. The lock lamps stay outside the list: UpdateLockLamps colours them
 * and FreeLockLamps deletes them.
 */
#include "keys/uKeyboard.h"

#include "keys/uPiano.h"
#include "platform/x11/uKeyState.h"

#include <QRect>
#include <initializer_list>
#include <utility>

// RowWidths[r][i] is the width in pixels of the key RowKeys[r][i], or 0 when the build works it
// out. SetRow keeps the two the same length; a change to one alone would break the shared index.
std::array<QList<TNature>, RowCount> RowKeys;
std::array<QList<std::uint16_t>, RowCount> RowWidths;

// The position here is the slot number that NavigationBlock, NumericPad and the Roles in Compact
// use, so a reordered entry gives a key the wrong code and label. Slots 0 to 12 are navigation
// keys, 13 to 18 the pad's top row and right column, 19 and 20 its bottom row, 21 to 29 the digits
// 1 to 9.
const std::array<TNature, NavKeyCount> NavKeys = {{
    {VK_SNAPSHOT, QStringLiteral("PrtSc")},     {VK_SCROLL, QStringLiteral("Scroll")},
    {VK_PAUSE, QStringLiteral("Pause")},        {VK_INSERT, QStringLiteral("Ins")},
    {VK_HOME, QStringLiteral("Home")},          {VK_PRIOR, QStringLiteral("PgUp")},
    {VK_DELETE, QStringLiteral("Del")},         {VK_END, QStringLiteral("End")},
    {VK_NEXT, QStringLiteral("PgDn")},          {VK_UP, QStringLiteral("Up")},
    {VK_LEFT, QStringLiteral("Left")},          {VK_DOWN, QStringLiteral("Down")},
    {VK_RIGHT, QStringLiteral("Right")},        {VK_NUMLOCK, QStringLiteral("NumLock")},
    {VK_DIVIDE, QStringLiteral("Num/")},        {VK_MULTIPLY, QStringLiteral("Num*")},
    {VK_SUBTRACT, QStringLiteral("Num-")},      {VK_ADD, QStringLiteral("Num+")},
    {VK_SEPARATOR, QStringLiteral("NumEnter")}, {VK_NUMPAD0, QStringLiteral("Num0")},
    {VK_DECIMAL, QStringLiteral("Num.")},       {VK_NUMPAD1, QStringLiteral("Num1")},
    {VK_NUMPAD2, QStringLiteral("Num2")},       {VK_NUMPAD3, QStringLiteral("Num3")},
    {VK_NUMPAD4, QStringLiteral("Num4")},       {VK_NUMPAD5, QStringLiteral("Num5")},
    {VK_NUMPAD6, QStringLiteral("Num6")},       {VK_NUMPAD7, QStringLiteral("Num7")},
    {VK_NUMPAD8, QStringLiteral("Num8")},       {VK_NUMPAD9, QStringLiteral("Num9")},
}};

std::array<QPointer<TPolygon>, NavKeyCount> NavKeySlots;

QPointer<TPolygon> NumLockLamp;
QPointer<TPolygon> CapsLockLamp;
QPointer<TPolygon> ScrollLockLamp;

namespace {

constexpr int KeyHeight = 40;
constexpr int Gap = 2;
constexpr int Step = 42; // a 40-pixel key and its gap
// The function row has 10 pixels below it (6 + 40 up to 56); the later rows follow at Step.
// NavigationBlock, NumericPad and TwoRowEnter repeat some of these values as plain numbers, so
// they have to change together.
constexpr int RowTop[RowCount] = {6, 56, 98, 140, 182, 224};
constexpr int LampTop = 19;
constexpr int LampWidth = 20;
constexpr int LampHeight = 8;

// ---- row tables -------------------------------------------------------------

struct TEntry {
    const char* Label;
    std::uint8_t Code;
    std::uint16_t Width;
};
using TRow = std::initializer_list<TEntry>;

// Copies the entries, since the braced lists FillRowTables passes are temporaries that end with
// the call. Clearing first lets a style replace a whole row of style 0.
void SetRow(int row, std::initializer_list<TRow> parts) {
    RowKeys[row].clear();
    RowWidths[row].clear();
    for (const TRow& part : parts)
        for (const TEntry& e : part) {
            RowKeys[row].append(TNature{e.Code, QString::fromLatin1(e.Label)});
            RowWidths[row].append(e.Width);
        }
}

const TRow FunctionKeys = {
    {"Esc", VK_ESCAPE, 40}, {"F1", VK_F1, 40},   {"F2", VK_F2, 40},  {"F3", VK_F3, 40}, {"F4", VK_F4, 40},
    {"F5", VK_F5, 40},      {"F6", VK_F6, 40},   {"F7", VK_F7, 40},  {"F8", VK_F8, 40}, {"F9", VK_F9, 40},
    {"F10", VK_F10, 40},    {"F11", VK_F11, 40}, {"F12", VK_F12, 40}};
const TRow DigitKeys = {{"`", VK_OEM_3, 40},   {"1", '1', 40}, {"2", '2', 40}, {"3", '3', 40},
                        {"4", '4', 40},        {"5", '5', 40}, {"6", '6', 40}, {"7", '7', 40},
                        {"8", '8', 40},        {"9", '9', 40}, {"0", '0', 40}, {"-", VK_OEM_MINUS, 40},
                        {"=", VK_OEM_PLUS, 40}};
const TRow UpperLetters = {{"Q", 'Q', 40}, {"W", 'W', 40}, {"E", 'E', 40},      {"R", 'R', 40},
                           {"T", 'T', 40}, {"Y", 'Y', 40}, {"U", 'U', 40},      {"I", 'I', 40},
                           {"O", 'O', 40}, {"P", 'P', 40}, {"[", VK_OEM_4, 40}, {"]", VK_OEM_6, 40}};
const TRow MiddleLetters = {{"A", 'A', 40}, {"S", 'S', 40},      {"D", 'D', 40},     {"F", 'F', 40},
                            {"G", 'G', 40}, {"H", 'H', 40},      {"J", 'J', 40},     {"K", 'K', 40},
                            {"L", 'L', 40}, {";", VK_OEM_1, 40}, {"'", VK_OEM_7, 40}};
const TRow LowerLetters = {
    {"Z", 'Z', 40}, {"X", 'X', 40}, {"C", 'C', 40},          {"V", 'V', 40},           {"B", 'B', 40},
    {"N", 'N', 40}, {"M", 'M', 40}, {",", VK_OEM_COMMA, 40}, {".", VK_OEM_PERIOD, 40}, {"/", VK_OEM_2, 40}};

// The tables of style 0, then the rows a style changes.
void FillRowTables(std::uint8_t AStyle) {
    SetRow(0, {FunctionKeys});
    // This row has no width of 0 to absorb a difference, so its numbers must add up to the block
    // themselves: 13 * 42 + 82 = 628, the FEndF of the function row with gaps.
    SetRow(1, {DigitKeys, {{"Backspace", VK_BACK, 82}}});
    SetRow(2, {{{"Tab", VK_TAB, 56}}, UpperLetters, {{"Enter", VK_RETURN, 0}}});
    SetRow(3, {{{"CapsLock", VK_CAPITAL, 72}}, MiddleLetters, {{"\\", VK_OEM_5, 40}}});
    SetRow(4, {{{"Shift", VK_LSHIFT, 0}}, LowerLetters, {{"ShiftR", VK_RSHIFT, 0}}});
    SetRow(5, {{{"Ctrl", VK_LCONTROL, 50},
                {"Win", VK_LWIN, 50},
                {"Alt", VK_LMENU, 50},
                {"Space", VK_SPACE, 0},
                {"AltR", VK_RMENU, 50},
                {"WinR", VK_RWIN, 50},
                {"Apps", VK_APPS, 50},
                {"CtrlR", VK_RCONTROL, 50}}});
    switch (AStyle) {
    case 1:
        SetRow(2, {{{"Tab", VK_TAB, 56}}, UpperLetters, {{"\\", VK_OEM_5, 0}}});
        SetRow(3, {{{"CapsLock", VK_CAPITAL, 72}}, MiddleLetters, {{"Enter", VK_RETURN, 0}}});
        SetRow(5, {{{"Ctrl", VK_LCONTROL, 50},
                    {"Win", VK_LWIN, 50},
                    {"Alt", VK_LMENU, 50},
                    {"Space", VK_SPACE, 0},
                    {"AltR", VK_RMENU, 50},
                    {"PrtSc", VK_SNAPSHOT, 50},
                    {"CtrlR", VK_RCONTROL, 50}}});
        break;
    case 2:
        SetRow(1, {DigitKeys, {{"\\", VK_OEM_5, 40}, {"Backspace", VK_BACK, 40}}});
        SetRow(2, {{{"Tab", VK_TAB, 58}}, UpperLetters, {{"Enter", VK_RETURN, 0}}});
        SetRow(3, {{{"CapsLock", VK_CAPITAL, 72}}, MiddleLetters});
        break;
    case 3:
        SetRow(2, {{{"Tab", VK_TAB, 56}}, UpperLetters, {{"\\", VK_OEM_5, 0}}});
        SetRow(3, {{{"CapsLock", VK_CAPITAL, 72}}, MiddleLetters, {{"Enter", VK_RETURN, 0}}});
        break;
    case 4:
        // Roles in Compact finds this style's extra keys by row and entry number, so adding or
        // moving an entry here needs the same change there.
        SetRow(0,
               {FunctionKeys, {{"PrtSc", VK_SNAPSHOT, 40}, {"Pause", VK_PAUSE, 40}, {"Del", VK_DELETE, 40}}});
        SetRow(1, {DigitKeys, {{"Backspace", VK_BACK, 82}, {"Home", VK_HOME, 40}}});
        SetRow(2, {{{"Tab", VK_TAB, 56}}, UpperLetters, {{"\\", VK_OEM_5, 0}, {"PgUp", VK_PRIOR, 40}}});
        SetRow(3, {{{"CapsLock", VK_CAPITAL, 72}},
                   MiddleLetters,
                   {{"Enter", VK_RETURN, 0}, {"PgDn", VK_NEXT, 40}}});
        SetRow(4, {{{"Shift", VK_LSHIFT, 92}},
                   LowerLetters,
                   {{"ShiftR", VK_RSHIFT, 0}, {"Up", VK_UP, 40}, {"End", VK_END, 40}}});
        SetRow(5, {{{"Ctrl", VK_LCONTROL, 40},
                    {"Win", VK_LWIN, 40},
                    {"Alt", VK_LMENU, 40},
                    {"Space", VK_SPACE, 0},
                    {"AltR", VK_RMENU, 40},
                    {"Apps", VK_APPS, 40},
                    {"CtrlR", VK_RCONTROL, 40},
                    {"Ins", VK_INSERT, 40},
                    {"Left", VK_LEFT, 40},
                    {"Down", VK_DOWN, 40},
                    {"Right", VK_RIGHT, 40}}});
        break;
    default:
        break;
    }
}

// ---- the builder ------------------------------------------------------------

class TKeyboardBuilder {
public:
    TKeyboardBuilder(QWidget* ASheet, QList<TPolygon*>& AList, const TMouseEventEx& AOnMouseDownEx,
                     const TMouseEvent& AOnMouseUp)
        : FSheet(ASheet), FList(AList), FOnMouseDownEx(AOnMouseDownEx), FOnMouseUp(AOnMouseUp),
          FFirst(AList.size()) {}

    void Standard(std::uint8_t AStyle);
    void Centred();
    void Compact();

private:
    TPolygon* AddKey(const QRect& ARect);
    TPolygon* AddOutlineKey(const QRect& ARect, std::span<const QPoint> APoints);
    TPolygon* AddLamp(const QRect& ARect);
    TPolygon* AddRowKey(int row, int index, int x, int width);

    int FunctionRow(bool gaps);
    void ShiftOwnKeys(int dx);
    void Lamps(int x);
    void NavigationBlock();
    void NumericPad(int edge);
    TPolygon* TwoRowEnter(int x, int joinY);

    // Rows 2 to 6, each from x = left, keys 2 pixels apart. A width of 0 in the
    // tables is the style's to decide: ZeroWidth(row, x, n) gives it, or a
    // negative value when the style has placed something there itself and
    // moved x on. Added(row, entry, n, key) sees every key. Returns the x after
    // the last row's last key.
    template <typename ZeroWidth, typename Added> int MainRows(int left, ZeroWidth zeroWidth, Added added) {
        int x = left;
        for (int row = 1; row < RowCount; ++row) {
            const int n = int(RowKeys[row].size());
            x = left;
            for (int i = 0; i < n; ++i) {
                int w = RowWidths[row][i];
                // zeroWidth gets x by reference: for the two-row Enter it places the key itself,
                // moves x past it and returns -1, so no second key is made and added is not
                // called.
                if (w == 0 && (w = zeroWidth(row, x, n)) < 0) continue;
                added(row, i, n, AddRowKey(row, i, x, w));
                x += w + Gap;
            }
        }
        return x;
    }

    QWidget* FSheet;
    QList<TPolygon*>& FList;
    const TMouseEventEx& FOnMouseDownEx;
    const TMouseEvent& FOnMouseUp;
    qsizetype FFirst; // the first list entry of this build
    int FEndF = 0;    // width of the main block from its left edge
};

TPolygon* TKeyboardBuilder::AddKey(const QRect& ARect) {
    auto* key = new TPolygon(FSheet);
    key->setGeometry(ARect);
    key->setPenColor(KeyPenColor);
    key->setBrushColor(clWhite);
    key->setPolygon(stRectangle);
    key->OnMouseDownEx = FOnMouseDownEx;
    key->OnMouseUp = FOnMouseUp;
    FList.append(key);
    return key;
}

TPolygon* TKeyboardBuilder::AddOutlineKey(const QRect& ARect, std::span<const QPoint> APoints) {
    auto* key = new TPolygon(FSheet);
    key->setGeometry(ARect);
    key->setPenColor(KeyPenColor);
    key->setBrushColor(clWhite);
    // The points are in sheet coordinates and have to be loaded before setPolygon, which places
    // the key by them; the rectangle set above is only provisional.
    key->LoadPoints(APoints);
    key->setPolygon(stPolygon); // moves the key onto the points' bounding box
    key->OnMouseDownEx = FOnMouseDownEx;
    key->OnMouseUp = FOnMouseUp;
    FList.append(key);
    return key;
}

// A lamp is not appended to FList and gets no mouse handler here, so a walk over the list of keys
// does not meet it; it is reached through the three lamp pointers.
TPolygon* TKeyboardBuilder::AddLamp(const QRect& ARect) {
    auto* lamp = new TPolygon(FSheet);
    lamp->setGeometry(ARect);
    lamp->setPenColor(clGray);
    lamp->setPolygon(stRoundRect);
    return lamp;
}

TPolygon* TKeyboardBuilder::AddRowKey(int row, int index, int x, int width) {
    TPolygon* key = AddKey(QRect(x, RowTop[row], width, KeyHeight));
    const TNature& n = RowKeys[row][index];
    key->setkCode(n.kCode);
    key->setkChar(n.kChar);
    return key;
}

// Row 1 from x = 6; the standard row leaves wider gaps after Esc, F4 and F8.
// Returns x after the last key and sets EndF.
int TKeyboardBuilder::FunctionRow(bool gaps) {
    // With gaps, 13 keys give x = 6 + 13 * 42 + 42 + 2 * 21 = 636 and FEndF = 628. Without gaps,
    // the 16 keys of style 4 give 678 and 670.
    int x = 6;
    for (int i = 0; i < RowKeys[0].size(); ++i) {
        const int w = RowWidths[0][i];
        AddRowKey(0, i, x, w);
        if (gaps) {
            if (i == 0)
                x += 42;
            else if (i == 4 || i == 8)
                x += 21;
        }
        x += w + Gap;
    }
    // Takes off the left edge of 6 and the gap of 2 after the last key, so FEndF is a width, not a
    // position, and stays valid when the block is moved.
    FEndF = x - 8;
    return x;
}

// Moves the keys this build has made so far (the function row) by dx.
void TKeyboardBuilder::ShiftOwnKeys(int dx) {
    // Starts at FFirst because the caller's list may already hold other keys. It has to run before
    // MainRows, whose keys are placed at the final left edge and would be moved twice.
    for (qsizetype i = FFirst; i < FList.size(); ++i)
        FList[i]->move(FList[i]->x() + dx, FList[i]->y());
}

void TKeyboardBuilder::Lamps(int x) {
    NumLockLamp = AddLamp(QRect(x + 40, LampTop, LampWidth, LampHeight));
    CapsLockLamp = AddLamp(QRect(x + 80, LampTop, LampWidth, LampHeight));
    ScrollLockLamp = AddLamp(QRect(x + 120, LampTop, LampWidth, LampHeight));
}

// joinY is the height of the step in the outline. Style 0 passes 137, the last pixel row of the
// upper letter row, and its lower part is the narrower one (from 584, against 568 above). Style 2
// passes 140, the top of the next row, and its lower part is the wider one (from 542, against
// 570).
TPolygon* TKeyboardBuilder::TwoRowEnter(int x, int joinY) {
    const int R = FEndF + 5; // the block's last pixel column
    const int m = int(RowKeys[3].size());
    // CapsLock takes the row to 6 + 72 + 2 = 80 and each of the other m - 1 keys adds 42, which
    // makes 42 * m + 38. It holds only for a block whose left edge is 6.
    const int lowerLeft = 42 * m + 38; // where the middle letter row ends
    const QPoint pts[6] = {{x, 98}, {R, 98}, {R, 179}, {lowerLeft, 179}, {lowerLeft, joinY}, {x, joinY}};
    TPolygon* key = AddOutlineKey(QRect(x, 98, FEndF + 6 - x, KeyHeight), pts);
    // Relies on Enter being the last entry of row 2, as it is in the tables of styles 0 and 2.
    const TNature& n = RowKeys[2].last();
    key->setkCode(n.kCode);
    key->setkChar(n.kChar);
    return key;
}

// Styles 0, 2 and 3: the main block at x = 6, navigation block, lamps and pad.
void TKeyboardBuilder::Standard(std::uint8_t AStyle) {
    FunctionRow(true);
    const int left = 6;
    MainRows(
        left,
        [&](int row, int& x, int n) {
            if (row == 2 && AStyle != 3) {
                TPolygon* enter = TwoRowEnter(x, AStyle == 2 ? 140 : 137);
                // The wide Enter of style 2 would cover the end of the upper letter row.
                if (AStyle == 2) enter->lower();
                x = FEndF + left + Gap;
                return -1;
            }
            // The rest up to the right edge at 634: in style 3 the backslash gets 634 - 568 = 66
            // and the Enter below it 634 - 542 = 92.
            if (row == 2 || row == 3) return FEndF + left - x;
            // Two equal Shifts share what ten letters of 40 and the gaps leave: (628 - 22 - 400) /
            // 2 = 103.
            if (row == 4) return (FEndF - 2 * (n - 1) - 400) / 2;
            // Space gets what the other seven keys, 50 wide with a gap each, leave: 628 - 52 * 7 =
            // 264.
            if (row == 5) return FEndF - 52 * (n - 1);
            return 0;
        },
        [](int, int, int, TPolygon*) {});
    NavigationBlock();
    NumericPad(FEndF + 148);
}

void TKeyboardBuilder::NavigationBlock() {
    const int nx = FEndF + 14;
    auto slot = [&](int s, int x, int y) { NavKeySlots[s] = AddKey(QRect(x, y, 40, KeyHeight)); };
    for (int k = 0; k < 3; ++k)
        slot(k, nx + Step * k, 6);
    Lamps(nx + Step * 3);
    for (int k = 0; k < 3; ++k)
        slot(3 + k, nx + Step * k, 56);
    for (int k = 0; k < 3; ++k)
        slot(6 + k, nx + Step * k, 98);
    slot(9, FEndF + 56, 182);
    for (int k = 0; k < 3; ++k)
        slot(10 + k, nx + Step * k, 224);
}

void TKeyboardBuilder::NumericPad(int edge) {
    auto slot = [&](int s, int x, int y, int w, int h) { NavKeySlots[s] = AddKey(QRect(x, y, w, h)); };
    for (int k = 0; k < 4; ++k)
        slot(13 + k, edge + Step * k, 56, 40, KeyHeight);
    // Num+ and NumEnter each span two rows and the gap between them, 40 + 2 + 40 = 82; Num0 spans
    // two columns in the same way.
    slot(17, edge + 126, 98, 40, 82);
    slot(18, edge + 126, 182, 40, 82);
    // Rows are laid from the top, but the digit slots count up from the bottom row, so each row
    // names its first slot.
    const int firstSlot[3] = {27, 24, 21}; // Num7.., Num4.., Num1..
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            slot(firstSlot[r] + k, edge + Step * k, RowTop[2 + r], 40, KeyHeight);
    slot(19, edge, 224, 82, KeyHeight);
    slot(20, edge + 84, 224, 40, KeyHeight);
}

// Style 1: the main block alone, centred, with a one-row Enter.
void TKeyboardBuilder::Centred() {
    FunctionRow(true);
    // The sheet must have its width before the build, as it is read only here. At a width of 1000,
    // left is (1000 - 628) / 2 - 6 = 180, and the function row, built at 6, is moved by 174.
    const int left = (FSheet->width() - FEndF) / 2 - 6;
    ShiftOwnKeys(left - 6);
    MainRows(
        left,
        [&](int row, int& x, int n) {
            if (row == 2 || row == 3) return FEndF + left - x;
            if (row == 4) return (FEndF - 2 * (n - 1) - 400) / 2;
            if (row == 5) return FEndF - 50 - 52 * (n - 1);
            return 0;
        },
        [](int, int, int, TPolygon*) {});
}

// Style 4: compact and centred, the navigation keys as the block's last
// column, then the lamps and the numeric pad.
void TKeyboardBuilder::Compact() {
    const int x1 = FunctionRow(false);
    // x1 + 166 is the width of everything to be centred: the block of 670, a space of 8 and the
    // pad of 3 * 42 + 40 = 166 make 844, which is 678 + 166.
    const int left = (FSheet->width() - (x1 + 166)) / 2 - 6;
    ShiftOwnKeys(left - 6);
    // Row, entry and slot of the keys that play navigation roles.
    struct TRole {
        int Row, Entry, Slot;
    };
    // Entry -1 means the last key of the row; other entries count from 0, so {4, 12, 9} is Up,
    // after Shift, ten letters and ShiftR. Scroll has no key in this style, so slot 1 stays null.
    static constexpr TRole Roles[] = {{0, 13, 0}, {0, 14, 2}, {0, 15, 6}, {1, -1, 4},
                                      {2, -1, 5}, {3, -1, 8}, {4, 12, 9}, {4, 13, 7},
                                      {5, 7, 3},  {5, 8, 10}, {5, 9, 11}, {5, 10, 12}};
    auto record = [&](int row, int entry, int n, TPolygon* key) {
        for (const TRole& r : Roles)
            if (r.Row == row && (r.Entry == entry || (r.Entry == -1 && entry == n - 1)))
                NavKeySlots[r.Slot] = key;
    };
    // The function row was built without the callback, so its keys are recorded here. Position
    // less FFirst equals the entry number only while that row is all this build has added, hence
    // before MainRows.
    for (qsizetype i = FFirst; i < FList.size(); ++i)
        record(0, int(i - FFirst), int(RowKeys[0].size()), FList[i]);

    const int right = FEndF + left; // the block's right edge
    const int x = MainRows(
        left,
        [&](int row, int& x, int) {
            // Stops short of the right edge to leave 42 for each key that follows: one in rows 2
            // and 3, two in row 4, seven in row 5. Space becomes 670 - 126 - 294 = 250 wide.
            if (row == 2 || row == 3) return right - x - 42;
            if (row == 4) return right - x - 84;
            if (row == 5) return right - x - 294;
            return 0;
        },
        record);
    Lamps(x);
    NumericPad(FEndF + left + 8);
}

} // namespace

void BuildKeyboard(std::uint8_t AStyle, QWidget* ASheet, QList<TPolygon*>& AList,
                   const TMouseEventEx& AOnMouseDownEx, const TMouseEvent& AOnMouseUp) {
    if (AStyle > 5) AStyle = 0;
    // Only forgets the keys of the last build, without deleting them. It comes before the early
    // return, so style 5 or a null sheet leaves no slot pointing at an old key.
    for (auto& s : NavKeySlots)
        s = nullptr;
    FillRowTables(AStyle);
    if (AStyle == 5 || !ASheet) return;

    TKeyboardBuilder builder(ASheet, AList, AOnMouseDownEx, AOnMouseUp);
    if (AStyle == 1) {
        builder.Centred();
        return;
    }
    if (AStyle == 4)
        builder.Compact();
    else
        builder.Standard(AStyle);
    // The pad and navigation block keys get code and label only here; the row keys that Compact
    // recorded get the values they already have.
    for (int s = 0; s < NavKeyCount; ++s)
        if (TPolygon* key = NavKeySlots[s]) {
            key->setkCode(NavKeys[s].kCode);
            key->setkChar(NavKeys[s].kChar);
        }
}

void FreeLockLamps() {
    delete NumLockLamp.data();
    delete CapsLockLamp.data();
    delete ScrollLockLamp.data();
    NumLockLamp = nullptr;
    CapsLockLamp = nullptr;
    ScrollLockLamp = nullptr;
    for (auto& s : NavKeySlots)
        s = nullptr;
}

std::uint8_t LampLockKey(const TPolygon* Sender) {
    // Without this test a null Sender would equal an empty lamp pointer and be reported as Num
    // Lock.
    if (!Sender) return 0;
    if (Sender == NumLockLamp) return VK_NUMLOCK;
    if (Sender == CapsLockLamp) return VK_CAPITAL;
    if (Sender == ScrollLockLamp) return VK_SCROLL;
    return 0;
}

void UpdateLockLamps() {
    UpdateLockLamps(GetKeyboardState);
}

void UpdateLockLamps(const TKeyboardStateReader& AReadState) {
    if (!NumLockLamp || !CapsLockLamp || !ScrollLockLamp) return;
    std::uint8_t state[256] = {};
    // When the state can't be read, the lamps keep what they last showed.
    if (!AReadState(state)) return;
    const std::pair<TPolygon*, std::uint8_t> lamps[3] = {
        {NumLockLamp, VK_NUMLOCK}, {CapsLockLamp, VK_CAPITAL}, {ScrollLockLamp, VK_SCROLL}};
    for (const auto& [lamp, vk] : lamps) {
        // The low bit of a key's state byte is its toggle; the high bit, set while the key is
        // held, does not count here. So 0x01 and 0x81 light the lamp and 0x80 does not.
        const bool on = (state[vk] & 1) != 0;
        const TColor c = on ? LampOnColor : LampOffColor;
        lamp->setBrushColor(c);
        lamp->setDownColor(c);
        lamp->setUpColor(c);
        const int tag = on ? 1 : 0;
        // Colours are set on every call, but the notice goes out only on a change. The tag is set
        // before it because TKeyAccessible::state reads the lamp's checked state from the tag.
        if (lamp->Tag() == tag) continue;
        lamp->setTag(tag);
        lamp->NotifyPressed();
    }
}
