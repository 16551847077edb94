#include "keys/uKeyboard.h"

#include "keys/uPiano.h"
#include "platform/uKeyState.h"

#include <QRect>
#include <initializer_list>
#include <utility>

std::array<QList<TNature>, RowCount> RowKeys;
std::array<QList<std::uint16_t>, RowCount> RowWidths;

const std::array<TNature, NavKeyCount> NavKeys = {{
    {44, QStringLiteral("PrtSc")},   {145, QStringLiteral("Scroll")},  {19, QStringLiteral("Pause")},
    {45, QStringLiteral("Ins")},     {36, QStringLiteral("Home")},     {33, QStringLiteral("PgUp")},
    {46, QStringLiteral("Del")},     {35, QStringLiteral("End")},      {34, QStringLiteral("PgDn")},
    {38, QStringLiteral("Up")},      {37, QStringLiteral("Left")},     {40, QStringLiteral("Down")},
    {39, QStringLiteral("Right")},   {144, QStringLiteral("NumLock")}, {111, QStringLiteral("Num/")},
    {106, QStringLiteral("Num*")},   {109, QStringLiteral("Num-")},    {107, QStringLiteral("Num+")},
    {108, QStringLiteral("NumEnter")}, {96, QStringLiteral("Num0")},   {110, QStringLiteral("Num.")},
    {97, QStringLiteral("Num1")},    {98, QStringLiteral("Num2")},     {99, QStringLiteral("Num3")},
    {100, QStringLiteral("Num4")},   {101, QStringLiteral("Num5")},    {102, QStringLiteral("Num6")},
    {103, QStringLiteral("Num7")},   {104, QStringLiteral("Num8")},    {105, QStringLiteral("Num9")},
}};

std::array<QPointer<TPolygon>, NavKeyCount> NavKeySlots;

QPointer<TPolygon> NumLockLamp;
QPointer<TPolygon> CapsLockLamp;
QPointer<TPolygon> ScrollLockLamp;

namespace {

constexpr int KeyHeight = 40;
constexpr int Gap = 2;
constexpr int Step = 42; // a 40-pixel key and its gap
constexpr int RowTop[RowCount] = {6, 56, 98, 140, 182, 224};
constexpr int LampTop = 19;
constexpr int LampWidth = 20;
constexpr int LampHeight = 8;

TKeyboardStateReader StateReader;

// ---- row tables -------------------------------------------------------------

struct TEntry {
    const char* Label;
    std::uint8_t Code;
    std::uint16_t Width;
};
using TRow = std::initializer_list<TEntry>;

void SetRow(int row, std::initializer_list<TRow> parts) {
    RowKeys[row].clear();
    RowWidths[row].clear();
    for (const TRow& part : parts)
        for (const TEntry& e : part) {
            RowKeys[row].append(TNature{e.Code, QString::fromLatin1(e.Label)});
            RowWidths[row].append(e.Width);
        }
}

const TRow FunctionKeys = {{"Esc", 27, 40}, {"F1", 112, 40},  {"F2", 113, 40},  {"F3", 114, 40},
                           {"F4", 115, 40}, {"F5", 116, 40},  {"F6", 117, 40},  {"F7", 118, 40},
                           {"F8", 119, 40}, {"F9", 120, 40},  {"F10", 121, 40}, {"F11", 122, 40},
                           {"F12", 123, 40}};
const TRow DigitKeys = {{"`", 192, 40}, {"1", 49, 40}, {"2", 50, 40}, {"3", 51, 40},  {"4", 52, 40},
                        {"5", 53, 40},  {"6", 54, 40}, {"7", 55, 40}, {"8", 56, 40},  {"9", 57, 40},
                        {"0", 48, 40},  {"-", 189, 40}, {"=", 187, 40}};
const TRow UpperLetters = {{"Q", 81, 40}, {"W", 87, 40}, {"E", 69, 40},   {"R", 82, 40},
                           {"T", 84, 40}, {"Y", 89, 40}, {"U", 85, 40},   {"I", 73, 40},
                           {"O", 79, 40}, {"P", 80, 40}, {"[", 219, 40}, {"]", 221, 40}};
const TRow MiddleLetters = {{"A", 65, 40}, {"S", 83, 40}, {"D", 68, 40}, {"F", 70, 40},
                            {"G", 71, 40}, {"H", 72, 40}, {"J", 74, 40}, {"K", 75, 40},
                            {"L", 76, 40}, {";", 186, 40}, {"'", 222, 40}};
const TRow LowerLetters = {{"Z", 90, 40}, {"X", 88, 40}, {"C", 67, 40},  {"V", 86, 40},  {"B", 66, 40},
                           {"N", 78, 40}, {"M", 77, 40}, {",", 188, 40}, {".", 190, 40}, {"/", 191, 40}};

// The tables of style 0, then the rows a style changes.
void FillRowTables(std::uint8_t AStyle) {
    SetRow(0, {FunctionKeys});
    SetRow(1, {DigitKeys, {{"Backspace", 8, 82}}});
    SetRow(2, {{{"Tab", 9, 56}}, UpperLetters, {{"Enter", 13, 0}}});
    SetRow(3, {{{"CapsLock", 20, 72}}, MiddleLetters, {{"\\", 220, 40}}});
    SetRow(4, {{{"Shift", 160, 0}}, LowerLetters, {{"ShiftR", 161, 0}}});
    SetRow(5, {{{"Ctrl", 162, 50}, {"Win", 91, 50}, {"Alt", 164, 50}, {"Space", 32, 0}, {"AltR", 165, 50},
                {"WinR", 92, 50}, {"Apps", 93, 50}, {"CtrlR", 163, 50}}});
    switch (AStyle) {
    case 1:
        SetRow(2, {{{"Tab", 9, 56}}, UpperLetters, {{"\\", 220, 0}}});
        SetRow(3, {{{"CapsLock", 20, 72}}, MiddleLetters, {{"Enter", 13, 0}}});
        SetRow(5, {{{"Ctrl", 162, 50}, {"Win", 91, 50}, {"Alt", 164, 50}, {"Space", 32, 0}, {"AltR", 165, 50},
                    {"PrtSc", 44, 50}, {"CtrlR", 163, 50}}});
        break;
    case 2:
        SetRow(1, {DigitKeys, {{"\\", 220, 40}, {"Backspace", 8, 40}}});
        SetRow(2, {{{"Tab", 9, 58}}, UpperLetters, {{"Enter", 13, 0}}});
        SetRow(3, {{{"CapsLock", 20, 72}}, MiddleLetters});
        break;
    case 3:
        SetRow(2, {{{"Tab", 9, 56}}, UpperLetters, {{"\\", 220, 0}}});
        SetRow(3, {{{"CapsLock", 20, 72}}, MiddleLetters, {{"Enter", 13, 0}}});
        break;
    case 4:
        SetRow(0, {FunctionKeys, {{"PrtSc", 44, 40}, {"Pause", 19, 40}, {"Del", 46, 40}}});
        SetRow(1, {DigitKeys, {{"Backspace", 8, 82}, {"Home", 36, 40}}});
        SetRow(2, {{{"Tab", 9, 56}}, UpperLetters, {{"\\", 220, 0}, {"PgUp", 33, 40}}});
        SetRow(3, {{{"CapsLock", 20, 72}}, MiddleLetters, {{"Enter", 13, 0}, {"PgDn", 34, 40}}});
        SetRow(4, {{{"Shift", 160, 92}}, LowerLetters, {{"ShiftR", 161, 0}, {"Up", 38, 40}, {"End", 35, 40}}});
        SetRow(5, {{{"Ctrl", 162, 40}, {"Win", 91, 40}, {"Alt", 164, 40}, {"Space", 32, 0}, {"AltR", 165, 40},
                    {"Apps", 93, 40}, {"CtrlR", 163, 40}, {"Ins", 45, 40}, {"Left", 37, 40}, {"Down", 40, 40},
                    {"Right", 39, 40}}});
        break;
    default: break;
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
    template <typename ZeroWidth, typename Added>
    int MainRows(int left, ZeroWidth zeroWidth, Added added) {
        int x = left;
        for (int row = 1; row < RowCount; ++row) {
            const int n = int(RowKeys[row].size());
            x = left;
            for (int i = 0; i < n; ++i) {
                int w = RowWidths[row][i];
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
    key->LoadPoints(APoints);
    key->setPolygon(stPolygon); // moves the key onto the points' bounding box
    key->OnMouseDownEx = FOnMouseDownEx;
    key->OnMouseUp = FOnMouseUp;
    FList.append(key);
    return key;
}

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
    int x = 6;
    for (int i = 0; i < RowKeys[0].size(); ++i) {
        const int w = RowWidths[0][i];
        AddRowKey(0, i, x, w);
        if (gaps) {
            if (i == 0) x += 42;
            else if (i == 4 || i == 8) x += 21;
        }
        x += w + Gap;
    }
    FEndF = x - 8;
    return x;
}

// Moves the keys this build has made so far (the function row) by dx.
void TKeyboardBuilder::ShiftOwnKeys(int dx) {
    for (qsizetype i = FFirst; i < FList.size(); ++i) FList[i]->move(FList[i]->x() + dx, FList[i]->y());
}

void TKeyboardBuilder::Lamps(int x) {
    NumLockLamp = AddLamp(QRect(x + 40, LampTop, LampWidth, LampHeight));
    CapsLockLamp = AddLamp(QRect(x + 80, LampTop, LampWidth, LampHeight));
    ScrollLockLamp = AddLamp(QRect(x + 120, LampTop, LampWidth, LampHeight));
}

TPolygon* TKeyboardBuilder::TwoRowEnter(int x, int joinY) {
    const int R = FEndF + 5; // the block's last pixel column
    const int m = int(RowKeys[3].size());
    const int lowerLeft = 42 * m + 38; // where the middle letter row ends
    const QPoint pts[6] = {{x, 98},         {R, 98},         {R, 179},
                           {lowerLeft, 179}, {lowerLeft, joinY}, {x, joinY}};
    TPolygon* key = AddOutlineKey(QRect(x, 98, FEndF + 6 - x, KeyHeight), pts);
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
            if (row == 2 || row == 3) return FEndF + left - x;
            if (row == 4) return (FEndF - 2 * (n - 1) - 400) / 2;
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
    for (int k = 0; k < 3; ++k) slot(k, nx + Step * k, 6);
    Lamps(nx + Step * 3);
    for (int k = 0; k < 3; ++k) slot(3 + k, nx + Step * k, 56);
    for (int k = 0; k < 3; ++k) slot(6 + k, nx + Step * k, 98);
    slot(9, FEndF + 56, 182);
    for (int k = 0; k < 3; ++k) slot(10 + k, nx + Step * k, 224);
}

void TKeyboardBuilder::NumericPad(int edge) {
    auto slot = [&](int s, int x, int y, int w, int h) { NavKeySlots[s] = AddKey(QRect(x, y, w, h)); };
    for (int k = 0; k < 4; ++k) slot(13 + k, edge + Step * k, 56, 40, KeyHeight);
    slot(17, edge + 126, 98, 40, 82);
    slot(18, edge + 126, 182, 40, 82);
    const int firstSlot[3] = {27, 24, 21}; // Num7.., Num4.., Num1..
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) slot(firstSlot[r] + k, edge + Step * k, RowTop[2 + r], 40, KeyHeight);
    slot(19, edge, 224, 82, KeyHeight);
    slot(20, edge + 84, 224, 40, KeyHeight);
}

// Style 1: the main block alone, centred, with a one-row Enter.
void TKeyboardBuilder::Centred() {
    FunctionRow(true);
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
    const int left = (FSheet->width() - (x1 + 166)) / 2 - 6;
    ShiftOwnKeys(left - 6);
    // Row, entry and slot of the keys that play navigation roles.
    struct TRole {
        int Row, Entry, Slot;
    };
    static constexpr TRole Roles[] = {{0, 13, 0},  {0, 14, 2}, {0, 15, 6},  {1, -1, 4},  {2, -1, 5},
                                      {3, -1, 8},  {4, 12, 9}, {4, 13, 7},  {5, 7, 3},   {5, 8, 10},
                                      {5, 9, 11},  {5, 10, 12}};
    auto record = [&](int row, int entry, int n, TPolygon* key) {
        for (const TRole& r : Roles)
            if (r.Row == row && (r.Entry == entry || (r.Entry == -1 && entry == n - 1))) NavKeySlots[r.Slot] = key;
    };
    for (qsizetype i = FFirst; i < FList.size(); ++i) record(0, int(i - FFirst), int(RowKeys[0].size()), FList[i]);

    const int right = FEndF + left; // the block's right edge
    const int x = MainRows(
        left,
        [&](int row, int& x, int) {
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
    for (auto& s : NavKeySlots) s = nullptr;
    FillRowTables(AStyle);
    if (AStyle == 5 || !ASheet) return;

    TKeyboardBuilder builder(ASheet, AList, AOnMouseDownEx, AOnMouseUp);
    if (AStyle == 1) {
        builder.Centred();
        return;
    }
    if (AStyle == 4) builder.Compact();
    else builder.Standard(AStyle);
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
    for (auto& s : NavKeySlots) s = nullptr;
}

std::uint8_t LampLockKey(const TPolygon* Sender) {
    if (!Sender) return 0;
    if (Sender == NumLockLamp) return VK_NUMLOCK;
    if (Sender == CapsLockLamp) return VK_CAPITAL;
    if (Sender == ScrollLockLamp) return VK_SCROLL;
    return 0;
}

void SetKeyboardStateReader(TKeyboardStateReader AReader) { StateReader = std::move(AReader); }

void UpdateLockLamps() {
    if (!NumLockLamp || !CapsLockLamp || !ScrollLockLamp) return;
    std::uint8_t state[256] = {};
    const bool read = StateReader ? StateReader(state) : GetKeyboardState(state);
    if (!read) return;
    const std::pair<TPolygon*, std::uint8_t> lamps[3] = {
        {NumLockLamp, VK_NUMLOCK}, {CapsLockLamp, VK_CAPITAL}, {ScrollLockLamp, VK_SCROLL}};
    for (const auto& [lamp, vk] : lamps) {
        const bool on = (state[vk] & 1) != 0;
        const TColor c = on ? LampOnColor : LampOffColor;
        lamp->setBrushColor(c);
        lamp->setDownColor(c);
        lamp->setUpColor(c);
        lamp->setTag(on ? 1 : 0);
    }
}
