#pragma once
// What the output's channels are set to, as far as the messages sent to it
// tell: each channel's controllers (bank select among them), program and
// pitch bend. Kept from every message the output sends, so a take can begin
// with the state that was in force, and a played file can be undone.
//
// It starts as a General MIDI synthesizer starts (volume 100, pan centre,
// expression full, bend centre, program 0) and follows reset the way the
// synthesizer does: pedal up, controllers reset, bank, program, volume and
// pan kept.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

struct TChannel {
    std::array<std::uint8_t, 128> Cc{};
    std::uint8_t Program = 0;
    std::uint16_t Bend = 8192;
    TChannel();
    bool operator==(const TChannel&) const = default;
};

class TChannelState {
public:
    // A short message that reached the output.
    void Apply(std::uint32_t Msg) noexcept;
    // The output was reset.
    void Reset() noexcept;
    const TChannel& operator[](int Channel) const { return FChannels[std::size_t(Channel & 15)]; }
    bool operator==(const TChannelState&) const = default;

    // The messages that set one channel as it is here: bank, program, the
    // controllers that hold a value (volume, pan and expression always, the
    // others when they differ from their rest), bend when bent, pedal when down.
    // Also: controllers whose value is sent as well, whatever it is.
    std::vector<std::uint32_t> Messages(int Channel, const std::bitset<128>* Also = nullptr) const;

private:
    std::array<TChannel, 16> FChannels{};
};
