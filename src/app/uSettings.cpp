#include "app/uSettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <cstdio>
#include <memory>

namespace {

// The last file found damaged or unreadable, by its size and time.
struct TBadFile {
    QString Path;
    qint64 Size = -1;
    QDateTime Time;
    QSettings::Status Status = QSettings::NoError;
};

TBadFile& BadFile() {
    static TBadFile bad;
    return bad;
}

// A new QSettings on the file, and what is wrong with the file. Qt parses a
// file once and shares what it read between its QSettings objects, telling
// only the first of them of an error: the damaged file's size and time are
// kept, so a later object on the same unchanged file knows it too.
std::unique_ptr<QSettings> NewSettings(QSettings::Status* status = nullptr) {
    // On Linux the native format is an INI file named brindlet.conf.
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("brindlet"), QStringLiteral("brindlet"));
    const QFileInfo info(s->fileName());
    QSettings::Status st = s->status();
    TBadFile& bad = BadFile();
    if (st != QSettings::NoError)
        bad = {s->fileName(), info.size(), info.lastModified(), st};
    else if (bad.Path == s->fileName() && bad.Size == info.size() && bad.Time == info.lastModified())
        st = bad.Status;
    if (status) *status = st;
    return s;
}

// One line on stderr per distinct report, however often the file is read.
void Report(const QString& text) {
    static QSet<QString> told;
    if (told.contains(text)) return;
    told.insert(text);
    std::fprintf(stderr, "brindlet: %s\n", qPrintable(text));
}

// The settings as read; nullptr when the file is there but cannot be used.
std::unique_ptr<QSettings> OpenForReading() {
    QSettings::Status status;
    auto s = NewSettings(&status);
    if (status == QSettings::NoError) return s;
    Report(QStringLiteral("ignoring the settings file %1: %2")
               .arg(s->fileName(), status == QSettings::AccessError ? QStringLiteral("cannot be read")
                                                                    : QStringLiteral("damaged")));
    return nullptr;
}

// Reads values, each checked against its range; a bad one gives its default.
class TReader {
public:
    explicit TReader(QSettings* s) : S(s) {}
    ~TReader() {
        if (!Bad.isEmpty())
            Report(QStringLiteral("%1: ignoring bad values of %2")
                       .arg(S->fileName(), Bad.join(QStringLiteral(", "))));
    }

    int Int(const char* key, int low, int high, int def) {
        const QString text = Text(key);
        if (text.isNull()) return def;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= low && v <= high) return v;
        Bad.append(QLatin1String(key));
        return def;
    }
    bool Bool(const char* key, bool def) {
        const QString text = Text(key).toLower();
        if (text.isNull()) return def;
        if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
        Bad.append(QLatin1String(key));
        return def;
    }
    // Null when the key is absent (or there is no file to read).
    QString Text(const char* key) {
        if (!S || !S->contains(QLatin1String(key))) return {};
        const QVariant v = S->value(QLatin1String(key));
        if (v.canConvert<QString>()) return v.toString().trimmed();
        Bad.append(QLatin1String(key));
        return {};
    }

private:
    QSettings* S;
    QStringList Bad;
};

} // namespace

std::unique_ptr<QSettings> OpenSettings() {
    return NewSettings();
}

std::unique_ptr<QSettings> OpenSettingsToRead() {
    return OpenForReading();
}

QString SettingsFilePath() {
    return NewSettings()->fileName();
}

TWindowSettings LoadWindowSettings() {
    const auto s = OpenForReading();
    TWindowSettings w;
    if (!s) return w;
    TReader r(s.get());
    w.Timbre = r.Int("menu/instrument", 0, 127, w.Timbre);
    w.Gamut = r.Int("menu/key", -4, 7, w.Gamut);
    w.Style = r.Int("menu/keyboardStyle", 0, 5, w.Style);
    w.Delay = r.Bool("menu/sustain", w.Delay);
    w.NoteNames = r.Bool("menu/noteNames", w.NoteNames);
    w.VolL = r.Int("bars/volumeLeft", 0, 0xFFFF, w.VolL);
    w.VolR = r.Int("bars/volumeRight", 0, 0xFFFF, w.VolR);
    w.StressL = r.Int("bars/velocityLeft", 0, 127, w.StressL);
    w.StressR = r.Int("bars/velocityRight", 0, 127, w.StressR);
    w.SystemWideKeys = r.Bool("keys/systemWide", w.SystemWideKeys);
    return w;
}

void SaveWindowSettings(const TWindowSettings& w) {
    QSettings::Status status;
    auto s = NewSettings(&status);
    // Nothing of a damaged file is kept: it is written again with what is known.
    const bool damaged = status == QSettings::FormatError;
    if (damaged) s->clear();
    s->setValue(QStringLiteral("menu/instrument"), w.Timbre);
    s->setValue(QStringLiteral("menu/key"), w.Gamut);
    s->setValue(QStringLiteral("menu/keyboardStyle"), w.Style);
    s->setValue(QStringLiteral("menu/sustain"), w.Delay);
    s->setValue(QStringLiteral("menu/noteNames"), w.NoteNames);
    auto setOrRemove = [&s](const QString& key, int v) {
        if (v >= 0)
            s->setValue(key, v);
        else
            s->remove(key);
    };
    setOrRemove(QStringLiteral("bars/volumeLeft"), w.VolL);
    setOrRemove(QStringLiteral("bars/volumeRight"), w.VolR);
    setOrRemove(QStringLiteral("bars/velocityLeft"), w.StressL);
    setOrRemove(QStringLiteral("bars/velocityRight"), w.StressR);
    s->setValue(QStringLiteral("keys/systemWide"), w.SystemWideKeys);
    s->sync();
    if (s->status() == QSettings::AccessError || (!damaged && s->status() != QSettings::NoError))
        Report(QStringLiteral("cannot write the settings file %1").arg(s->fileName()));
}
