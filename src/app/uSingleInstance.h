#pragma once
// One piano per desktop: two would both hear every key and play every note
// twice. The first start takes the desktop's name, a lock file in the user's
// runtime folder named after the user and the display (two displays are two
// desktops), before it builds its window, and listens on a local socket beside
// it; a later start on the same desktop asks it to bring its window to the
// front and ends. `--new-instance` starts another anyway.
//
// The runtime folder must be the user's own (owned by the user, mode 0700):
// in any other folder another user could take the name or answer for us, so
// there is then no name at all and every start runs. An answer counts only
// from a process of the same user.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QTimer;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The socket's path: <runtime folder>/brindlet-<uid>-<desktop>; empty when
    // the runtime folder is not the user's own (told once on stderr).
    static QString ServerPath();
    // Which desktop this is: the X display (host and number, without the
    // screen), the Wayland display, or the Qt platform's name.
    static QString DesktopKey();

    // Takes the name, at once and atomically, and listens. False when another
    // instance holds it or there is no private runtime folder.
    bool Claim();

    // Asks a running instance to come to the front. True when one of this
    // user answered within timeoutMs, so this start should end.
    bool HandOver(int timeoutMs = 2000);

    // Calls raise on the GUI thread for each later start.
    void SetRaise(std::function<void()> raise);

    // Gives the name up: stops listening, then lets go of the lock, so the
    // next start takes it. Called once the window is gone, before the wait for
    // the last save, which may be long on a slow disk.
    void Release();

    // Claim and SetRaise.
    bool Listen(std::function<void()> raise);

    // A connection that says nothing for this long is closed; no more than
    // kMaxConnections are open at once (the oldest goes for a new one).
    static constexpr int kIdleMs = 1500;
    static constexpr int kMaxConnections = 8;

private:
    void StartListening();
    void Accept();
    void Answer(QLocalSocket* s);

    int FLockFd = -1;
    QString FPath;
    QLocalServer* FServer = nullptr;
    QTimer* FWatch = nullptr;
    QList<QLocalSocket*> FOpen;
    std::function<void()> FRaise;
};
