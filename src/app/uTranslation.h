#pragma once
// The language of the user interface. The program is written in Chinese, which
// Chinese locales (and the plain "C" locale, which names no language) keep;
// every other language gets the English translation, which more of the
// world's users read than the Chinese. Qt's own texts (the buttons of message
// boxes) follow the language shown, where Qt's translations are installed.

#include <QLocale>
#include <QStringList>

// Where brindlet_<language>.qm is looked for: translations/ beside the program
// (a build), <prefix>/share/brindlet/translations, and brindlet/translations
// in each XDG data folder.
QStringList TranslationDirs();

// Installs the translators for locale into the application (replacing those of
// an earlier call). Returns the language shown: "en", or "zh_CN" (also when
// the English translation is not found).
bool WantsEnglish(const QLocale& locale);
QString InstallTranslations(const QLocale& locale = QLocale::system());
