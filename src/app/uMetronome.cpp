/*
 * Keeps the metronome's switch, tempo and meter, and drives the click from them. Menu actions and
 * the dialog end in the setters, which change the state, save it and then restart the click from a
 * fresh bar. The switch has no field of its own: the check mark of MenuOn is the state, so it must
 * be set before Restart is called. A timer watches the click while the metronome is on.
 */
#include "app/uMetronome.h"

#include "app/uSettingsFile.h"
#include "app/uTapTempo.h"
#include "app/uTempoDialog.h"
#include "support/uException.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

struct TMeterItem {
    int Numerator, Denominator;
};
constexpr TMeterItem kMeters[] = {{2, 4}, {3, 4}, {4, 4}, {6, 8}};

const QString kOnKey = QStringLiteral("metronome/on");
const QString kBpmKey = QStringLiteral("metronome/bpm");
const QString kMeterKey = QStringLiteral("metronome/meter");

} // namespace

TMetronome::TMetronome(QMenu* menu, QWidget* window) : QObject(menu), FWindow(window) {
    const QVariantMap s = ReadSettings();
    bool ok = false;
    const int bpm = s.value(kBpmKey).toInt(&ok);
    // A missing, unreadable or out-of-range tempo leaves the default of 100; an unknown meter text
    // likewise leaves FMeter's default.
    if (ok && bpm >= TTapTempo::kMinBpm && bpm <= TTapTempo::kMaxBpm) FBpm = bpm;
    const QString meter = s.value(kMeterKey).toString();
    for (const TMeterItem& m : kMeters)
        if (meter == QStringLiteral("%1/%2").arg(m.Numerator).arg(m.Denominator))
            FMeter = {double(FBpm), m.Numerator, m.Denominator};
    FMeter.Bpm = FBpm;

    menu->addSeparator();
    MenuOn = menu->addAction(tr("节拍器"));
    MenuOn->setObjectName(QStringLiteral("MenuMetronome"));
    MenuOn->setCheckable(true);
    MenuTempo = menu->addAction(tr("节拍器速度…"));
    MenuMeter = menu->addMenu(tr("拍号"));
    auto* group = new QActionGroup(this);
    for (const TMeterItem& m : kMeters) {
        QAction* item = MenuMeter->addAction(QStringLiteral("%1/%2").arg(m.Numerator).arg(m.Denominator));
        item->setCheckable(true);
        item->setChecked(m.Numerator == FMeter.Numerator && m.Denominator == FMeter.Denominator);
        group->addAction(item);
        // triggered comes from the user's choice and not from setChecked, so the setters can
        // update the check marks without calling themselves again.
        connect(item, &QAction::triggered, this,
                [this, m] { Guarded([&] { setMeter(m.Numerator, m.Denominator); }); });
    }
    connect(MenuOn, &QAction::triggered, this, [this](bool on) { Guarded([&] { setOn(on); }); });
    connect(MenuTempo, &QAction::triggered, this, [this] { Guarded([&] { TempoClick(); }); });
    MenuTempo->setText(tr("节拍器速度（%1）…").arg(FBpm));

    // Must exist before the first Restart below, which stops it. Each time-out restarts the click
    // only if it has stopped or gone stale; a healthy click is not disturbed.
    FRetry = new QTimer(this);
    connect(FRetry, &QTimer::timeout, this, [this] {
        Guarded([&] {
            if (!FClick.Running() || FClick.Stale()) Restart();
        });
    });
    MenuOn->setChecked(s.value(kOnKey).toBool());
    Restart();
}

TMetronome::~TMetronome() = default;

TTempoDialog* TMetronome::Dialog() const {
    return FDialog;
}

bool TMetronome::On() const {
    return MenuOn->isChecked();
}

TSmfMeter TMetronome::TakeMeter() const {
    return On() ? FMeter : TSmfMeter{};
}

std::int64_t TMetronome::BeatNs() const {
    // At 100 beats a minute this is 600,000,000 ns; any fraction of a nanosecond is dropped.
    return std::int64_t(60e9 / FBpm);
}

void TMetronome::Save() const {
    WriteSettings({{kOnKey, On()},
                   {kBpmKey, FBpm},
                   {kMeterKey, QStringLiteral("%1/%2").arg(FMeter.Numerator).arg(FMeter.Denominator)}});
}

void TMetronome::setOn(bool on) {
    MenuOn->setChecked(on);
    Save();
    Restart();
}

void TMetronome::setBpm(int bpm) {
    FBpm = std::clamp(bpm, TTapTempo::kMinBpm, TTapTempo::kMaxBpm);
    // The tempo is held twice: the click is started with FBpm, while a take gets FMeter, so both
    // must change together.
    FMeter.Bpm = FBpm;
    MenuTempo->setText(tr("节拍器速度（%1）…").arg(FBpm));
    Save();
    if (On()) Restart();
}

void TMetronome::setMeter(int numerator, int denominator) {
    FMeter.Numerator = numerator;
    FMeter.Denominator = denominator;
    for (QAction* item : MenuMeter->actions())
        item->setChecked(item->text() == QStringLiteral("%1/%2").arg(numerator).arg(denominator));
    Save();
    if (On()) Restart();
}

void TMetronome::TempoClick() {
    if (FDialog) {
        FDialog->raise();
        return;
    }
    FDialog = new TTempoDialog(FBpm, FWindow);
    // Closing deletes the dialog and the QPointer turns null, so the next click makes a new one
    // with the current tempo; while one is open, it is just raised.
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(FDialog, &QDialog::accepted, this, [this] { Guarded([&] { setBpm(FDialog->Bpm()); }); });
    FDialog->open();
}

void TMetronome::Restart() {
    FRetry->stop();
    if (!On()) {
        FClick.Release();
        return;
    }
    if (FClick.Stale()) FClick.Release(); // device 0 was opened anew
    // Until the synthesizer is there, tried again; then looked at now and then.
    FRetry->start(FClick.Start(FBpm, FMeter.Numerator) ? 1000 : 100);
}

std::int64_t TMetronome::CountIn() {
    // Returns 0 when off or when the click cannot start. Otherwise, in 4/4 at 100, the bar ends 4
    // x 600,000,000 ns, or 2.4 seconds, after the first beat.
    if (!On() || !FClick.Start(FBpm, FMeter.Numerator, 100)) return 0;
    return FClick.FirstBeatNs() + std::int64_t(FMeter.Numerator) * BeatNs();
}
