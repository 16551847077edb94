#pragma once
// Replacing a file's bytes all at once, shared by the key map's saver and the
// settings writer: a temporary file beside it is written, flushed to the disk
// and renamed over it, so a crash, a full disk or a file-size limit leaves
// either the old file or the new one, never a part of it.

#include <QByteArray>
#include <QString>
#include <functional>

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// the saver reports, instead of ending the program with SIGXFSZ. Every save
// calls it; main calls it once at start too.
void IgnoreFileSizeSignal();

// What ReplaceFileBytes returns when StillAsRead said the file changed.
constexpr int kFileChanged = -1;

// Replaces the file at Path with Bytes. A symbolic link is kept and its target
// replaced; the file keeps its permissions (a new one gets 0644). StillAsRead, when given, is asked just
// before the rename whether the file is still what the caller edited; when it is not, nothing is replaced and
// kFileChanged is returned. Temporary files that earlier saves of ours left (killed mid-save) are removed.
// Returns 0, or the errno of the step that failed, the old file then untouched.
int ReplaceFileBytes(const QString& Path, const QByteArray& Bytes,
                     const std::function<bool()>& StillAsRead = {});

// Raises Exception saying that the file at Path could not be saved for Reason
// and is unchanged.
[[noreturn]] void RaiseSaveError(const QString& Path, const QString& Reason);

// ReplaceFileBytes without StillAsRead, raising Exception with the path and the
// system's reason when it fails; the old file is then untouched.
void WriteFileAtomic(const QString& Path, const QByteArray& Bytes);
