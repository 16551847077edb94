#pragma once
// The settings file on the disk, $XDG_CONFIG_HOME/brindlet/brindlet.conf, an
// INI file. It is read whole and judged whole: a file that is damaged
// anywhere, unreadable, not a plain file or larger than kMaxSettingsBytes is
// not used at all, and told once on stderr. It is written on a thread of its
// own, never on the GUI thread, which reads the system-wide keys: a slow disk,
// a stuck flush or a lock held by another program delays only the file.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// No settings file of ours is anywhere near this; a larger one is not read.
constexpr qint64 kMaxSettingsBytes = 1 << 20;

QString SettingsFilePath();

// Every value of the file by its "section/key", with what this program gave
// to be written and is not yet on the disk laid over them. Without a usable
// file only the latter. Reads the file on the calling thread, at most
// kMaxSettingsBytes of it, and takes no lock.
QVariantMap ReadSettings();

// Keys to set, or to remove where the value is invalid (QVariant()).
using TSettingsChanges = QList<QPair<QString, QVariant>>;

// Hands the changes to the settings thread and returns at once. There the file
// is read, changed and replaced whole under a lock that is waited for only a
// moment; a file held longer by another program is tried again a second later.
// A damaged file is replaced by the values given. Failures are told on stderr.
void WriteSettings(const TSettingsChanges& changes);

// Waits up to timeoutMs for every change handed over so far to be written or
// given up. True when nothing is left.
bool FlushSettings(int timeoutMs);

// One line on stderr per distinct text, "brindlet: " before it.
void ReportSettings(const QString& text);
