#pragma once
// The "录音" menu's metronome: "节拍器" (on or off), "节拍器速度…" (the
// tempo dialog) and "拍号" (2/4, 3/4, 4/4, 6/8; in 6/8 each click is an
// eighth). While it is on, device 0 clicks (uClick.h); "开始录音" then gives
// one bar of count-in, and the take's time 0 is where the count-in ends. The
// settings keep the switch, the tempo and the meter.
//
// GUI thread only.

#include "platform/synth/uClick.h"
#include "record/uSmfWriter.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class QWidget;
class TTempoDialog;

class TMetronome : public QObject {
    Q_OBJECT
public:
    // Adds its items at the end of menu.
    TMetronome(QMenu* menu, QWidget* window);
    ~TMetronome() override;

    QAction* MenuOn = nullptr;
    QAction* MenuTempo = nullptr;
    QMenu* MenuMeter = nullptr;

    bool On() const;
    int Bpm() const { return FBpm; }
    // A take's tempo track: the metronome's tempo and meter while it is on,
    // else the file's default.
    TSmfMeter TakeMeter() const;
    std::int64_t BeatNs() const;
    int BeatsPerBar() const { return FMeter.Numerator; }

    void setOn(bool on);
    void setBpm(int bpm);
    void setMeter(int numerator, int denominator);
    void TempoClick(); // the dialog
    TTempoDialog* Dialog() const;

    // Starts a bar of count-in now, when the metronome is on and clicks: the
    // steady-clock time (TTakeRecorder::Now) at which it ends; 0 without one.
    std::int64_t CountIn();
    TClick& Click() { return FClick; }

private:
    void Restart(); // clicks from a fresh bar, or stops, as the switch says
    void Save() const;

    TClick FClick;
    QTimer* FRetry = nullptr; // until device 0 has its synthesizer ready, then whether it is still the one
    QPointer<TTempoDialog> FDialog;
    QWidget* FWindow;
    int FBpm = 100;
    TSmfMeter FMeter;
};
