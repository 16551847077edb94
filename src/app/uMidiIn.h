#pragma once
// MIDI from other programs: Brindlet's sequencer ports (uSeqPorts.h) set up
// for the main window. What arrives at "Brindlet in" is sent on through the
// main window's MIDI output and lights the piano key it plays, and the
// computer key mapped to that note on that channel, in the colour of the
// channel's hand. Everything here runs on the GUI thread; the ports' thread
// only posts to it.

#include "keys/uPolygon.h"
#include "platform/seq/uSequencer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TSeqPorts;
class TSynthEngine;

class TMidiIn : public QObject {
public:
    using TSend = std::function<void(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)>;

    // keys and piano are the main window's lists (FKeyList, FPianoList); send
    // plays one message on its MIDI output.
    TMidiIn(TSynthEngine& engine, const QList<TPolygon*>& keys, const QList<TPolygon*>& piano, TSend send,
            QObject* parent = nullptr);
    ~TMidiIn() override;

    // Opens the ports on sequencer (nullptr: no ports, no messages) and makes
    // device 0 repeat to them. ownThread false: the caller pumps (tests).
    void Start(std::unique_ptr<TSequencer> sequencer, bool ownThread = true);
    TSeqPorts* Ports() const { return FPorts.get(); }

    // One message from the port: played and shown.
    void Take(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // Every key lit by MIDI in goes dark (after a reset, which silenced them).
    void Unlight();

private:
    TSynthEngine& FEngine; // repeats to the ports
    struct TLit {
        int Count = 0;
        QPointer<TPolygon> Key; // the computer key lit with the piano key, if any
        TColor KeyWas = 0;
    };
    void Light(int channel, int note);
    void Dark(int channel, int note);
    static void Restore(TPolygon* key, TColor was);

    const QList<TPolygon*>& FKeys;
    const QList<TPolygon*>& FPiano;
    TSend FSend;
    std::unique_ptr<TSeqPorts> FPorts;
    std::array<TLit, 16 * 128> FLit;
    std::array<int, 128> FPianoLit{}; // lit notes per piano key, over all channels
    std::array<TColor, 128> FPianoWas{};
};
