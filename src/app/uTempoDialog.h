#pragma once
// The metronome's tempo, typed (30 to 300 beats a minute) or tapped: each
// press of a key (or a click) on "敲击" is a beat, and the mean of the last
// ones becomes the tempo. Keys typed into it play no note.

#include "app/uTapTempo.h"

#include <QDialog>

class QPushButton;
class QSpinBox;

class TTempoDialog : public QDialog {
    Q_OBJECT
public:
    TTempoDialog(int Bpm, QWidget* parent);
    int Bpm() const;
    // A tap now (the button's clicks and key presses come here).
    void Tap();

    QSpinBox* Tempo = nullptr;
    QPushButton* TapButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTapTempo FTaps;
};
