#pragma once
// One piano per desktop: two would both hear every key and play every note
// twice. The first start listens on a local socket in the user's runtime
// folder, named after the user and the display (two displays are two
// desktops); a later start on the same desktop asks it to bring its window to
// the front and ends. `--new-instance` starts another anyway.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The socket's path: <runtime folder>/brindlet-<uid>-<desktop>.
    static QString ServerPath();
    // Which desktop this is: the X display (host and number, without the
    // screen), the Wayland display, or the Qt platform's name.
    static QString DesktopKey();

    // Asks a running instance to come to the front. True when one answered,
    // so this start should end.
    bool HandOver(int timeoutMs = 2000);

    // Becomes the instance that others hand over to; raise is called on the
    // GUI thread for each later start. False when the name could not be taken
    // (the program then runs alone and unreachable).
    bool Listen(std::function<void()> raise);

private:
    void Answer(QLocalSocket* s);

    QLocalServer* FServer = nullptr;
    std::function<void()> FRaise;
};
