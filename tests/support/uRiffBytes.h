#pragma once
// The bytes of RIFF files built by hand, for the tests of the RIFF reader and
// of wave out: little-endian fields, chunks with their pad byte, a WAVE format.

#include <cstdint>
#include <string>

inline std::string Le32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
inline std::string Le16(std::uint16_t v) {
    return std::string{char(v), char(v >> 8)};
}
// A chunk with its RIFF pad byte; size overrides the size field.
inline std::string Chunk(const std::string& id, const std::string& body, std::int64_t size = -1) {
    return id + Le32(size < 0 ? std::uint32_t(body.size()) : std::uint32_t(size)) + body +
           (body.size() % 2 ? std::string(1, '\0') : std::string());
}
inline std::string Riff(const std::string& chunks, const std::string& form = "WAVE") {
    return "RIFF" + Le32(std::uint32_t(chunks.size() + 4)) + form + chunks;
}
// The 16 bytes of a PCM format of 16-bit samples.
inline std::string Fmt16(std::uint16_t channels = 1, std::uint32_t rate = 8000) {
    return Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * channels * 2) + Le16(channels * 2) + Le16(16);
}
