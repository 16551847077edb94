#pragma once
// The on-screen computer keyboard: the six keyboard styles, the navigation
// and numeric-pad table and the three lock lamps beside the function row.
//
// BuildKeyboard creates the keys of one style on the key sheet and appends
// them to the main window's key list, in rows from left to right, then the
// navigation block, then the numeric pad. Later keys lie above earlier ones.
// The lamps belong to the sheet as well but are not in the list.

#include "keys/uPolygon.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

// One row-table entry: the Windows virtual-key code and the key's label.
struct TNature {
    std::uint8_t kCode = 0;
    QString kChar;
};

// The six rows of the main block (function row, number row, upper, middle
// and lower letter rows, space row), left to right, filled for the chosen
// style at every build. A width of 0 is computed from the row.
inline constexpr int RowCount = 6;
extern std::array<QList<TNature>, RowCount> RowKeys;
extern std::array<QList<std::uint16_t>, RowCount> RowWidths;

// Navigation block and numeric pad: the code and label of each role.
inline constexpr int NavKeyCount = 30;
extern const std::array<TNature, NavKeyCount> NavKeys;
// The key that plays each NavKeys role in the current layout, or null.
// Emptied at the start of every build.
extern std::array<QPointer<TPolygon>, NavKeyCount> NavKeySlots;

// The lamps of the current layout, null when it has none. They follow their
// widgets: a lamp freed with its sheet reads back as null.
extern QPointer<TPolygon> NumLockLamp;
extern QPointer<TPolygon> CapsLockLamp;
extern QPointer<TPolygon> ScrollLockLamp;

inline constexpr TColor LampOnColor = 0x0000FF7F;  // RGB 127, 255, 0
inline constexpr TColor LampOffColor = 0x00908070; // RGB 112, 128, 144

// Styles 0..5 (a larger number builds style 0). The caller has emptied AList
// and freed the previous keys and lamps; the centred styles read the sheet's
// width at this moment, so the sheet must already have its final size.
void BuildKeyboard(std::uint8_t AStyle, QWidget* ASheet, QList<TPolygon*>& AList,
                   const TMouseEventEx& AOnMouseDownEx, const TMouseEvent& AOnMouseUp);

// Frees the three lamps of the current layout, sets their references to null
// and empties NavKeySlots: what a rebuild needs besides freeing the keys.
void FreeLockLamps();

// The lock a lamp toggles: 144 (Num Lock), 20 (Caps Lock), 145 (Scroll Lock),
// 0 when Sender is not one of the three lamps.
std::uint8_t LampLockKey(const TPolygon* Sender);

// Colours the three lamps from the keyboard's toggle state as GetKeyboardState
// reads it (on: LampOnColor, off: LampOffColor, Tag 1 / 0). Nothing happens
// when a lamp is missing or the state cannot be read: the lamps keep what they
// showed.
void UpdateLockLamps();

// Fills the 256-byte keyboard state; false when it cannot be read.
using TKeyboardStateReader = std::function<bool(std::uint8_t* AState)>;
// UpdateLockLamps with the state read by AReadState (a test's own state),
// which is not called when a lamp is missing.
void UpdateLockLamps(const TKeyboardStateReader& AReadState);
