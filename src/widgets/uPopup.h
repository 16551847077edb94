#pragma once
// TPopupWin: a borderless, stay-on-top drop-down window that hosts one
// control, made from a class its owner chooses (ObjClass). Popup shows it
// just under a control, flipped to the other side when it would run more than
// 50 pixels past the screen's work area. It hides itself as soon as it loses
// activation, to another window of the program or to another application,
// and raises OnHide each time. The user drags it by its own surface and
// resizes it by its edges.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <typeindex>

class TPopupWin;

using TPopupEvent = std::function<void(TPopupWin* Sender)>;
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

    TPopupEvent OnHide;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Deactivated();

    QWidget* FObj = nullptr;
    std::type_index FObjClass = std::type_index(typeid(void));
    QPoint FPt;
    bool FHiding = false;
};
