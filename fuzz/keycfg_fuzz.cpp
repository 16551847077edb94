// Feeds arbitrary bytes down the road every byte of a user's Brindlet.txt
// takes: decoding, line splitting, the line reader, and applying the lines to
// a row of keys above a full piano.

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "support/uException.h"
#include "support/uTestBoard.h"

#include <QApplication>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A few keys whose labels the map's lines name, quotes and backslashes among them.
struct Board : TTestBoard {
    Board() : TTestBoard({"Esc", "Q", "q", "A", "Num1", "Space", "\\", ";", "\""}) {}
};

Board* TheBoard = nullptr;

void CheckLines(const QStringList& lines) {
    for (const QString& line : lines) {
        // Line ends never survive into a line.
        if (line.contains(u'\r') || line.contains(u'\n')) std::abort();
        const TKeyCfgLine r = ReadKeyCfgLine(line);
        const qsizetype n = r.Fields.size();
        switch (r.Kind) {
        case TKeyCfgKind::kcStressL:
        case TKeyCfgKind::kcStressR:
        case TKeyCfgKind::kcPedal:
            if (n != 2) std::abort();
            (void)KeyCfgToInt(r.Fields[1]);
            break;
        case TKeyCfgKind::kcLabel:
            if (n != 3) std::abort();
            break;
        case TKeyCfgKind::kcKey:
            if (n != 5) std::abort();
            (void)KeyCfgToInt(r.Fields[3]);
            break;
        case TKeyCfgKind::kcIgnored:
            break;
        }
        // A field is never longer than its line.
        for (const QString& f : r.Fields)
            if (f.size() > line.size()) std::abort();
    }
}

} // namespace

// A smaller quarantine for freed memory: with the default one a run's
// resident size climbs past a gigabyte within a minute of Qt string work.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    TheBoard = new Board;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(KeyCfgMaxBytes)) return 0; // the loader refuses these before decoding
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SplitKeyCfgLines(DecodeKeyCfg(bytes));
    CheckLines(lines);

    Board& b = *TheBoard;
    const auto gamut = static_cast<std::int8_t>(int(size % 12) - 4); // every transposition the menu offers
    int stress = 0;
    const TKeyMapTarget target{
        b.keys, b.piano, gamut, b.cfg, [&](int v) { stress = v; }, [&](int v) { stress = v; }};
    try {
        ApplyKeyCfgLines(lines, target);
    } catch (const Exception&) {
        // a velocity that is no integer: reading stops there
    }
    // Every link the lines left points at a piano key.
    for (TPolygon* k : b.keys)
        if (k->Data() && !b.piano.contains(static_cast<TPolygon*>(k->Data()))) std::abort();
    return 0;
}
