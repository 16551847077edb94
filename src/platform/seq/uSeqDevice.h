#pragma once
// MIDI output devices 1..n: the ALSA sequencer ports of other clients that
// accept writes by subscription (hardware MIDI ports, software synthesizers).

#include "platform/base/uMidiDevice.h"

#include <QList>
#include <memory>

// The writable ports in client and port order; empty when there is no sequencer.
QList<TMidiPortInfo> SeqWritablePorts();

// Opens a port of SeqWritablePorts: our own client with one port connected to
// it. nullptr with the reason in result when that fails.
std::unique_ptr<TMidiDevice> OpenSeqDevice(const TMidiPortInfo& port, TMidiResult& result);
