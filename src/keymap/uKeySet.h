#pragma once
// TKeySet: the small form that edits one computer key: its MIDI channel, its
// hand, its note as a numbered-notation digit 1 to 7 in the key's octave, its
// octave dots and its sharp or flat, and it shows the key's line of the key
// map. While ChkAutoSave is checked every choice changes the key in memory at
// once; bOk gives the key what the dialog shows and writes the key's line
// into the key map file.

#include "keymap/uKeyCfgSave.h"
#include "keys/uPolygon.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TKeySet : public QWidget {
    Q_OBJECT
public:
    explicit TKeySet(QWidget* AOwner = nullptr);
    ~TKeySet() override;

    // Fills the dialog from FSrc and the key map lines; set FSrc, FGamut and
    // FPianoList first. AKeyCfg is kept (not owned) and follows a save.
    void Init(QStringList& AKeyCfg);

    void RadLClick(QObject* Sender);
    void CChenelChange();
    void ChkRiseClick(QObject* Sender);
    void bOkClick();
    void bCancelClick();
    void BtnToneClick(TPolygon* Sender);
    void BtnDotClick(TPolygon* Sender);

    // The octave-dot box showing v dots (-4..4) and the tone box of digit i (1..7).
    TPolygon* BtnDot(int v) const { return FBtnDot[std::size_t(v + 4)]; }
    TPolygon* BtnTone(int i) const { return FBtnTone[std::size_t(i - 1)]; }
    // True from a bOk until its save is done.
    bool Saving() const { return FSaving; }
    // eCfg's Tag: the index of the line it shows.
    int eCfgTag() const { return FCfgTag; }

    QPointer<TPolygon> FSrc;                           // the key being edited; not owned
    std::int8_t FGamut = 0;                            // the transposition when the popup opened
    const QList<TPolygon*>* FPianoList = nullptr;      // the 88 piano keys; not owned
    QString FileName = QStringLiteral("Brindlet.txt"); // the key map bOk saves into

    QLabel* LkDown = nullptr;
    QRadioButton* RadL = nullptr;
    QRadioButton* RadR = nullptr;
    QCheckBox* ChkAutoSave = nullptr;
    QLabel* LChenel = nullptr;
    QComboBox* CChenel = nullptr;
    QLabel* LTrans = nullptr;
    QCheckBox* ChkRise = nullptr;
    QCheckBox* ChkDrop = nullptr;
    QLabel* LkDot = nullptr;
    QLabel* LTone = nullptr;
    QLabel* LCefg = nullptr;
    QLineEdit* eCfg = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormDestroy();
    void FormMouseDown(QMouseEvent* event);
    static void Mark(TPolygon* box, bool on);
    // Gives FSrc tone box i's digit, note and piano key.
    void SetTone(int i);
    // Links FSrc to the piano key Note names, moved by FGamut; unchanged when
    // no piano key carries it or the move runs off the piano.
    void LinkTo(const QString& Note);
    // Gives FSrc every choice the dialog shows: note, dots, hand, channel, accidental.
    void ApplyChoices();

    std::array<TPolygon*, 9> FBtnDot{};
    std::array<TPolygon*, 7> FBtnTone{};
    QStringList* FKeyCfg = nullptr;
    void Saved(const TKeyCfgSaved& saved, const QString& error);

    // The controls the user changed since Init; OK without ChkAutoSave gives
    // the key these and nothing else.
    struct TChosen {
        int Tone = 0; // the tone box clicked, 0 for none
        bool Dot = false, Hand = false, Chenel = false;
    };
    TChosen FChosen;
    bool FInInit = false;

    int FCfgTag = 0;
    bool FSaving = false;
    QPointer<TPolygon> FSavingSrc; // the key whose save runs
};

// The note a key's line is to carry: its name, with a flat written as the
// sharp the piano keys carry ("Db4" as "C#4"), which is the only spelling the
// key map reader links; a name no piano key has stays as it is.
QString KeyCfgNoteOf(const QString& Tone);
