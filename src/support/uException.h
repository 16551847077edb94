#pragma once
// The program's one exception class and the one place that reports it.

#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Shows the text in a message box, the way an unhandled error is reported, and
// returns at once: the box is opened from the event loop, never inside the
// caller, so a keyboard event or a timer is never held up. While a box with
// the same text is open, the same text is not shown again.
void ShowException(const QString& text);
void ShowException(const std::exception& e);
// "发生未知错误！", in the language shown.
QString UnknownErrorText();

// Runs fn and reports any exception it raises; every entry point from the event
// loop (events, timers, menus, the keyboard hook) goes through here so no
// exception crosses the Qt event loop. Returns false when fn raised. A template,
// so the note path pays for no std::function.
template <typename Fn> bool Guarded(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(UnknownErrorText());
    }
    return false;
}

using TExceptionSink = std::function<void(const QString&)>;

// The window that owns the message boxes from now on (the main window, from
// its creation; nullptr when it goes). A box is its child and does not hold
// it: the window can still be closed, which ends the program with its boxes,
// and freeing the window frees them. Without an owner a box belongs to the
// active window, if any. Reports, when given, takes the texts instead of boxes
// while this owner lives: the window's own way of telling (a test's list).
void SetExceptionOwner(QWidget* owner, TExceptionSink reports = {});

// Tests of units without a window replace the message box with their own sink;
// it comes before an owner's reports. An empty function restores the message
// box. Returns the sink it replaces.
TExceptionSink SetExceptionSink(TExceptionSink sink);
