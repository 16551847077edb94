/*
 * Only aliases, compile-time constants and two records live here, so including the header adds no
 * state and no code to run. Results travel as an MMRESULT with 0 for success; the general codes
 * lie in 0 to 21 and the MIDI ones in 64 to 71, so one number tells both the group and the error.
 * The two records are filled or read in place by both sides of a call, which is why their field
 * order and sizes must stay as they are.
 */
#pragma once
// The types, constants and record layouts of the Windows multimedia API
// (winmm) that both sides of the MIDI-out device table use: the API itself
// (uMmSystem.h) and the devices behind it (uMidiDevice.h). Numbers and sizes
// are Windows' own.

#include "platform/base/uWinTypes.h"

#include <cstdint>

using MMRESULT = UINT;
using MMVERSION = UINT;
using HMIDIOUT = std::intptr_t;
using LPHMIDIOUT = HMIDIOUT*;
using HDRVR = std::intptr_t;

// Results.
inline constexpr MMRESULT MMSYSERR_BASE = 0;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_INVALIDALIAS = 13;
inline constexpr MMRESULT MMSYSERR_BADDB = 14;
inline constexpr MMRESULT MMSYSERR_KEYNOTFOUND = 15;
inline constexpr MMRESULT MMSYSERR_READERROR = 16;
inline constexpr MMRESULT MMSYSERR_WRITEERROR = 17;
inline constexpr MMRESULT MMSYSERR_DELETEERROR = 18;
inline constexpr MMRESULT MMSYSERR_VALNOTFOUND = 19;
inline constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
inline constexpr MMRESULT MMSYSERR_MOREDATA = 21;
// Upper bound of the general range, equal to MMSYSERR_MOREDATA; a switch cannot have a case for
// both.
inline constexpr MMRESULT MMSYSERR_LASTERROR = 21;

inline constexpr MMRESULT MIDIERR_BASE = 64;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT MIDIERR_NOMAP = 66;
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;
inline constexpr MMRESULT MIDIERR_NODEVICE = 68;
inline constexpr MMRESULT MIDIERR_INVALIDSETUP = 69;
inline constexpr MMRESULT MIDIERR_BADOPENMODE = 70;
inline constexpr MMRESULT MIDIERR_DONT_CONTINUE = 71;
// Upper bound of the MIDI range, equal to MIDIERR_DONT_CONTINUE.
inline constexpr MMRESULT MIDIERR_LASTERROR = 71;

inline constexpr UINT MAXERRORLENGTH = 256;
inline constexpr UINT MAXPNAMELEN = 32;

// midiOutOpen flags.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
// The callback kinds are numbers in a three-bit field, not separate bits. Mask with
// CALLBACK_TYPEMASK and compare for equality: CALLBACK_FUNCTION (0x00030000) also contains the bit
// of CALLBACK_WINDOW (0x00010000), so a plain bit test would confuse them.
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_TASK = 0x00020000;
inline constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_EVENT = 0x00050000;

// Callback messages.
inline constexpr UINT MOM_OPEN = 0x3C7;
inline constexpr UINT MOM_CLOSE = 0x3C8;
inline constexpr UINT MOM_DONE = 0x3C9;

// Technologies and capabilities in MIDIOUTCAPSW.
inline constexpr WORD MOD_MIDIPORT = 1;
inline constexpr WORD MOD_SYNTH = 2;
inline constexpr WORD MOD_SQSYNTH = 3;
inline constexpr WORD MOD_FMSYNTH = 4;
inline constexpr WORD MOD_MAPPER = 5;
inline constexpr WORD MOD_WAVETABLE = 6;
inline constexpr WORD MOD_SWSYNTH = 7;
inline constexpr DWORD MIDICAPS_VOLUME = 0x0001;
inline constexpr DWORD MIDICAPS_LRVOLUME = 0x0002;
inline constexpr DWORD MIDICAPS_CACHE = 0x0004;
inline constexpr DWORD MIDICAPS_STREAM = 0x0008;

// MIDIHDR flags.
inline constexpr DWORD MHDR_DONE = 0x00000001;
// Unlike the callback kinds these are separate bits and can be set together: prepared and queued
// is 0x2 | 0x4 = 0x6.
inline constexpr DWORD MHDR_PREPARED = 0x00000002;
inline constexpr DWORD MHDR_INQUEUE = 0x00000004;
inline constexpr DWORD MHDR_ISSTRM = 0x00000008;

// midiOutCachePatches flags.
inline constexpr UINT MIDI_CACHE_ALL = 1;
inline constexpr UINT MIDI_CACHE_BESTFIT = 2;
// A plain number, not a mask: 3 is also MIDI_CACHE_ALL | MIDI_CACHE_BESTFIT, so compare for
// equality.
inline constexpr UINT MIDI_CACHE_QUERY = 3;
inline constexpr UINT MIDI_UNCACHE = 4;
inline constexpr UINT MIDIPATCHSIZE = 128;

#pragma pack(push, 1)
struct MIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    // 32 UTF-16 units, 64 bytes, with the terminating zero counted in.
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    // Takes the MIDICAPS_ bits, while wTechnology holds a single MOD_ number.
    DWORD dwSupport;
};
#pragma pack(pop)
// 2 + 2 + 4 + 64 + 4 * 2 + 4 = 84; a changed field type or name length stops the build here.
static_assert(sizeof(MIDIOUTCAPSW) == 84);
using LPMIDIOUTCAPSW = MIDIOUTCAPSW*;

// Natural alignment as on Windows; 64 bytes in a 32-bit build, more here.
struct MIDIHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    // With 8-byte pointers, 4 bytes of padding follow this field and another 4 follow dwOffset,
    // which makes the record 120 bytes.
    DWORD dwFlags;
    MIDIHDR* lpNext;
    DWORD_PTR reserved;
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
};
using LPMIDIHDR = MIDIHDR*;

// The driver callback midiOutOpen calls with CALLBACK_FUNCTION.
using DRVCALLBACK = void(HDRVR hdrvr, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
using LPDRVCALLBACK = DRVCALLBACK*;
