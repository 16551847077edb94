#pragma once
// The MIDI numbers the program sends and reads, by name.

#include <cstdint>

// Channel-voice status bytes (the channel is added in the low nibble).
inline constexpr std::uint8_t MIDI_NOTE_OFF = 0x80;
inline constexpr std::uint8_t MIDI_NOTE_ON = 0x90;
inline constexpr std::uint8_t MIDI_KEY_PRESSURE = 0xA0;
inline constexpr std::uint8_t MIDI_CONTROL_CHANGE = 0xB0;
inline constexpr std::uint8_t MIDI_PROGRAM_CHANGE = 0xC0;
inline constexpr std::uint8_t MIDI_CHANNEL_PRESSURE = 0xD0;
inline constexpr std::uint8_t MIDI_PITCH_BEND = 0xE0;
// System messages.
inline constexpr std::uint8_t MIDI_SYSEX = 0xF0;     // starts a system exclusive message
inline constexpr std::uint8_t MIDI_SYSEX_END = 0xF7; // ends it
inline constexpr std::uint8_t MIDI_SYSTEM_RESET = 0xFF;

// The kind of a status byte (its high nibble) and its channel (the low one).
constexpr std::uint8_t MidiKind(std::uint8_t status) {
    return std::uint8_t(status & 0xF0);
}
constexpr int MidiChannel(std::uint8_t status) {
    return status & 0x0F;
}

// Controller numbers.
inline constexpr std::uint8_t CC_SUSTAIN = 64; // values from 64 hold
inline constexpr std::uint8_t CC_ALL_SOUND_OFF = 120;
inline constexpr std::uint8_t CC_RESET_CONTROLLERS = 121;
inline constexpr std::uint8_t CC_ALL_NOTES_OFF = 123;

// Not MIDI_CHANNELS: newer alsa-lib headers define that as a macro.
inline constexpr int MIDI_CHANNEL_COUNT = 16;
