#pragma once
// Shared support: the program's folder, the system family codes, the system
// description text and the small MIDI value types.

#include "support/uMidiBytes.h"

#include <QString>
#include <cstdint>

// MIDI value types. The declared ranges are 0-15, 0-127 and 0-127; the types
// hold a byte so out-of-range values can reach the device layer, which keeps
// every message well formed.
using TChenel = std::uint8_t; // MIDI channel 0-15
using TStress = std::uint8_t; // velocity 0-127
using TTimbre = std::uint8_t; // General MIDI program 0-127

// Device volume as midiOutSetVolume takes it, in one 32-bit value: the left
// channel in the low half, the right in the high half ($FFFF is full volume).
struct TVolRec {
    std::uint16_t VolL = 0;
    std::uint16_t VolR = 0;
};
constexpr std::uint32_t PackVolume(TVolRec v) {
    return std::uint32_t(v.VolL) | std::uint32_t(v.VolR) << 16;
}
constexpr TVolRec UnpackVolume(std::uint32_t volume) {
    return {std::uint16_t(volume & 0xFFFF), std::uint16_t(volume >> 16)};
}

// Channel-voice status bytes, in the order of TMidiStatusIndex.
enum TMidiStatusIndex {
    msNoteOff,
    msNoteOn,
    msKeyPressure,
    msControlChange,
    msProgramChange,
    msChannelPressure,
    msPitchBend
};
inline constexpr std::uint8_t MidiStatus[7] = {
    MIDI_NOTE_OFF,       MIDI_NOTE_ON,          MIDI_KEY_PRESSURE, MIDI_CONTROL_CHANGE,
    MIDI_PROGRAM_CHANGE, MIDI_CHANNEL_PRESSURE, MIDI_PITCH_BEND};

// Folder of the running executable, links resolved, ending with "/".
extern QString AppPath;
extern std::uint8_t OSFamily;   // Windows family code 0-15; 0 on every other system
extern std::uint8_t OSPlatform; // 0 Windows, 1 MacOS, 2 iOS, 3 Android, 4 WinRT, 5 Linux
extern std::uint8_t OSArch;     // 0 IntelX86, 1 IntelX64, 2 ARM32, 3 ARM64

// Family code for a platform identifier (0 Win32s, 1 Windows 9x, 2 NT) and version.
std::uint8_t OSFamilyOf(int platformId, int major, int minor);
// Architecture code for a machine name as uname reports it; 255 when unknown.
std::uint8_t OSArchOf(const QString& machine);

QString FamilyLabel(std::uint8_t family);
QString PlatformLabel(std::uint8_t platform);
QString ArchLabel(std::uint8_t arch);

// Architecture, platform and family label lines joined by CR LF.
QString GetOSDescription();

// What is true of this system, for the About box: the architecture line and
// the system line with the kernel's release ("系统：Linux 6.1.0-18-amd64");
// the family line only where there is a Windows family to name.
QString GetOSSummary();

// Sets AppPath and detects the system; the program block calls it first.
void InitPubFun();
