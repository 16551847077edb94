#pragma once
// The devices of the MIDI-out table (uMmSystem.h) as they were last counted:
// device 0, the built-in synthesizer, first, then the writable ports of the
// ALSA sequencer, when one exists. midiOutGetNumDevs counts them again; the
// other calls use the last count, made at the first of them if none was.

#include "platform/base/uMidiDevice.h"
#include "platform/base/uMmTypes.h"

#include <QString>

// Counts the devices again; how many there are.
UINT RecountMidiOutPorts();
// The description of device id; false for a device that does not exist.
bool MidiOutPortInfo(UINT id, TMidiPortInfo& info);
// A device's whole name, where its caps' name is the short one that fits
// MAXPNAMELEN ("… (FluidSynth)", a port's client and address); empty for a
// device that does not exist.
QString MidiOutDeviceDescription(UINT id);
// A device's name as its MIDIOUTCAPSW record carries it: one too long for the
// record is cut, with "…" to say that it goes on.
QString DevCapsName(const QString& Name);
