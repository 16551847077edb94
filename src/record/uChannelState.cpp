#include "record/uChannelState.h"

#include "support/uMidiBytes.h"

namespace {

constexpr std::uint8_t kBankMsb = 0, kBankLsb = 32, kVolume = 7, kPan = 10, kExpression = 11;

// What a controller rests at after power-on.
std::uint8_t Rest(int cc) {
    if (cc >= 98 && cc <= 101) return 127; // no parameter number selected
    return cc == kVolume ? 100 : cc == kPan ? 64 : cc == kExpression ? 127 : 0;
}

// Kept by a reset of all controllers: the bank, volume and pan, the effects
// depths and the sound controllers, and the channel mode messages.
bool KeptByReset(int cc) {
    return cc == kBankMsb || cc == kBankLsb || cc == kVolume || cc == kVolume + 32 || cc == kPan ||
           cc == kPan + 32 || cc == 8 || cc == 40 || (cc >= 70 && cc <= 79) || (cc >= 91 && cc <= 95) ||
           cc >= 120;
}

// Controllers that are not a setting to put back: data entry and parameter
// numbers (what they set cannot be read back from them), and mode messages.
bool IsSetting(int cc) {
    return !(cc == 6 || cc == 38 || (cc >= 96 && cc <= 101) || cc >= 120);
}

void ResetControllers(TChannel& c) {
    for (int cc = 0; cc < 128; ++cc)
        if (!KeptByReset(cc)) c.Cc[std::size_t(cc)] = Rest(cc);
    c.Bend = 8192;
}

} // namespace

TChannel::TChannel() {
    for (int cc = 0; cc < 128; ++cc)
        Cc[std::size_t(cc)] = Rest(cc);
}

void TChannelState::Apply(std::uint32_t Msg) noexcept {
    const auto status = std::uint8_t(Msg & 0xFF);
    if (status < 0x80 || status >= 0xF0) return;
    TChannel& c = FChannels[std::size_t(MidiChannel(status))];
    const auto d1 = std::uint8_t(Msg >> 8 & 0x7F), d2 = std::uint8_t(Msg >> 16 & 0x7F);
    switch (MidiKind(status)) {
    case MIDI_CONTROL_CHANGE:
        if (d1 == CC_RESET_CONTROLLERS)
            ResetControllers(c);
        else if (d1 < 120) // the others are channel mode messages, not settings
            c.Cc[d1] = d2;
        break;
    case MIDI_PROGRAM_CHANGE:
        c.Program = d1;
        break;
    case MIDI_PITCH_BEND:
        c.Bend = std::uint16_t(d1 | d2 << 7);
        break;
    default:
        break;
    }
}

void TChannelState::Reset() noexcept {
    for (TChannel& c : FChannels)
        ResetControllers(c);
}

std::vector<std::uint32_t> TChannelState::Messages(int Channel, const std::bitset<128>* Also) const {
    const TChannel& c = (*this)[Channel];
    const std::uint32_t cc = MIDI_CONTROL_CHANGE | std::uint32_t(Channel & 15);
    auto set = [&](int n) { return cc | std::uint32_t(n) << 8 | std::uint32_t(c.Cc[std::size_t(n)]) << 16; };
    std::vector<std::uint32_t> out{set(kBankMsb),
                                   set(kBankLsb),
                                   std::uint32_t(MIDI_PROGRAM_CHANGE | (Channel & 15)) |
                                       std::uint32_t(c.Program) << 8,
                                   set(kVolume),
                                   set(kPan),
                                   set(kExpression)};
    for (int n = 1; n < 120; ++n)
        if (n != kBankLsb && n != kVolume && n != kPan && n != kExpression && n != CC_SUSTAIN &&
            IsSetting(n) && (c.Cc[std::size_t(n)] != Rest(n) || (Also && Also->test(std::size_t(n)))))
            out.push_back(set(n));
    if (c.Bend != 8192)
        out.push_back(std::uint32_t(MIDI_PITCH_BEND | (Channel & 15)) | std::uint32_t(c.Bend & 0x7F) << 8 |
                      std::uint32_t(c.Bend >> 7) << 16);
    if (c.Cc[CC_SUSTAIN] >= 64) out.push_back(set(CC_SUSTAIN));
    return out;
}
