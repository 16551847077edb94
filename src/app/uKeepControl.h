#pragma once
// The "录音" menu's items that save what was just played without a take:
// "保存刚才弹的…" (the last phrase, from the first note after the last
// silence of more than ten seconds) and "保存最近 10 分钟…" (everything
// kept). They own the keep-buffer the recorder feeds on every message it is
// tapped, and empty it whenever what was heard must be forgotten: the session
// locks, another program takes the keyboard, listening system-wide is turned
// off, and at exit. Saving goes through the same dialog and writer as a take.
//
// GUI thread only.

#include "record/uKeepBuffer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class TTakeRecorder;

class TKeepControl : public QObject {
    Q_OBJECT
public:
    // What saves a take made of kept events: to path, or through the save
    // dialog when path is empty (the takes' own save, TTakeControl::SaveKept).
    using TSave = std::function<void(std::vector<TTakeEvent> events, std::int64_t lengthNs,
                                     const QDateTime& started, const QString& path)>;
    // Puts its items into menu before Before and becomes rec's keep-buffer.
    TKeepControl(TSave save, TTakeRecorder* rec, QMenu* menu, QAction* Before,
                 TKeepBuffer::TClock clock = TKeepBuffer::SteadyNs);
    ~TKeepControl() override;

    QAction* MenuKeepPhrase = nullptr;
    QAction* MenuKeepAll = nullptr;

    // Saves the phrase (or everything kept) to path, or through the save
    // dialog when path is empty. False when there is no note to save.
    bool Save(bool whole, const QString& path = {});
    TKeepBuffer& Buffer() { return FBuffer; }
    // Keys turned private or listening stopped: nothing heard so far is kept.
    void Forget() { FBuffer.Clear(); }

private:
    void Update();

    TSave FSave;
    TTakeRecorder* FRecorder;
    TKeepBuffer FBuffer;
};
