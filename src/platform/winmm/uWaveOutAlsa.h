#pragma once
// Wave output in the shape of the Windows multimedia API (waveOut*): the same
// names, records, flags and MMRESULT numbers, playing on ALSA's "default" PCM,
// which reaches PulseAudio or PipeWire through their ALSA plug-in.
//
// Devices: one, identifier 0; WAVE_MAPPER stands for it. Formats: PCM of 8,
// 16, 24 or 32 bits and IEEE float of 32 or 64 bits, 1 to 8 channels, with a
// block alignment of channels × bytes per sample. Only the 18-byte
// WAVEFORMATEX is read, never past it, so WAVE_FORMAT_EXTENSIBLE (whose
// description goes on beyond it) is refused with WAVERR_BADFORMAT.
//
// Each open handle plays on a thread of its own, which copies the queued
// blocks a few milliseconds at a time and touches a block's memory only while
// it is queued: once waveOutReset has returned, or a block is done, its
// buffer may be freed. A block counts as done once it has been heard, not
// merely handed to ALSA. Handles are never reused.
//
// Notifications (WOM_OPEN, WOM_DONE, WOM_CLOSE):
//   CALLBACK_WINDOW    dwCallback is a QWidget's winId(); each message arrives
//                      as a TWaveOutMessage event on the GUI thread, later,
//                      and is dropped when the widget is gone.
//   CALLBACK_FUNCTION  the function is called with the handle, the message,
//                      dwInstance and the header: WOM_OPEN and WOM_CLOSE on the
//                      calling thread, WOM_DONE on the handle's playing thread,
//                      where it must not call back into waveOut*.

#include "platform/base/uMmTypes.h"

#include <QEvent>
#include <cstdint>

using HWAVEOUT = std::intptr_t;
using LPHWAVEOUT = HWAVEOUT*;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveOutOpen flags besides the callback type.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
inline constexpr DWORD WAVE_MAPPED = 0x0004;

inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

inline constexpr MMRESULT WAVERR_BASE = 32;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;
inline constexpr MMRESULT WAVERR_LASTERROR = 35;

// WAVEHDR flags.
inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
inline constexpr DWORD WHDR_ENDLOOP = 0x00000008;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

// Notifications.
inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;

// WAVEOUTCAPSW capabilities.
inline constexpr DWORD WAVECAPS_PITCH = 0x0001;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEOUTCAPSW) == 84);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
using LPWAVEOUTCAPSW = WAVEOUTCAPSW*;

// Natural alignment as on Windows; 32 bytes in a 32-bit build, more here.
// dwFlags changes on the playing thread: read it with std::atomic_ref.
struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc);
// With WAVE_FORMAT_QUERY only asks whether the format plays: no handle, phwo may be null.
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while a block is queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the block is queued; a header never prepared succeeds.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Stops at once and marks every queued block done (WOM_DONE for each).
MMRESULT waveOutReset(HWAVEOUT hwo);
// No driver message is supported: MMSYSERR_NOTSUPPORTED for a valid handle.
MMRESULT waveOutMessage(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);
MMRESULT waveOutGetErrorTextW(MMRESULT mmrError, LPWSTR pszText, UINT cchText);

// A wave-out notification for a window (CALLBACK_WINDOW).
class TWaveOutMessage : public QEvent {
public:
    TWaveOutMessage(UINT msg, HWAVEOUT handle, LPWAVEHDR header)
        : QEvent(EventType()), Msg(msg), Handle(handle), Header(header) {}
    static QEvent::Type EventType();
    const UINT Msg;
    const HWAVEOUT Handle;
    const LPWAVEHDR Header; // WOM_DONE: the block that is done; compare, do not read
};
