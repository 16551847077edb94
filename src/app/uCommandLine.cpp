#include "app/uCommandLine.h"

#include "support/uVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("TCommandLine", text);
}

bool InRange(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    out = v;
    return true;
}

bool InRange(const QString& text, double low, double high, double& out) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= low && v <= high)) return false;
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
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"},
                                  Tr(QT_TRANSLATE_NOOP("TCommandLine", "显示本帮助后退出。")));
    const QCommandLineOption version("version",
                                     Tr(QT_TRANSLATE_NOOP("TCommandLine", "显示程序的版本后退出。")));
    const QCommandLineOption style(
        "keyboard-style", Tr(QT_TRANSLATE_NOOP("TCommandLine", "启动时显示的键盘样式，0 到 5。")), "N");
    const QCommandLineOption soundFont(
        "soundfont", Tr(QT_TRANSLATE_NOOP("TCommandLine", "内置合成器的音色库（SoundFont）。")), "FILE");
    const QCommandLineOption driver(
        "audio-driver",
        Tr(QT_TRANSLATE_NOOP("TCommandLine",
                             "依次尝试的音频输出：pipewire、pulseaudio、alsa、jack、oss、sdl2。")),
        "NAME[,NAME]");
    const QCommandLineOption latency(
        "latency", Tr(QT_TRANSLATE_NOOP("TCommandLine", "本程序音频流的固定目标延迟，1 到 500 毫秒。")),
        "MS");
    const QCommandLineOption period(
        "audio-period", Tr(QT_TRANSLATE_NOOP("TCommandLine", "FluidSynth 驱动每个周期的帧数，16 到 8192。")),
        "FRAMES");
    const QCommandLineOption periods(
        "audio-periods", Tr(QT_TRANSLATE_NOOP("TCommandLine", "FluidSynth 驱动的周期数，2 到 64。")), "N");
    const QCommandLineOption rate(
        "sample-rate", Tr(QT_TRANSLATE_NOOP("TCommandLine", "采样率，8000 到 192000 赫兹。")), "HZ");
    const QCommandLineOption gain("gain", Tr(QT_TRANSLATE_NOOP("TCommandLine", "合成器的增益，0 到 10。")),
                                  "G");
    const QCommandLineOption noSound(
        "no-sound", Tr(QT_TRANSLATE_NOOP("TCommandLine", "不打开任何音频输出，声音不送往任何地方。")));
    const QCommandLineOption noRealtime("no-realtime",
                                        Tr(QT_TRANSLATE_NOOP("TCommandLine", "不请求实时调度。")));
    const QCommandLineOption verbose(
        "verbose", Tr(QT_TRANSLATE_NOOP("TCommandLine", "在标准错误输出上报告延迟和欠载。")));
    const QCommandLineOption noMeter("no-meter",
                                     Tr(QT_TRANSLATE_NOOP("TCommandLine", "窗口底边不显示输出电平条。")));
    const QCommandLineOption newInstance(
        "new-instance", Tr(QT_TRANSLATE_NOOP("TCommandLine", "即使已有一个在运行，也再启动一个钢琴。")));
    p.addOptions({help, version, style, soundFont, driver, latency, period, periods, rate, gain, noSound,
                  noRealtime, verbose, noMeter, newInstance});
    cl.HelpText = p.helpText();
    cl.VersionText = QStringLiteral("brindlet %1\n").arg(QString::fromLatin1(BrindletVersion));

    if (!p.parse(arguments)) cl.Errors.append(p.errorText());
    for (const QString& extra : p.positionalArguments())
        cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "多余的参数“%1”。")).arg(extra));

    cl.Help = p.isSet(help);
    cl.Version = p.isSet(version);
    cl.NoMeter = p.isSet(noMeter);
    cl.NewInstance = p.isSet(newInstance);
    if (p.isSet(noSound)) cl.Synth.Offline = true;
    if (p.isSet(noRealtime)) cl.Synth.Realtime = false;
    if (p.isSet(verbose)) cl.Synth.Verbose = true;

    // Each value is checked; a bad one leaves its setting as it was.
    auto bad = [&](const QCommandLineOption& o, const QString& value) {
        cl.Errors.append(Tr(QT_TRANSLATE_NOOP("TCommandLine", "选项 %1 的取值无效：%2"))
                             .arg(QStringLiteral("--") + o.names().constLast(), value));
    };
    auto valueOf = [&](const QCommandLineOption& o, QString& value) {
        if (!p.isSet(o)) return false;
        value = p.value(o);
        return true;
    };
    QString v;
    if (valueOf(style, v) && !InRange(v, 0, 5, cl.KeyboardStyle)) bad(style, v);
    if (valueOf(soundFont, v)) cl.Synth.SoundFont = v;
    if (valueOf(driver, v)) {
        const QStringList names = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (names.isEmpty())
            bad(driver, v);
        else
            cl.Synth.Drivers = names;
    }
    if (valueOf(latency, v) && !InRange(v, 1.0, 500.0, cl.Synth.LatencyMs)) bad(latency, v);
    if (valueOf(period, v) && !InRange(v, 16, 8192, cl.Synth.PeriodSize)) bad(period, v);
    if (valueOf(periods, v) && !InRange(v, 2, 64, cl.Synth.Periods)) bad(periods, v);
    if (valueOf(rate, v) && !InRange(v, 8000, 192000, cl.Synth.SampleRate)) bad(rate, v);
    if (valueOf(gain, v) && !InRange(v, 0.0, 10.0, cl.Synth.Gain)) bad(gain, v);
    return cl;
}

bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "-help" || a == "--version" || a == "-version") return true;
    }
    return false;
}
