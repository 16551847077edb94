#pragma once
// Runs a meter's refresh timer only while it has something to show: the
// window is on screen (shown, not minimised) and the meter's source plays.
// When the source falls silent the last tick runs once more, so the bar
// shows the silence, and the timer stops until the source plays again.

#include <QObject>
#include <functional>

class QTimer;
class QWidget;

class TMeterGate : public QObject {
public:
    TMeterGate(QWidget* window, QTimer* timer, std::function<void()> lastTick, bool sounding);

    // From any thread; takes effect on the window's thread.
    void SetSoundingLater(bool sounding);
    void SetSounding(bool sounding);
    bool Running() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    QWidget* FWindow;
    QTimer* FTimer;
    std::function<void()> FLastTick;
    bool FSounding;
};
