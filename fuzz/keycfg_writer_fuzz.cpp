// Any key map bytes, one key edited and saved: the file written reads back to
// the same lines and the same keys except the edited one, keeps every byte
// before and after that key's line, and is never cut short.
//
// The first four bytes choose the edit (label, hand, channel, note); the rest
// is the key map.

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyCfgWriter.h"
#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "support/uAtomicFile.h"
#include "support/uException.h"
#include "support/uTestBoard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const kLabels[] = {"Esc", "Q", "q", "A", "Num1", "Space", "\\", ";", "\"", "a b"};
const char* const kExtraNotes[] = {"", "X9", "Db4", "a\"b c", "C#4", "\"\""};

struct Keys {
    QWidget sheet;
    QList<TPolygon*> list;
    Keys() {
        for (const char* label : kLabels) {
            auto* k = new TPolygon(&sheet);
            k->setkChar(QString::fromLatin1(label));
            list.append(k);
        }
    }
    void Reset() {
        for (TPolygon* k : list) {
            k->setUpColor(UnmappedKeyColor);
            k->setkDown(kdNone);
            k->setChenel(0);
            k->setkTone(QString());
            k->setData(nullptr);
            k->setCaption(QString());
        }
    }
};

struct Board : TTestBoard {
    Keys before, after;
    QString file;
    Board() {
        const QString dir = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        file = dir + QStringLiteral("/keycfg_writer_fuzz.%1.txt").arg(::getpid());
    }
};

Board* TheBoard = nullptr;

void Check(bool ok) {
    if (!ok) std::abort();
}

// The line at which reading stops (a velocity that is no integer), or -1.
qsizetype StopLine(const QStringList& lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TKeyCfgLine r = ReadKeyCfgLine(lines[i]);
        if ((r.Kind == TKeyCfgKind::kcStressL || r.Kind == TKeyCfgKind::kcStressR) &&
            !KeyCfgToInt(r.Fields[1]))
            return i;
    }
    return -1;
}

// Applies lines to fresh keys; whether the reading stopped early.
bool Apply(Keys& keys, const QStringList& lines, const QList<TPolygon*>& piano) {
    keys.Reset();
    QStringList cfg;
    const TKeyMapTarget t{keys.list, piano, 0, cfg, {}, {}};
    try {
        ApplyKeyCfgLines(lines, t);
    } catch (const Exception&) {
        return true;
    }
    return false;
}

bool SameKey(const TPolygon* a, const TPolygon* b) {
    return a->UpColor() == b->UpColor() && a->kDown() == b->kDown() && a->Chenel() == b->Chenel() &&
           a->kTone() == b->kTone() && a->Data() == b->Data() && a->Caption() == b->Caption();
}

} // namespace

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    TheBoard = new Board;
    std::atexit([] { QFile::remove(TheBoard->file); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size - 4 > std::size_t(KeyCfgMaxBytes)) return 0;
    Board& b = *TheBoard;
    const int noteChoice = data[3] % (PianoKeyCount + int(std::size(kExtraNotes)));
    const TKeyCfgKey key{
        QString::fromLatin1(kLabels[data[0] % std::size(kLabels)]),
        data[1] % 3 == 0 ? QString() : QString(data[1] % 3 == 1 ? u'L' : u'R'),
        data[2],
        QString::fromLatin1(noteChoice < PianoKeyCount ? NoteNames[noteChoice]
                                                       : kExtraNotes[noteChoice - PianoKeyCount]),
    };
    const QByteArray bytes(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    const QStringList lines = SplitKeyCfgLines(DecodeKeyCfg(bytes));

    TKeyCfgEdit edit;
    try {
        edit = SetKeyCfgKeyLine(bytes, key);
    } catch (const Exception&) {
        return 0; // refused: nothing is written
    }
    const TKeyCfgEncoding enc = KeyCfgEncodingOf(bytes);

    // The bytes around the key's line are the old ones; nothing is cut.
    if (edit.Appended) {
        Check(edit.Bytes.startsWith(bytes));
        Check(edit.Line == lines.size());
        Check(FindKeyCfgKeyLine(lines, key.Label) < 0);
    } else {
        const TKeyCfgByteLine s = KeyCfgByteLines(bytes, enc)[std::size_t(edit.Line)];
        Check(edit.Bytes.startsWith(bytes.left(s.Begin)));
        Check(edit.Bytes.endsWith(bytes.mid(s.End)));
        Check(edit.Line == FindKeyCfgKeyLine(lines, key.Label));
    }

    // Saved to disk and read back: the same lines but the key's.
    WriteFileAtomic(b.file, edit.Bytes);
    const QStringList back = ReadKeyCfgFile(b.file);
    Check(back == edit.Lines);
    Check(back.size() == lines.size() + (edit.Appended ? 1 : 0));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (i != edit.Line) Check(back[i] == lines[i]);
    const TKeyCfgLine line = ReadKeyCfgLine(back[edit.Line]);
    Check(line.Kind == TKeyCfgKind::kcKey && KeyCfgSameText(line.Fields[1], key.Label));
    Check((KeyCfgToInt(line.Fields[3]).value_or(0) & 0xFF) == (key.Chenel & 0xFF));
    Check(line.Fields[4] == key.Note);

    // The same keys, but the edited one, which carries the edit unless a later line decides.
    const qsizetype stop = StopLine(back);
    Check(stop == StopLine(lines));
    Check(Apply(b.before, lines, b.piano) == (stop >= 0));
    Check(Apply(b.after, back, b.piano) == (stop >= 0));
    for (qsizetype i = 0; i < b.before.list.size(); ++i) {
        TPolygon* k0 = b.before.list[i];
        TPolygon* k1 = b.after.list[i];
        if (!KeyCfgSameText(k0->kChar(), key.Label)) Check(SameKey(k0, k1));
    }
    const bool laterLine = FindKeyCfgKeyLine(back.mid(edit.Line + 1), key.Label) >= 0;
    if (!laterLine && (stop < 0 || stop > edit.Line)) {
        for (TPolygon* k : b.after.list) {
            if (!KeyCfgSameText(k->kChar(), key.Label)) continue;
            Check(k->kDown() == (key.Hand.isEmpty() ? kdNone : key.Hand == u'L' ? kdLeft : kdRight));
            Check(k->Chenel() == TChenel(key.Chenel));
            break; // only the first key with the label
        }
    }
    return 0;
}
