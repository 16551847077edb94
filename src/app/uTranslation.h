#pragma once
// The language of the user interface. The program is written in Chinese, which
// Chinese locales (and the plain "C" locale, which names no language) keep;
// every other language gets the English translation, which more of the
// world's users read than the Chinese. Qt's own texts (the buttons of message
// boxes) follow the language shown, where Qt's translations are installed.

#include <QLocale>
#include <QStringList>

// The program's names for the system: application name, version and desktop
// file. It sets no display name, which Qt would append to every window title
// that does not end with it: the main window's caption is the program's name
// already, with a note after it where keys play only while it has the focus.
void SetApplicationNames();

// Installs the translators for locale into the application (replacing those of
// an earlier call). Returns the language shown: "en", or "zh_CN" (also when
// the English translation is not found).
QString InstallTranslations(const QLocale& locale = QLocale::system());
