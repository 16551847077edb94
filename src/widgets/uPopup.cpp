#include "widgets/uPopup.h"

#include "support/uException.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// The thin edge that doubles as the sizing frame.
constexpr int kFrame = 3;

// A text field takes its keys as text; a list box or a spin box chooses by them.
bool TakesTypedKeys(const QWidget* w) {
    return w->testAttribute(Qt::WA_InputMethodEnabled) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// The keys a focused control acts on: moving the focus, choosing, pressing.
bool ControlActsOn(const QWidget* w, const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Space:
        return qobject_cast<const QAbstractButton*>(w) != nullptr;
    default:
        return false;
    }
}

Qt::Edges EdgesAt(const QRect& r, QPoint p) {
    Qt::Edges edges;
    if (p.x() < kFrame) edges |= Qt::LeftEdge;
    if (p.x() >= r.width() - kFrame) edges |= Qt::RightEdge;
    if (p.y() < kFrame) edges |= Qt::TopEdge;
    if (p.y() >= r.height() - kFrame) edges |= Qt::BottomEdge;
    return edges;
}

} // namespace

TPopupWin::TPopupWin() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setMinimumWidth(200);
    setAutoFillBackground(true);
    // The press that closes it is passed on by PassPressOn, the same on every
    // platform (Qt replays it on some and swallows it on X11).
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    layout->setSpacing(0);
    // Switching to another application closes the drop-down like a click
    // elsewhere in the program does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) Guarded([&] { Deactivated(); });
    });
}

TPopupWin::~TPopupWin() {
    OnHide = nullptr;
    OnKey = nullptr;
    delete FObj;
    FObj = nullptr;
}

void TPopupWin::setObjClass(std::type_index AClass, const TObjFactory& Make) {
    if (AClass == FObjClass) return;
    FObjClass = AClass;
    FObj = Make(this);
    FObj->setParent(this);
    FObj->hide();
}

void TPopupWin::Popup(QWidget* AContrl) {
    FPt = QPoint(0, 0);
    if (!AContrl || !AContrl->parentWidget() || !FObj) return;
    if (layout()->indexOf(FObj) < 0) layout()->addWidget(FObj);
    FObj->show();
    const QPoint bottomLeft = AContrl->parentWidget()->mapToGlobal(QPoint(0, 0)) +
                              QPoint(AContrl->x(), AContrl->y() + AContrl->height());
    FPt = PlaceUnder(bottomLeft, AContrl->size(), size(), WorkArea());
    if (isVisible())
        move(FPt);
    else
        show();
    raise();
}

QRect TPopupWin::WorkArea() const {
    if (FWorkArea.isValid()) return FWorkArea;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint TPopupWin::PlaceUnder(QPoint BottomLeft, QSize ControlSize, QSize PopupSize, const QRect& WorkArea) {
    QPoint pt = BottomLeft;
    // The work area's right and bottom edges, exclusive, as the system reports them.
    const int right = WorkArea.x() + WorkArea.width();
    const int bottom = WorkArea.y() + WorkArea.height();
    if (right + 50 < pt.x() + PopupSize.width()) pt.rx() = pt.x() - PopupSize.width() + ControlSize.width();
    if (bottom + 50 < pt.y() + PopupSize.height())
        pt.ry() = pt.y() - PopupSize.height() - ControlSize.height();
    return pt;
}

void TPopupWin::HidePopup() {
    // Hiding takes the activation away, which must not hide it a second time.
    FHiding = true;
    hide();
    FHiding = false;
    if (OnHide) OnHide(this);
}

void TPopupWin::Deactivated() {
    if (isVisible() && !FHiding) HidePopup();
}

void TPopupWin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    move(FPt);
    // The pop-up holds the keyboard: its keys are looked at before its controls get them.
    qApp->installEventFilter(this);
}

bool TPopupWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched == FPassedTo &&
        static_cast<const QMouseEvent*>(event)->button() == FPassedButton)
        ForgetPassedPress(); // its release found it by itself
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !OnKey)
        return QWidget::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!w || w->window() != this || !isVisible() || key->key() == Qt::Key_Escape || TakesTypedKeys(w))
        return QWidget::eventFilter(watched, event);
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && FControlKeys.contains(key->key())) {
        if (!key->isAutoRepeat()) FControlKeys.removeAll(key->key());
        return QWidget::eventFilter(watched, event);
    }
    const bool forControl = ControlActsOn(w, *key);
    bool taken = false;
    Guarded([&] { taken = OnKey(*key, down, forControl); });
    if (down && !taken && forControl && !FControlKeys.contains(key->key())) FControlKeys.append(key->key());
    return taken;
}

QWidget* TPopupWin::PressTarget(QPoint Global) const {
    QWidget* w = QApplication::widgetAt(Global);
    if (!w || w->window() == this || !w->isEnabled()) return nullptr;
    return w;
}

void TPopupWin::PassPressOn(const QMouseEvent& event) {
    const QPoint global = event.globalPosition().toPoint();
    QWidget* target = PressTarget(global);
    if (!target) return;
    QWidget* top = target->window();
    if (!top->isActiveWindow()) top->activateWindow();
    QWindow* win = top->windowHandle();
    if (!win) return;
    // Through the window, as the system's own press would come, so the
    // widget under it gets the press and then the release that follows; at
    // once, before that release can arrive.
    const QPointF local = win->mapFromGlobal(event.globalPosition());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, event.globalPosition(), event.button(),
                      event.buttons(), event.modifiers(), event.pointingDevice());
    ForgetPassedPress();
    FPassedTo = target;
    FPassedButton = event.button();
    target->installEventFilter(this);
    QCoreApplication::sendEvent(win, &press);
}

void TPopupWin::PassReleaseOn(const QMouseEvent& event) {
    // Qt 6.8 gives the release to the window that had the press, ours, though
    // it is closed by now (Qt 6.4 to the widget that got the press passed on):
    // straight to that widget, since its window saw no press of its own.
    QPointer<QWidget> target = FPassedTo;
    if (!target || event.button() != FPassedButton) return;
    ForgetPassedPress();
    const QPointF local = target->mapFromGlobal(event.globalPosition());
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, event.globalPosition(), event.button(),
                        event.buttons(), event.modifiers(), event.pointingDevice());
    QCoreApplication::sendEvent(target, &release);
}

void TPopupWin::ForgetPassedPress() {
    if (FPassedTo) FPassedTo->removeEventFilter(this);
    FPassedTo = nullptr;
    FPassedButton = Qt::NoButton;
}

void TPopupWin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Guarded([&] { Deactivated(); });
}

void TPopupWin::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
    FControlKeys.clear();
    // The system closed it (a click outside, Escape): that is a hide too.
    if (!FHiding && !event->spontaneous())
        Guarded([&] {
            if (OnHide) OnHide(this);
        });
}

void TPopupWin::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    // A press outside a pop-up reaches the pop-up: it is the click that closes it.
    if (!rect().contains(at)) {
        Guarded([&] {
            Deactivated();
            PassPressOn(*event);
        });
        return;
    }
    // No window manager moves or sizes a window it does not manage: the
    // pop-up follows the mouse itself, by its edges or by its surface.
    if (event->button() != Qt::LeftButton) return;
    FDragEdges = EdgesAt(rect(), at);
    FDragging = true;
    FDragStart = event->globalPosition().toPoint();
    FDragGeometry = geometry();
}

void TPopupWin::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!FDragging || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint d = event->globalPosition().toPoint() - FDragStart;
    if (!FDragEdges) {
        move(FDragGeometry.topLeft() + d);
        return;
    }
    QRect g = FDragGeometry;
    const int minW = std::max(minimumWidth(), 2 * kFrame + 1), minH = 2 * kFrame + 1;
    if (FDragEdges & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - minW + 1));
    if (FDragEdges & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + minW - 1));
    if (FDragEdges & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - minH + 1));
    if (FDragEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + minH - 1));
    setGeometry(g);
}

void TPopupWin::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    FDragging = false;
    Guarded([&] { PassReleaseOn(*event); });
}

void TPopupWin::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
