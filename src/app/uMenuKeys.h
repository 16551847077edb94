#pragma once
// The menu bar from the keyboard: F10 opens it at its first menu, and Alt
// with a letter opens each top menu (the captions are Chinese, so the letters
// are given here; a caption that brings its own mnemonic for that letter keeps
// it). While the window is active and Alt is held, those letters are menu
// keys, not notes.

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class QMainWindow;
class QMenu;

class TMenuKeys : public QObject {
    Q_OBJECT
public:
    struct TEntry {
        QMenu* Menu;
        char Letter; // 'A' to 'Z'
    };
    TMenuKeys(QMainWindow* window, std::vector<TEntry> entries);

    // The Alt key's state from every key the hook hears.
    void Heard(std::uint8_t vk, bool down);
    // True when this key-down opens a menu rather than playing: Alt held (and
    // not Ctrl), the window active, and the key one of the letters.
    bool IsMenuKey(std::uint8_t vk) const;

private:
    QMainWindow* FWindow;
    std::vector<TEntry> FEntries;
    bool FAlt = false;
    bool FCtrl = false;
};
