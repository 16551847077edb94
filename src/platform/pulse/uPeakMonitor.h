#pragma once
// The level of what the default sound output plays right now: a peak-detect
// record stream on the monitor of PulseAudio's default sink (PipeWire's pulse
// server alike), read on libpulse's own thread, the latest peak kept in an
// atomic, so reading it costs one load.
//
// A second of zero peaks counts as silence (Sounding false), so a reader can
// sleep until the next sound; a sink that the server suspends sends nothing
// at all, and the stream does not keep it awake.
// When the server goes away the peak reads 0 and the monitor connects again
// on its own; when the user picks another default output it follows it.

#include <QString>
#include <functional>
#include <memory>

class TPeakMonitor {
public:
    // Connects and waits at most timeoutMs until the default sink's monitor is
    // recorded. nullptr, and the reason in why, when there is no server or no sink.
    static std::unique_ptr<TPeakMonitor> Open(int timeoutMs, QString& why);
    ~TPeakMonitor();

    // The latest peak, 0.0 to 1.0; 0 while silent, idle or disconnected.
    float Peak() const;
    // True from the first peak above 0 until the sink falls silent or idle.
    bool Sounding() const;
    // Called on libpulse's thread whenever Sounding changes; empty: nobody.
    void SetListener(std::function<void(bool sounding)> listener);
    // The sink being followed, empty while disconnected.
    QString SinkName() const;

    class TImpl;

private:
    explicit TPeakMonitor(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};
