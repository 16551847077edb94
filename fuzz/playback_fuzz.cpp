// What a file's player may hand us, in any order and with any
// values: each event becomes a short message (or none) and goes through the
// playback's bookkeeping, and letting go afterwards sends only well-formed
// channel messages and leaves nothing held. Inputs that start with an odd
// byte also become a take that is written as a file and read back by the
// player, which must always accept our own files; the bytes themselves are
// then offered to the player as a file too.

#include "app/uPlayback.h"
#include "platform/synth/uMidiFilePlayer.h"
#include "record/uSmfWriter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool files = data[0] & 1;
    TPlayback playback;
    std::vector<TTakeEvent> take;
    std::int64_t ns = 0;
    for (std::size_t i = 1; i + 5 <= size; i += 5) {
        const int type = data[i] & 0xF0;
        const int channel = int(std::int8_t(data[i + 1])) % 20; // also outside 0..15, and negative
        const int p1 = (data[i + 2] << 8 | data[i + 3]) - 1000; // also outside 0..127 and 0..16383
        const int p2 = int(std::int8_t(data[i + 4])) * 2;
        std::uint32_t msg = 0;
        if (!PlayerEventMessage(type, channel, p1, p2, msg)) continue;
        if ((msg & 0x80) == 0 || (msg & 0xF0) == 0xF0 || (msg >> 8 & 0x80) || (msg >> 16 & 0x80) || msg >> 24)
            std::abort();
        playback.Take(msg);
        ns += std::int64_t(data[i + 4]) * 1'000'000;
        take.push_back({ns, (data[i] & 0x0F) == 0x0F ? kTakeReset : msg});
    }
    TChannelState before;
    before.Apply(0xC0u | std::uint32_t(data[0] & 0x7F) << 8);
    for (std::uint32_t m : playback.LetGo(before))
        if ((m & 0x80) == 0 || (m & 0xF0) == 0xF0 || (m >> 8 & 0x80) || (m >> 16 & 0x80) || m >> 24)
            std::abort();
    if (playback.Holds()) std::abort();
    if (files) {
        TMidiFilePlayer player([](void*, std::uint32_t) {}, nullptr);
        if (!player.LoadBytes(WriteSmf(take, ns)).isEmpty()) std::abort();
        (void)player.LoadBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    }
    return 0;
}
