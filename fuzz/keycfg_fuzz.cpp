// Feeds arbitrary bytes through the key map decoding and line reader, the
// road every byte of a user's Brindlet.txt takes.

#include "keymap/uKeyCfgReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(KeyCfgMaxBytes)) return 0; // the loader refuses these before decoding
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SplitKeyCfgLines(DecodeKeyCfg(bytes));
    for (const QString& line : lines) {
        // Line ends never survive into a line.
        if (line.contains(u'\r') || line.contains(u'\n')) std::abort();
        const TKeyCfgLine r = ReadKeyCfgLine(line);
        const qsizetype n = r.Fields.size();
        switch (r.Kind) {
        case TKeyCfgKind::kcStressL:
        case TKeyCfgKind::kcStressR:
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
        // A field is never longer than its line, and the reader is a function
        // of the text alone.
        for (const QString& f : r.Fields)
            if (f.size() > line.size()) std::abort();
        if (ReadKeyCfgLine(line).Fields != r.Fields) std::abort();
    }
    return 0;
}
