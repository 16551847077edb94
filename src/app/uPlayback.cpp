/*
 * Keeps an account, per channel, of what the MIDI messages of a file leave behind, and turns it
 * into the messages that undo it. Take must see them in the order they are sent, since LetGo works
 * only from that record and then empties it.
 */
#include "app/uPlayback.h"

#include "support/uMidiBytes.h"

void TPlayback::Take(std::uint32_t Msg) {
    const auto status = std::uint8_t(Msg & 0xFF);
    // Data bytes and system messages (0xF0 and up) name no channel, so they leave no trace.
    if (status < 0x80 || status >= 0xF0) return;
    const int ch = MidiChannel(status);
    const int d1 = int(Msg >> 8 & 0x7F), d2 = int(Msg >> 16 & 0x7F);
    const std::uint16_t bit = std::uint16_t(1u << ch);
    FTouched |= bit;
    switch (MidiKind(status)) {
    case MIDI_NOTE_ON:
        // A note-on of velocity 0 is a note-off. Channel 2, note 60 is bit 2 * 128 + 60 = 316.
        FNotes[std::size_t(ch * 128 + d1)] = d2 != 0;
        break;
    case MIDI_NOTE_OFF:
        FNotes[std::size_t(ch * 128 + d1)] = false;
        break;
    case MIDI_CONTROL_CHANGE:
        FControllers[std::size_t(ch)].set(std::size_t(d1));
        if (d1 == CC_SUSTAIN) FPedal = d2 >= 64 ? FPedal | bit : FPedal & ~bit;
        // The pedal bit stays set here, so LetGo still lifts the pedal.
        if (d1 == CC_ALL_NOTES_OFF || d1 == CC_ALL_SOUND_OFF)
            for (int n = 0; n < 128; ++n)
                FNotes[std::size_t(ch * 128 + n)] = false;
        break;
    default:
        break;
    }
}

std::vector<std::uint32_t> TPlayback::LetGo(const TChannelState& Before) {
    std::vector<std::uint32_t> out;
    for (int ch = 0; ch < 16; ++ch) {
        const std::uint16_t bit = std::uint16_t(1u << ch);
        if (!(FTouched & bit)) continue;
        const std::uint32_t cc = std::uint32_t(MIDI_CONTROL_CHANGE | ch);
        if (FPedal & bit) out.push_back(cc | CC_SUSTAIN << 8);
        for (int n = 0; n < 128; ++n)
            if (FNotes[std::size_t(ch * 128 + n)])
                out.push_back(std::uint32_t(MIDI_NOTE_OFF | ch) | std::uint32_t(n) << 8);
        out.push_back(cc | CC_RESET_CONTROLLERS << 8);
        out.push_back(cc | 101u << 8 | 127u << 16); // no registered parameter is selected
        out.push_back(cc | 100u << 8 | 127u << 16);
        for (std::uint32_t m : Before.Messages(ch, &FControllers[std::size_t(ch)]))
            out.push_back(m);
    }
    *this = TPlayback{};
    return out;
}
