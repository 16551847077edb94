#pragma once
// The constant tables behind the instrument and key menus.

#include <cstdint>

// 16 family headings (starting with "-"), each followed by its 8 General MIDI
// program names, in program order.
inline constexpr int InstrumentNamesCount = 144;
extern const char* const InstrumentNames[InstrumentNamesCount];

// The key menu's rows and the transposition each row selects.
inline constexpr int GamutCount = 12;
extern const char* const GamutNames[GamutCount];
extern const std::int8_t GamutShifts[GamutCount];
