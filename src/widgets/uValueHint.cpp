/*
 * Builds a label styled like a tooltip that ignores the mouse and the focus, and fits its size to
 * each new caption.
 */
#include "widgets/uValueHint.h"

#include <QFontMetrics>
#include <QToolTip>

TValueHint::TValueHint(QWidget* AOwner) : QLabel(AOwner, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setMargin(0);
    setAlignment(Qt::AlignCenter);
    setCaption(QString());
}

void TValueHint::setCaption(const QString& ACaption) {
    setText(ACaption);
    const QFontMetrics fm(font());
    // The 1-pixel frame comes out of this allowance, leaving 2 pixels beside the text and 1 above
    // and below.
    resize(fm.horizontalAdvance(ACaption) + 6, fm.height() + 4);
}
