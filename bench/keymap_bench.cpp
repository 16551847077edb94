// Time to read and apply a key map on the GUI thread: the delivered file, a
// file at the size limit (the longest a wrong or bloated file can hold up the
// window), and a 100 MB file that is refused.

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "support/uException.h"
#include "support/uTestBoard.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// 104 keys like the standard layout; the last label is the slowest to find.
QStringList Labels() {
    QStringList labels;
    for (int i = 0; i < 103; ++i)
        labels.append(QStringLiteral("K%1").arg(i));
    labels.append(QStringLiteral("Num."));
    return labels;
}

struct Board : TTestBoard {
    Board() : TTestBoard(Labels()) {}
};

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = Dir().path() + "/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

void BM_LoadDelivered(benchmark::State& state) {
    Board b;
    // The build copies the delivered key map beside the program, one folder up.
    const QString path = QCoreApplication::applicationDirPath() + "/../Brindlet.txt";
    if (!QFile::exists(path)) {
        state.SkipWithError("Brindlet.txt is not beside the program");
        return;
    }
    for (auto _ : state)
        LoadKeyMap(path, b.Target());
    state.counters["lines"] = double(b.cfg.size());
}

void BM_LoadAtLimit(benchmark::State& state) {
    // Key lines for the last key, with the highest note (the longest searches).
    const QByteArray line = "Key Num. R 0 C8\r\n";
    QByteArray bytes;
    while (bytes.size() + line.size() <= KeyCfgMaxBytes)
        bytes += line;
    const QString path = Write("limit.txt", bytes);
    Board b;
    for (auto _ : state)
        LoadKeyMap(path, b.Target());
    state.counters["lines"] = double(b.cfg.size());
    state.counters["bytes"] = double(bytes.size());
}

void BM_RefuseHuge(benchmark::State& state) {
    const QString path = Dir().path() + "/huge.txt";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.resize(100LL * 1024 * 1024);
    }
    Board b;
    for (auto _ : state) {
        try {
            LoadKeyMap(path, b.Target());
        } catch (const Exception&) {
        }
    }
}

BENCHMARK(BM_LoadDelivered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAtLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseHuge)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
