#pragma once
// What a played file has left on the output: the notes it holds, the pedal
// it put down, the channels it touched and the controllers it set on them.
// Stopping the file at any moment lets all of it go and puts every channel it
// touched back as it was before the file began, so nothing sounds on and the
// keys play as they did before.

#include "record/uChannelState.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class TPlayback {
public:
    // A message the file played.
    void Take(std::uint32_t Msg);
    // The messages that let everything go and put back each touched channel
    // as Before has it: pedal up and note offs, a reset of all controllers,
    // the registered parameter numbers nulled, then the bank, program,
    // controllers and bend of Before; in channel order. Forgets it all.
    std::vector<std::uint32_t> LetGo(const TChannelState& Before);
    bool Holds() const { return FNotes.any(); }

private:
    std::bitset<16 * 128> FNotes;
    std::uint16_t FPedal = 0;
    std::uint16_t FTouched = 0;
    std::array<std::bitset<128>, 16> FControllers{};
};
