// The program block.
#include "app/uMain.h"
#include "app/uSingleInstance.h"
#include "app/uSoundSource.h"
#include "app/uTranslation.h"
#include "platform/uDisplayCheck.h"
#include "platform/uRaiseWindow.h"
#include "platform/uSynthDevice.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uVersion.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

namespace {

// "--keyboard-style N" picks the keyboard style shown at start (0 to 5); -1
// without it: the style the user left last time.
int TakeStyleOption(QStringList& args, QString& error) {
    int style = -1;
    for (int i = 1; i < args.size(); ++i) {
        QString value;
        if (args[i] == QLatin1String("--keyboard-style") && i + 1 < args.size()) {
            value = args[i + 1];
            args.remove(i, 2);
        } else if (args[i].startsWith(QLatin1String("--keyboard-style="))) {
            value = args[i].mid(17);
            args.remove(i, 1);
        } else {
            continue;
        }
        bool ok = false;
        style = value.toInt(&ok);
        if (!ok || style < 0 || style > 5) {
            error = QStringLiteral("--keyboard-style: %1 is not a keyboard style (0 to 5)").arg(value);
            style = -1;
        }
        break;
    }
    return style;
}

const char* const kUsage =
    "Usage: brindlet [--keyboard-style N] [--soundfont FILE] [--audio-driver NAME[,NAME]]\n"
    "                [--latency MS] [--verbose] [--no-realtime] [--audio-period FRAMES]\n"
    "                [--audio-periods N] [--sample-rate HZ] [--gain G] [--no-sound]\n"
    "                [--no-meter] [--new-instance] [--version] [--help]\n"
    "A virtual piano: a computer keyboard above an 88-key piano. See brindlet(1).\n";

// --version and --help answer without a display.
bool AnswerInfoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brindlet %s\n", BrindletVersion);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) return 0;
    InitPubFun();
    // Without a display Qt would abort with a core file; one line and status 1 instead.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs.append(QString::fromLocal8Bit(argv[i]));
    if (const QString problem = DisplayProblem(rawArgs); !problem.isEmpty()) {
        std::fprintf(stderr, "brindlet: %s\n", qPrintable(problem));
        return 1;
    }
    CatchFatalStartupMessages();
    QApplication app(argc, argv);
    StopCatchingFatalStartupMessages();
    QApplication::setApplicationName(QStringLiteral("Brindlet"));
    QApplication::setApplicationVersion(QString::fromLatin1(BrindletVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("brindlet"));
    InstallTranslations();
    QApplication::setApplicationDisplayName(QApplication::translate("TMain", "珑弦软件"));
    // The installed theme's icon, else the one built in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("brindlet"), QIcon(QStringLiteral(":/brindlet.svg"))));

    QStringList args = QApplication::arguments();
    // One piano per desktop, unless asked for another.
    const bool newInstance = args.removeAll(QStringLiteral("--new-instance")) > 0;
    TSingleInstance instance;
    if (!newInstance && instance.HandOver()) {
        std::fprintf(
            stderr, "brindlet: %s\n",
            qPrintable(QCoreApplication::translate(
                "main",
                "珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。")));
        return 0;
    }
    QString error;
    const int style = TakeStyleOption(args, error);
    TSynthSettings settings = SynthSettings();
    ApplySoundPrefs(LoadSoundPrefs(), settings); // the command line's options win
    const QString synthError = ParseSynthOptions(args, settings);
    if (!synthError.isEmpty()) error = synthError;
    SetSynthSettings(settings);
    if (!error.isEmpty()) std::fprintf(stderr, "brindlet: %s\n", qPrintable(error));

    int result = 0;
    try {
        TMain window(nullptr, style);
        window.show();
        instance.Listen([&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
            if (QGuiApplication::platformName() == QLatin1String("xcb")) RaiseX11Window(window.winId());
        });
        result = app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromLocal8Bit(e.what()));
        result = 1;
    }
    return result;
}
