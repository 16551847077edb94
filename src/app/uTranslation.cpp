#include "app/uTranslation.h"

#include "support/uPubFun.h"
#include "support/uVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// Where brindlet_<language>.qm is looked for: translations/ beside the program
// (a build), <prefix>/share/brindlet/translations, and brindlet/translations
// in each XDG data folder.
QStringList TranslationDirs() {
    QStringList dirs{AppPath + QStringLiteral("translations"),
                     QDir::cleanPath(AppPath + QStringLiteral("../share/brindlet/translations"))};
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs.append(dir + QStringLiteral("/brindlet/translations"));
    dirs.removeDuplicates();
    return dirs;
}

// Chinese locales and C (no language) keep the Chinese.
bool WantsEnglish(const QLocale& locale) {
    const QLocale::Language l = locale.language();
    return l != QLocale::Chinese && l != QLocale::C && l != QLocale::AnyLanguage;
}

} // namespace

void SetApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("Brindlet"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BrindletVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("brindlet"));
}

QString InstallTranslations(const QLocale& locale) {
    static QTranslator* own = nullptr;
    static QTranslator* qt = nullptr;
    for (QTranslator** t : {&own, &qt}) {
        if (*t) QCoreApplication::removeTranslator(*t);
        delete *t;
        *t = nullptr;
    }
    if (WantsEnglish(locale)) {
        auto* t = new QTranslator;
        for (const QString& dir : TranslationDirs())
            if (t->load(QStringLiteral("brindlet_en"), dir)) {
                QCoreApplication::installTranslator(t);
                own = t;
                return QStringLiteral("en");
            }
        delete t; // no English here: the Chinese it is written in
    }
    // Qt's own texts in Chinese too, so a message box does not mix languages.
    auto* t = new QTranslator;
    if (t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        qt = t;
    } else {
        delete t;
    }
    return QStringLiteral("zh_CN");
}
