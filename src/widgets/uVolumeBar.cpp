#include "widgets/uVolumeBar.h"

#include "support/uException.h"
#include "widgets/uValueHint.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

// The slider inside the bar. Its value is the bar's Position, 0 at the top.
// It reports each of the user's steps to the bar after its own handling, so
// the bar sees the position the step produced.
class TVolumeBar::TTrack final : public QSlider {
public:
    explicit TTrack(TVolumeBar* owner) : QSlider(Qt::Vertical, owner), FOwner(owner) {
        setFocusPolicy(Qt::NoFocus);
        setInvertedAppearance(true); // minimum (Position 0) at the top
        setInvertedControls(true);   // wheel up moves the thumb up
        setTickPosition(QSlider::NoTicks);
        setTracking(true);
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { FActed = true; });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        Guarded([&] {
            FActed = false;
            QSlider::mousePressEvent(e);
            if (e->isAccepted() && FTrackButton == Qt::NoButton) FTrackButton = e->button();
            if (FActed) FOwner->TrackScrolled();
            FOwner->TrackMouseDown(ScreenY(e));
        });
        // The bar handles every button itself: a press never reaches the
        // window behind (which would start moving the window).
        e->accept();
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        Guarded([&] {
            FActed = false;
            QSlider::mouseMoveEvent(e);
            if (FActed) FOwner->TrackScrolled();
            FOwner->TrackMouseMove(ScreenY(e));
        });
        e->accept();
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        Guarded([&] {
            FActed = false;
            QSlider::mouseReleaseEvent(e);
            if (FActed) FOwner->TrackScrolled();
            if (e->button() == FTrackButton) {
                // The end of the move is a notification of its own.
                FTrackButton = Qt::NoButton;
                FOwner->TrackScrolled();
            }
            FOwner->TrackMouseUp();
        });
        e->accept();
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }

    void wheelEvent(QWheelEvent* e) override {
        Guarded([&] {
            const int before = value();
            QSlider::wheelEvent(e);
            if (value() != before) FOwner->TrackScrolled();
        });
        e->accept();
    }

    // The auto-repeat of a page step while the button is held in the groove.
    void timerEvent(QTimerEvent* e) override {
        Guarded([&] {
            FActed = false;
            QSlider::timerEvent(e);
            if (FActed) FOwner->TrackScrolled();
        });
    }

    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }
    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }

private:
    static int ScreenY(const QMouseEvent* e) { return qRound(e->globalPosition().y()); }

    TVolumeBar* FOwner;
    bool FActed = false;
    Qt::MouseButton FTrackButton = Qt::NoButton;
};

TVolumeBar::TVolumeBar(QWidget* AOwner) : QWidget(AOwner) {
    setFocusPolicy(Qt::NoFocus);
    FTrack = new TTrack(this);
    FHintWin = new TValueHint(this);
    FHintWin->hide();
    ApplyRangeToTrack();
    FTrack->setValue(FPosition);
    resize(18, 80);
}

TVolumeBar::~TVolumeBar() {
    HideHintWin();
}

void TVolumeBar::setMax(int AMax) {
    if (AMax < FMin) return;
    SetParams(FPosition, FMin, AMax);
}

void TVolumeBar::setPosition(int APosition) {
    SetParams(APosition, FMin, FMax);
}

void TVolumeBar::setValue(int AValue) {
    // In 64 bits: Max − a large negative value must give the bottom end, not
    // wrap round to the top.
    const long long p = static_cast<long long>(FMax) - AValue;
    const long long lo = std::numeric_limits<int>::min();
    const long long hi = std::numeric_limits<int>::max();
    setPosition(static_cast<int>(std::clamp(p, lo, hi)));
}

void TVolumeBar::SetParams(int APosition, int AMin, int AMax) {
    if (AMax < AMin) throw Exception(QStringLiteral("TVolumeBar property out of range"));
    APosition = std::clamp(APosition, AMin, AMax);
    if (FMin != AMin || FMax != AMax) {
        FMin = AMin;
        FMax = AMax;
        ApplyRangeToTrack();
    }
    if (FPosition != APosition) {
        FPosition = APosition;
        FTrack->setValue(FPosition);
        RefreshHint();
        NotifyValue();
        Changed();
    } else if (FTrack->value() != FPosition) {
        FTrack->setValue(FPosition);
    }
}

void TVolumeBar::ApplyRangeToTrack() {
    const long long range = static_cast<long long>(FMax) - FMin;
    // A wheel notch (three lines) moves about a fortieth of the range: 3 on a
    // velocity bar, 1533 on a volume bar.
    FTrack->setSingleStep(static_cast<int>(std::max(1LL, range / 128)));
    // Clicking in the groove pages by a fifth of the range.
    FTrack->setPageStep(static_cast<int>(std::max(1LL, range / 5)));
    FTrack->setRange(FMin, FMax);
}

void TVolumeBar::NotifyValue() {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, Value());
    QAccessible::updateAccessibility(&event);
}

void TVolumeBar::Changed() {
    if (OnChange) OnChange(this);
}

void TVolumeBar::TrackScrolled() {
    FPosition = FTrack->value();
    RefreshHint();
    NotifyValue();
    // Guarded on its own, so a failing handler leaves the value window working.
    Guarded([&] { Changed(); });
}

void TVolumeBar::TrackMouseDown(int screenY) {
    if (FTrack->hasFocus() || hasFocus()) {
        FTrack->clearFocus();
        clearFocus();
    }
    PlaceHint(screenY);
    ShowHintWin();
}

void TVolumeBar::TrackMouseMove(int screenY) {
    PlaceHint(screenY);
}

void TVolumeBar::TrackMouseUp() {
    HideHintWin();
}

void TVolumeBar::RefreshHint() {
    if (FHintWin->isVisible()) PlaceHint(FHintY);
}

void TVolumeBar::PlaceHint(int screenY) {
    FHintY = screenY;
    // The text first, so the window ends 8 pixels left of the bar at its new
    // width.
    FHintWin->setCaption(FormatHint(FHint, Value()));
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    FHintWin->move(origin.x() - (FHintWin->width() + 8), screenY);
    FHintWin->update();
}

void TVolumeBar::ShowHintWin() {
    FHintWin->show();
    // A modal box opened during the press takes the release away from us:
    // take the value window down when the window is blocked or deactivated.
    QWidget* w = window();
    if (w != FWatchedWindow) {
        if (FWatchedWindow) FWatchedWindow->removeEventFilter(this);
        FWatchedWindow = w;
        if (w && w != this)
            w->installEventFilter(this);
        else
            FWatchedWindow = nullptr;
    }
}

void TVolumeBar::HideHintWin() {
    if (FHintWin) FHintWin->hide();
    if (FWatchedWindow) {
        FWatchedWindow->removeEventFilter(this);
        FWatchedWindow = nullptr;
    }
}

bool TVolumeBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWatchedWindow) {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            HideHintWin();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TVolumeBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FTrack->setGeometry(rect());
}

void TVolumeBar::hideEvent(QHideEvent* event) {
    HideHintWin();
    QWidget::hideEvent(event);
}

void TVolumeBar::keyPressEvent(QKeyEvent* event) {
    event->accept();
}
void TVolumeBar::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

QString FormatHint(const QString& Format, int Value) {
    const QString number = QString::number(Value);
    QString out;
    out.reserve(Format.size() + number.size());
    for (qsizetype i = 0; i < Format.size(); ++i) {
        const QChar c = Format[i];
        if (c == u'%' && i + 1 < Format.size()) {
            const QChar n = Format[i + 1];
            if (n == u'd') {
                out += number;
                ++i;
                continue;
            }
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void TVolumeBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
