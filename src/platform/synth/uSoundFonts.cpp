/*
 * Finds SoundFont files and loads the first one FluidSynth accepts. SoundFontFiles puts the
 * explicit file before the searched candidates; AnySoundFont can test that list cheaply, and
 * LoadSoundFont tries it in order. Files passed over on the way become the warning text, which is
 * more precise for files the user named than for those merely searched.
 */
#include "platform/synth/uSoundFonts.h"

#include "platform/synth/uSynthLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fluidsynth.h>

#include <algorithm>

QString IndentedLines(const QStringList& items) {
    QString s;
    for (const QString& i : items)
        s += QStringLiteral("\n  ") + i;
    return s;
}

namespace {

// The files the user named, in the order they are tried.
QStringList NamedSoundFonts(const QString& explicitFile, const QStringList& files) {
    QStringList named;
    if (!explicitFile.isEmpty()) named.append(explicitFile);
    const QString env = qEnvironmentVariable("BRINDLET_SOUNDFONT");
    // The variable counts only when the list being tried contains it, which leaves it out when the
    // candidates were not searched; a value equal to the explicit file is not named twice.
    if (!env.isEmpty() && env != explicitFile && files.contains(env)) named.append(env);
    return named;
}

} // namespace

QString FluidDefaultSoundFont() {
    QString file;
    if (fluid_settings_t* settings = new_fluid_settings()) {
        // FluidSynth allocates the string, so it is released with fluid_free; it starts as null
        // for the case where nothing is written.
        char* value = nullptr;
        if (fluid_settings_dupstr(settings, "synth.default-soundfont", &value) == FLUID_OK && value)
            file = QFile::decodeName(value);
        fluid_free(value);
        delete_fluid_settings(settings);
    }
    return file;
}

QStringList SoundFontCandidates() {
    QStringList files;
    // The first mention of a path keeps its place and later ones are dropped. If
    // BRINDLET_SOUNDFONT names a file that is also in the sf2 directory, it is tried first and not
    // again.
    auto add = [&files](const QString& f) {
        if (!f.isEmpty() && !files.contains(f)) files.append(f);
    };
    add(qEnvironmentVariable("BRINDLET_SOUNDFONT"));
    add(FluidDefaultSoundFont());
    const QString dir = QStringLiteral("/usr/share/sounds/sf2/");
    for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"})
        add(dir + QLatin1String(name));
    // Debian's compressed SoundFonts (MuseScore's, FluidR3Mono): its chosen one, then the others.
    const QString sf3 = QStringLiteral("/usr/share/sounds/sf3/");
    add(sf3 + QStringLiteral("default-GM.sf3"));
    // The listing finds default-GM.sf3 as well, but add has it already and keeps it in front.
    for (const QString& name : QDir(sf3).entryList({QStringLiteral("*.sf3")}, QDir::Files, QDir::Name))
        add(sf3 + name);
    return files;
}

QStringList SoundFontFiles(const QString& explicitFile, bool search) {
    QStringList files;
    if (!explicitFile.isEmpty()) files.append(explicitFile);
    if (search) files.append(SoundFontCandidates());
    return files;
}

namespace {

// A RIFF file of SoundFont 2 or DLS banks: FluidSynth's loaders complain
// loudly about anything else, so other files are turned away first.
bool LooksLikeSoundFont(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // RIFF takes bytes 0 to 3, the size 4 to 7 and the form type 8 to 11, so twelve bytes decide;
    // a shorter file is turned away.
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && (head.mid(8) == "sfbk" || head.mid(8) == "DLS ");
}

} // namespace

bool AnySoundFont(const QStringList& files) {
    // isFile comes first, so a pipe or a device is never opened, which could block.
    return std::any_of(files.begin(), files.end(),
                       [](const QString& f) { return QFileInfo(f).isFile() && LooksLikeSoundFont(f); });
}

QString MissingSoundFontText(const QStringList& tried, const QStringList& failed) {
    QString s = QCoreApplication::translate(
                    "SoundFonts", "没有找到 General MIDI 音色库（SoundFont），所以没有声音。\n已查找：%1")
                    .arg(IndentedLines(tried));
    if (!failed.isEmpty())
        s += QCoreApplication::translate("SoundFonts", "\n无法读取：%1").arg(IndentedLines(failed));
    return s + QCoreApplication::translate(
                   "SoundFonts",
                   "\n请安装 Debian 软件包 fluid-soundfont-gm（提供 FluidR3_GM.sf2），"
                   "或用选项 --soundfont 文件 或环境变量 BRINDLET_SOUNDFONT 指定一个 .sf2 文件。");
}

QString LoadSoundFont(fluid_synth_t* synth, const QString& explicitFile, const QStringList& files,
                      QString& warning) {
    QStringList tried;
    QStringList failed;
    TCaptureLog log;
    for (const QString& file : files) {
        // tried takes every path reached, missing ones too; failed takes only files that exist but
        // were turned away. The final text lists them separately.
        tried.append(file);
        const QFileInfo info(file);
        if (!info.isFile()) continue;
        if (!LooksLikeSoundFont(file)) {
            failed.append(file + QCoreApplication::translate("SoundFonts", "（不是 SoundFont 文件）"));
            continue;
        }
        // The last argument makes FluidSynth assign the channels' presets again from the new font.
        if (fluid_synth_sfload(synth, QFile::encodeName(file).constData(), 1) != FLUID_FAILED) {
            // A file the user named (the option, or the environment variable)
            // that is missing or no file at all is told, as one that fails is.
            QStringList missing;
            // Only named files ahead of the loaded one were passed over, so the loop stops there.
            // If the explicit a.sf2 is missing and the variable's b.sf2 loads, the warning says
            // that b.sf2 replaces a.sf2.
            for (const QString& named : NamedSoundFonts(explicitFile, files)) {
                if (named == file) break;
                if (!QFileInfo(named).isFile())
                    missing.append(
                        QCoreApplication::translate("SoundFonts", "没有找到指定的音色库 %1，改用 %2。")
                            .arg(named, file));
            }
            // A missing named file outranks the unreadable ones, which are then left out of the
            // warning. If neither kind occurred, warning keeps the caller's value; searched
            // candidates that do not exist are passed over silently.
            if (!missing.isEmpty())
                warning = missing.join(u'\n');
            else if (!failed.isEmpty())
                warning = QCoreApplication::translate("SoundFonts", "下列音色库无法读取，改用 %1：%2")
                              .arg(file, IndentedLines(failed));
            return info.canonicalFilePath();
        }
        const QString why = log.Take();
        failed.append(why.isEmpty() ? file : file + QStringLiteral("（") + why + QStringLiteral("）"));
    }
    // Reached when no file loaded, and also when files was empty; the empty path returned tells
    // the caller so.
    warning = MissingSoundFontText(tried, failed);
    return {};
}
