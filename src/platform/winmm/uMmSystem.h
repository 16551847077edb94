#pragma once
// MIDI output in the shape of the Windows multimedia API (winmm): the same
// function names, argument order, record layouts, flags and MMRESULT numbers,
// backed by a device table of our own.
//
// Devices
//   0      the built-in General MIDI synthesizer (FluidSynth, see uSynthEngine.h).
//          Always present, even without a SoundFont or an audio output: it then
//          accepts every message silently and its engine's Warning says why.
//          The engine is the one TSynthEngine::Device0 finds at midiOutOpen(0).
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
// What is ours and not winmm's has units of its own: the devices' list and
// their whole names (uMidiOutPorts.h), the observer of what devices accepted
// (uMidiOutObserver.h), the copier of the error texts (uMmErrorText.h).

#include "platform/base/uMmTypes.h"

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
MMRESULT midiOutGetID(HMIDIOUT hmo, UINT* puDeviceID);
// No driver message is supported: MMSYSERR_NOTSUPPORTED for a valid handle.
MMRESULT midiOutMessage(HMIDIOUT hmo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);
// Device 0 holds every patch of its SoundFont in memory, so caching succeeds
// (MIDI_CACHE_QUERY marks every patch as cached); sequencer ports answer
// MMSYSERR_NOTSUPPORTED.
MMRESULT midiOutCachePatches(HMIDIOUT hmo, UINT uBank, WORD* pwpa, UINT fuCache);
MMRESULT midiOutCacheDrumPatches(HMIDIOUT hmo, UINT uPatch, WORD* pwkya, UINT fuCache);
