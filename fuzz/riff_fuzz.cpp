// Feeds arbitrary bytes to the RIFF reader as a file in memory: the wave
// loader's chunk search, and a walk over every chunk and list the way any
// reader of the file would descend and ascend.

#include "audio/uWaveOut.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

HMMIO OpenMem(const std::uint8_t* data, std::size_t size) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<std::uint8_t*>(data));
    info.cchBuffer = LONG(size);
    return mmioOpenW(nullptr, &info, MMIO_READ);
}

// Every chunk found lies inside the file and each step moves forwards, so a
// walk always ends.
void Walk(HMMIO h, const MMCKINFO* parent, std::size_t size, int depth) {
    MMCKINFO ck{};
    LONG last = -1;
    while (mmioDescend(h, &ck, parent, 0) == MMSYSERR_NOERROR) {
        if (ck.dwDataOffset < 8 || ck.dwDataOffset > size) std::abort();
        if (LONG(ck.dwDataOffset) <= last) std::abort();
        last = LONG(ck.dwDataOffset);
        if ((ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) && depth < 8) Walk(h, &ck, size, depth + 1);
        char b[16];
        mmioRead(h, b, sizeof b);
        if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    if (HMMIO h = OpenMem(data, size)) {
        WAVEFORMATEX fmt;
        std::vector<char> samples;
        const bool ok = ReadWaveChunks(h, fmt, samples);
        // Nothing is read that the file does not hold.
        if (samples.size() > size) std::abort();
        if (ok && samples.size() + 12 + 8 + 8 > size) std::abort();
        mmioClose(h, 0);
    }
    if (HMMIO h = OpenMem(data, size)) {
        Walk(h, nullptr, size, 0);
        mmioClose(h, 0);
    }
    return 0;
}
