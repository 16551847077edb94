/*
 * Turns what the recorder has just heard into two menu items: the recorder fills the buffer held
 * here, opening the menu refreshes the items, and choosing one passes the kept events to the save
 * callback.
 */
#include "app/uKeepControl.h"

#include "record/uTakeRecorder.h"
#include "support/uException.h"

#include <QAction>
#include <QMenu>

TKeepControl::TKeepControl(TSave save, TTakeRecorder* rec, QMenu* menu, QAction* Before,
                           TKeepBuffer::TClock clock)
    : FSave(std::move(save)), FRecorder(rec), FBuffer(clock) {
    MenuKeepPhrase = new QAction(tr("保存刚才弹的…"), menu);
    MenuKeepAll = new QAction(tr("保存最近 10 分钟…"), menu);
    menu->insertAction(Before, MenuKeepPhrase);
    menu->insertAction(Before, MenuKeepAll);
    connect(MenuKeepPhrase, &QAction::triggered, this, [this] { Guarded([&] { Save(false); }); });
    connect(MenuKeepAll, &QAction::triggered, this, [this] { Guarded([&] { Save(true); }); });
    connect(menu, &QMenu::aboutToShow, this, [this] { Guarded([&] { Update(); }); });
    FRecorder->setKeep(&FBuffer);
}

TKeepControl::~TKeepControl() {
    // The recorder holds a plain pointer to FBuffer, so it is detached before the buffer is
    // destroyed; the recorder must still exist here.
    FRecorder->setKeep(nullptr);
    FBuffer.Clear();
}

void TKeepControl::Update() {
    const bool notes = FBuffer.HasNotes();
    MenuKeepPhrase->setEnabled(notes);
    MenuKeepAll->setEnabled(notes);
}

bool TKeepControl::Save(bool whole, const QString& path) {
    TKeepBuffer::TKept kept = whole ? FBuffer.Whole() : FBuffer.Phrase();
    // Checked again because Forget can empty the buffer after Update enabled the items.
    if (kept.Events.empty()) return false;
    FSave(std::move(kept.Events), kept.LengthNs, kept.Started, path);
    return true;
}
