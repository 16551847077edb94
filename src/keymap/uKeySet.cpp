#include "keymap/uKeySet.h"

#include "keymap/uKeyCfgReader.h"
#include "keymap/uKeyCfgSave.h"
#include "keys/uPiano.h"
#include "support/uException.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QThreadPool>
#include <QWindow>
#include <algorithm>

namespace {

const char kTones[] = "CDEFGAB";

// The octave a key's note is in; a key without a note takes the middle one,
// so a tone chosen for it links it like any other key.
QChar OctaveOf(const QString& tone) {
    if (!tone.isEmpty() && tone.back().isDigit() && tone.back().unicode() < 128) return tone.back();
    return u'4';
}

} // namespace

QString KeyCfgNoteOf(const QString& Tone) {
    if (NoteIndex(Tone) >= 0 || Tone.size() != 3 || (Tone[1] != u'b' && Tone[1] != u'#')) return Tone;
    const int natural = NoteIndex(QString(Tone[0]) + Tone[2]);
    if (natural < 0) return Tone;
    const int i = natural + (Tone[1] == u'#' ? 1 : -1);
    return i >= 0 && i < PianoKeyCount ? QString::fromLatin1(NoteNames[i]) : Tone;
}

TKeySet::TKeySet(QWidget* AOwner) : QWidget(AOwner) {
    CreateControls();
    FormCreate();
}

TKeySet::~TKeySet() {
    FormDestroy();
}

void TKeySet::CreateControls() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(478, 299);
    // Each control keeps its name as its object name and shows a caption that
    // says what it does. Captions are as wide as their text needs in the font
    // they are drawn with: a label beside a control ends just before it and
    // grows to the left, a check box or radio button grows to the right.
    auto label = [this](const char* name, const QString& caption, int right, int t, int h) {
        auto* c = new QLabel(caption, this);
        c->setObjectName(QLatin1String(name));
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int w = c->sizeHint().width();
        c->setGeometry(std::max(0, right - w), t, std::min(w, right), h);
        return c;
    };
    auto fit = [](QWidget* c, const char* name, int l, int t, int w, int h) {
        c->setObjectName(QLatin1String(name));
        c->setGeometry(l, t, std::max(w, c->sizeHint().width()), h);
    };
    LkDown = label("LkDown", tr("手："), 54, 20, 13);
    RadL = new QRadioButton(tr("左手"), this);
    fit(RadL, "RadL", 56, 19, 52, 17);
    RadR = new QRadioButton(tr("右手"), this);
    fit(RadR, "RadR", 139, 19, 65, 17);
    ChkAutoSave = new QCheckBox(tr("选择即生效"), this);
    ChkAutoSave->setToolTip(tr("勾选时，每个选择立即改动这个键；不勾选时，按“确定”才改动"));
    fit(ChkAutoSave, "ChkAutoSave", 360, 19, 97, 17);
    // Near the right edge it grows to the left instead.
    if (ChkAutoSave->geometry().right() > 470) ChkAutoSave->move(470 - ChkAutoSave->width(), 19);
    ChkAutoSave->setChecked(true);
    LChenel = label("LChenel", tr("通道："), 54, 54, 13);
    CChenel = new QComboBox(this);
    CChenel->setObjectName(QStringLiteral("CChenel"));
    CChenel->setGeometry(56, 50, 67, 21);
    // Reached by Tab, not by a click: a channel chosen with the mouse leaves
    // the focus where it was, so the keys typed next play.
    CChenel->setFocusPolicy(Qt::TabFocus);
    for (int i = 0; i < 16; ++i)
        CChenel->addItem(QString::number(i));
    LTrans = label("LTrans", tr("变音："), 219, 54, 13);
    ChkRise = new QCheckBox(tr("升 #"), this);
    fit(ChkRise, "ChkRise", 223, 53, 63, 17);
    ChkDrop = new QCheckBox(tr("降 b"), this);
    fit(ChkDrop, "ChkDrop", std::max(296, ChkRise->geometry().right() + 8), 53, 65, 17);
    LkDot = label("LkDot", tr("八度点："), 53, 91, 13);
    LTone = label("LTone", tr("音符："), 53, 131, 13);
    LCefg = label("LCefg", tr("配置行："), 54, 170, 13); // level with eCfg, moved below
    eCfg = new QLineEdit(this);                          // empty until a key with a line is opened
    eCfg->setObjectName(QStringLiteral("eCfg"));
    eCfg->setGeometry(53, 163, 404, 21);
    bOk = new QPushButton(tr("确定"), this);
    fit(bOk, "bOk", 163, 264, 75, 25);
    // Enter presses the focused button, as in a dialog.
    bOk->setAutoDefault(true);
    bCancel = new QPushButton(tr("取消"), this);
    bCancel->setAutoDefault(true);
    fit(bCancel, "bCancel", std::max(240, bOk->geometry().right() + 3), 264, 75, 25);

    // A radio button acts when it becomes checked, by a click or by Init, and
    // also when the user clicks the one already checked: that click asks for
    // the hand it shows.
    for (QRadioButton* r : {RadL, RadR}) {
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            if (on) Guarded([&] { RadLClick(r); });
        });
        connect(r, &QRadioButton::clicked, this, [this, r] { Guarded([&] { RadLClick(r); }); });
    }
    connect(CChenel, &QComboBox::activated, this, [this] { Guarded([&] { CChenelChange(); }); });
    connect(CChenel, &QComboBox::currentIndexChanged, this, [this] {
        if (!FInInit) FChosen.Chenel = true;
    });
    for (QCheckBox* c : {ChkRise, ChkDrop})
        connect(c, &QCheckBox::toggled, this, [this, c] { Guarded([&] { ChkRiseClick(c); }); });
    connect(bOk, &QPushButton::clicked, this, [this] { Guarded([&] { bOkClick(); }); });
    connect(bCancel, &QPushButton::clicked, this, [this] { Guarded([&] { bCancelClick(); }); });
}

void TKeySet::FormCreate() {
    // A borderless form: it lives inside the pop-up, whose edge it shows.
    setWindowFlag(Qt::FramelessWindowHint, true);
    for (int v = -4; v <= 4; ++v) {
        auto* box = new TPolygon(this);
        box->setIsUp(true);
        box->setDownColor(clAqua);
        box->setGeometry(195 + 35 * v, 80, 34, 34);
        box->setkDot(static_cast<std::int8_t>(v));
        box->setPolygon(stRectangle);
        box->OnClick = [this](TPolygon* s) { BtnDotClick(s); };
        FBtnDot[std::size_t(v + 4)] = box;
    }
    for (int i = 1; i <= 7; ++i) {
        auto* box = new TPolygon(this);
        box->setIsUp(true);
        box->setDownColor(clAqua);
        box->setGeometry(20 + 35 * i, 122, 34, 34);
        box->setCaption(QString::number(i));
        box->setkDot(0);
        box->setPolygon(stRectangle);
        box->OnClick = [this](TPolygon* s) { BtnToneClick(s); };
        FBtnTone[std::size_t(i - 1)] = box;
    }
    // The form's translucency (244 of 255) has no effect on a form hosted in
    // another window; the pop-up draws it opaque.
    eCfg->move(56, 166);
}

void TKeySet::FormDestroy() {
    for (int v = 4; v >= -4; --v) {
        delete FBtnDot[std::size_t(v + 4)];
        FBtnDot[std::size_t(v + 4)] = nullptr;
    }
    for (int i = 7; i >= 1; --i) {
        delete FBtnTone[std::size_t(i - 1)];
        FBtnTone[std::size_t(i - 1)] = nullptr;
    }
}

void TKeySet::mousePressEvent(QMouseEvent* event) {
    Guarded([&] { FormMouseDown(event); });
}

void TKeySet::FormMouseDown(QMouseEvent* event) {
    // The form's background drags the window it is in: hosted, the press goes
    // on to the host, which follows the mouse; alone, the system moves it.
    if (window() != this) {
        event->ignore();
        return;
    }
    event->accept();
    if (QWindow* w = windowHandle()) w->startSystemMove();
}

void TKeySet::Mark(TPolygon* box, bool on) {
    box->setTag(on ? 1 : 0);
    box->setUpColor(on ? clAqua : clWhite);
}

void TKeySet::Init(QStringList& AKeyCfg) {
    FKeyCfg = &AKeyCfg;
    FChosen = {};
    if (!FSrc) return;
    // What Init itself clicks is the key's own state, not a choice.
    const QScopedValueRollback<bool> filling(FInInit, true);
    FSrc->setUpColor(clAqua);
    CChenel->setCurrentIndex(FSrc->Chenel() <= 15 ? FSrc->Chenel() : -1);
    const QChar octave = OctaveOf(FSrc->kTone());
    for (int i = 1; i <= 7; ++i)
        BtnTone(i)->setkTone(QString(QLatin1Char(kTones[i - 1])) + octave);
    for (int i = 1; i <= 7; ++i)
        if (BtnTone(i)->Caption() == FSrc->Caption()) {
            BtnToneClick(BtnTone(i));
            break;
        }
    for (int v = -4; v <= 4; ++v)
        if (BtnDot(v)->kDot() == FSrc->kDot()) {
            BtnDotClick(BtnDot(v));
            break;
        }
    if (FSrc->kDown() == kdLeft)
        RadL->setChecked(true);
    else if (FSrc->kDown() == kdRight)
        RadR->setChecked(true);
    {
        const QSignalBlocker rise(ChkRise), drop(ChkDrop);
        ChkRise->setChecked(false);
        ChkDrop->setChecked(false);
    }
    if (FSrc->Trans() == -1) ChkDrop->setChecked(true);
    if (FSrc->Trans() == 1) ChkRise->setChecked(true);
    const int line = FindKeyCfgKeyLine(AKeyCfg, FSrc->kChar());
    if (line >= 0) {
        eCfg->setText(TrimKeyCfgLine(AKeyCfg[line]));
        FCfgTag = line;
    }
}

void TKeySet::BtnToneClick(TPolygon* Sender) {
    for (int i = 1; i <= 7; ++i) {
        TPolygon* box = BtnTone(i);
        if (box != Sender) {
            Mark(box, false);
            continue;
        }
        Mark(box, true);
        if (!FInInit) FChosen.Tone = i;
        for (TPolygon* dot : FBtnDot)
            dot->setCaption(QString::number(i));
        if (ChkAutoSave->isChecked()) SetTone(i);
    }
}

void TKeySet::SetTone(int i) {
    if (!FSrc) return;
    FSrc->setCaption(QString::number(i));
    FSrc->setkTone(BtnTone(i)->kTone());
    LinkTo(FSrc->kTone());
}

void TKeySet::LinkTo(const QString& Note) {
    if (!FSrc || !FPianoList) return;
    for (qsizetype p = 0; p < FPianoList->size(); ++p) {
        if (!KeyCfgSameText((*FPianoList)[p]->kTone(), Note)) continue;
        const qsizetype q = p + FGamut;
        if (q >= 0 && q < FPianoList->size()) FSrc->setData((*FPianoList)[q]);
        break;
    }
}

void TKeySet::ApplyChoices() {
    if (!FSrc) return;
    // Only what was chosen in this opening: a mark left from an earlier key
    // (no tone box matches a sharp key or a key without a note) is not this key's.
    if (FChosen.Tone) SetTone(FChosen.Tone);
    if (FChosen.Dot)
        for (int v = -4; v <= 4; ++v)
            if (BtnDot(v)->Tag() == 1) FSrc->setkDot(static_cast<std::int8_t>(v));
    if (FChosen.Hand) {
        if (RadL->isChecked())
            FSrc->setkDown(kdLeft);
        else if (RadR->isChecked())
            FSrc->setkDown(kdRight);
    }
    if (FChosen.Chenel && CChenel->currentIndex() >= 0)
        FSrc->setChenel(static_cast<TChenel>(CChenel->currentIndex()));
    // A new note reads as a natural: the accidental shown goes on it after.
    FSrc->setTrans(ChkRise->isChecked() ? 1 : ChkDrop->isChecked() ? -1 : 0);
}

void TKeySet::BtnDotClick(TPolygon* Sender) {
    for (int v = -4; v <= 4; ++v) {
        TPolygon* box = BtnDot(v);
        const bool on = box == Sender;
        Mark(box, on);
        if (on && !FInInit) FChosen.Dot = true;
        if (on && ChkAutoSave->isChecked() && FSrc) FSrc->setkDot(static_cast<std::int8_t>(v));
    }
}

void TKeySet::RadLClick(QObject*) {
    if (!FInInit) FChosen.Hand = true;
    if (!ChkAutoSave->isChecked() || !FSrc) return;
    if (RadL->isChecked())
        FSrc->setkDown(kdLeft);
    else if (RadR->isChecked())
        FSrc->setkDown(kdRight);
}

void TKeySet::CChenelChange() {
    if (!ChkAutoSave->isChecked() || !FSrc || CChenel->currentIndex() < 0) return;
    FSrc->setChenel(static_cast<TChenel>(CChenel->currentIndex()));
}

void TKeySet::ChkRiseClick(QObject* Sender) {
    if (!FSrc) return;
    if (Sender == ChkRise && ChkRise->isChecked()) {
        ChkDrop->setChecked(false);
        FSrc->setTrans(1);
    }
    if (Sender == ChkDrop && ChkDrop->isChecked()) {
        ChkRise->setChecked(false);
        FSrc->setTrans(-1);
    }
    if (!ChkRise->isChecked() && !ChkDrop->isChecked()) FSrc->setTrans(0);
}

void TKeySet::bOkClick() {
    // What the dialog shows goes on the key (with ChkAutoSave checked it is
    // there already), then into its line of the key map file. The disk work
    // (reading, writing, flushing) runs on a worker, so no key waits for it;
    // bOk is off until it is done.
    if (!FSrc || FSaving) return;
    if (!ChkAutoSave->isChecked()) ApplyChoices();
    // The key plays the note its line will say: a sharp or flat checked
    // changed only how the note reads, and the line carries the sharp.
    LinkTo(KeyCfgNoteOf(FSrc->kTone()));
    const TKeyDown hand = FSrc->kDown();
    const TKeyCfgKey key{FSrc->kChar(),
                         hand == kdLeft    ? QStringLiteral("L")
                         : hand == kdRight ? QStringLiteral("R")
                                           : QString(),
                         FSrc->Chenel(), KeyCfgNoteOf(FSrc->kTone())};
    FSaving = true;
    FSavingSrc = FSrc;
    bOk->setEnabled(false);
    const QString name = FileName;
    const QPointer<TKeySet> self(this); // looked at on this thread only
    QThreadPool::globalInstance()->start([self, name, key] {
        TKeyCfgSaved saved;
        QString error;
        try {
            saved = SaveKeyCfgKey(name, key);
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            error = UnknownErrorText();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, saved, error] {
                if (self)
                    self->Saved(saved, error);
                else if (!error.isEmpty())
                    ShowException(error); // the form is gone; the failure is still told
            },
            Qt::QueuedConnection);
    });
}

void TKeySet::Saved(const TKeyCfgSaved& saved, const QString& error) {
    FSaving = false;
    bOk->setEnabled(true);
    if (!error.isEmpty()) {
        ShowException(error);
        return;
    }
    // The lines in memory are the file's again, so the next opening shows them.
    if (FKeyCfg) *FKeyCfg = saved.Lines;
    // The dialog may show another key by now, whose line is where it was.
    if (FSrc != FSavingSrc) return;
    eCfg->setText(TrimKeyCfgLine(saved.Lines[saved.Line]));
    FCfgTag = saved.Line;
}

void TKeySet::bCancelClick() {
    // Changes made in memory stay until the key map is read again.
}
