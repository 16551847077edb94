#include "app/uSustain.h"

#include "keymap/uKeyCfgReader.h"

void TSustain::Struck(TChenel channel, std::uint8_t note) {
    std::uint8_t& n = FDown[Index(channel, note)];
    if (n < 255) ++n;
}

void TSustain::Released(TChenel channel, std::uint8_t note, bool suppressed) {
    const std::size_t i = Index(channel, note);
    if (!suppressed) {
        // A note off that is sent ends the earlier strikes of that note too.
        FOwed.reset(i);
    } else if (FDown[i] > 0) {
        FOwed.set(i); // a release with no strike before it (Escape's own key) owes nothing
    }
    if (FDown[i] > 0) --FDown[i];
}

std::vector<TSustain::TNote> TSustain::TakeOwed() {
    std::vector<TNote> owed;
    for (std::size_t i = 0; i < FOwed.size(); ++i)
        if (FOwed[i] && FDown[i] == 0) owed.emplace_back(TChenel(i / 128), std::uint8_t(i % 128));
    FOwed.reset();
    return owed;
}

void TSustain::Clear() {
    FOwed.reset();
}

bool TSustain::IsPedal(const TPolygon* key) const {
    return key && !FPedalLabel.isEmpty() && KeyCfgSameText(key->kChar(), FPedalLabel);
}

std::uint16_t TSustain::PedalDown(const TPolygon* pedal, const QList<TPolygon*>& keys) {
    std::uint16_t channels = 0;
    for (const TPolygon* key : keys)
        if (key && key->Data() && key->kDown() != kdNone)
            channels |= std::uint16_t(1u << (key->Chenel() & 0x0F));
    // Down again without coming up (a second pedal key): the channels held stay held.
    FPedalChannels |= channels ? channels : 1;
    FPedalKey = pedal;
    return FPedalChannels;
}

std::uint16_t TSustain::PedalUp(const TPolygon* key) {
    if (!key || key != FPedalKey) return 0;
    const std::uint16_t channels = FPedalChannels;
    FPedalChannels = 0;
    FPedalKey = nullptr;
    return channels;
}
