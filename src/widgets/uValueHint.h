#pragma once
// TValueHint: the small floating window that shows a slider's value while a
// mouse button is held on it. A tooltip-style top-level window placed in
// screen coordinates; it never takes activation or the mouse.

#include <QLabel>
#include <QString>

class TValueHint : public QLabel {
    Q_OBJECT
public:
    // The owner frees the window; it stays a separate top-level window.
    explicit TValueHint(QWidget* AOwner);

    // Sets the text and sizes the window to it: text width + 6 by text height
    // + 4, in the tooltip font.
    void setCaption(const QString& ACaption);
    QString Caption() const { return text(); }
};
