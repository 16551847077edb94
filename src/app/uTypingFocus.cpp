#include "app/uTypingFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

bool TakesText(const QWidget* w) {
    if (!w) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    // A list box and a spin box choose by the keys typed into them.
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           w->testAttribute(Qt::WA_InputMethodEnabled);
}

bool TypingIntoOwnField() {
    // The focus widget is ours only while one of our windows is active.
    return QApplication::activeWindow() && TakesText(QApplication::focusWidget());
}
