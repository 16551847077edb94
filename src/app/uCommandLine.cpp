#include "app/uCommandLine.h"

#include "support/uVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <iterator>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("TCommandLine", text);
}

// One option: its names (the long one last), its help, and, for an option
// with a value, the value's name and, for a number, its range. The range is
// written here alone: the help shows it through %1 and %2, the check uses it.
struct TOptionRow {
    QStringList Names;
    const char* Help;
    const char* ValueName = nullptr; // none: a switch
    enum TKind { Switch, Text, Integer, Real } Kind = Switch;
    double Low = 0, High = 0;
    // Puts the value (a number's already checked against the range) into the
    // command line; false when the value is bad all the same.
    bool (*Apply)(TCommandLine& cl, const QString& text, double number) = nullptr;
};

const TOptionRow* Rows(qsizetype& count) {
    using R = TOptionRow;
    static const TOptionRow rows[] = {
        {{"h", "help"},
         QT_TRANSLATE_NOOP("TCommandLine", "Shows this help and ends."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Help = true;
             return true;
         }},
        {{"version"},
         QT_TRANSLATE_NOOP("TCommandLine", "Shows the program's version and ends."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Version = true;
             return true;
         }},
        {{"keyboard-style"},
         QT_TRANSLATE_NOOP("TCommandLine", "The keyboard style shown at start, %1 to %2."),
         "N",
         R::Integer,
         0,
         5,
         [](TCommandLine& cl, const QString&, double v) {
             cl.KeyboardStyle = int(v);
             return true;
         }},
        {{"soundfont"},
         QT_TRANSLATE_NOOP("TCommandLine", "The SoundFont of the built-in synthesizer."),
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
                           "The audio outputs tried in order: pipewire, pulseaudio, alsa, jack, oss, sdl2."),
         "NAME[,NAME]",
         R::Text,
         0,
         0,
         [](TCommandLine& cl, const QString& text, double) {
             const QStringList names = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
             if (names.isEmpty()) return false;
             cl.Synth.Drivers = names;
             return true;
         }},
        {{"latency"},
         QT_TRANSLATE_NOOP("TCommandLine", "A fixed latency target for our stream, %1 to %2 ms."),
         "MS",
         R::Real,
         1,
         500,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.LatencyMs = v;
             return true;
         }},
        {{"audio-period"},
         QT_TRANSLATE_NOOP("TCommandLine", "Frames per period of FluidSynth's drivers, %1 to %2."),
         "FRAMES",
         R::Integer,
         16,
         8192,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.PeriodSize = int(v);
             return true;
         }},
        {{"audio-periods"},
         QT_TRANSLATE_NOOP("TCommandLine", "Periods of FluidSynth's drivers, %1 to %2."),
         "N",
         R::Integer,
         2,
         64,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.Periods = int(v);
             return true;
         }},
        {{"sample-rate"},
         QT_TRANSLATE_NOOP("TCommandLine", "The sample rate, %1 to %2 Hz."),
         "HZ",
         R::Integer,
         8000,
         192000,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.SampleRate = int(v);
             return true;
         }},
        {{"gain"},
         QT_TRANSLATE_NOOP("TCommandLine", "The synthesizer's gain, %1 to %2."),
         "G",
         R::Real,
         0,
         10,
         [](TCommandLine& cl, const QString&, double v) {
             cl.Synth.Gain = v;
             return true;
         }},
        {{"no-sound"},
         QT_TRANSLATE_NOOP("TCommandLine", "Plays into nothing: no audio output is opened."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Offline = true;
             return true;
         }},
        {{"no-realtime"},
         QT_TRANSLATE_NOOP("TCommandLine", "Does not ask for real-time scheduling."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Realtime = false;
             return true;
         }},
        {{"verbose"},
         QT_TRANSLATE_NOOP("TCommandLine", "Tells the latency and the underruns on stderr."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.Synth.Verbose = true;
             return true;
         }},
        {{"no-meter"},
         QT_TRANSLATE_NOOP("TCommandLine", "No output level bar along the window's bottom edge."),
         nullptr,
         R::Switch,
         0,
         0,
         [](TCommandLine& cl, const QString&, double) {
             cl.NoMeter = true;
             return true;
         }},
        {{"new-instance"},
         QT_TRANSLATE_NOOP("TCommandLine", "Starts another piano even when one runs."),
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
    p.setApplicationDescription(Tr(QT_TRANSLATE_NOOP(
        "TCommandLine", "A virtual piano: the computer keyboard and the mouse play General MIDI notes.")));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    qsizetype count = 0;
    const TOptionRow* rows = Rows(count);
    QList<QCommandLineOption> options;
    for (qsizetype i = 0; i < count; ++i) {
        const TOptionRow& r = rows[i];
        QString help = Tr(r.Help);
        if (r.Kind == TOptionRow::Integer || r.Kind == TOptionRow::Real)
            help = help.arg(Number(r.Low), Number(r.High));
        options.append(r.ValueName ? QCommandLineOption(r.Names, help, QString::fromLatin1(r.ValueName))
                                   : QCommandLineOption(r.Names, help));
    }
    p.addOptions(options);
    cl.HelpText = p.helpText();
    cl.VersionText = QStringLiteral("brindlet %1\n").arg(QString::fromLatin1(BrindletVersion));

    if (!p.parse(arguments)) cl.Errors.append(p.errorText());
    for (const QString& extra : p.positionalArguments())
        cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "Unexpected argument '%1'.")).arg(extra));

    // Each value is checked; a bad one leaves its setting as it was.
    for (qsizetype i = 0; i < count; ++i) {
        const TOptionRow& r = rows[i];
        const QCommandLineOption& o = options[i];
        if (!p.isSet(o)) continue;
        const QString value = r.ValueName ? p.value(o) : QString();
        double number = 0;
        const bool numeric = r.Kind == TOptionRow::Integer || r.Kind == TOptionRow::Real;
        if ((numeric && !InRange(r, value, number)) || !r.Apply(cl, value, number))
            cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "选项 %1 的取值无效：%2"))
                                 .arg(QStringLiteral("--") + r.Names.constLast(), value));
    }
    return cl;
}

bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "-help" || a == "--version" || a == "-version") return true;
    }
    return false;
}
