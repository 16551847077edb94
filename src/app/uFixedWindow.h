#pragma once
// A window whose size never changes, under window managers that maximise it
// or make it full-screen anyway.
//
// The window's minimum and maximum sizes are equal, which tells the window
// manager that its size is fixed. Some ask for the maximised or full-screen
// state all the same: the client-side decoration of Qt's Wayland platform
// always has a maximise button, and some compositors' own shortcuts ignore the
// limits. A Wayland compositor insists that a maximised surface has exactly the
// size it configured, and ends a client that keeps its fixed size with a
// protocol error at its next frame. So on Wayland the window, told such a
// state, takes its surface down before it draws again and shows it anew in the
// normal state; elsewhere it asks for the normal state again.

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

class TFixedWindow : public QObject {
public:
    // `window`: a top-level widget of fixed size. Follows its platform window
    // from the first show on.
    explicit TFixedWindow(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // How many times a maximised or full-screen state was undone.
    int Undone() const { return FUndone; }

private:
    void Watch();
    void StateChanged();

    QPointer<QWidget> FWindow;
    QPointer<QWindow> FHandle;
    int FUndone = 0;
};
