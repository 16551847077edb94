#pragma once
// Records what MIDI output devices accepted, for tests: every short message,
// long buffer, reset and volume that reached a device while the recorder lives.
// One recorder at a time (it installs the device layer's observer).

#include "platform/winmm/uMidiOutObserver.h"

#include <QByteArray>
#include <QList>

class TMidiRecorder {
public:
    struct TEntry {
        UINT DeviceID;
        TMidiEventKind Kind;
        DWORD Value;
        QByteArray Data;
    };

    TMidiRecorder() {
        SetMidiOutObserver([this](const TMidiEvent& e) {
            Entries.append({e.DeviceID, e.Kind, e.Value,
                            e.Data ? QByteArray(e.Data, qsizetype(e.Length)) : QByteArray()});
        });
    }
    ~TMidiRecorder() { SetMidiOutObserver({}); }
    TMidiRecorder(const TMidiRecorder&) = delete;
    TMidiRecorder& operator=(const TMidiRecorder&) = delete;

    // The values of one kind of entry that reached a device, in order.
    QList<DWORD> Values(TMidiEventKind kind = TMidiEventKind::Short, UINT device = 0) const {
        QList<DWORD> out;
        for (const TEntry& e : Entries)
            if (e.Kind == kind && e.DeviceID == device) out.append(e.Value);
        return out;
    }
    QList<DWORD> Shorts(UINT device = 0) const { return Values(TMidiEventKind::Short, device); }
    void Clear() { Entries.clear(); }

    QList<TEntry> Entries;
};
