/*
 * Turns the window's settings into the text keys of the settings file and back. Loading takes one
 * snapshot from ReadSettings and checks each value by itself, so one bad entry costs only its own
 * default. Saving hands the whole set to WriteSettings as one list of changes. The key names
 * appear in both directions and must stay the same in both.
 */
#include "app/uSettings.h"

#include <QUrl>

namespace {

// Reads values, each checked against its range; a bad one gives its default.
class TReader {
public:
    // Only a reference is kept: the map must outlive the reader.
    explicit TReader(const QVariantMap& values) : Values(values) {}
    ~TReader() {
        // Bad keys are gathered and told in one line when the reader goes out of scope.
        if (!Bad.isEmpty())
            ReportSettings(QStringLiteral("%1: ignoring bad values of %2")
                               .arg(SettingsFilePath(), Bad.join(QStringLiteral(", "))));
    }

    int Int(const char* key, int low, int high, int def) {
        const QString text = Text(key);
        // Null text means absent or already listed as bad by Text, so the key is not listed again.
        if (text.isNull()) return def;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= low && v <= high) return v;
        Bad.append(QLatin1String(key));
        return def;
    }
    bool Bool(const char* key, bool def) {
        // Lower case first, so "True" counts as true; "yes" is listed as bad.
        const QString text = Text(key).toLower();
        if (text.isNull()) return def;
        if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
        Bad.append(QLatin1String(key));
        return def;
    }
    // Null when the key is absent (or there is no file to read).
    QString Text(const char* key) {
        const QVariant v = Values.value(QLatin1String(key));
        if (!v.isValid()) return {};
        if (v.canConvert<QString>()) return v.toString().trimmed();
        Bad.append(QLatin1String(key));
        return {};
    }

private:
    const QVariantMap& Values;
    QStringList Bad;
};

// An output's name as one key of the "latency" section: its slashes and
// other signs escaped, so it is neither a section nor a damaged line.
const QString kLatencySection = QStringLiteral("latency/");

// An output named "a/b" gets the key "latency/a%2Fb"; ReadLatencies undoes the escaping.
QString LatencyKey(const QString& output) {
    return kLatencySection + QString::fromLatin1(QUrl::toPercentEncoding(output));
}

QMap<QString, double> ReadLatencies(const QVariantMap& values) {
    QMap<QString, double> kept;
    // The map is sorted, so the section's keys lie together: the first key without the prefix ends
    // the loop. Only accepted entries count towards the limit.
    for (auto it = values.lowerBound(kLatencySection); it != values.end(); ++it) {
        if (!it.key().startsWith(kLatencySection) || kept.size() >= kMaxKeptLatencies) break;
        bool ok = false;
        const double ms = it.value().toString().toDouble(&ok);
        const QString output = QUrl::fromPercentEncoding(it.key().mid(kLatencySection.size()).toLatin1());
        // An entry that fails is skipped without a report. A NaN fails too, as it compares false
        // with 0.
        if (ok && ms > 0 && ms <= 1000 && !output.isEmpty()) kept.insert(output, ms);
    }
    return kept;
}

} // namespace

TWindowSettings LoadWindowSettings() {
    const QVariantMap values = ReadSettings();
    TWindowSettings w;
    TReader r(values);
    w.Timbre = r.Int("menu/instrument", 0, 127, w.Timbre);
    w.Gamut = r.Int("menu/key", -4, 7, w.Gamut);
    w.Style = r.Int("menu/keyboardStyle", 0, 5, w.Style);
    w.Delay = r.Bool("menu/sustain", w.Delay);
    w.NoteNames = r.Bool("menu/noteNames", w.NoteNames);
    // The default -1 lies outside the range: an absent key gives it quietly, while a written -1 is
    // reported as bad.
    w.VolL = r.Int("bars/volumeLeft", 0, 0xFFFF, w.VolL);
    w.VolR = r.Int("bars/volumeRight", 0, 0xFFFF, w.VolR);
    w.StressL = r.Int("bars/velocityLeft", 0, 127, w.StressL);
    w.StressR = r.Int("bars/velocityRight", 0, 127, w.StressR);
    w.SystemWideKeys = r.Bool("keys/systemWide", w.SystemWideKeys);
    w.LatencyMs = ReadLatencies(values);
    return w;
}

void SaveWindowSettings(const TWindowSettings& w) {
    // -1 leaves the choice to the device or the key map: no key is kept for it.
    const auto orNone = [](int v) { return v >= 0 ? QVariant(v) : QVariant(); };
    // An invalid value from orNone removes the key, so a volume saved earlier does not return at
    // the next load.
    TSettingsChanges changes{
        {QStringLiteral("menu/instrument"), w.Timbre},
        {QStringLiteral("menu/key"), w.Gamut},
        {QStringLiteral("menu/keyboardStyle"), w.Style},
        {QStringLiteral("menu/sustain"), w.Delay},
        {QStringLiteral("menu/noteNames"), w.NoteNames},
        {QStringLiteral("bars/volumeLeft"), orNone(w.VolL)},
        {QStringLiteral("bars/volumeRight"), orNone(w.VolR)},
        {QStringLiteral("bars/velocityLeft"), orNone(w.StressL)},
        {QStringLiteral("bars/velocityRight"), orNone(w.StressR)},
        {QStringLiteral("keys/systemWide"), w.SystemWideKeys},
    };
    // Latencies are only added or overwritten: an output missing from the map keeps the key it has
    // in the file.
    for (auto it = w.LatencyMs.begin(); it != w.LatencyMs.end(); ++it)
        changes.append({LatencyKey(it.key()), it.value()});
    WriteSettings(changes);
}
