#pragma once
// Keys typed into a text field of ours are text, not notes: while one has the
// keyboard focus (a file dialog's name, the key settings pop-up's line, any
// later field), the keys the hook hears are not played, mirrored or
// recorded, in every listening mode. Keys typed into other programs are
// none of this: another program's field is not ours.

class QWidget;

// A widget that takes typed keys: a line or text field that can be edited, a
// spin box, a list box, or one that asks for an input method.
bool TakesText(const QWidget* widget);

// True while the application's focus widget takes text.
bool TypingIntoOwnField();
