#pragma once
// Key events of every keyboard among the kernel's input devices
// (/dev/input/event*), for desktops where no display server hands them out:
// a Wayland compositor keeps other applications' keys to itself.
//
// Each keyboard is opened read-only and never grabbed, so every key still
// reaches the focused application. Keyboards plugged in later are found by
// watching the folder (inotify: a new node, or a node whose permissions
// change once the device manager has set them); a node removed or made anew
// closes the keyboard that was open on it. A key held on two keyboards is
// down until both let it go. Events are read on the thread
// that starts the source, through a QSocketNotifier per device; nothing read is
// kept beyond the keys currently down. Closing the source closes every device.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

class TEvdevSource : public QObject {
public:
    // One key event: the X keycode of the key (the kernel's key code + 8), down
    // or up, whether it is the keyboard's auto-repeat, the Num Lock state of
    // that keyboard's lamp, and the event's time in milliseconds.
    using TKeyFn =
        std::function<void(unsigned keycode, bool down, bool repeat, bool numLock, std::uint32_t time)>;

    explicit TEvdevSource(TKeyFn onKey, QString folder = QStringLiteral("/dev/input"),
                          QObject* parent = nullptr);
    ~TEvdevSource() override; // closes every device

    // Opens every keyboard there is now and watches for new ones. False when
    // the folder cannot be watched.
    bool Start();
    // Closes every device and stops watching; a release is reported for every
    // key still down.
    void Stop();

    // The keyboards open now.
    int Keyboards() const { return int(FDevices.size()); }
    // Called after a keyboard was opened or closed.
    std::function<void()> OnKeyboardsChanged;
    // True when some input device could not be opened for lack of permission
    // (the user is not in the group that owns /dev/input/event*).
    bool Denied() const { return FDenied; }

    // True when at least one keyboard can be opened now (opened and closed again).
    static bool AnyKeyboardReadable(const QString& folder = QStringLiteral("/dev/input"));

private:
    struct TDevice;
    void Scan();
    void TryOpen(const QString& name);
    void Read(int fd);
    void Close(int fd);
    void CloseNamed(const QString& name); // the keyboard open on that node, if any
    void ReadWatch();
    void Changed();

    TKeyFn FOnKey;
    QString FFolder;
    int FWatchFd = -1;
    QSocketNotifier* FWatch = nullptr;
    std::map<int, std::unique_ptr<TDevice>> FDevices; // by file descriptor
    bool FDenied = false;
    std::map<unsigned, int> FHeld; // kernel key code: how many keyboards hold it down
};
