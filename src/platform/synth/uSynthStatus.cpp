/*
 * Builds the line piece by piece, returning early without a driver or a connection, so figures
 * appear only for a connected output.
 */
#include "platform/synth/uSynthStatus.h"

#include <QCoreApplication>

QString AudioStatusText(const TAudioStatus& s) {
    // In the synthesizer's translation context, where these words have always been.
    if (s.Driver.isEmpty()) return QCoreApplication::translate("SynthDevice", "声音：没有声音输出");
    if (!s.Connected)
        return QCoreApplication::translate("SynthDevice", "声音：%1，正在等待声音服务器").arg(s.Driver);
    // One decimal is kept, so a TargetMs of 12.34 reads 12.3; a fixed target leaves %3 empty.
    QString text = QCoreApplication::translate("SynthDevice", "声音：%1，延迟目标 %2 毫秒%3")
                       .arg(s.Driver)
                       .arg(s.TargetMs, 0, 'f', 1)
                       .arg(s.Adaptive ? QCoreApplication::translate("SynthDevice", "（自动）") : QString());
    // A latency or quantum of zero is left out rather than shown as a figure.
    if (s.LatencyMs > 0)
        text += QCoreApplication::translate("SynthDevice", "，实测 %1 毫秒").arg(s.LatencyMs, 0, 'f', 1);
    if (s.Quantum > 0) text += QCoreApplication::translate("SynthDevice", "，周期 %1 帧").arg(s.Quantum);
    // Other drivers, such as alsa, get no underrun count.
    if (s.Driver == QLatin1String("pulseaudio"))
        text += QCoreApplication::translate("SynthDevice", "，欠载 %1 次").arg(s.Underruns);
    else if (s.Driver == QLatin1String("pipewire"))
        text += QCoreApplication::translate("SynthDevice", "，xrun %1 次").arg(s.Underruns);
    if (s.Realtime) text += QCoreApplication::translate("SynthDevice", "，实时调度");
    return text;
}
