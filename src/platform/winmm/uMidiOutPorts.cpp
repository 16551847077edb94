/*
 * Keeps one table of MIDI-out devices under a lock, filled at the first lookup and again at each
 * recount, so an id holds its meaning between two counts.
 */
#include "platform/winmm/uMidiOutPorts.h"

#include "platform/seq/uSeqDevice.h"
#include "platform/synth/uSynthEngine.h"

#include <QList>
#include <mutex>

namespace {

std::mutex gPortsLock; // never the note path
QList<TMidiPortInfo> gPorts;
bool gPortsKnown = false;

// Device 0 first, then the sequencer's ports. Called with gPortsLock held.
void RefreshPorts() {
    gPorts.clear();
    gPorts.append(TSynthEngine::PortInfo());
    gPorts.append(SeqWritablePorts());
    gPortsKnown = true;
}

} // namespace

UINT RecountMidiOutPorts() {
    std::lock_guard lock(gPortsLock);
    RefreshPorts();
    return UINT(gPorts.size());
}

bool MidiOutPortInfo(UINT id, TMidiPortInfo& info) {
    std::lock_guard lock(gPortsLock);
    if (!gPortsKnown) RefreshPorts();
    if (id >= UINT(gPorts.size())) return false;
    info = gPorts[qsizetype(id)];
    return true;
}

QString MidiOutDeviceDescription(UINT id) {
    TMidiPortInfo info;
    if (!MidiOutPortInfo(id, info)) return {};
    return info.Description.isEmpty() ? info.Name : info.Description;
}

// With MAXPNAMELEN at 32, a name of 31 units fits beside its ending zero; a longer one keeps 30,
// or 29 where the cut would split a surrogate pair, and then "…".
QString DevCapsName(const QString& Name) {
    if (Name.size() <= qsizetype(MAXPNAMELEN - 1)) return Name;
    qsizetype keep = MAXPNAMELEN - 2;
    if (Name[keep - 1].isHighSurrogate()) --keep; // never half a character
    return Name.left(keep) + u'…';
}
