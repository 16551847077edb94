/*
 * Edits a tempo in one spin box, whose value is what Bpm hands back. Mouse presses on the button
 * and key presses caught by the event filter both end in Tap, which adds the current time to the
 * tap series and writes any resulting tempo into the spin box.
 */
#include "app/uTempoDialog.h"

#include "support/uException.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <chrono>

TTempoDialog::TTempoDialog(int Bpm, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TempoDialog"));
    setWindowTitle(tr("节拍器速度"));
    Tempo = new QSpinBox(this);
    Tempo->setObjectName(QStringLiteral("Tempo"));
    Tempo->setRange(TTapTempo::kMinBpm, TTapTempo::kMaxBpm);
    Tempo->setSuffix(tr(" 拍/分钟"));
    // Needs the range set first: a spin box starts at 0 to 99 and would cut 120 to 99.
    Tempo->setValue(Bpm);
    TapButton = new QPushButton(tr("敲击"), this);
    TapButton->setObjectName(QStringLiteral("TapTempo"));
    TapButton->setAutoDefault(false);
    // Keys pressed on it are taps, not notes (uTypingFocus.h).
    TapButton->setAttribute(Qt::WA_InputMethodEnabled);
    TapButton->installEventFilter(this);
    // Uses pressed, not clicked, so a beat is timed as the button goes down.
    connect(TapButton, &QPushButton::pressed, this, [this] { Guarded([&] { Tap(); }); });
    auto* form = new QFormLayout;
    form->addRow(tr("速度："), Tempo);
    form->addRow(QString(), TapButton);
    auto* hint = new QLabel(tr("在“敲击”上按任意键或点击，按节拍敲几下。"), this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

int TTempoDialog::Bpm() const {
    return Tempo->value();
}

void TTempoDialog::Tap() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // The first tap of a series gives 0 and leaves the number alone; a second 500 ms later gives
    // 120.
    if (const int bpm = FTaps.Tap(now)) Tempo->setValue(bpm);
}

bool TTempoDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TapButton && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Escape keep their work; a held key's repeats are no taps.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && key->key() != Qt::Key_Escape) {
            if (!key->isAutoRepeat()) Guarded([&] { Tap(); });
            // Swallows repeats too, so Space does not also press the button and count twice, and
            // Enter does not accept the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
