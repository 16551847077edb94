#pragma once
// What a played file has left on the output: the notes it holds, the pedal
// it put down, the channels whose program or pitch it changed. Stopping the
// file at any moment lets all of it go, so nothing sounds on and the keys
// play as they did before.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class TPlayback {
public:
    // A message the file played.
    void Take(std::uint32_t Msg);
    // The messages that let everything go (note offs, pedal up, pitch back to
    // the middle, the program the keys play, Timbre), in channel order; forgets it all.
    std::vector<std::uint32_t> LetGo(std::uint8_t Timbre);
    bool Holds() const { return FNotes.any(); }

private:
    std::bitset<16 * 128> FNotes;
    std::uint16_t FPedal = 0;
    std::uint16_t FBent = 0;
    std::uint16_t FProgram = 0;
};
