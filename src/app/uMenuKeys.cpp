/*
 * Opens the top menus by shortcut and tells the caller which key-downs belong to them. The
 * constructor makes the shortcuts once from the entries, while Heard keeps the Alt and Ctrl state
 * that IsMenuKey reads, so modifier changes must reach Heard before a letter is asked about.
 */
#include "app/uMenuKeys.h"

#include "platform/base/uVirtualKeys.h"
#include "widgets/uMenuAccessible.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <utility>

namespace {

void OpenMenu(QMainWindow* window, QMenu* menu) {
    if (!menu) return;
    window->activateWindow();
    window->menuBar()->setActiveAction(menu->menuAction());
}

} // namespace

TMenuKeys::TMenuKeys(QMainWindow* window, std::vector<TEntry> entries)
    : QObject(window), FWindow(window), FEntries(std::move(entries)) {
    if (!FEntries.empty()) {
        auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
        QMenu* first = FEntries.front().Menu;
        connect(f10, &QShortcut::activated, this, [this, first] { OpenMenu(FWindow, first); });
    }
    for (const TEntry& e : FEntries) {
        if (!e.Menu) continue;
        // The letter must be a capital: 'F' - 'A' is 5, and Key_A + 5 is Key_F, giving Alt+F.
        const QKeySequence key(Qt::ALT | Qt::Key(Qt::Key_A + (e.Letter - 'A')));
        e.Menu->menuAction()->setProperty(kMenuKeyProperty, key.toString(QKeySequence::NativeText));
        // A caption with its own mnemonic for this letter (a translation's "&Key") already opens it.
        if (QKeySequence::mnemonic(e.Menu->title()) == key) continue;
        auto* shortcut = new QShortcut(key, window);
        QMenu* menu = e.Menu;
        connect(shortcut, &QShortcut::activated, this, [this, menu] { OpenMenu(FWindow, menu); });
    }
}

void TMenuKeys::Heard(std::uint8_t vk, bool down) {
    // A modifier may arrive under its general code or its left or right one, so all three are
    // taken.
    if (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) FAlt = down;
    if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL) FCtrl = down;
}

bool TMenuKeys::IsMenuKey(std::uint8_t vk) const {
    if (!FAlt || FCtrl || !FWindow->isActiveWindow()) return false;
    // Virtual key codes of letters equal their capital ASCII codes, so 'F' matches 0x46 directly.
    for (const TEntry& e : FEntries)
        if (e.Menu && vk == std::uint8_t(e.Letter)) return true;
    return false;
}
