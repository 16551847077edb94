/*
 * Turns the argument list into a TCommandLine, driven by one static table whose rows pair an
 * option's names, help and range with a function that stores its value. ParseCommandLine goes
 * through the table twice: first to declare the options to QCommandLineParser, then, after
 * parsing, to check and apply those given, in table order rather than the order typed. Problems
 * become text in Errors and the reading goes on, so the caller can report them together.
 * AsksForHelpOrVersion stands apart and looks only at raw argv, before an application object
 * exists.
 */
#include "app/uCommandLine.h"

#include "support/uVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <iterator>

namespace {

// The context has to equal the one in the QT_TRANSLATE_NOOP marks; under another, the lookup finds
// nothing and the source text comes back.
QString Tr(const char* text) {
    return QCoreApplication::translate("TCommandLine", text);
}

// One option: its names (the long one last), its help, and, for an option
// with a value, the value's name and, for a number, its range. The range is
// written here alone: the help shows it through %1 and %2, the check uses it.
struct TOptionRow {
    // The bad-value error puts "--" before the last name, so a short name placed last would be
    // shown as "--h".
    QStringList Names;
    const char* Help;
    const char* ValueName = nullptr; // none: a switch
    // Integer and Real values pass InRange before Apply. A Text value reaches Apply unchecked,
    // with number 0, and a Switch gets an empty text.
    enum TKind { Switch, Text, Integer, Real } Kind = Switch;
    double Low = 0, High = 0;
    // Puts the value (a number's already checked against the range) into the
    // command line; false when the value is bad all the same.
    bool (*Apply)(TCommandLine& cl, const QString& text, double number) = nullptr;
};

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. Rows are filled by position, and their lambdas must capture nothing, or they would
// not convert to the plain function pointer in Apply.
const TOptionRow* Rows(qsizetype& count) {
    using R = TOptionRow;
    static const TOptionRow rows[] = {
        {{"h", "help"},
         QT_TRANSLATE_NOOP("TCommandLine", "显示本帮助后退出。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Help = true;
             return true;
         }},
        {{"version"},
         QT_TRANSLATE_NOOP("TCommandLine", "显示程序的版本后退出。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Version = true;
             return true;
         }},
        // The menu's numbers, 键盘1 to 键盘6. Earlier the option counted from 0;
        // of that count only 0 cannot be a menu number, so 0 alone is read the
        // old way (键盘1) and said so; 1 to 5 are the menu's.
        {{"keyboard-style"},
         QT_TRANSLATE_NOOP("TCommandLine", "启动时显示的键盘样式，1 到 6，与“键盘样式”菜单的编号相同。"),
         "N",
         R::Text,
         0,
         0,
         [](TCommandLine& cl, const QString& text, double) {
             bool ok = false;
             // This row is Text, so InRange never sees it and the limits are checked here: "3x"
             // fails in toInt, 7 and -1 fail the comparison.
             const int n = text.toInt(&ok);
             if (!ok || n < 0 || n > 6) return false;
             if (n == 0)
                 cl.Notes.append(
                     Tr(QT_TRANSLATE_NOOP("TCommandLine", "--keyboard-style 0 是以前从 0 数起的编号，按键盘1 "
                                                          "打开；现在的编号与菜单相同，1 到 6。")));
             // Styles count from 0 inside the program: menu number 4 is stored as 3, 6 as 5.
             cl.KeyboardStyle = n == 0 ? 0 : n - 1;
             return true;
         }},
        {{"soundfont"},
         QT_TRANSLATE_NOOP("TCommandLine", "内置合成器的音色库（SoundFont）。"),
         "FILE",
         R::Text,
         0,
         0,
         [](TCommandLine& cl, const QString& text, double) {
             cl.Synth.SoundFont = text;
             return true;
         }},
        {{"audio-driver"},
         QT_TRANSLATE_NOOP("TCommandLine",
                           "依次尝试的音频输出：pipewire、pulseaudio、alsa、jack、oss、sdl2。"),
         "NAME[,NAME]",
         R::Text,
         0,
         0,
         [](TCommandLine& cl, const QString& text, double) {
             // Empty parts are dropped: "alsa,,jack" gives two names, while "," gives none and is
             // refused. The names themselves are not checked here.
             const QStringList names = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
             if (names.isEmpty()) return false;
             cl.Synth.Drivers = names;
             return true;
         }},
        {{"latency"},
         QT_TRANSLATE_NOOP("TCommandLine", "本程序音频流的固定目标延迟，%1 到 %2 毫秒。"),
         "MS",
         R::Real,
         1,
         500,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.LatencyMs = v;
             return true;
         }},
        {{"audio-period"},
         QT_TRANSLATE_NOOP("TCommandLine", "FluidSynth 驱动每个周期的帧数，%1 到 %2。"),
         "FRAMES",
         R::Integer,
         16,
         8192,
         [](TCommandLine& cl, const QString&, double v) {
             // The cast loses nothing: an Integer row's number came from toInt, and a double holds
             // every int exactly.
             cl.Synth.PeriodSize = int(v);
             return true;
         }},
        {{"audio-periods"},
         QT_TRANSLATE_NOOP("TCommandLine", "FluidSynth 驱动的周期数，%1 到 %2。"),
         "N",
         R::Integer,
         2,
         64,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.Periods = int(v);
             return true;
         }},
        {{"sample-rate"},
         QT_TRANSLATE_NOOP("TCommandLine", "采样率，%1 到 %2 赫兹。"),
         "HZ",
         R::Integer,
         8000,
         192000,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.SampleRate = int(v);
             return true;
         }},
        {{"gain"},
         QT_TRANSLATE_NOOP("TCommandLine", "合成器的增益，%1 到 %2。"),
         "G",
         R::Real,
         0,
         10,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.Gain = v;
             return true;
         }},
        {{"no-sound"},
         QT_TRANSLATE_NOOP("TCommandLine", "不打开任何音频输出，声音不送往任何地方。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Offline = true;
             return true;
         }},
        {{"no-realtime"},
         QT_TRANSLATE_NOOP("TCommandLine", "不请求实时调度。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Realtime = false;
             return true;
         }},
        {{"verbose"},
         QT_TRANSLATE_NOOP("TCommandLine", "在标准错误输出上报告延迟和欠载。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Verbose = true;
             return true;
         }},
        {{"no-meter"},
         QT_TRANSLATE_NOOP("TCommandLine", "窗口底边不显示输出电平条。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.NoMeter = true;
             return true;
         }},
        {{"new-instance"},
         QT_TRANSLATE_NOOP("TCommandLine", "即使已有一个在运行，也再启动一个钢琴。"),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.NewInstance = true;
             return true;
         }},
    };
    count = qsizetype(std::size(rows));
    return rows;
}

QString Number(double v) {
    // Ten significant digits keep the bounds plain in the help: 192000 shows as "192000", with no
    // exponent or trailing zeros.
    return QString::number(v, 'g', 10);
}

// The value as a number of the row's kind, within its range.
bool InRange(const TOptionRow& row, const QString& text, double& out) {
    bool ok = false;
    const double v = row.Kind == TOptionRow::Integer ? double(text.toInt(&ok)) : text.toDouble(&ok);
    if (!ok || !(v >= row.Low && v <= row.High)) return false;
    out = v;
    return true;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments, const TSynthSettings& defaults) {
    TCommandLine cl;
    cl.Synth = defaults;

    QCommandLineParser p;
    p.setApplicationDescription(
        Tr(QT_TRANSLATE_NOOP("TCommandLine", "虚拟钢琴：用电脑键盘和鼠标弹奏 General MIDI 音符。")));
    // Makes "-version" mean "--version" instead of a bundle of one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    qsizetype count = 0;
    const TOptionRow* rows = Rows(count);
    // options[i] belongs to rows[i]; the second loop relies on it, so no row may be skipped here.
    QList<QCommandLineOption> options;
    for (qsizetype i = 0; i < count; ++i) {
        const TOptionRow& r = rows[i];
        QString help = Tr(r.Help);
        // Only numeric rows carry %1 and %2; --latency's help ends up with 1 and 500.
        if (r.Kind == TOptionRow::Integer || r.Kind == TOptionRow::Real)
            help = help.arg(Number(r.Low), Number(r.High));
        options.append(r.ValueName ? QCommandLineOption(r.Names, help, QString::fromLatin1(r.ValueName))
                                   : QCommandLineOption(r.Names, help));
    }
    p.addOptions(options);
    cl.HelpText = p.helpText();
    cl.VersionText = QStringLiteral("brindlet %1\n").arg(QString::fromLatin1(BrindletVersion));

    // parse() only reports failure, whereas process() would print the error and end the program
    // itself.
    if (!p.parse(arguments)) cl.Errors.append(p.errorText());
    for (const QString& extra : p.positionalArguments())
        cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "多余的参数“%1”。")).arg(extra));

    // Each value is checked; a bad one leaves its setting as it was.
    for (qsizetype i = 0; i < count; ++i) {
        const TOptionRow& r = rows[i];
        const QCommandLineOption& o = options[i];
        if (!p.isSet(o)) continue;
        // For an option given more than once, value() returns the last one, so "--gain 1 --gain 2"
        // checks and stores 2.
        const QString value = r.ValueName ? p.value(o) : QString();
        double number = 0;
        const bool numeric = r.Kind == TOptionRow::Integer || r.Kind == TOptionRow::Real;
        // The order matters: a number out of range stops here and never reaches Apply, whose casts
        // count on a checked value.
        if ((numeric && !InRange(r, value, number)) || !r.Apply(cl, value, number))
            cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "选项 %1 的取值无效：%2"))
                                 .arg(QStringLiteral("--") + r.Names.constLast(), value));
    }
    return cl;
}

// Compares whole arguments, skipping the program's name. A new name for the help or version row
// must be added here too, or main would go on to the display check and the GUI.
bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "-help" || a == "--version" || a == "-version") return true;
    }
    return false;
}
