/*
 * Runs the recording menu: taking, listening to, saving and recovering takes, and playing MIDI
 * files. The recorder hears the output as its tap. Files are read on worker threads, which post
 * their result to Opened on the GUI thread. The player's own thread hands messages to Queue, and
 * PlayQueued and Played send them on from the GUI thread. Dialogs open without blocking, so their
 * handlers check the state again before acting. Update derives the menu, the indicator and the
 * timer from the current state, so code that changes that state calls it afterwards.
 */
#include "app/uTakeControl.h"

#include "app/uKeepControl.h"
#include "app/uMenuTables.h"
#include "app/uMetronome.h"

#include "audio/uMidiOut.h"
#include "platform/synth/uMidiFilePlayer.h"
#include "platform/synth/uSmfSong.h"
#include "record/uTakePaths.h"
#include "record/uTakeRecorder.h"
#include "support/uException.h"
#include "support/uMidiBytes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whole seconds, cut and not rounded: 75.9 s gives 01:15. There are no hours, so 3725 s gives
// 62:05.
QString Clock(std::int64_t ns) {
    const qint64 s = ns / 1'000'000'000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The window is the parent and so owns this object. The player gets a plain pointer to it and
// calls Queue through that, which is why the destructor stops the player.
TTakeControl::TTakeControl(QMainWindow* window, TMidiOut* out, TPlay play, std::function<void()> unlight)
    : QObject(window), FWindow(window), FOut(out), FPlay(std::move(play)), FUnlight(std::move(unlight)),
      FRecorder(std::make_unique<TTakeRecorder>(TakeRecoveryDir())),
      FPlayer(std::make_unique<TMidiFilePlayer>(
          [](void* self, std::uint32_t msg) { static_cast<TTakeControl*>(self)->Queue(msg); }, this)) {
    // The recorder's callback only posts; the work runs later on the GUI thread, where widgets may
    // be touched. The guarded pointer tells the posted code whether this object is still there.
    QPointer<TTakeControl> self(this);
    FRecorder->OnFinished = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self) return;
                self->Update();
                if (self->FCloseWhenDone) {
                    // Cleared before close(), so that one request closes the window once.
                    self->FCloseWhenDone = false;
                    self->FWindow->close();
                }
            },
            Qt::QueuedConnection);
    };
    // From here the output holds a plain pointer to the recorder, which the destructor takes back
    // before the recorder goes.
    if (FOut) FOut->setTap(FRecorder.get());
    FTrackName = [](int channel, int program) {
        // The names the "乐器" menu shows, in the user's language.
        if (channel == 9) return tr("打击乐").toUtf8();
        // Rows starting with '-' are not instruments and are not counted: with rows A, -, B,
        // program 1 is B. A program past the table gets an empty name. ListenClick runs a copy of
        // this function on a worker, so it must not use widgets or members.
        int n = 0;
        for (const char* row : InstrumentNames)
            if (row[0] != '-' && n++ == program)
                return QCoreApplication::translate("TMain", row).trimmed().toUtf8();
        return QByteArray();
    };
    FRecorder->setTrackName(FTrackName);

    MenuRecord = window->menuBar()->addMenu(tr("录音"));
    MenuRecord->setObjectName(QStringLiteral("MenuRecord"));
    MenuRecStart = MenuRecord->addAction(tr("开始录音"));
    MenuRecStop = MenuRecord->addAction(tr("停止录音"));
    MenuRecListen = MenuRecord->addAction(tr("试听"));
    MenuRecSave = MenuRecord->addAction(tr("录音另存为…"));
    // Created at this point so that its separator lands between the save and play entries. A kept
    // stretch it gives out goes to SaveKept, apart from the recorder's own take.
    FKeep = std::make_unique<TKeepControl>(
        [this](std::vector<TTakeEvent> events, std::int64_t length, const QDateTime& started,
               const QString& path) { SaveKept(std::move(events), length, started, path); },
        FRecorder.get(), MenuRecord, MenuRecord->addSeparator());
    MenuPlayFile = MenuRecord->addAction(tr("播放 MIDI 文件…"));
    MenuPlayStop = MenuRecord->addAction(tr("停止播放"));
    FMetronome = new TMetronome(MenuRecord, window);
    // The handlers run inside Guarded because an exception must not travel out of a slot into Qt's
    // event loop.
    connect(MenuRecStart, &QAction::triggered, this, [this] { Guarded([&] { StartClick(); }); });
    connect(MenuRecStop, &QAction::triggered, this, [this] { Guarded([&] { StopClick(); }); });
    connect(MenuRecListen, &QAction::triggered, this, [this] { Guarded([&] { ListenClick(); }); });
    connect(MenuRecSave, &QAction::triggered, this, [this] { Guarded([&] { SaveClick(); }); });
    connect(MenuPlayFile, &QAction::triggered, this, [this] { Guarded([&] { PlayClick(); }); });
    connect(MenuPlayStop, &QAction::triggered, this, [this] { Guarded([&] { StopPlayClick(); }); });

    FIndicator = new QLabel(window->menuBar());
    FIndicator->setObjectName(QStringLiteral("TakeIndicator"));
    FIndicator->setContentsMargins(6, 0, 8, 0);
    window->menuBar()->setCornerWidget(FIndicator, Qt::TopRightCorner);

    FTick = new QTimer(this);
    FTick->setInterval(250);
    connect(FTick, &QTimer::timeout, this, [this] {
        Guarded([&] {
            // The file has run out by itself. The name is tested too, so that a playback is
            // finished once: FinishPlayback clears it. It also empties the queue, hence the order
            // here.
            if (FPlayer->Done() && !FPlayName.isEmpty()) {
                PlayQueued(); // its last messages first
                FinishPlayback();
            }
            Update();
        });
    });
    Update();
    // Put off until the event loop runs, so the search for old takes starts after construction is
    // complete.
    QTimer::singleShot(0, this, [this] { Guarded([&] { OfferRecovery(); }); });
}

TTakeControl::~TTakeControl() {
    // The tap goes first, so no note reaches the recorder while it is being taken down.
    if (FOut) FOut->setTap(nullptr);
    FKeep.reset(); // what was kept is forgotten at exit
    CancelOpening();
    // The search has no cancel flag, so this waits until it is done. It captured this object, and
    // destroying a thread that is still joinable would end the program.
    if (FFinder.joinable()) FFinder.join();
    FPlayer->Stop();
    FRecovered.clear(); // their files stay for the next start
    // The take in progress stays in its recovery file for the next start. Its
    // threads end here, while this object can still take what they post.
    FRecorder->Stop();
    FRecorder.reset();
}

void TTakeControl::setSustainMode(bool on) {
    FRecorder->setSustainMode(on);
}

// Packs the release as a short MIDI message, status in the low byte: channel 2, note 60, velocity
// 64 gives 0x00403C82. The recorder is told of it directly, not through the output.
void TTakeControl::KeyReleased(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    FRecorder->Released(std::uint32_t(MIDI_NOTE_OFF | (channel & 0x0F)) | std::uint32_t(note & 0x7F) << 8 |
                        std::uint32_t(velocity & 0x7F) << 16);
}

// The name doubles as the playing flag: Opened sets it once the player has started, and
// FinishPlayback clears it.
bool TTakeControl::Playing() const {
    return !FPlayName.isEmpty();
}

void TTakeControl::Update() {
    // The count-in counts as recording, so it can be stopped from the menu and a second start is
    // refused.
    const bool recording = FRecorder->Recording() || FCounting;
    const bool saving = FRecorder->Saving();
    MenuRecStart->setEnabled(!recording && !saving);
    MenuRecStop->setEnabled(recording);
    MenuRecListen->setEnabled(!recording && FRecorder->Finished() && FRecorder->Count() > 0);
    MenuRecSave->setEnabled(!recording && !saving && FRecorder->Finished() && FRecorder->Unsaved());
    MenuPlayStop->setEnabled(Playing() || !FOpeningName.isEmpty());
    QString text;
    QString style = QStringLiteral("color: #c00000; font-weight: bold;");
    // Positive until the count-in reaches the take's time 0. Without a count-in FZeroNs is 0 and
    // this is negative.
    const std::int64_t toZero = FZeroNs - TTakeRecorder::Now();
    if (recording && toZero > 0) {
        // The count-in's beats still to come.
        const std::int64_t beat = FMetronome->BeatNs();
        // Rounded up: with beats of 500 ms, 1200 ms to go shows 3 and exactly 1000 ms shows 2. The
        // recorder starts half a beat early, so the last number stays on while it already runs.
        text = tr("● 预备 %1").arg((toZero + beat - 1) / beat);
    } else if (recording)
        text = tr("● 录音 %1").arg(Clock(FRecorder->LengthNs()));
    else if (saving)
        text = tr("正在保存录音…");
    else if (Playing()) {
        text = tr("▶ 播放 %1").arg(FPlayName);
        style = QStringLiteral("color: #006000; font-weight: bold;");
    } else if (!FOpeningName.isEmpty()) {
        text = tr("正在打开 %1…").arg(FOpeningName);
        style = QStringLiteral("color: #006000;");
    } else if (FRecorder->Unsaved()) {
        text = tr("录音未保存 %1").arg(Clock(FRecorder->LengthNs()));
        style = QStringLiteral("color: #805000;");
    }
    QStringList warnings;
    // Shown during the recording, while the user can still stop and save.
    if (recording && !FRecorder->RecoveryError().isEmpty()) {
        text += QStringLiteral(" ⚠");
        warnings << FRecorder->RecoveryError();
    }
    // Lost events concern the current take, so the warning goes once that take is saved or
    // discarded.
    if (const std::uint64_t lost = FRecorder->Lost(); lost && (recording || FRecorder->Unsaved())) {
        text += QStringLiteral(" ⚠ %1").arg(lost);
        warnings << tr("有 %1 个事件没有录下：录音来不及收下它们。").arg(lost);
    }
    FIndicator->setToolTip(warnings.join(QLatin1Char('\n')));
    FIndicator->setStyleSheet(style);
    FIndicator->setText(text);
    FIndicator->setVisible(!text.isEmpty());
    FWindow->menuBar()->adjustSize();
    // The timer runs only while something is going on. The end of a playback is noticed in its
    // handler, so whatever starts an activity must call Update or the timer may stay off.
    const bool busy = recording || saving || Playing() || !FOpeningName.isEmpty();
    // Faster during the count-in, so that the number changes close to the beat.
    FTick->setInterval(recording && toZero > 0 ? 40 : 250);
    if (busy && !FTick->isActive()) FTick->start();
    if (!busy && FTick->isActive()) FTick->stop();
}

void TTakeControl::StartClick() {
    // Tested again here, and not left to the disabled menu entry, because AskUnsaved also calls
    // this later, when a take may have begun.
    if (FRecorder->Recording() || FCounting) return;
    // The unsaved take is settled first. Once it is saved or discarded this method runs again from
    // the top; if the user cancels, nothing starts.
    if (FRecorder->Unsaved()) {
        AskUnsaved([this] { StartClick(); });
        return;
    }
    FRecorder->setMeter(FMetronome->TakeMeter());
    FZeroNs = FMetronome->CountIn();
    // No count-in: the take starts at once.
    if (!FZeroNs) {
        FRecorder->Start();
        Update();
        return;
    }
    // The take begins half a beat before the count-in ends, so a note struck
    // a little early is there (at time 0); the count-in's other notes are not.
    FCounting = true;
    // Stopping and starting again within one count-in leaves the first timer pending. It finds a
    // newer number and does nothing, so it cannot start the second take too early.
    const unsigned id = ++FCountId;
    // With beats of 500 ms the recorder starts 250 ms before time 0. A moment already past gives a
    // delay of 0.
    const std::int64_t from = FZeroNs - FMetronome->BeatNs() / 2;
    const int ms = int(std::max<std::int64_t>(0, (from - TTakeRecorder::Now()) / 1'000'000));
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, id] {
        Guarded([&] {
            if (!FCounting || id != FCountId) return;
            FCounting = false;
            // The recorder is given time 0 itself, not the moment it starts.
            FRecorder->Start(FZeroNs);
            Update();
        });
    });
    Update();
}

void TTakeControl::StopClick() {
    // This is enough to call off a count-in: its timer finds the flag down and returns. For a
    // running take, OnFinished reports later when it is all in.
    FCounting = false;
    FRecorder->Stop();
    Update();
}

void TTakeControl::ListenClick() {
    if (FRecorder->Recording() || !FRecorder->Finished() || FRecorder->Count() == 0) return;
    FinishPlayback();
    // The previous worker must be joined before FOpener is assigned, since assigning over a
    // joinable thread ends the program. The cancel flag is lowered only after that, or the old
    // worker might carry on.
    CancelOpening();
    // Made into a file and read back on a worker, then played as a file is.
    const QString name = tr("未保存的录音");
    // Opened receives this name in place of a path and takes the part after the last slash, so the
    // text should hold no slash.
    FOpeningName = name;
    FOpenCancel.store(false);
    const unsigned id = ++FOpenId;
    // The captured values are copied here on the GUI thread, so the worker does not touch the
    // recorder, which may start a new take meanwhile.
    FOpener = std::thread([this, name, id, events = FRecorder->Events(), length = FRecorder->LengthNs(),
                           names = FTrackName, meter = FRecorder->Meter()] {
        auto song = std::make_shared<TSmfSong>();
        QString why;
        // An exception leaving a thread's function would end the program, so running out of memory
        // is turned into a message for Opened.
        try {
            why = ParseSmf(WriteSmf(events, length, names, meter), *song, &FOpenCancel);
        } catch (const std::bad_alloc&) {
            why = tr("内存不足");
        }
        QMetaObject::invokeMethod(
            this,
            [this, name, why, song, id] {
                // A result already posted when the opening is cancelled carries an old number and
                // is dropped.
                if (id == FOpenId) Guarded([&] { Opened(name, why, song); });
            },
            Qt::QueuedConnection);
    });
    Update();
}

void TTakeControl::SaveClick() {
    if (!FRecorder->Finished() || !FRecorder->Unsaved()) return;
    OpenSaveDialog(FRecorder.get(), {});
}

// rec is the main recorder or one in FRecovered. The function then runs after a successful save,
// and not when the user cancels or the save fails.
void TTakeControl::OpenSaveDialog(TTakeRecorder* rec, std::function<void()> then) {
    auto* dialog = new QFileDialog(FWindow, tr("录音另存为"), TakeMusicDir(), tr("MIDI 文件 (*.mid *.midi)"));
    dialog->setObjectName(QStringLiteral("TakeSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("mid"));
    dialog->selectFile(TakeFileName(rec->Started()));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, rec, then](const QString& path) { Guarded([&] { SaveTo(rec, path, then); }); });
    // A recovered take given up here is let go; its file is offered again at the next start.
    connect(dialog, &QFileDialog::rejected, this, [this, rec] { DropRecovered(rec); });
    // Returns at once, so the keys keep playing while the dialog is open.
    dialog->open();
}

void TTakeControl::SaveTo(const QString& path, std::function<void()> then) {
    SaveTo(FRecorder.get(), path, std::move(then));
}

void TTakeControl::SaveTo(TTakeRecorder* rec, const QString& path, std::function<void()> then) {
    // The dialog may have been open for a while, so the take's state is asked again; a save
    // already running is not started twice.
    if (!rec->Finished() || !rec->Unsaved() || rec->Saving()) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPointer<TTakeControl> self(this);
    // The outcome is posted to the GUI thread, where the extra recorder can be deleted and
    // messages shown.
    rec->SaveAs(path, [self, rec, then](const QString& error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, rec, then, error] {
                if (!self) return;
                // Worked out before DropRecovered may delete rec, which must not be used after
                // that.
                const bool recovered = rec != self->FRecorder.get();
                if (recovered) self->DropRecovered(rec);
                self->Update();
                if (!error.isEmpty()) {
                    // A failed save cancels the pending close, so the take is not lost with the
                    // window.
                    self->FCloseWhenDone = false;
                    ShowException(recovered
                                      ? tr("录音没有保存：%1\n录音还在，下次启动时会再次提供。").arg(error)
                                      : tr("录音没有保存：%1\n录音还在，可以再存一次。").arg(error));
                    return;
                }
                if (then) then();
                // Another take may still be saving, and then the window waits for that one.
                if (self->FCloseWhenDone && !self->Busy()) {
                    self->FCloseWhenDone = false;
                    self->FWindow->close();
                }
            },
            Qt::QueuedConnection);
    });
    Update();
}

// For the main recorder nothing matches and nothing happens. One that is saving is kept, since the
// save still needs it; SaveTo drops it when the outcome arrives.
void TTakeControl::DropRecovered(TTakeRecorder* rec) {
    for (auto i = FRecovered.begin(); i != FRecovered.end(); ++i)
        if (i->get() == rec && !rec->Saving()) {
            FRecovered.erase(i);
            return;
        }
}

// Between Stop and the last event being taken in, the recorder is neither recording nor finished;
// that gap counts as busy too.
bool TTakeControl::Busy() const {
    if (FRecorder->Recording() || !FRecorder->Finished() || FRecorder->Saving()) return true;
    return std::any_of(FRecovered.begin(), FRecovered.end(), [](const auto& r) { return r->Saving(); });
}

// Asks without blocking. then runs after the take is discarded or successfully saved; cancelling
// runs nothing, so whatever the caller had in mind is given up.
void TTakeControl::AskUnsaved(std::function<void()> then) {
    auto* box = new QMessageBox(QMessageBox::Question, tr("录音"),
                                tr("这段录音（%1）还没有保存。").arg(Clock(FRecorder->LengthNs())),
                                QMessageBox::NoButton, FWindow);
    box->setObjectName(QStringLiteral("UnsavedTakeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* save = box->addButton(tr("保存…"), QMessageBox::AcceptRole);
    QPushButton* drop = box->addButton(tr("不保存"), QMessageBox::DestructiveRole);
    box->addButton(tr("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    // The box is about this take: once another one is kept, it does nothing.
    const QString asked = FRecorder->RecoveryPath();
    connect(box, &QMessageBox::buttonClicked, this, [this, save, drop, then, asked](QAbstractButton* b) {
        Guarded([&] {
            if (FRecorder->RecoveryPath() != asked || !FRecorder->Unsaved() || !FRecorder->Finished()) return;
            if (b == drop) {
                FRecorder->Discard();
                Update();
                if (then) then();
            } else if (b == save) {
                OpenSaveDialog(FRecorder.get(), then);
            }
        });
    });
    box->open();
}

// True when the window may close at once. False puts the closing off: the window is closed later
// by OnFinished, by SaveTo's outcome or by the answer to the question, unless the user cancels or
// the save fails.
bool TTakeControl::MayClose() {
    if (FRecorder->Recording() || !FRecorder->Finished()) {
        // The take ends now; once it is all in, the window is closed again.
        FRecorder->Stop();
        FCloseWhenDone = true;
        Update();
        return false;
    }
    if (Busy()) {
        // A save runs: it finishes, then the window closes.
        FCloseWhenDone = true;
        return false;
    }
    if (!FRecorder->Unsaved()) return true;
    // By the time this closes the window the take is saved or discarded, so the question does not
    // come up again.
    AskUnsaved([this] { FWindow->close(); });
    return false;
}

void TTakeControl::OfferRecovery() {
    // The thread is joined only in the destructor, so the search runs once in this object's life.
    if (FFinder.joinable()) return;
    // Read on a worker: a long take's file takes a while, and the keys play meanwhile.
    FFinder = std::thread([this] {
        auto found = std::make_shared<std::vector<TRecoveredTake>>(
            FindRecoveredTakes(TakeRecoveryDir(), TakeOldRecoveryPath()));
        // Posted to this object: dropped with it (and the files let go) when it goes first.
        QMetaObject::invokeMethod(
            this,
            [this, found] {
                // The takes move into shared pointers, so the box's handler can hold its take for
                // as long as the box is open.
                for (TRecoveredTake& t : *found)
                    FOffered.push_back(std::make_shared<TRecoveredTake>(std::move(t)));
                Guarded([&] { OfferNext(); });
            },
            Qt::QueuedConnection);
    });
}

void TTakeControl::OfferNext() {
    // One box at a time: the others wait in FOffered until this one is gone.
    if (FOfferBox || FOffered.empty()) return;
    std::shared_ptr<TRecoveredTake> take = FOffered.front();
    FOffered.pop_front();
    auto* box =
        new QMessageBox(QMessageBox::Question, tr("录音"),
                        tr("上次的录音没有保存（%1，%n 个音，录于 %2）。要恢复它吗？", nullptr, take->Notes())
                            .arg(Clock(take->LengthNs))
                            .arg(QLocale().toString(take->Started.toLocalTime(), QLocale::ShortFormat)),
                        QMessageBox::NoButton, FWindow);
    box->setObjectName(QStringLiteral("RecoveryBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setProperty("recoveryPath", take->Path);
    QPushButton* keep = box->addButton(tr("恢复并保存…"), QMessageBox::AcceptRole);
    QPushButton* drop = box->addButton(tr("丢弃"), QMessageBox::DestructiveRole);
    box->addButton(tr("以后再说"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    FOfferBox = box;
    // The box acts on the take it asked about, whatever is recorded meanwhile;
    // "以后再说" leaves its file for the next start.
    connect(box, &QMessageBox::buttonClicked, this, [this, keep, drop, take](QAbstractButton* b) {
        // Recover passes the take's descriptor on to a recorder. After the other two answers it is
        // closed here, and only discarding removes the file.
        Guarded([&] {
            if (b == keep) {
                Recover(*take);
            } else if (b == drop) {
                ::unlink(QFile::encodeName(take->Path).constData());
            }
            ::close(take->Release());
        });
    });
    // The next take is offered in a later turn of the event loop, when the destruction of this box
    // is over.
    connect(box, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { Guarded([&] { OfferNext(); }); }); });
    box->open();
}

void TTakeControl::SaveKept(std::vector<TTakeEvent> events, std::int64_t lengthNs, const QDateTime& started,
                            const QString& path) {
    // A recorder of its own, so the take in the main one is left alone. It lives on the heap, so
    // rec stays valid when FRecovered grows.
    FRecovered.push_back(std::make_unique<TTakeRecorder>(TakeRecoveryDir()));
    TTakeRecorder* rec = FRecovered.back().get();
    rec->setTrackName(FTrackName);
    rec->Adopt(std::move(events), lengthNs, started, QString(), -1); // no recovery file: it stays in memory
    Update();
    // Without a path the user is asked for one; otherwise the file is written at once.
    if (path.isEmpty())
        OpenSaveDialog(rec, {});
    else
        SaveTo(rec, path, {});
}

// Empties take: its events are moved out and its descriptor passes to the recorder that adopts it.
void TTakeControl::Recover(TRecoveredTake& take) {
    TTakeRecorder* rec = FRecorder.get();
    if (FRecorder->Recording() || !FRecorder->Finished() || FRecorder->Saving() || FRecorder->Unsaved()) {
        // The recorder keeps a take of its own: the recovered one is saved beside it.
        FRecovered.push_back(std::make_unique<TTakeRecorder>(TakeRecoveryDir()));
        rec = FRecovered.back().get();
        rec->setTrackName(FTrackName);
    }
    // The recovery file goes along with the events, so the take is still on disk while the save
    // dialog is open.
    rec->Adopt(std::move(take.Events), take.LengthNs, take.Started, take.Path, take.Release());
    Update();
    OpenSaveDialog(rec, {});
}

void TTakeControl::PlayClick() {
    auto* dialog =
        new QFileDialog(FWindow, tr("播放 MIDI 文件"), TakeMusicDir(),
                        tr("MIDI 文件 (*.mid *.midi *.kar)") + QStringLiteral(";;") + tr("所有文件 (*)"));
    dialog->setObjectName(QStringLiteral("PlayFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Guarded([&] { PlayFile(path); }); });
    dialog->open();
}

void TTakeControl::PlayFile(const QString& path) {
    // The old playback ends now, before the new file is known to be readable. CancelOpening then
    // joins the old worker, as in ListenClick.
    FinishPlayback();
    CancelOpening();
    // Read and made ready on a worker: a big file takes a while, and the keys play meanwhile.
    FOpeningName = QFileInfo(path).fileName();
    FOpenCancel.store(false);
    const unsigned id = ++FOpenId;
    FOpener = std::thread([this, path, id] {
        // Below the GUI thread, which reads the keys, whenever the two want the same processor.
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
        auto song = std::make_shared<TSmfSong>();
        QString why;
        try {
            // The flag is passed along so that CancelOpening can end the reading of a big file
            // early.
            why = TMidiFilePlayer::Read(path, *song, &FOpenCancel);
        } catch (const std::bad_alloc&) {
            why = tr("内存不足");
        }
        // Posted to this object: dropped with it when it goes before the post is taken.
        QMetaObject::invokeMethod(
            this,
            [this, path, why, song, id] {
                if (id == FOpenId) Guarded([&] { Opened(path, why, song); });
            },
            Qt::QueuedConnection);
    });
    Update();
}

// Raising the flag before the join keeps the wait short, as this blocks the GUI thread. The flag
// stays up until the next opening lowers it. Calling this with nothing being opened does no harm.
void TTakeControl::CancelOpening() {
    FOpenCancel.store(true);
    if (FOpener.joinable()) FOpener.join();
    ++FOpenId; // what it posted is not taken
    FOpeningName.clear();
}

void TTakeControl::Opened(const QString& path, const QString& why, std::shared_ptr<TSmfSong> song) {
    if (FOpeningName.isEmpty()) return; // given up meanwhile
    // The worker posts as its last step, so this join hardly waits.
    if (FOpener.joinable()) FOpener.join();
    FOpeningName.clear();
    Update();
    if (!why.isEmpty()) {
        ShowException(tr("无法播放 %1：%2").arg(QDir::toNativeSeparators(path), why));
        return;
    }
    // Taken before the file's first message can change anything; FinishPlayback passes it to
    // LetGo.
    FBefore = FRecorder->Live(); // what stopping puts back
    FPlayer->setSong(std::move(song));
    if (!FPlayer->Play()) {
        ShowException(tr("无法播放 %1：%2").arg(QDir::toNativeSeparators(path), tr("播放器没有启动")));
        return;
    }
    // Messages may already be queued, but they are played on this thread and so not before this
    // method returns. Played would drop them while the name is empty.
    FPlayName = QFileInfo(path).fileName();
    // What is played back is not what was played: the keep-buffer does not take it.
    FRecorder->setKeep(nullptr);
    Update();
}

void TTakeControl::Queue(std::uint32_t msg) {
    // On the player's thread: the messages are played on ours, as many at a
    // time as have come, with one post while any wait.
    bool post = false;
    {
        // Testing for empty and adding happen under one lock, so a message cannot be left without
        // a post. Five messages in a row make one post, and PlayQueued takes them together.
        std::lock_guard lock(FQueueLock);
        post = FQueued.empty();
        FQueued.push_back(msg);
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { Guarded([&] { PlayQueued(); }); }, Qt::QueuedConnection);
}

void TTakeControl::PlayQueued() {
    std::vector<std::uint32_t> msgs;
    {
        // Swapped out in one step, so the player's thread does not wait while the notes are
        // played. The queue may be empty if FinishPlayback cleared it after the post.
        std::lock_guard lock(FQueueLock);
        msgs.swap(FQueued);
    }
    for (std::uint32_t m : msgs)
        Played(m);
}

void TTakeControl::StopPlayClick() {
    CancelOpening();
    FinishPlayback();
}

void TTakeControl::Played(std::uint32_t msg) {
    // A message that comes up after the playback has ended is dropped, or it could leave a note
    // sounding.
    if (FPlayName.isEmpty()) return;
    // Noted before it is played, so that LetGo knows what the file has set sounding or changed.
    FPlayback.Take(msg);
    if (FPlay) FPlay(std::uint8_t(msg), std::uint8_t(msg >> 8), std::uint8_t(msg >> 16));
}

void TTakeControl::FinishPlayback() {
    // The player stops before the queue is emptied, so that it does not fill it again. This method
    // is also called with nothing playing, to clear the way for a new file.
    FPlayer->Stop();
    {
        std::lock_guard lock(FQueueLock); // what the player left unplayed is not played
        FQueued.clear();
    }
    const bool was = !FPlayName.isEmpty();
    FPlayName.clear();
    // Sends what LetGo gives to bring the output back from the file's state to the one in FBefore.
    for (std::uint32_t m : FPlayback.LetGo(FBefore))
        if (FPlay) FPlay(std::uint8_t(m), std::uint8_t(m >> 8), std::uint8_t(m >> 16));
    // Handed back after the closing messages above, so the keep-buffer does not take those either.
    if (FKeep) FRecorder->setKeep(&FKeep->Buffer());
    // The keys are unlit only if a playback was really on.
    if (was && FUnlight) FUnlight();
    Update();
}
