#pragma once
// The output level meter along the window's bottom edge. Connecting to the
// sound server's meter waits for the server, which may not answer, so it runs
// on a thread of its own; once it is connected an 8-pixel bar appears, read by
// a 14 ms timer that runs only while the window is on screen and the output
// plays (TMeterGate). Without a meter there is simply no bar.

#include <QObject>
#include <QRect>
#include <memory>

class QProgressBar;
class QThread;
class QTimer;
class QWidget;
class TMeterGate;
class TOSVolumeListener;

class TOSVolMeter : public QObject {
public:
    // Window: whose showing and minimising the timer follows, and which sees the
    // bar's mouse presses (its event filter); Client: the widget the bar goes into, at Geometry.
    TOSVolMeter(QWidget* Window, QWidget* Client, const QRect& Geometry);
    // Waits for the connection (at most the meter's own time-out), then frees the bar.
    ~TOSVolMeter() override;
    TOSVolMeter(const TOSVolMeter&) = delete;
    TOSVolMeter& operator=(const TOSVolMeter&) = delete;

    QTimer* Time() const { return FTime; }     // nullptr until connected
    QProgressBar* Bar() const { return FBar; } // nullptr until connected
    void TimeTimer();                          // one reading into the bar

private:
    void Opened();

    QWidget* FWindow;
    QWidget* FClient;
    QRect FGeometry;
    QTimer* FTime = nullptr;
    QProgressBar* FBar = nullptr;
    TMeterGate* FGate = nullptr;                  // runs FTime only while the bar can change
    std::unique_ptr<TOSVolumeListener> FListener; // tells FGate when the output falls silent or plays
    QThread* FOpener = nullptr;                   // connects the meter, which may wait for its server
    bool FOpened = false;                         // written by FOpener before it finishes
};
