#pragma once
// TPolygon: one on-screen key (computer key, piano key, lock lamp, the
// numbered-notation boxes). It paints itself as a shape with a caption,
// octave dots and a channel number, switches between its up and down fill on
// mouse-down and mouse-up, and hands every mouse-down to its owner with its
// outline so the owner can hit-test the exact shape and veto the down colour.
//
// Press and release: SimMouseDown / SimMouseUp are the key's message handling
// for a button-down / button-up; real mouse events call them, and the main
// window calls them directly to press a key on behalf of the keyboard. Neither
// allocates.
//
// Mouse capture: a real press makes the pressed key Qt's implicit mouse
// grabber until the button is released, so the real release always reaches
// that key even when the pointer has left it. A direct SimMouseDown never
// moves that grab: when a computer key forwards its press to its piano key,
// the release of the real button still comes back to the computer key.

#include "keys/uColor.h"
#include "support/uPubFun.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

enum TPolygonType : std::uint8_t {
    stNone,
    stRectangle,
    stSquare,
    stRoundRect,
    stRoundSquare,
    stEllipse,
    stCircle,
    stPolygon,
    stStave
};

enum TKeyDown : std::uint8_t { kdNone, kdLeft, kdRight };

enum TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };

using TMouseButton = Qt::MouseButton;
inline constexpr TMouseButton mbLeft = Qt::LeftButton;
inline constexpr TMouseButton mbRight = Qt::RightButton;
inline constexpr TMouseButton mbMiddle = Qt::MiddleButton;

// Keyboard modifiers and mouse buttons held during a mouse event.
using TShiftState = std::uint16_t;
enum TShiftStateFlag : TShiftState {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40
};

class TPolygon;

// APt is the key's relative outline. The handler sees it read-only, so the
// key's own outline can never be changed through it (and nothing is copied).
using TMouseEventEx = std::function<void(TPolygon* Sender, TMouseButton Button, TShiftState Shift, int X,
                                         int Y, bool& Allow, std::span<const QPoint> APt)>;
using TMouseEvent =
    std::function<void(TPolygon* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TNotifyEvent = std::function<void(TPolygon* Sender)>;

// Canvas pen and brush of a key: outline colour and width, fill colour.
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    bool operator==(const TPen&) const = default;
};
struct TBrush {
    TColor Color = clWhite;
    bool operator==(const TBrush&) const = default;
};

// Even-odd crossing test of the point (X, Y) against the closed outline APt.
// Fewer than 3 points: false. A point exactly on an edge's crossing does not
// count for that edge, so a W x H rectangle holds 0 < X <= W, 0 <= Y < H.
bool PtInPolygon(std::span<const QPoint> APt, double X, double Y);

// Bounds of an outline: the smallest and largest X and Y. Valid only when the
// outline holds at least 3 points; otherwise the key keeps its old bounds.
struct TOutlineBounds {
    bool Valid = false;
    int MinL = 0, MinT = 0, MaxX = 0, MaxY = 0;
};

// Where Paint puts the shape, the caption and the octave dots. Pure geometry,
// so tests can check the pixel rules without a painter.
struct TKeyPaintPlan {
    int X = 0, Y = 0, W = 0, H = 0; // shape box: from (X, Y) to (X + W, Y + H), exclusive
    int Corner = 0;                 // corner ellipse size of the rounded shapes
    bool DrawCaption = false;
    int CaptionX = 0, CaptionY = 0; // top-left corner of the caption text
    int DotX = 0;                   // left column of every 2 x 2 dot
    int DotCount = 0;
    int DotY[4] = {0, 0, 0, 0}; // top row of each dot
};
// The caption's ink, from inkTop to inkBottom (exclusive) below its text
// line's top, places the dots: 2 x 2 each, 2 pixels apart and 3 pixels from
// the digit, so each can be counted; digit and dots are centred together.
// Without ink (negative values) the whole line box of textHeight counts.
TKeyPaintPlan PlanKeyPaint(TPolygonType shape, int width, int height, int penWidth, bool hasCaption,
                           int textWidth, int textHeight, std::int8_t kDot, TTextLayout layout,
                           int inkTop = -1, int inkBottom = -1);

// The font and text a caption is drawn with where it is wider than Width:
// the key's font made smaller, down to 9 pixels; else the short name a
// keyboard prints for a long key name ("Bksp" for "Backspace"); else down to
// 8 pixels; else, on a key tall enough, written down the key one character a
// line (a note name on a black key: "C", "#", "4"), in the largest size from
// the key's own down to 7 pixels whose widest character fits; and past that
// the caption cut short with an ellipsis.
struct TCaptionFit {
    QFont Font;
    QString Text;
    bool Stacked = false; // one character a line, each centred
    int LineHeight = 0;   // of a stacked caption: the distance of its lines
    int StackWidth = 0;   // of a stacked caption: its widest character
};

class TPolygon : public QWidget {
    Q_OBJECT
public:
    // The owner is the parent widget. A key created with a parent is visible,
    // as every control of its container.
    explicit TPolygon(QWidget* AOwner = nullptr);
    ~TPolygon() override;

    // --- key map data ---------------------------------------------------------
    TPolygon* Data() const { return FData; } // a computer key's piano key, not owned; nullptr for none
    void setData(TPolygon* value) { FData = value; }
    std::uint8_t kCode() const { return FkCode; } // Windows virtual-key code; 255 = none
    void setkCode(std::uint8_t value) { FkCode = value; }
    const QString& kChar() const { return FkChar; }
    void setkChar(const QString& value) { FkChar = value; }
    // The note name with its accidental ("C#4", "Bb3"); stored without it.
    QString kTone() const;
    void setkTone(const QString& value);
    const QString& StoredTone() const { return FkTone; } // the stored name, no accidental
    std::int8_t Trans() const { return FTrans; }         // 1 sharp, -1 flat, 0 none
    void setTrans(std::int8_t value) { FTrans = value; }
    TKeyDown kDown() const { return FKeyDown; }
    void setkDown(TKeyDown value) { FKeyDown = value; }
    TChenel Chenel() const { return FChenel; } // non-zero values are drawn on the key
    void setChenel(TChenel value);
    std::int8_t kDot() const { return FkDot; } // > 0 dots above the caption, < 0 below
    void setkDot(std::int8_t value);
    int Tag() const { return FTag; } // MIDI note number of a piano key, 0 for others
    void setTag(int value) { FTag = value; }

    // --- state and colours ----------------------------------------------------
    bool IsUp() const { return FIsUp; }
    void setIsUp(bool value) { FIsUp = value; }
    TColor UpColor() const { return FUpColor; }
    void setUpColor(TColor value); // also sets the fill at once, up or down
    TColor DownColor() const { return FDownColor; }
    void setDownColor(TColor value) { FDownColor = value; }

    // --- appearance -----------------------------------------------------------
    TPolygonType Polygon() const { return FPolygon; }
    void setPolygon(TPolygonType value); // builds the outline for stRectangle / stPolygon
    TTextLayout Layout() const { return FLayout; }
    void setLayout(TTextLayout value);
    const QString& Caption() const { return FCaption; }
    // How the caption is drawn: within the key, 2 pixels from each side.
    TCaptionFit CaptionFit() const;
    QString ShownCaption() const { return CaptionFit().Text; }
    // Where paintEvent puts the shape, the caption and the dots.
    TKeyPaintPlan PaintPlan() const;
    void setCaption(const QString& value);
    const TPen& Pen() const { return FPen; }
    void setPen(const TPen& value);
    void setPenColor(TColor value);
    void setPenWidth(int value);
    const TBrush& Brush() const { return FBrush; }
    void setBrush(const TBrush& value);
    TColor BrushColor() const { return FBrush.Color; } // the current fill
    void setBrushColor(TColor value);
    // The font itself is QWidget::font() / setFont() (inherited from the
    // parent until set); its colour is kept here.
    TColor FontColor() const { return FFontColor; }
    void setFontColor(TColor value);
    // Bottom-left corner in screen coordinates (unconverted without a parent).
    QPoint ScreenPoint() const;

    // --- outline --------------------------------------------------------------
    void AddPoint(QPoint APoint);
    void LoadPoints(std::span<const QPoint> APoints);
    void ClearPoint();
    const std::vector<QPoint>& Points() const { return FPt; } // as loaded or built
    std::span<const QPoint> Outline() const { return APt; }   // relative to the key
    int MinL() const { return FMinL; }
    int MinT() const { return FMinT; }

    // Copies the key map data and look of Source (not its outline, handlers or Tag).
    void Assign(const TPolygon* Source);
    void StyleChanged(QObject* Sender); // repaint
    // Tells a listening screen reader that the key went down or up (a lamp:
    // on or off). Builds nothing while none listens.
    void NotifyPressed();

    // --- mouse ----------------------------------------------------------------
    // A button-down / button-up at (X, Y) in the key's coordinates, exactly as
    // a real mouse press / release runs it. Only the left and right buttons
    // act; the middle button is dropped.
    void SimMouseDown(TMouseButton Button, int X, int Y, TShiftState Shift = 0);
    void SimMouseUp(TMouseButton Button, int X, int Y, TShiftState Shift = 0);

    TMouseEventEx OnMouseDownEx;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnClick; // left button pressed and released inside the key

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void BoundsStep();

    TPolygon* FData = nullptr;
    std::uint8_t FkCode = 255;
    QString FkChar;
    QString FkTone;
    TKeyDown FKeyDown = kdNone;
    TPolygonType FPolygon = stNone;
    bool FIsUp = true;
    TChenel FChenel = 0;
    TColor FUpColor = clWhite;
    TColor FDownColor = clMedGray;
    std::int8_t FkDot = 0;
    std::int8_t FTrans = 0;
    std::vector<QPoint> FPt;
    std::vector<QPoint> APt;
    int FMinL = 0;
    int FMinT = 0;
    TTextLayout FLayout = tlCenter;
    QString FCaption;
    TPen FPen;
    TBrush FBrush;
    TColor FFontColor = clBlack;
    int FTag = 0;
    bool FClicked = false; // a left press is pending its release (for OnClick)
};
