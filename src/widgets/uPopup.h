#pragma once
// TPopupWin: a borderless, stay-on-top drop-down window that hosts one
// control, made from a class its owner chooses (ObjClass). Popup shows it
// just under a control, flipped to the other side when it would run more than
// 50 pixels past the screen's work area. It hides itself as soon as it loses
// activation, to another window of the program or to another application,
// and raises OnHide each time. The user drags it by its own surface and
// resizes it by its edges.
//
// On X11 it is a pop-up window that the window manager does not manage: the
// window that was active keeps its active title bar, the pop-up keeps the
// keyboard and the mouse for its own controls while it is open, and the
// first click outside it closes it, whatever the window manager. That click
// then goes on to what it was aimed at in the program's other windows, as
// activation by a click would; keys typed into it go to OnKey first.

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <typeindex>

class QKeyEvent;
class QMouseEvent;
class TPopupWin;

using TPopupEvent = std::function<void(TPopupWin* Sender)>;
// A key pressed (down) or released in the pop-up; true when it is taken.
// ForControl: the focused control acts on this key (Tab, an arrow, Enter, Space
// on a button), so it is to be taken only when it plays.
using TPopupKeyEvent = std::function<bool(const QKeyEvent& Event, bool Down, bool ForControl)>;
// Makes the hosted control with the pop-up as its owner and parent.
using TObjFactory = std::function<QWidget*(QWidget* Owner)>;

class TPopupWin : public QWidget {
    Q_OBJECT
public:
    // No owner: the creator frees the pop-up, and with it the hosted control.
    TPopupWin();
    ~TPopupWin() override;

    // The hosted control, nullptr until ObjClass is set.
    QWidget* Obj() const { return FObj; }

    // Hosts a new T(this), hidden until the next Popup. Setting the class that
    // is already hosted does nothing; a control of an earlier class stays
    // owned, hidden, until the pop-up is freed.
    template <class T> void setObjClass() {
        setObjClass(std::type_index(typeid(T)), [](QWidget* owner) -> QWidget* { return new T(owner); });
    }
    void setObjClass(std::type_index AClass, const TObjFactory& Make);

    // Shows the pop-up under AContrl (its bottom-left corner on the screen).
    // Does nothing for a control without a parent or while nothing is hosted.
    // Set the size first.
    void Popup(QWidget* AContrl);

    // Hides the pop-up, then raises OnHide.
    void HidePopup();

    // Where Popup shows a pop-up of PopupSize under a control of ControlSize
    // whose bottom-left corner is at BottomLeft, on a screen whose work area
    // is WorkArea.
    static QPoint PlaceUnder(QPoint BottomLeft, QSize ControlSize, QSize PopupSize, const QRect& WorkArea);

    // The work area Popup places against: the primary screen's unless one is given.
    QRect WorkArea() const;
    void setWorkArea(const QRect& AWorkArea) { FWorkArea = AWorkArea; }

    TPopupEvent OnHide;
    // Keys typed while the pop-up is open, except into a text field, a list
    // box or a spin box, and except Escape, which closes it; a key it takes
    // goes no further.
    TPopupKeyEvent OnKey;

    // Where a press outside the pop-up at Global (screen coordinates) goes on
    // once the pop-up has closed: the program's widget there, none when it is
    // the pop-up itself or another application's.
    QWidget* PressTarget(QPoint Global) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Deactivated();
    void PassPressOn(const QMouseEvent& event);
    void PassReleaseOn(const QMouseEvent& event);
    void ForgetPassedPress();

    QWidget* FObj = nullptr;
    std::type_index FObjClass = std::type_index(typeid(void));
    QPoint FPt;
    QRect FWorkArea;
    bool FHiding = false;
    // The widget the closing press went on to, until its release reaches it.
    QPointer<QWidget> FPassedTo;
    Qt::MouseButton FPassedButton = Qt::NoButton;
    QList<int> FControlKeys; // keys whose press went to a control: their release goes there too
    bool FDragging = false;
    Qt::Edges FDragEdges; // the edges being dragged; none: the whole pop-up moves
    QPoint FDragStart;    // the mouse on the screen at the press
    QRect FDragGeometry;  // the pop-up at the press
};
