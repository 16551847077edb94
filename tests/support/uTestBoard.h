#pragma once
// A row of computer keys above a full piano, without a window: what a key map
// is applied to, for the tests, benchmarks and fuzzers of the key map's road.
// Header only, so the fuzzers, which link no test support, use it too.

#include "keymap/uKeyMap.h"
#include "keys/uPiano.h"
#include "keys/uPolygon.h"

#include <QList>
#include <QStringList>
#include <QWidget>

struct TTestBoard {
    QWidget panel, sheet;
    QList<TPolygon*> piano, keys;
    QStringList cfg;
    // One computer key for each label, in this order.
    explicit TTestBoard(const QStringList& labels = {}) {
        BuildPiano(&panel, &piano, {}, {});
        for (const QString& label : labels) {
            auto* k = new TPolygon(&sheet);
            k->setkChar(label);
            keys.append(k);
        }
    }
    TKeyMapTarget Target() {
        return TKeyMapTarget{keys, piano, 0, cfg, [](int) {}, [](int) {}};
    }
};
