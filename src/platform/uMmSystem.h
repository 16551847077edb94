#pragma once
// MIDI output in the shape of the Windows multimedia API (winmm): the same
// function names, argument order, record layouts, flags and MMRESULT numbers,
// backed by a device table of our own.
//
// Devices
//   0      the built-in General MIDI synthesizer (FluidSynth, see uSynthDevice.h).
//          Always present, even without a SoundFont or an audio output: it then
//          accepts every message silently and midiOutDeviceWarning(0) says why.
//          One handle at a time: a second midiOutOpen(0) gives MMSYSERR_ALLOCATED.
//   1..n   the writable ALSA sequencer ports of other clients, when a sequencer
//          exists (uSeqDevice.h); re-enumerated by every midiOutGetNumDevs.
//
// Handles are never reused: a closed handle, 0 or any other unknown value gives
// MMSYSERR_INVALHANDLE. Note calls (midiOutShortMsg) take no lock and allocate
// nothing; open and close of different handles may run on different threads,
// but a handle must not be closed while another thread still sends on it.
//
// Callbacks: CALLBACK_FUNCTION receives MOM_OPEN, MOM_CLOSE and MOM_DONE on the
// calling thread. CALLBACK_WINDOW is accepted but sends nothing, since there is
// no window message queue to post to.
//
// Observation (tests, diagnostics): midiOutSetObserver installs one function
// that sees every message a device accepted, on the sending thread. With no
// observer installed the cost is one pointer test per call.

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;
using MMVERSION = UINT;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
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
inline constexpr MMRESULT MIDIERR_LASTERROR = 71;

inline constexpr UINT MAXERRORLENGTH = 256;
inline constexpr UINT MAXPNAMELEN = 32;

// midiOutOpen flags.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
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
inline constexpr DWORD MHDR_PREPARED = 0x00000002;
inline constexpr DWORD MHDR_INQUEUE = 0x00000004;
inline constexpr DWORD MHDR_ISSTRM = 0x00000008;

// midiOutCachePatches flags.
inline constexpr UINT MIDI_CACHE_ALL = 1;
inline constexpr UINT MIDI_CACHE_BESTFIT = 2;
inline constexpr UINT MIDI_CACHE_QUERY = 3;
inline constexpr UINT MIDI_UNCACHE = 4;
inline constexpr UINT MIDIPATCHSIZE = 128;

#pragma pack(push, 1)
struct MIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};
#pragma pack(pop)
static_assert(sizeof(MIDIOUTCAPSW) == 84);
using LPMIDIOUTCAPSW = MIDIOUTCAPSW*;

// Natural alignment as on Windows; 64 bytes in a 32-bit build, more here.
struct MIDIHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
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

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsW(UINT_PTR uDeviceID, LPMIDIOUTCAPSW pmoc, UINT cbmoc);
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen);
MMRESULT midiOutClose(HMIDIOUT hmo);
MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg);
MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutReset(HMIDIOUT hmo);
MMRESULT midiOutGetVolume(HMIDIOUT hmo, DWORD* pdwVolume);
MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume);
// Writes the text for a code (cchText characters at most, with the ending
// zero); MMSYSERR_BADERRNUM for a code that has none.
MMRESULT midiOutGetErrorTextW(MMRESULT mmrError, LPWSTR pszText, UINT cchText);
// The same from any table of texts (the wave functions have their own).
struct TErrorText {
    MMRESULT Code;
    const char* Text; // QT_TRANSLATE_NOOP("MMSystem", ...): translated when it is read
};
MMRESULT CopyErrorText(std::span<const TErrorText> table, MMRESULT mmrError, LPWSTR pszText, UINT cchText);
MMRESULT midiOutGetID(HMIDIOUT hmo, UINT* puDeviceID);
// No driver message is supported: MMSYSERR_NOTSUPPORTED for a valid handle.
MMRESULT midiOutMessage(HMIDIOUT hmo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);
// Device 0 holds every patch of its SoundFont in memory, so caching succeeds
// (MIDI_CACHE_QUERY marks every patch as cached); sequencer ports answer
// MMSYSERR_NOTSUPPORTED.
MMRESULT midiOutCachePatches(HMIDIOUT hmo, UINT uBank, WORD* pwpa, UINT fuCache);
MMRESULT midiOutCacheDrumPatches(HMIDIOUT hmo, UINT uPatch, WORD* pwkya, UINT fuCache);

// A user-visible warning about what a device lacks (device 0: the SoundFont that
// was not found, or the audio output that could not be opened, and what to do);
// empty when the device is complete. Meant to be shown once, after Open.
QString midiOutDeviceWarning(UINT uDeviceID);

// Called, on any thread, when a device's warning changes after its open
// (device 0: a SoundFont that failed to load on its loading thread). An empty
// function removes the listener.
void midiOutSetWarningListener(std::function<void(UINT uDeviceID)> listener);

// One line on how a device plays right now, for the user (device 0: the audio
// driver, its latency and underruns); empty for devices with nothing to say.
QString midiOutDeviceStatus(UINT uDeviceID);

// What a device accepted, as the observer sees it.
enum class TMidiEventKind { Short, Long, Reset, Volume };
struct TMidiEvent {
    UINT DeviceID;
    TMidiEventKind Kind;
    DWORD Value;      // the short message, or the volume for Volume
    const char* Data; // Long: the buffer as sent
    DWORD Length;     // Long: its length in bytes
};
using TMidiObserver = std::function<void(const TMidiEvent&)>;
// Installs the observer (an empty function removes it). Not for the note path:
// install it before sending and remove it afterwards.
void midiOutSetObserver(TMidiObserver observer);
