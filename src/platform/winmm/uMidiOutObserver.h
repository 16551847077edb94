#pragma once
// Who watches the MIDI-out device table (tests, diagnostics): one function
// that sees every message a device accepted, on the sending thread. The table
// (uMmSystem.cpp) tells it after each call that a device accepted; with no
// observer installed that costs one pointer test.

#include "platform/base/uMmTypes.h"

#include <functional>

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
void SetMidiOutObserver(TMidiObserver observer);
// Tells the observer installed, if any, what a device accepted.
void NotifyMidiOutObserver(const TMidiEvent& event);
