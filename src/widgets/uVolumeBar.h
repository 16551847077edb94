#pragma once
// TVolumeBar: the vertical slider of the main window (volumes and hand
// velocities). It differs from a plain slider in three ways:
//   - Value runs the other way from Position, so the top end is the largest
//     value (Position 0 is the top);
//   - it never takes the keyboard focus and swallows every key, so the
//     computer keyboard stays free for playing;
//   - while a mouse button is held on it, a small window beside it shows the
//     current value, formatted with Hint ("左音量：%d").
//
// OnChange is raised
//   - for every step the user makes with the mouse (dragging the thumb,
//     paging in the groove, each auto-repeat of a page step), also when the
//     step leaves the position where it was, and once more when the button
//     that started it is released;
//   - for a wheel notch that moves the bar;
//   - when a program sets Position, Value or Max and the position moves.
// A programmatic change that leaves the position where it was raises nothing.
//
// Exceptions from OnChange during the user's mouse or wheel handling are
// reported through ShowException and never leave the event handler; from a
// programmatic setter they reach the caller.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class TVolumeBar;
class TValueHint;

using TVolumeBarEvent = std::function<void(TVolumeBar* Sender)>;

class TVolumeBar : public QWidget {
    Q_OBJECT
public:
    // A new bar is 18 × 80, Max 100, Position 0 (Value 100), no OnChange.
    explicit TVolumeBar(QWidget* AOwner = nullptr);
    ~TVolumeBar() override;

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // Ignored when below Min; a position past the new Max is pulled back to it.
    void setMax(int AMax);

    // The slider position, Min..Max, 0 at the top. Out-of-range values are
    // clamped.
    int Position() const { return FPosition; }
    void setPosition(int APosition);

    // Max − Position. Values outside Min..Max show the nearest end.
    int Value() const { return FMax - FPosition; }
    void setValue(int AValue);

    // Raises Exception("TVolumeBar property out of range") when AMax < AMin,
    // changing nothing. The position is clamped into AMin..AMax; OnChange is
    // raised only when the position moves.
    void SetParams(int APosition, int AMin, int AMax);

    // Format of the floating value window's text, one "%d" for Value ("%%" is
    // a percent sign). It is never shown as a tooltip.
    const QString& Hint() const { return FHint; }
    void setHint(const QString& AHint) { FHint = AHint; }

    // Kept for the form's tab order only: the bar never takes the focus.
    bool TabStop() const { return FTabStop; }
    void setTabStop(bool ATabStop) { FTabStop = ATabStop; }
    bool CanFocus() const { return false; }

    TVolumeBarEvent OnChange;

    // The floating value window (hidden unless a mouse button is held on the
    // bar).
    const TValueHint* HintWin() const { return FHintWin; }

protected:
    // Raises OnChange.
    virtual void Changed();
    // Tells a listening screen reader the new Value.
    void NotifyValue();

    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A press anywhere on the bar, its slider or not, stays with the bar: it never
    // reaches the window behind, which would start moving the window.
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TTrack;
    friend class TTrack;

    // The user moved the slider (or ended a move): take its position, raise
    // OnChange.
    void TrackScrolled();
    void TrackMouseDown(int screenY);
    void TrackMouseMove(int screenY);
    void TrackMouseUp();
    void PlaceHint(int screenY);
    // While the value window is up, a step without a mouse move (a repeated
    // page step, a program) shows the new value at once.
    void RefreshHint();
    void ShowHintWin();
    void HideHintWin();
    void ApplyRangeToTrack();

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    bool FTabStop = false;
    QString FHint;
    TTrack* FTrack = nullptr;
    TValueHint* FHintWin = nullptr;
    QPointer<QWidget> FWatchedWindow;
    int FHintY = 0;
};

// The bar's Hint format applied to a value: each "%d" becomes the value, "%%"
// a percent sign; any other text, other '%' sequences included, stays as it is.
QString FormatHint(const QString& Format, int Value);
