#include "app/uPlayback.h"

#include "support/uMidiBytes.h"

void TPlayback::Take(std::uint32_t Msg) {
    const auto status = std::uint8_t(Msg & 0xFF);
    if (status < 0x80 || status >= 0xF0) return;
    const int ch = MidiChannel(status);
    const int d1 = int(Msg >> 8 & 0x7F), d2 = int(Msg >> 16 & 0x7F);
    const std::uint16_t bit = std::uint16_t(1u << ch);
    switch (MidiKind(status)) {
    case MIDI_NOTE_ON:
        FNotes[std::size_t(ch * 128 + d1)] = d2 != 0;
        break;
    case MIDI_NOTE_OFF:
        FNotes[std::size_t(ch * 128 + d1)] = false;
        break;
    case MIDI_CONTROL_CHANGE:
        if (d1 == CC_SUSTAIN) FPedal = d2 >= 64 ? FPedal | bit : FPedal & ~bit;
        if (d1 == CC_ALL_NOTES_OFF || d1 == CC_ALL_SOUND_OFF)
            for (int n = 0; n < 128; ++n)
                FNotes[std::size_t(ch * 128 + n)] = false;
        break;
    case MIDI_PROGRAM_CHANGE:
        FProgram |= bit;
        break;
    case MIDI_PITCH_BEND:
        FBent |= bit;
        break;
    default:
        break;
    }
}

std::vector<std::uint32_t> TPlayback::LetGo(std::uint8_t Timbre) {
    std::vector<std::uint32_t> out;
    for (int ch = 0; ch < 16; ++ch) {
        const std::uint16_t bit = std::uint16_t(1u << ch);
        if (FPedal & bit) out.push_back(std::uint32_t(MIDI_CONTROL_CHANGE | ch) | CC_SUSTAIN << 8);
        for (int n = 0; n < 128; ++n)
            if (FNotes[std::size_t(ch * 128 + n)])
                out.push_back(std::uint32_t(MIDI_NOTE_OFF | ch) | std::uint32_t(n) << 8);
        if (FBent & bit) out.push_back(std::uint32_t(MIDI_PITCH_BEND | ch) | 0x40u << 16);
        if (FProgram & bit)
            out.push_back(std::uint32_t(MIDI_PROGRAM_CHANGE | ch) | std::uint32_t(Timbre & 0x7F) << 8);
    }
    *this = TPlayback{};
    return out;
}
