// The program block.
#include "app/uCommandLine.h"
#include "app/uMain.h"
#include "app/uScreenFit.h"
#include "app/uSettingsFile.h"
#include "app/uSingleInstance.h"
#include "app/uSoundSource.h"
#include "app/uTranslation.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/x11/uDisplayCheck.h"
#include "platform/x11/uRaiseWindow.h"
#include "support/uAtomicFile.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uVersion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <vector>

namespace {

// Each error on stderr; status 2.
int ReportErrors(const QStringList& errors) {
    for (const QString& error : errors)
        std::fprintf(stderr, "brindlet: %s\n", qPrintable(error));
    std::fprintf(stderr, "brindlet: %s\n",
                 qPrintable(QCoreApplication::translate("main", "详见 brindlet --help")));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    InitPubFun();
    IgnoreFileSizeSignal(); // a file-size limit fails a save with a message instead of ending the program
    if (AsksForHelpOrVersion(argc, argv)) {
        // No display needed: answered without the GUI.
        QCoreApplication core(argc, argv);
        InstallTranslations(); // the help in the user's language
        const TCommandLine cl = ParseCommandLine(QCoreApplication::arguments(), TSynthSettings());
        if (!cl.Errors.isEmpty()) return ReportErrors(cl.Errors);
        std::fputs(qPrintable(cl.Help ? cl.HelpText : cl.VersionText), stdout);
        return 0;
    }
    // Without a display Qt would abort with a core file; one line and status 1 instead.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs.append(QString::fromLocal8Bit(argv[i]));
    if (!DisplayProblem(rawArgs).isEmpty()) {
        // Told in the user's language, which needs an application to install it into.
        QCoreApplication core(argc, argv);
        InstallTranslations();
        std::fprintf(stderr, "brindlet: %s\n", qPrintable(DisplayProblem(rawArgs)));
        return 1;
    }
    CatchFatalStartupMessages();
    // QApplication takes its own options out of argv: a copy to start again with.
    std::vector<char*> args(argv, argv + argc + 1);
    QApplication app(argc, argv);
    StopCatchingFatalStartupMessages();
    RestartScaledToFit(args.data());
    SetApplicationNames();
    InstallTranslations();
    // The installed theme's icon, else the one built in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("brindlet"), QIcon(QStringLiteral(":/brindlet.svg"))));

    TSynthSettings settings;
    ApplySoundPrefs(LoadSoundPrefs(), settings); // the command line's options win
    const TCommandLine cl = ParseCommandLine(QApplication::arguments(), settings);
    if (!cl.Errors.isEmpty()) return ReportErrors(cl.Errors);
    for (const QString& note : cl.Notes)
        std::fprintf(stderr, "brindlet: %s\n", qPrintable(note));
    const int style = cl.KeyboardStyle;
    // Device 0's engine, with the settings its opens use; the window is given it.
    TSynthEngine engine(cl.Synth);

    // One piano per desktop, unless asked for another. The name is taken
    // before the window is built, so of two starts at the same moment one ends.
    TSingleInstance instance;
    if (!instance.Claim() && !cl.NewInstance && instance.HandOver(5000)) {
        std::fprintf(
            stderr, "brindlet: %s\n",
            qPrintable(QCoreApplication::translate(
                "main",
                "珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。")));
        return 0;
    }

    int result = 0;
    try {
        TMain window(engine, {.Style = style, .NoMeter = cl.NoMeter, .Reports = {}});
        window.show();
        instance.SetRaise([&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
            if (QGuiApplication::platformName() == QLatin1String("xcb")) RaiseX11Window(window.winId());
        });
        result = app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::translate("TMain", "珑弦软件"),
                              QString::fromLocal8Bit(e.what()));
        result = 1;
    }
    // The window is gone: a start from now on is the piano, also while the
    // last save below still waits for a slow disk.
    instance.Release();
    // The window's last save goes to the disk before the program ends, unless the disk hangs.
    FlushSettings(5000);
    return result;
}
