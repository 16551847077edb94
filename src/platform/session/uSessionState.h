#pragma once
// Whether the desktop session is private now, so that no key typed is heard:
// locked, inactive (another session has the seat, or a text console is
// shown), going to sleep, or under its screensaver. Read from logind on the
// system bus (the session object's LockedHint and Active, its Lock and Unlock
// signals, the manager's PrepareForSleep) and from the screensaver on the
// session bus (org.freedesktop.ScreenSaver and org.gnome.ScreenSaver,
// ActiveChanged).
//
// Every bus call runs on a thread of the watch's own, so the GUI thread never
// waits on a bus; a change reaches the owner through the event loop of the
// thread that made the watch. Without a bus, or without logind on it, the
// watch says so once on standard error and counts that part as public: keys
// are heard as they were without it.

#include <QObject>

#include <functional>
#include <memory>

class TSessionState : public QObject {
public:
    // onChange(privateNow) is called on this object's thread at every change.
    explicit TSessionState(std::function<void(bool)> onChange, QObject* parent = nullptr);
    // Stops the thread; a thread stuck in a bus that does not answer is left
    // to end on its own and never calls back.
    ~TSessionState() override;

    // Starts the thread (once).
    void Start();
    // The state last reported to onChange.
    bool Private() const { return FPrivate; }

    struct TShared;

private:
    std::function<void(bool)> FOnChange;
    std::shared_ptr<TShared> FShared;
    bool FPrivate = false;
};
