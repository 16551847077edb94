#include "keymap/uKeyMap.h"

#include "keymap/uKeyCfgReader.h"
#include "support/uException.h"

#include <QCoreApplication>

namespace {

TKeyDown HandOf(const QString& field) {
    if (KeyCfgSameText(field, QStringLiteral("L"))) return kdLeft;
    if (KeyCfgSameText(field, QStringLiteral("R"))) return kdRight;
    return kdNone;
}

std::int32_t StressOf(const QString& field, int line) {
    if (const auto v = KeyCfgToInt(field)) return *v;
    throw TKeyCfgLineError(QStringLiteral("'%1' is not a valid integer value").arg(field), line);
}

// The piano keys' note names, read once per reading of the file rather than
// once per line.
QStringList PianoTones(const TKeyMapTarget& T) {
    QStringList tones;
    tones.reserve(T.PianoList.size());
    for (const TPolygon* p : T.PianoList)
        tones.append(p ? p->kTone() : QString());
    return tones;
}

// The link goes to the piano key Gamut semitones from the one named by the
// key's note; off either end of the piano the key keeps the link it had.
void LinkToPiano(TPolygon* key, const QStringList& pianoTones, const TKeyMapTarget& T) {
    const qsizetype i = pianoTones.indexOf(key->kTone()); // the note as the key reads it back
    if (i < 0 || !T.PianoList[i]) return;
    const qsizetype j = i + T.Gamut;
    if (j >= 0 && j < T.PianoList.size()) key->setData(T.PianoList[j]);
}

void ApplyKey(const QStringList& f, const QStringList& pianoTones, const TKeyMapTarget& T) {
    for (TPolygon* key : T.KeyList) {
        if (!key || !KeyCfgSameText(key->kChar(), f[1])) continue;
        key->setUpColor(clWhite);
        key->setkDown(HandOf(f[2]));
        key->setChenel(static_cast<TChenel>(KeyCfgToInt(f[3]).value_or(0))); // the low 8 bits
        key->setkTone(f[4]);
        LinkToPiano(key, pianoTones, T);
        return; // only the first key with that label
    }
}

} // namespace

void ApplyKeyCfgLines(const QStringList& Lines, const TKeyMapTarget& T) {
    const QStringList pianoTones = PianoTones(T);
    for (qsizetype n = 0; n < Lines.size(); ++n) {
        const TKeyCfgLine r = ReadKeyCfgLine(Lines[n]);
        const int line = int(n + 1);
        switch (r.Kind) {
        case TKeyCfgKind::kcStressL: {
            const int v = StressOf(r.Fields[1], line);
            if (T.SetStressL) T.SetStressL(v);
            break;
        }
        case TKeyCfgKind::kcStressR: {
            const int v = StressOf(r.Fields[1], line);
            if (T.SetStressR) T.SetStressR(v);
            break;
        }
        case TKeyCfgKind::kcLabel:
            for (TPolygon* key : T.KeyList)
                if (key && KeyCfgSameText(key->kChar(), r.Fields[1])) key->setCaption(r.Fields[2]);
            break;
        case TKeyCfgKind::kcKey:
            ApplyKey(r.Fields, pianoTones, T);
            break;
        case TKeyCfgKind::kcPedal: // the main window reads it from the lines (KeyCfgPedal)
        case TKeyCfgKind::kcIgnored:
            break;
        }
    }
}

void LoadKeyMap(const QString& Path, const TKeyMapTarget& T) {
    for (TPolygon* key : T.KeyList)
        if (key) key->setUpColor(UnmappedKeyColor);
    T.KeyCfg.clear();
    T.KeyCfg = ReadKeyCfgFile(Path);
    const QStringList lines = T.KeyCfg; // a handler called while applying may not pull the lines away
    try {
        ApplyKeyCfgLines(lines, T);
    } catch (const TKeyCfgLineError& e) {
        throw Exception(e.Message() + u'\n' + KeyCfgErrorPlace(Path, e.Line));
    }
}

QString KeyCfgErrorPlace(const QString& Path, int Line) {
    return QCoreApplication::translate("LoadKeyMap", "文件 %1，第 %2 行").arg(Path).arg(Line);
}
