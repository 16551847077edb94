#pragma once
// Colours as the key map and the keys store them: 32-bit $00BBGGRR values,
// turned into QColor in exactly one place.

#include <QColor>
#include <cstdint>

using TColor = std::uint32_t; // $00BBGGRR

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLeftHand = 0x507FFF;  // RGB 255, 127, 80
inline constexpr TColor clRightHand = 0xDCA366; // RGB 102, 163, 220

// The one conversion to Qt's colour; the top byte is ignored.
inline QColor ToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
