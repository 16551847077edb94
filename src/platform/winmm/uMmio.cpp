/*
 * Reads chunked RIFF data from a file or a block of memory through one handle type. mmioOpenW
 * fills in a TMmioFile, whose Read is the single way bytes come out, both for mmioRead and for the
 * headers that mmioDescend parses. The calls share the handle's one position: a descent leaves it
 * at a chunk's data, reading moves it on, and an ascent jumps past the chunk by the record the
 * descent filled in. There is no lock, so a handle belongs to one thread at a time.
 */
#include "platform/winmm/uMmio.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A regular file read with pread, or a block of memory; one position.
struct TMmioFile {
    int Fd = -1;
    const char* Mem = nullptr;
    std::int64_t Size = 0;
    std::int64_t Pos = 0;

    std::int64_t Read(char* to, std::int64_t n) {
        // Needs n to be 0 or more. A position beyond Size, which mmioSeek and mmioAscend allow,
        // makes the difference negative and is clamped to 0: the end of the file, not an error.
        n = std::clamp<std::int64_t>(Size - Pos, 0, n);
        if (n == 0) return 0;
        if (Mem) {
            std::memcpy(to, Mem + Pos, std::size_t(n));
        } else {
            std::int64_t done = 0;
            while (done < n) {
                const ssize_t r = ::pread(Fd, to + done, std::size_t(n - done), off_t(Pos + done));
                if (r < 0) return -1;
                if (r == 0) break; // the file shrank under us
                done += r;
            }
            n = done;
        }
        Pos += n;
        return n;
    }
};

namespace {

constexpr std::int64_t kMaxOffset = 0xFFFFFFFF; // chunk offsets are 32-bit

// Bytes 52 49 46 46 give 0x46464952, the value of FOURCC_RIFF, on a host of either byte order.
DWORD Le32(const unsigned char* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void SetError(LPMMIOINFO info, UINT code) {
    if (info) info->wErrorRet = code;
}

} // namespace

HMMIO mmioOpenW(LPCWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
    if (fdwOpen != MMIO_READ) {
        SetError(pmmioinfo, MMIOERR_CANNOTWRITE);
        return nullptr;
    }
    auto* f = new TMmioFile;
    if (pmmioinfo && pmmioinfo->fccIOProc == FOURCC_MEM) {
        if (!pmmioinfo->pchBuffer || pmmioinfo->cchBuffer < 0) {
            delete f;
            SetError(pmmioinfo, MMIOERR_CANNOTOPEN);
            return nullptr;
        }
        f->Mem = pmmioinfo->pchBuffer;
        f->Size = pmmioinfo->cchBuffer;
        SetError(pmmioinfo, MMSYSERR_NOERROR);
        return f;
    }
    if (!pszFileName) {
        delete f;
        SetError(pmmioinfo, MMIOERR_FILENOTFOUND);
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(QString::fromUtf16(pszFileName));
    f->Fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Only a regular file has the known size and the access by offset that Size and pread count
    // on.
    if (f->Fd < 0 || ::fstat(f->Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f->Fd >= 0) ::close(f->Fd);
        delete f;
        SetError(pmmioinfo, MMIOERR_CANNOTOPEN);
        return nullptr;
    }
    f->Size = st.st_size;
    SetError(pmmioinfo, MMSYSERR_NOERROR);
    return f;
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    const bool ok = hmmio->Fd < 0 || ::close(hmmio->Fd) == 0;
    // The handle is gone even when close fails, so it must not be closed again.
    delete hmmio;
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
    if (!hmmio || cch < 0 || (!pch && cch > 0)) return -1;
    return LONG(hmmio->Read(pch, cch));
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    if (!hmmio) return -1;
    std::int64_t base;
    switch (iOrigin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = hmmio->Pos;
        break;
    case SEEK_END:
        base = hmmio->Size;
        break;
    default:
        return -1;
    }
    // The upper limit keeps the result within a LONG; a refused seek leaves the position alone.
    const std::int64_t to = base + lOffset;
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    hmmio->Pos = to;
    return LONG(to);
}

MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent, UINT fuDescend) {
    if (!hmmio || !pmmcki) return MMSYSERR_INVALPARAM;
    const UINT find = fuDescend & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    if (find != 0 && find != MMIO_FINDCHUNK && find != MMIO_FINDRIFF && find != MMIO_FINDLIST)
        return MMSYSERR_INVALFLAG;
    // For a RIFF chunk at offset 0 with cksize 2084 the data starts at 8, so a search inside it
    // ends at 2092.
    std::int64_t end = hmmio->Size;
    if (pmmckiParent)
        end = std::min<std::int64_t>(end, std::int64_t(pmmckiParent->dwDataOffset) + pmmckiParent->cksize);
    std::int64_t pos = hmmio->Pos;
    // Chunks that do not match are skipped whole, so a search for "fmt " from offset 0 steps over
    // the RIFF chunk that holds it: descend into the RIFF first. Each turn moves on by at least 8
    // bytes, so the loop ends. A failed search may leave the position moved, but pmmcki untouched.
    for (;;) {
        if (pos + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        unsigned char head[12];
        hmmio->Pos = pos;
        if (hmmio->Read(reinterpret_cast<char*>(head), 8) != 8) return MMIOERR_CHUNKNOTFOUND;
        const FOURCC id = Le32(head);
        const DWORD size = Le32(head + 4);
        const std::int64_t data = pos + 8;
        if (data > kMaxOffset) return MMIOERR_CHUNKNOTFOUND;
        const bool typed = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (typed) {
            if (data + 4 > end || hmmio->Read(reinterpret_cast<char*>(head + 8), 4) != 4)
                return MMIOERR_CHUNKNOTFOUND;
            type = Le32(head + 8);
        }
        bool match;
        switch (find) {
        case MMIO_FINDCHUNK:
            match = id == pmmcki->ckid;
            break;
        case MMIO_FINDRIFF:
            match = id == FOURCC_RIFF && type == pmmcki->fccType;
            break;
        case MMIO_FINDLIST:
            match = id == FOURCC_LIST && type == pmmcki->fccType;
            break;
        default:
            match = true;
        }
        if (match) {
            pmmcki->ckid = id;
            pmmcki->cksize = size;
            pmmcki->fccType = type;
            pmmcki->dwDataOffset = DWORD(data);
            pmmcki->dwFlags = 0;
            hmmio->Pos = data + (typed ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        pos = data + size + (size & 1); // RIFF pads an odd chunk to an even length
    }
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT) {
    if (!hmmio || !pmmcki) return MMSYSERR_INVALPARAM;
    // Counted from the chunk's record, so it does not matter how much of it was read: data at 44
    // with cksize 5 ends at 49, and the pad byte makes it 50.
    const std::int64_t to = std::int64_t(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    if (to > 0x7FFFFFFF) return MMIOERR_CANNOTSEEK;
    hmmio->Pos = to;
    return MMSYSERR_NOERROR;
}

FOURCC mmioStringToFOURCCW(LPCWSTR sz, UINT uFlags) {
    char c[4] = {' ', ' ', ' ', ' '};
    // "fmt" gives 'f', 'm', 't' and a blank; a null string gives four blanks.
    for (int i = 0; sz && i < 4 && sz[i]; ++i) {
        char16_t ch = sz[i];
        if ((uFlags & MMIO_TOUPPER) && ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
        c[i] = char(ch);
    }
    return mmioFOURCC(c[0], c[1], c[2], c[3]);
}
