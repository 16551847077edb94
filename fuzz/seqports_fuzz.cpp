// What other programs send to "Brindlet in": any mix of messages, from any
// senders, and senders leaving. Whatever came in, once every sender has gone
// no note may sound and no sustain pedal be down on what the ports handed on.
#include "platform/seq/uSeqPorts.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

class TFuzzSequencer : public TSequencer {
public:
    std::deque<TSeqInput> Arrivals;
    void Output(const std::uint8_t*, int) override {}
    bool Input(TSeqInput& e) override {
        if (Arrivals.empty()) return false;
        e = Arrivals.front();
        Arrivals.pop_front();
        return true;
    }
    int InputFd() const override { return -1; }
};

// The synthesizer as the handed-on messages leave it.
struct TSounding {
    std::array<bool, 16 * 128> Notes{};
    std::array<bool, 16> Pedals{};
    void Take(std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        if (d1 > 127 || d2 > 127) std::abort(); // data bytes stay data bytes
        const int ch = s & 0x0F;
        switch (s & 0xF0) {
        case 0x90:
            Notes[std::size_t(ch * 128 + d1)] = d2 != 0;
            break;
        case 0x80:
            Notes[std::size_t(ch * 128 + d1)] = false;
            break;
        case 0xB0:
            if (d1 == 64) Pedals[std::size_t(ch)] = d2 >= 64;
            if (d1 == 120 || d1 == 123)
                for (int n = 0; n < 128; ++n)
                    Notes[std::size_t(ch * 128 + n)] = false;
            break;
        default:
            if (s < 0x80 || s >= 0xF0) std::abort(); // channel messages only
            break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto seq = std::make_unique<TFuzzSequencer>();
    TFuzzSequencer* in = seq.get();
    TSounding sounding;
    TSeqPorts ports(
        std::move(seq), [&](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) { sounding.Take(s, d1, d2); },
        false);
    // Records of 4 bytes: sender (client in the high nibble, port in the low
    // two bits; bit 2: the sender goes), then the message's bytes.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        TSeqInput e;
        e.Client = 128 + (data[i] >> 4);
        e.Port = data[i] & 3;
        if (data[i] & 4) {
            e.Kind = TSeqInput::siSenderGone;
            if (data[i] & 8) e.Port = -1;
        } else {
            e.Length = 1 + data[i + 1] % 3;
            for (int k = 0; k < 3; ++k)
                e.Bytes[k] = data[i + 1 + std::size_t(k)];
        }
        in->Arrivals.push_back(e);
        if (data[i] & 8) ports.Pump(); // now and then, part way
    }
    ports.Pump();
    for (int client = 128; client < 144; ++client)
        in->Arrivals.push_back(TSeqInput{TSeqInput::siSenderGone, client, -1, {}, 0});
    ports.Pump();
    for (bool on : sounding.Notes)
        if (on) std::abort();
    for (bool down : sounding.Pedals)
        if (down) std::abort();
    return 0;
}
