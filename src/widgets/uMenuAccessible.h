#pragma once
// What a screen reader reads for a menu item: its caption without the
// mnemonic marks and without the spaces that only line the captions up
// ("  1 &平台钢琴 " reads "1 平台钢琴", "钢琴&" reads "钢琴"). The captions
// themselves stay as they are built.

#include <QString>

// The dynamic property of a menu's action that names the key opening the
// menu ("Alt+I") where its caption shows none; read as the item's shortcut.
inline constexpr const char* kMenuKeyProperty = "brindletMenuKey";

// Registers the interface for the items of every menu and menu bar; once is enough.
void InstallMenuAccessible();

// The caption as read: "&&" is one "&", any other "&" is dropped, runs of
// white space become one space, and the ends are trimmed, also inside 【】.
QString MenuAccessibleName(const QString& caption);
