#pragma once
// The language of the user interface. The program is written in Chinese; where
// the locale's language is English the English translation is loaded, every
// other locale keeps the Chinese. Qt's own texts (the buttons of message
// boxes) follow the language shown, where Qt's translations are installed.

#include <QLocale>
#include <QStringList>

// Installs the translators for locale into the application (replacing those of
// an earlier call). Returns the language shown: "en", or "zh_CN" (also when
// the English translation is not found).
QString InstallTranslations(const QLocale& locale = QLocale::system());
