#pragma once
// Reading RIFF files in the shape of the Windows multimedia file functions
// (mmio): the same names, records, flags and error numbers, read-only.
//
// A file is opened by name, or from memory with an MMIOINFO whose fccIOProc
// is FOURCC_MEM (pchBuffer, cchBuffer; the bytes must outlive the handle).
// Chunks follow the RIFF rules: an odd-sized chunk is followed by one pad
// byte, which descending and ascending skip. A search never reads past the
// end of the parent chunk it is given, nor past the end of the file.

#include "platform/base/uMmTypes.h"

#include <cstdint>

using FOURCC = DWORD;
struct TMmioFile;
using HMMIO = TMmioFile*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return FOURCC(std::uint8_t(a)) | FOURCC(std::uint8_t(b)) << 8 | FOURCC(std::uint8_t(c)) << 16 |
           FOURCC(std::uint8_t(d)) << 24;
}
inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
inline constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
inline constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// Open flags: only reading is offered.
inline constexpr DWORD MMIO_READ = 0x00000000;
inline constexpr DWORD MMIO_WRITE = 0x00000001;
inline constexpr DWORD MMIO_READWRITE = 0x00000002;
inline constexpr DWORD MMIO_CREATE = 0x00001000;
// Descend flags.
inline constexpr UINT MMIO_FINDCHUNK = 0x0010;
inline constexpr UINT MMIO_FINDRIFF = 0x0020;
inline constexpr UINT MMIO_FINDLIST = 0x0040;
// mmioStringToFOURCCW flag.
inline constexpr UINT MMIO_TOUPPER = 0x0010;

inline constexpr MMRESULT MMIOERR_BASE = 256;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = 260;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = 262;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = 264;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
inline constexpr MMRESULT MMIOERR_UNBUFFERED = 266;
inline constexpr MMRESULT MMIOERR_INVALIDFILE = 288;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;     // form type of a RIFF chunk, list type of a LIST chunk
    DWORD dwDataOffset; // file offset of the chunk's data (of its type, for RIFF and LIST)
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// The fields this reader looks at: fccIOProc, cchBuffer and pchBuffer (for
// FOURCC_MEM); wErrorRet receives why an open failed.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    void* htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

// nullptr when the file cannot be opened for reading (info->wErrorRet says why).
HMMIO mmioOpenW(LPCWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen);
MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);
// Bytes read (0 at the end of the file), -1 on a failure or a negative count.
LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
// The new position, -1 when it would be negative. iOrigin: SEEK_SET, SEEK_CUR, SEEK_END.
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
// Finds the next chunk at the current position: with MMIO_FINDCHUNK the one
// whose ckid is pmmcki->ckid, with MMIO_FINDRIFF / MMIO_FINDLIST a RIFF / LIST
// chunk of type pmmcki->fccType, without a flag the one that is there. Leaves
// the position at its data (after its type for RIFF and LIST).
MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent, UINT fuDescend);
// Moves to just after the chunk, its pad byte included.
MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);
// Up to four characters, padded with blanks; MMIO_TOUPPER upper-cases them.
FOURCC mmioStringToFOURCCW(LPCWSTR sz, UINT uFlags);
