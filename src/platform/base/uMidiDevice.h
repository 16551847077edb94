#pragma once
// What the MIDI-out device table (uMmSystem) needs from one kind of device:
// a description for midiOutGetDevCapsW and an open device that takes messages.

#include "platform/base/uMmTypes.h"

#include <QString>
#include <cstdint>

// One entry of the device table.
struct TMidiPortInfo {
    QString Name;        // short enough for MAXPNAMELEN
    QString Description; // the whole name, for where there is room; empty: Name
    WORD Technology = MOD_MIDIPORT;
    WORD Voices = 0;
    WORD Notes = 0;
    WORD ChannelMask = 0xFFFF;
    DWORD Support = 0;
    int Client = -1; // ALSA sequencer address of a port device
    int Port = -1;
};

// What a device answers to an open or a message; the device table turns each
// into the MMRESULT its callers expect.
enum class TMidiResult { Ok, NoMemory, NoDriver, NoDevice, Allocated, NotReady, NotSupported };

// An open device. Short messages come from the note path: implementations
// neither allocate nor block there.
class TMidiDevice {
public:
    virtual ~TMidiDevice() = default;
    // Data bytes arrive masked to 7 bits, running status resolved.
    virtual TMidiResult ShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // One complete system exclusive message, F0 .. F7 included.
    virtual TMidiResult SysEx(const std::uint8_t* data, DWORD length) = 0;
    // Every sounding note off on every channel, controllers reset.
    virtual TMidiResult Reset() = 0;
    virtual TMidiResult GetVolume(DWORD* volume) {
        (void)volume;
        return TMidiResult::NotSupported;
    }
    virtual TMidiResult SetVolume(DWORD volume) {
        (void)volume;
        return TMidiResult::NotSupported;
    }
    virtual bool CachesPatches() const { return false; }
};

// Where device 0 repeats every message it accepted (status | data1 << 8 |
// data2 << 16, or TMidiQueue::kReset): on the note path, so it neither
// allocates nor blocks.
class TMidiRepeater {
public:
    virtual ~TMidiRepeater() = default;
    virtual void Repeat(std::uint32_t message) = 0;
};

// Number of bytes of a MIDI message that starts with this status byte (1-3);
// 0 for system exclusive, which has no fixed length, and for data bytes.
constexpr int MidiMessageLength(std::uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
    if (status < 0xE0) return 2;
    switch (status) {
    case 0xF0:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}
