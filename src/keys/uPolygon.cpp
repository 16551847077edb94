#include "keys/uPolygon.h"

#include "support/uException.h"

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace {

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool isDouble) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    if (isDouble) s |= ssDouble;
    return s;
}

} // namespace

bool PtInPolygon(std::span<const QPoint> APt, double X, double Y) {
    const std::size_t n = APt.size();
    if (n < 3) return false;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const QPoint& a = APt[i];
        const QPoint& b = APt[(i + 1) % n];
        // The outline is held in single precision, the point in double.
        const double x1 = float(a.x()), y1 = float(a.y());
        const double x2 = float(b.x()), y2 = float(b.y());
        if (((y1 <= Y && Y < y2) || (y2 <= Y && Y < y1)) && y1 != y2) {
            const double xi = x1 - (x1 - x2) * (y1 - Y) / (y1 - y2);
            if (X > xi) ++count;
        }
    }
    return (count & 1) != 0;
}

namespace {

TOutlineBounds OutlineBounds(std::span<const QPoint> FPt) {
    TOutlineBounds b;
    if (FPt.size() < 3) return b;
    b.Valid = true;
    b.MinL = b.MaxX = FPt[0].x();
    b.MinT = b.MaxY = FPt[0].y();
    for (std::size_t i = 1; i < FPt.size(); ++i) {
        b.MinL = std::min(b.MinL, FPt[i].x());
        b.MaxX = std::max(b.MaxX, FPt[i].x());
        b.MinT = std::min(b.MinT, FPt[i].y());
        b.MaxY = std::max(b.MaxY, FPt[i].y());
    }
    return b;
}

} // namespace

TKeyPaintPlan PlanKeyPaint(TPolygonType shape, int width, int height, int penWidth, bool hasCaption,
                           int textWidth, int textHeight, std::int8_t kDot, TTextLayout layout, int inkTop,
                           int inkBottom) {
    TKeyPaintPlan p;
    const int pw = penWidth;
    int x = pw / 2, y = pw / 2;
    int w = width - pw + 1, h = height - pw + 1;
    if (pw == 0) {
        --w;
        --h;
    }
    const int s = w < h ? w : h;
    if (shape == stSquare || shape == stRoundSquare || shape == stCircle) {
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = s;
        h = s;
    }
    p.X = x;
    p.Y = y;
    p.W = w;
    p.H = h;
    p.Corner = s / 4;

    if (kDot == 0) {
        p.DrawCaption = hasCaption;
        const int cx = (width - textWidth) / 2 + 1;
        p.CaptionX = cx > 0 ? cx : 0;
        switch (layout) {
        case tlTop:
            p.CaptionY = 4;
            break;
        case tlBottom:
            p.CaptionY = height - textHeight - 4;
            break;
        default:
            p.CaptionY = (height - textHeight) / 2;
            break;
        }
        return p;
    }
    // With dots the caption is always centred and shifted away from them.
    p.DrawCaption = true;
    p.CaptionX = (width - textWidth) / 2;
    p.DotX = (width - 2) / 2;
    const int n = kDot < 0 ? -kDot : kDot;
    if (n > 4) {
        p.CaptionY = (height - textHeight) / 2 + 2 * kDot;
        return p;
    }
    if (inkTop < 0 || inkBottom <= inkTop) {
        inkTop = 0;
        inkBottom = textHeight;
    }
    // Digit and dots as one block: the ink, a 3-pixel gap, then a dot every
    // 4 pixels (2 apart), so the nearest dot does not read as part of the digit.
    constexpr int kPitch = 4, kGap = 3;
    const int ink = inkBottom - inkTop;
    const int dots = kGap + 2 + kPitch * (n - 1);
    const int blockTop = (height - (ink + dots)) / 2;
    const int digitTop = kDot > 0 ? blockTop + dots : blockTop;
    p.CaptionY = digitTop - inkTop;
    p.DotCount = n;
    // DotY[0] is the dot next to the digit.
    for (int i = 0; i < n; ++i)
        p.DotY[i] = kDot > 0 ? digitTop - kGap - 2 - kPitch * i : digitTop + ink + kGap + kPitch * i;
    return p;
}

namespace {

// The short forms keyboards print where a key's name is too long for it.
QString ShortKeyName(const QString& name) {
    static const struct {
        const char* Long;
        const char* Short;
    } kShort[] = {{"Backspace", "Bksp"}, {"CapsLock", "Caps"},     {"NumLock", "Num"},   {"Scroll", "ScrLk"},
                  {"Insert", "Ins"},     {"Delete", "Del"},        {"PageUp", "PgUp"},   {"PageDown", "PgDn"},
                  {"Escape", "Esc"},     {"PrintScreen", "PrtSc"}, {"NumEnter", "Enter"}};
    for (const auto& s : kShort)
        if (name.compare(QLatin1String(s.Long), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(s.Short);
    return {};
}

// Text in the largest size from Font's down to Smallest that fits Width; empty when none does.
bool Shrink(TCaptionFit& fit, const QFont& Font, const QString& Text, int Width, int Smallest) {
    fit.Font = Font;
    fit.Text = Text;
    if (QFontMetrics(Font).horizontalAdvance(Text) <= Width) return true;
    const int px = Font.pixelSize() > 0 ? Font.pixelSize() : QFontInfo(Font).pixelSize();
    for (int size = px - 1; size >= Smallest; --size) {
        fit.Font.setPixelSize(size);
        if (QFontMetrics(fit.Font).horizontalAdvance(Text) <= Width) return true;
    }
    return false;
}

} // namespace

namespace {

// The caption one character a line, in the largest size from Font's down to
// 7 pixels whose widest character fits Width and whose lines fit Height.
bool Stack(TCaptionFit& fit, const QFont& Font, const QString& Text, int Width, int Height) {
    const int px = Font.pixelSize() > 0 ? Font.pixelSize() : QFontInfo(Font).pixelSize();
    for (int size = px; size >= 7; --size) {
        QFont f = Font;
        f.setPixelSize(size);
        const QFontMetrics fm(f);
        int widest = 0;
        for (const QChar c : Text)
            widest = std::max(widest, fm.horizontalAdvance(c));
        // Lines as close as the letters allow: no line gap, and the descent only under the last.
        const int line = fm.ascent();
        if (widest <= Width && line * int(Text.size()) + fm.descent() <= Height) {
            fit = TCaptionFit{f, Text, true, line, widest};
            return true;
        }
    }
    return false;
}

TCaptionFit FitCaption(const QFont& Font, const QString& Caption, int Width, int Height) {
    TCaptionFit fit{Font, Caption};
    if (Caption.isEmpty()) return fit;
    // Smaller while it stays easy to read; then the key's short name; then smaller still;
    // then down the key; and only past that cut.
    if (Shrink(fit, Font, Caption, Width, 9)) return fit;
    if (const QString short_ = ShortKeyName(Caption);
        !short_.isEmpty() && Shrink(fit, Font, short_, Width, 8))
        return fit;
    if (Shrink(fit, Font, Caption, Width, 8)) return fit;
    if (Height > Width && Stack(fit, Font, Caption, Width, Height)) return fit;
    fit.Text = QFontMetrics(fit.Font).elidedText(Caption, Qt::ElideRight, Width);
    return fit;
}

} // namespace

TCaptionFit TPolygon::CaptionFit() const {
    return FitCaption(font(), FCaption, width() - 4, height() - 8);
}

TKeyPaintPlan TPolygon::PaintPlan() const {
    const TCaptionFit fit = CaptionFit();
    const QFontMetrics fm(fit.Font);
    if (fit.Stacked)
        return PlanKeyPaint(FPolygon, width(), height(), FPen.Width, true, fit.StackWidth,
                            fit.LineHeight * int(fit.Text.size()) + fm.descent(), 0, FLayout);
    const int tw = fit.Text.isEmpty() ? 0 : fm.horizontalAdvance(fit.Text);
    // The dots keep their places on a box that has no digit yet.
    const QRect ink = fm.tightBoundingRect(fit.Text.isEmpty() ? QStringLiteral("0") : fit.Text);
    return PlanKeyPaint(FPolygon, width(), height(), FPen.Width, !fit.Text.isEmpty(), tw, fm.height(), FkDot,
                        FLayout, fm.ascent() + ink.top(), fm.ascent() + ink.bottom() + 1);
}

TPolygon::TPolygon(QWidget* AOwner) : QWidget(AOwner) {
    resize(65, 65);
    if (AOwner) setVisible(true);
}

TPolygon::~TPolygon() = default;

QString TPolygon::kTone() const {
    if (FTrans != 1 && FTrans != -1) return FkTone;
    // Note names are one letter and one octave digit; the accidental goes between.
    QString s;
    if (!FkTone.isEmpty()) s += FkTone[0];
    s += FTrans == 1 ? QLatin1Char('#') : QLatin1Char('b');
    if (FkTone.size() > 1) s += FkTone[1];
    return s;
}

void TPolygon::setkTone(const QString& value) {
    FTrans = 0;
    FkTone = value;
    if (value.contains(QLatin1Char('#'))) {
        FTrans = 1;
        FkTone.remove(QLatin1Char('#'));
    } else if (value.contains(QLatin1Char('b'))) { // upper-case B is a note letter
        FTrans = -1;
        FkTone.remove(QLatin1Char('b'));
    }
}

void TPolygon::setChenel(TChenel value) {
    if (value == FChenel) return;
    FChenel = value;
    update();
}

void TPolygon::setkDot(std::int8_t value) {
    if (value == FkDot) return;
    FkDot = value;
    update();
}

void TPolygon::setUpColor(TColor value) {
    if (value == FUpColor) return;
    FUpColor = value;
    setBrushColor(value);
}

void TPolygon::setPolygon(TPolygonType value) {
    if (value == FPolygon) return;
    if (value == stRectangle) {
        const int w = width(), h = height();
        FPt.assign({QPoint(0, 0), QPoint(w, 0), QPoint(w, h), QPoint(0, h)});
        BoundsStep();
    } else if (value == stPolygon) {
        // The points are in the parent's coordinates: the key moves onto their
        // bounding box. Too few points leave position and size alone.
        const TOutlineBounds b = OutlineBounds(FPt);
        if (b.Valid) {
            BoundsStep();
            setGeometry(b.MinL, b.MinT, b.MaxX - b.MinL + 1, b.MaxY - b.MinT + 1);
        }
    }
    FPolygon = value;
    update();
}

void TPolygon::BoundsStep() {
    const TOutlineBounds b = OutlineBounds(FPt);
    if (!b.Valid) return;
    FMinL = b.MinL;
    FMinT = b.MinT;
    APt.resize(FPt.size());
    for (std::size_t i = 0; i < FPt.size(); ++i)
        APt[i] = QPoint(FPt[i].x() - FMinL, FPt[i].y() - FMinT);
}

void TPolygon::setLayout(TTextLayout value) {
    if (value == FLayout) return;
    FLayout = value;
    update();
}

void TPolygon::setCaption(const QString& value) {
    if (value == FCaption) return;
    FCaption = value;
    update();
}

void TPolygon::setPen(const TPen& value) {
    if (value == FPen) return;
    FPen = value;
    update();
}

void TPolygon::setPenColor(TColor value) {
    setPen(TPen{value, FPen.Width});
}

void TPolygon::setPenWidth(int value) {
    setPen(TPen{FPen.Color, value});
}

void TPolygon::setBrush(const TBrush& value) {
    setBrushColor(value.Color);
}

void TPolygon::setBrushColor(TColor value) {
    if (value == FBrush.Color) return;
    FBrush.Color = value;
    update();
}

void TPolygon::setFontColor(TColor value) {
    if (value == FFontColor) return;
    FFontColor = value;
    update();
}

QPoint TPolygon::ScreenPoint() const {
    const QPoint p(x(), y() + height());
    if (QWidget* parent = parentWidget()) return parent->mapToGlobal(p);
    return p;
}

void TPolygon::AddPoint(QPoint APoint) {
    FPt.push_back(APoint);
}

void TPolygon::LoadPoints(std::span<const QPoint> APoints) {
    ClearPoint();
    FPt.assign(APoints.begin(), APoints.end());
}

void TPolygon::ClearPoint() {
    FPt.clear();
}

void TPolygon::Assign(const TPolygon* Source) {
    if (!Source) return;
    FData = Source->FData;
    setFont(Source->font());
    setFontColor(Source->FFontColor);
    setPenColor(Source->FPen.Color);
    setBrushColor(clWhite);
    FPolygon = stRoundRect; // the shape alone: no outline is built
    FIsUp = Source->FIsUp;
    FkCode = Source->FkCode;
    setkDot(Source->FkDot);
    setChenel(Source->FChenel);
    FkChar = Source->FkChar;
    FkTone = Source->FkTone;
    FTrans = Source->FTrans; // so the copy reads back the same note name
    FKeyDown = Source->FKeyDown;
    setLayout(Source->FLayout);
    setCaption(Source->FCaption);
    FUpColor = Source->FUpColor; // the fill stays white until the next mouse-up
    if (FKeyDown == kdLeft)
        FDownColor = clLeftHand;
    else if (FKeyDown == kdRight)
        FDownColor = clRightHand;
    update();
}

void TPolygon::NotifyPressed() {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.pressed = true;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TPolygon::StyleChanged(QObject*) {
    update();
}

void TPolygon::SimMouseDown(TMouseButton Button, int X, int Y, TShiftState Shift) {
    if (Button != Qt::LeftButton && Button != Qt::RightButton) return;
    if (Button == Qt::LeftButton) FClicked = true;
    MouseDown(Button, Shift, X, Y);
}

void TPolygon::SimMouseUp(TMouseButton Button, int X, int Y, TShiftState Shift) {
    if (Button != Qt::LeftButton && Button != Qt::RightButton) return;
    if (Button == Qt::LeftButton && FClicked) {
        FClicked = false;
        if (X >= 0 && Y >= 0 && X < width() && Y < height() && OnClick) OnClick(this);
    }
    MouseUp(Button, Shift, X, Y);
}

void TPolygon::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A screen reader hears the key go down once, however often the press is repeated.
    if (std::exchange(FIsUp, false)) NotifyPressed();
    bool Allow = true;
    if (OnMouseDownEx) OnMouseDownEx(this, Button, Shift, X, Y, Allow, std::span<const QPoint>(APt));
    // Read after the handler: it may choose the pressed colour.
    if (Allow) setBrushColor(FDownColor);
}

void TPolygon::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The handler still sees the key down.
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
    if (!std::exchange(FIsUp, true)) NotifyPressed();
    setBrushColor(FUpColor);
}

void TPolygon::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Guarded([&] {
        const QPoint p = event->position().toPoint();
        SimMouseDown(event->button(), p.x(), p.y(),
                     ShiftStateOf(event->modifiers(), event->buttons(), false));
    });
}

void TPolygon::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    Guarded([&] {
        const QPoint p = event->position().toPoint();
        SimMouseUp(event->button(), p.x(), p.y(), ShiftStateOf(event->modifiers(), event->buttons(), false));
    });
}

void TPolygon::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // A right or middle double click is dropped; a left one is a further
    // mouse-down marked double, which arms no click.
    if (event->button() != Qt::LeftButton) return;
    Guarded([&] {
        const QPoint p = event->position().toPoint();
        MouseDown(Qt::LeftButton, ShiftStateOf(event->modifiers(), event->buttons(), true), p.x(), p.y());
    });
}

void TPolygon::paintEvent(QPaintEvent*) {
    Guarded([&] {
        if (FPolygon == stNone) return;
        QPainter painter(this);
        const QPen pen(ToQColor(FPen.Color), FPen.Width);
        const QBrush brush(ToQColor(FBrush.Color));
        painter.setPen(pen);
        painter.setBrush(brush);

        const TCaptionFit fit = CaptionFit();
        const QFont& keyFont = fit.Font;
        const QFontMetrics fm(keyFont);
        const TKeyPaintPlan p = PaintPlan();
        // The box runs from (X, Y) to (X + W, Y + H) exclusive; a QRect with
        // a 1-pixel pen covers one pixel more than its size.
        const QRect box(p.X, p.Y, p.W - 1, p.H - 1);
        switch (FPolygon) {
        case stRectangle:
        case stSquare:
            painter.drawRect(box);
            break;
        case stRoundRect:
        case stRoundSquare:
            painter.drawRoundedRect(box, p.Corner / 2.0, p.Corner / 2.0);
            break;
        case stEllipse:
        case stCircle:
            painter.drawEllipse(box);
            break;
        case stPolygon:
            if (FPt.size() > 2) painter.drawPolygon(APt.data(), int(APt.size()));
            break;
        default:
            break;
        }

        if (p.DrawCaption) {
            painter.setFont(keyFont);
            painter.setPen(ToQColor(FFontColor));
            if (fit.Stacked) {
                // Each character centred on the key, one a line.
                for (qsizetype i = 0; i < fit.Text.size(); ++i) {
                    const QString c(fit.Text[i]);
                    painter.drawText((width() - fm.horizontalAdvance(c) + 1) / 2,
                                     p.CaptionY + fit.LineHeight * int(i) + fm.ascent(), c);
                }
            } else {
                painter.drawText(p.CaptionX, p.CaptionY + fm.ascent(), fit.Text);
            }
        }
        if (p.DotCount > 0) {
            painter.setPen(pen);
            painter.setBrush(brush);
            for (int i = 0; i < p.DotCount; ++i)
                painter.drawRect(QRect(p.DotX, p.DotY[i], 1, 1));
        }
        if (FChenel > 0) {
            QFont small = keyFont;
            small.setPointSize(8);
            painter.setFont(small);
            painter.setPen(ToQColor(clRed));
            const QFontMetrics sm(small);
            painter.drawText(width() - 8, 1 + sm.ascent(), QString::number(FChenel));
        }
    });
}
