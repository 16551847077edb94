/*
 * Checks the vertical volume bar, whose Value is Max minus Position, so position 0 at the top is
 * the loudest. The first tests change a bare bar from code and compare its range, its inner slider
 * and the OnChange calls with tables of expected results. The later ones put a bar into a shown
 * host window beside a focused line edit and send mouse, key and wheel events to the inner slider.
 * In both, a log attached to OnChange records what the handler sees; tests clear it after their
 * setup so that only the action counts.
 */
#include "support/uException.h"
#include "widgets/uValueHint.h"
#include "widgets/uVolumeBar.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

// gtest finds PrintTo through the namespace of the argument's type. QString is in the global one,
// so this has to stand outside the unnamed namespace; with it, failures show readable text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

// Stands in for the main window: counts the mouse presses and keys that reach
// its background (a press there starts a window move).
class THost : public QWidget {
public:
    int Presses = 0;
    int Keys = 0;

protected:
    // Qt passes a press on to the parent when the child ignores it, so a count above 0 means that
    // the bar let one through.
    void mousePressEvent(QMouseEvent*) override { ++Presses; }
    void keyPressEvent(QKeyEvent*) override { ++Keys; }
};

// Records every OnChange with the value the handler saw.
struct TChangeLog {
    // Entry i belongs to entry i of Senders only as long as both are cleared together; several
    // tests clear Values alone, and Count() goes by Values.
    std::vector<int> Values;
    std::vector<TVolumeBar*> Senders;
    // Replaces any handler the bar had. The handler keeps a pointer to this log, so the log must
    // stay where it is for as long as the bar can raise OnChange.
    void Attach(TVolumeBar& bar) {
        bar.OnChange = [this](TVolumeBar* Sender) {
            Senders.push_back(Sender);
            // Read during the call, so the recorded number proves that the bar already had its new
            // value when the handler ran.
            Values.push_back(Sender->Value());
        };
    }
    int Count() const { return static_cast<int>(Values.size()); }
};

// The QSlider inside the bar, which takes the mouse events in these tests; null if the bar has no
// such child.
QSlider* Track(TVolumeBar& bar) {
    return bar.findChild<QSlider*>();
}

// QSlider's own initStyleOption is protected, so the option is filled in by hand from the public
// getters. The style places the thumb from these values, and a wrong one would make the tests
// press beside it.
QStyleOptionSlider SliderOption(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.subControls = QStyle::SC_All;
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    // A style counts from the top, so a vertical slider with its minimum at the bottom, the normal
    // appearance, is upside down to it.
    opt.upsideDown = !s->invertedAppearance(); // vertical
    opt.direction = Qt::LeftToRight;
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    return opt;
}

// The thumb's rectangle in the slider's own coordinates, for the position it has now; it has to be
// asked for again after each change.
QRect ThumbRect(QSlider* s) {
    const QStyleOptionSlider opt = SliderOption(s);
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// A main-window-like host with a focused line edit and one bar beside it.
class VolumeBarUi : public ::testing::Test {
protected:
    // The range is set before the log is attached, and the bar starts at position 0, so each test
    // begins with Value 65535 and an empty log.
    void SetUp() override {
        Host.setGeometry(300, 200, 220, 120);
        Edit = new QLineEdit(&Host);
        Edit->setGeometry(40, 80, 100, 24);
        Bar = new TVolumeBar(&Host);
        Bar->setGeometry(100, 2, 18, 70);
        Bar->setMax(65535);
        Bar->setHint(QStringLiteral("左音量：%d"));
        Log.Attach(*Bar);
        Bar->setTabStop(false);
        Host.show();
        // The later steps need a window that is really on screen: activation, focus and the
        // positions mapped to the screen depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
        Host.activateWindow();
        // The line edit holds the focus, so a bar that takes it can be noticed.
        Edit->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(Edit->hasFocus());
        Slider = Track(*Bar);
        ASSERT_NE(Slider, nullptr);
    }
    void TearDown() override {
        // Comes before the releases: a test's sink may refer to a local variable of the test,
        // which is gone by now, and a release can still raise OnChange with a handler that throws.
        SetExceptionSink({});
        // Leave no button held for the next test.
        QTest::mouseRelease(Slider, Qt::LeftButton, {}, QPoint(9, 35));
        QTest::mouseRelease(Slider, Qt::RightButton, {}, QPoint(9, 35));
    }
    // Depends on the current position, so tests that drag keep the point they started from.
    QPoint Thumb() const { return ThumbRect(Slider).center(); }
    // Where the value window must sit for a pointer at screen height y.
    QPoint HintPlace(int y) const {
        // The window's right edge is 8 pixels left of the bar: for a bar at screen x 400 and a
        // window 100 wide, x is 292. The width changes with the caption, so the place must be
        // worked out after the caption is set.
        return QPoint(Bar->mapToGlobal(QPoint(0, 0)).x() - Bar->HintWin()->width() - 8, y);
    }

    // Parent of Edit and Bar, which Qt deletes together with it; the pointers below own nothing.
    THost Host;
    QLineEdit* Edit = nullptr;
    TVolumeBar* Bar = nullptr;
    QSlider* Slider = nullptr;
    TChangeLog Log;
};

} // namespace

// Position 0 with Max 100 is Value 100: a new bar stands at the top, at full volume.
TEST(VolumeBar, NewBarDefaults) {
    TVolumeBar bar;
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Value(), 100);
    EXPECT_EQ(bar.size(), QSize(18, 80));
    EXPECT_FALSE(bar.TabStop());
    EXPECT_FALSE(bar.CanFocus());
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
    // The inner slider must refuse the focus as well, because it is the widget that is clicked.
    EXPECT_EQ(Track(bar)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Track(bar)->orientation(), Qt::Vertical);
    EXPECT_TRUE(bar.toolTip().isEmpty());
    EXPECT_FALSE(bar.HintWin()->isVisible());
}

// ---- programmatic changes --------------------------------------------------

enum class TOp { Value, Position, Max };

// One change made from code: the starting range and position, the operation with its argument,
// then the expected state and number of OnChange calls.
struct ProgrammaticCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int startMax, startPosition;
    TOp op;
    int arg;
    int position, value, max, changes;
};

void PrintTo(const ProgrammaticCase& c, std::ostream* os) {
    *os << c.name;
}

class Programmatic : public ::testing::TestWithParam<ProgrammaticCase> {};

TEST_P(Programmatic, ClampsAndRaisesOnlyWhenPositionMoves) {
    const ProgrammaticCase c = GetParam();
    TVolumeBar bar;
    // The starting state is set before the log is attached, so its own moves are not counted.
    bar.setMax(c.startMax);
    bar.setPosition(c.startPosition);
    TChangeLog log;
    log.Attach(bar);
    switch (c.op) {
    case TOp::Value:
        bar.setValue(c.arg);
        break;
    case TOp::Position:
        bar.setPosition(c.arg);
        break;
    case TOp::Max:
        bar.setMax(c.arg);
        break;
    }
    EXPECT_EQ(bar.Position(), c.position);
    EXPECT_EQ(bar.Value(), c.value);
    EXPECT_EQ(bar.Max(), c.max);
    ASSERT_EQ(log.Count(), c.changes);
    for (int i = 0; i < log.Count(); ++i) {
        EXPECT_EQ(log.Senders[i], &bar);
        // The value is compared from inside the call: a bar that raised OnChange before storing
        // the new position would fail here, though its final state is right.
        EXPECT_EQ(log.Values[i], c.value) << "the handler sees the new value";
    }
    // The slider on screen agrees.
    EXPECT_EQ(Track(bar)->value(), c.position);
    EXPECT_EQ(Track(bar)->maximum(), c.max);
    EXPECT_EQ(Track(bar)->minimum(), 0);
}

// Value 100 of 127 is position 27. Out-of-range arguments are clamped; with INT_MIN, 127 minus the
// argument would overflow an int, so the clamp has to come before the subtraction. OnChange
// follows Position and not Value: raising Max from 100 to 65535 at position 40 takes Value from 60
// to 65495 without a call, while lowering Max to 127 at position 1000 pulls the position to 127
// and raises one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Programmatic,
    ::testing::Values(ProgrammaticCase{"ValueAboveMaxAtTop", 127, 0, TOp::Value, 200, 0, 127, 127, 0},
                      ProgrammaticCase{"ValueAboveMaxMoves", 127, 50, TOp::Value, 200, 0, 127, 127, 1},
                      ProgrammaticCase{"ValueBelowZero", 127, 0, TOp::Value, -5, 127, 0, 127, 1},
                      ProgrammaticCase{"ValueUnchanged", 127, 0, TOp::Value, 127, 0, 127, 127, 0},
                      ProgrammaticCase{"ValueInside", 127, 0, TOp::Value, 100, 27, 100, 127, 1},
                      ProgrammaticCase{"ValueIntMinGivesBottom", 127, 0, TOp::Value, INT_MIN, 127, 0, 127, 1},
                      ProgrammaticCase{"ValueIntMaxGivesTop", 127, 10, TOp::Value, INT_MAX, 0, 127, 127, 1},
                      ProgrammaticCase{"VolumeValue", 65535, 0, TOp::Value, 30000, 35535, 30000, 65535, 1},
                      ProgrammaticCase{"PositionBelowMin", 127, 10, TOp::Position, -3, 0, 127, 127, 1},
                      ProgrammaticCase{"PositionAboveMax", 127, 10, TOp::Position, 500, 127, 0, 127, 1},
                      ProgrammaticCase{"PositionUnchanged", 127, 10, TOp::Position, 10, 10, 117, 127, 0},
                      ProgrammaticCase{"MaxLoweredAtTop", 65535, 0, TOp::Max, 127, 0, 127, 127, 0},
                      ProgrammaticCase{"MaxLoweredPullsPosition", 65535, 1000, TOp::Max, 127, 127, 0, 127, 1},
                      ProgrammaticCase{"MaxRaisedPastThreshold", 100, 0, TOp::Max, 65535, 0, 65535, 65535, 0},
                      ProgrammaticCase{"MaxRaisedKeepsPosition", 100, 40, TOp::Max, 65535, 40, 65495, 65535,
                                       0},
                      ProgrammaticCase{"MaxNegativeIgnored", 127, 10, TOp::Max, -1, 10, 117, 127, 0},
                      ProgrammaticCase{"MaxZero", 127, 10, TOp::Max, 0, 0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One call of SetParams on a new bar: its three arguments, then the expected position, range and
// number of OnChange calls.
struct ParamsCase {
    const char* name;
    int position, min, max;
    int expPosition, expMin, expMax, changes;
};

void PrintTo(const ParamsCase& c, std::ostream* os) {
    *os << c.name;
}

class SetParamsTable : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(SetParamsTable, AppliesRangeAndClampedPosition) {
    const ParamsCase c = GetParam();
    TVolumeBar bar; // Max 100, Position 0
    TChangeLog log;
    log.Attach(bar);
    bar.SetParams(c.position, c.min, c.max);
    EXPECT_EQ(bar.Position(), c.expPosition);
    EXPECT_EQ(bar.Min(), c.expMin);
    EXPECT_EQ(bar.Max(), c.expMax);
    // The rule of Value holds when Min is not 0 too: range 10 to 20 at position 10 gives Value 10,
    // so Value is not counted from Min.
    EXPECT_EQ(bar.Value(), c.expMax - c.expPosition);
    EXPECT_EQ(log.Count(), c.changes);
    EXPECT_EQ(Track(bar)->minimum(), c.expMin);
    EXPECT_EQ(Track(bar)->maximum(), c.expMax);
    EXPECT_EQ(Track(bar)->value(), c.expPosition);
}

// The range is applied first and the position clamped into it, with one call at most: position 5
// in 10 to 20 becomes 10. A range of a single value is allowed, 7 to 7, and so is a negative one,
// where 0 becomes -10 in -50 to -10.
INSTANTIATE_TEST_SUITE_P(Cases, SetParamsTable,
                         ::testing::Values(ParamsCase{"Inside", 30, 0, 100, 30, 0, 100, 1},
                                           ParamsCase{"Same", 0, 0, 100, 0, 0, 100, 0},
                                           ParamsCase{"BelowNewMin", 5, 10, 20, 10, 10, 20, 1},
                                           ParamsCase{"AboveNewMax", 50, 0, 20, 20, 0, 20, 1},
                                           ParamsCase{"EmptyRange", 7, 7, 7, 7, 7, 7, 1},
                                           ParamsCase{"NegativeRange", 0, -50, -10, -10, -50, -10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeBar, SetParamsWithMaxBelowMinRaisesAndChangesNothing) {
    TVolumeBar bar;
    bar.setPosition(30);
    TChangeLog log;
    log.Attach(bar);
    try {
        // Max 9 is below Min 10. The check must come before anything is stored, because position,
        // range and log are all expected to be as they were.
        bar.SetParams(5, 10, 9);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TVolumeBar property out of range"));
    }
    EXPECT_EQ(bar.Position(), 30);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(log.Count(), 0);
}

// The main window sets Max, Hint and OnChange first, then Value, then TabStop.
TEST(VolumeBar, MainWindowCreationOrder) {
    struct Row {
        int max, value, changes;
    };
    const Row rows[] = {
        {65535, 65535, 0}, // device at full volume: nothing to write back
        {65535, 30000, 1}, // any other volume reaches the handler once
        {127, 127, 0},     // velocity bars
    };
    for (const Row& r : rows) {
        TVolumeBar bar;
        TChangeLog log;
        bar.setGeometry(12, 2, 18, 70);
        bar.setMax(r.max);
        bar.setHint(QStringLiteral("左音量：%d"));
        log.Attach(bar);
        // setMax has left the bar at position 0, so its Value is already the maximum. Setting
        // 65535 moves nothing and raises nothing; setting 30000 moves the position to 35535 and
        // raises one call.
        bar.setValue(r.value);
        bar.setTabStop(false);
        EXPECT_EQ(bar.Value(), r.value);
        EXPECT_EQ(log.Count(), r.changes) << r.max << " " << r.value;
        EXPECT_EQ(bar.size(), QSize(18, 70));
    }
}

// On a change from code the handler's exception goes through setValue to the caller, unlike during
// a drag, where it is reported. The position is stored before the call, so the bar keeps 40
// although the handler failed.
TEST(VolumeBar, HandlerErrorFromProgrammaticChangeReachesCaller) {
    TVolumeBar bar;
    bar.OnChange = [](TVolumeBar*) { throw Exception(QStringLiteral("设备不支持")); };
    EXPECT_THROW(bar.setValue(40), Exception);
    EXPECT_EQ(bar.Value(), 40);
}

struct FormatCase {
    const char* format;
    int value;
    const char* text;
};

// FormatHint is not printf: the one value fills every %d, %% becomes a single %, and any other
// sequence stays as it is, even a lone % at the end. A hint with %s therefore never reads an
// argument that is not there.
TEST(VolumeBar, FormatHint) {
    const FormatCase rows[] = {
        {"左音量：%d", 65535, "左音量：65535"},
        {"右手力度：%d", 0, "右手力度：0"},
        {"%d", -5, "-5"},
        {"%d/%d", 7, "7/7"},
        {"100%%: %d", 3, "100%: 3"},
        {"%s %x %", 3, "%s %x %"},
        {"", 3, ""},
        {"no value", 3, "no value"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatHint(QString::fromUtf8(r.format), r.value), QString::fromUtf8(r.text)) << r.format;
}

// The window fits its caption, with 6 pixels added to the width and 4 to the height, and it must
// shrink again when a shorter caption follows a longer one.
TEST(ValueHint, SizesToText) {
    TValueHint hint(nullptr);
    hint.setCaption(QStringLiteral("左音量：65535"));
    const QFontMetrics fm(hint.font());
    EXPECT_EQ(hint.size(), QSize(fm.horizontalAdvance(hint.Caption()) + 6, fm.height() + 4));
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::ToolTip));
    const int wide = hint.width();
    hint.setCaption(QStringLiteral("左音量：1"));
    EXPECT_LT(hint.width(), wide);
}

// ---- the user --------------------------------------------------------------

TEST_F(VolumeBarUi, KeysNeverMoveTheBar) {
    // A value away from both ends, so a key that worked in either direction would be seen to move
    // the bar.
    Bar->setValue(30000);
    Log.Values.clear();
    const Qt::Key keys[] = {Qt::Key_Up,       Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp,
                            Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,  Qt::Key_Plus,  Qt::Key_A};
    // The events are sent to each widget directly, since neither would get keys through the focus.
    for (QWidget* target : {static_cast<QWidget*>(Bar), static_cast<QWidget*>(Slider)})
        for (Qt::Key k : keys) {
            QTest::keyClick(target, k);
            QTest::keyClick(target, k, Qt::ControlModifier);
        }
    EXPECT_EQ(Bar->Value(), 30000);
    EXPECT_EQ(Slider->value(), Bar->Position());
    EXPECT_EQ(Log.Count(), 0);
    // Qt hands an ignored key on to the parent, so the bar has to accept keys it does nothing
    // with.
    EXPECT_EQ(Host.Keys, 0) << "keys sent to the bar end there";
}

TEST_F(VolumeBarUi, ClickNeverTakesTheFocus) {
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(Slider, b, {}, Thumb());
        EXPECT_TRUE(Edit->hasFocus()) << b;
        EXPECT_FALSE(Bar->hasFocus());
        EXPECT_FALSE(Slider->hasFocus());
    }
    // Given the focus by a program, the bar gives it up at the next press.
    Slider->setFocus();
    QApplication::processEvents();
    QTest::mouseClick(Slider, Qt::LeftButton, {}, Thumb());
    EXPECT_FALSE(Slider->hasFocus());
    EXPECT_FALSE(Bar->hasFocus());
}

TEST_F(VolumeBarUi, PressesNeverReachTheWindowBehind) {
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(Slider, b, {}, Thumb());
        // A press in the groove near the bottom, which takes another path in a slider than a press
        // on the thumb.
        QTest::mouseClick(Slider, b, {}, QPoint(9, Slider->height() - 2));
    }
    EXPECT_EQ(Host.Presses, 0);
}

TEST_F(VolumeBarUi, DragRaisesOnChangeForEveryStepAndAtRelease) {
    // About half of 65535, which leaves the thumb room to move both ways.
    Bar->setValue(32768);
    Log.Values.clear();
    const QPoint start = Thumb();
    QTest::mousePress(Slider, Qt::LeftButton, {}, start);
    EXPECT_EQ(Log.Count(), 0) << "pressing the thumb moves nothing";

    // Up raises the value, down lowers it; the handler sees each new value.
    QTest::mouseMove(Slider, start - QPoint(0, 6));
    ASSERT_EQ(Log.Count(), 1);
    EXPECT_GT(Log.Values.back(), 32768);
    EXPECT_EQ(Log.Values.back(), Bar->Value());
    QTest::mouseMove(Slider, start + QPoint(0, 6));
    ASSERT_EQ(Log.Count(), 2);
    EXPECT_LT(Log.Values.back(), 32768);
    EXPECT_EQ(Log.Values.back(), Bar->Value());
    EXPECT_EQ(Slider->value(), Bar->Position());

    // Past the top end the bar stops at Max.
    QTest::mouseMove(Slider, QPoint(start.x(), -200));
    ASSERT_EQ(Log.Count(), 3);
    EXPECT_EQ(Bar->Value(), 65535);
    // A further move that leaves the position where it is raises nothing.
    QTest::mouseMove(Slider, QPoint(start.x(), -300));
    EXPECT_EQ(Log.Count(), 3);

    // The position does not change here, and yet one more call must come: a handler may count on
    // hearing the end of a drag.
    QTest::mouseRelease(Slider, Qt::LeftButton, {}, QPoint(start.x(), -300));
    ASSERT_EQ(Log.Count(), 4) << "the end of the move is reported too";
    EXPECT_EQ(Log.Values.back(), 65535);
    for (TVolumeBar* s : Log.Senders)
        EXPECT_EQ(s, Bar);
}

TEST_F(VolumeBarUi, ClickingReportsEvenWithoutAMove) {
    struct Row {
        const char* name;
        int startValue;
        bool onThumb;
        int value, changes;
    };
    // The volume bar pages by a fifth of its range (13107).
    const Row rows[] = {
        {"thumb", 30000, true, 30000, 1},         // the end of the move only
        {"groove below", 65535, false, 52428, 2}, // one page, then the end of the move
        {"groove above", 0, false, 13107, 2},
    };
    for (const Row& r : rows) {
        Bar->setValue(r.startValue);
        Log.Values.clear();
        Log.Senders.clear();
        // Taken after setValue, since the thumb has moved with it.
        QPoint at = Thumb();
        // Clicks the end of the groove away from the thumb. At 65535 the thumb is at the top, so
        // the click goes to the bottom and pages down to 65535 - 13107 = 52428; at 0 it goes to
        // the top and pages up to 13107.
        if (!r.onThumb) at = ThumbRect(Slider).top() > 10 ? QPoint(9, 2) : QPoint(9, Slider->height() - 2);
        QTest::mouseClick(Slider, Qt::LeftButton, {}, at);
        EXPECT_EQ(Bar->Value(), r.value) << r.name;
        EXPECT_EQ(Log.Count(), r.changes) << r.name;
    }
}

TEST_F(VolumeBarUi, HeldButtonInGrooveRepeatsPageSteps) {
    Bar->setValue(65535);
    Log.Values.clear();
    QTest::mousePress(Slider, Qt::LeftButton, {}, QPoint(9, Slider->height() - 2));
    // The first page step comes at the press itself, before any repeat.
    ASSERT_EQ(Log.Count(), 1);
    QTest::qWait(800); // the repeat starts after half a second
    ASSERT_GE(Log.Count(), 2);
    EXPECT_EQ(Log.Values.back(), Bar->Value());
    // 52428 is the value after one page, so anything lower shows that holding the button paged
    // again.
    EXPECT_LT(Bar->Value(), 52428);
    EXPECT_EQ(Bar->HintWin()->Caption(), QStringLiteral("左音量：%1").arg(Bar->Value()));
    const int held = Log.Count();
    QTest::mouseRelease(Slider, Qt::LeftButton, {}, QPoint(9, Slider->height() - 2));
    // Exactly one more call at the release: the repeat has stopped and the end of the move is
    // reported.
    EXPECT_EQ(Log.Count(), held + 1);
}

TEST_F(VolumeBarUi, RightButtonShowsValueButMovesNothing) {
    Bar->setValue(1234);
    Log.Values.clear();
    // Pressed in the groove, where the left button would page, so an unchanged value shows that
    // this button only displays it.
    QTest::mousePress(Slider, Qt::RightButton, {}, QPoint(9, Slider->height() - 2));
    EXPECT_TRUE(Bar->HintWin()->isVisible());
    EXPECT_EQ(Bar->HintWin()->Caption(), QStringLiteral("左音量：1234"));
    QTest::mouseRelease(Slider, Qt::RightButton, {}, QPoint(9, Slider->height() - 2));
    EXPECT_FALSE(Bar->HintWin()->isVisible());
    EXPECT_EQ(Bar->Value(), 1234);
    EXPECT_EQ(Log.Count(), 0);
}

TEST_F(VolumeBarUi, ValueWindowFollowsTheDrag) {
    Bar->setValue(32768);
    const TValueHint* hint = Bar->HintWin();
    EXPECT_FALSE(hint->isVisible());

    const QPoint start = Thumb();
    QTest::mousePress(Slider, Qt::LeftButton, {}, start);
    ASSERT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Caption(), QStringLiteral("左音量：32768"));
    // The window stands at the pointer's height, not at the thumb's or the bar's.
    EXPECT_EQ(hint->pos(), HintPlace(Slider->mapToGlobal(start).y()));

    for (int dy : {-5, -15, 20}) {
        const QPoint p = start + QPoint(0, dy);
        QTest::mouseMove(Slider, p);
        ASSERT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->Caption(), QStringLiteral("左音量：%1").arg(Bar->Value())) << dy;
        EXPECT_EQ(hint->pos(), HintPlace(Slider->mapToGlobal(p).y())) << dy;
        // The width follows the digits shown, and the window's left edge, as HintPlace computes
        // it, moves with it.
        EXPECT_EQ(hint->width(), QFontMetrics(hint->font()).horizontalAdvance(hint->Caption()) + 6);
    }
    EXPECT_NE(Bar->Value(), 32768);

    QTest::mouseRelease(Slider, Qt::LeftButton, {}, start + QPoint(0, 20));
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(VolumeBarUi, VelocityBarHint) {
    // At position 0 the new range turns Value into 127 at once, so the setValue below moves
    // nothing.
    Bar->setMax(127);
    Bar->setHint(QStringLiteral("右手力度：%d"));
    Bar->setValue(127);
    QTest::mousePress(Slider, Qt::LeftButton, {}, Thumb());
    EXPECT_EQ(Bar->HintWin()->Caption(), QStringLiteral("右手力度：127"));
    QTest::mouseRelease(Slider, Qt::LeftButton, {}, Thumb());
}

TEST_F(VolumeBarUi, HandlerErrorDuringDragIsReportedNotThrown) {
    std::vector<QString> reported;
    SetExceptionSink([&](const QString& t) { reported.push_back(t); });
    Bar->setValue(32768);
    // Set after setValue, so only the drag meets the failing handler; it also takes the place of
    // the log's.
    Bar->OnChange = [](TVolumeBar*) { throw Exception(QStringLiteral("设备不支持")); };
    const QPoint start = Thumb();
    QTest::mousePress(Slider, Qt::LeftButton, {}, start);
    QTest::mouseMove(Slider, start - QPoint(0, 10));
    // The value window must still follow the bar after the handler failed.
    EXPECT_TRUE(Bar->HintWin()->isVisible());
    EXPECT_EQ(Bar->HintWin()->Caption(), QStringLiteral("左音量：%1").arg(Bar->Value()));
    EXPECT_GT(Bar->Value(), 32768);
    QTest::mouseRelease(Slider, Qt::LeftButton, {}, start - QPoint(0, 10));
    EXPECT_FALSE(Bar->HintWin()->isVisible());
    ASSERT_EQ(reported.size(), 2u); // the step and the end of the move
    EXPECT_EQ(reported[0], QStringLiteral("设备不支持"));
}

TEST_F(VolumeBarUi, ModalBoxDuringPressTakesTheValueWindowDown) {
    QTest::mousePress(Slider, Qt::LeftButton, {}, Thumb());
    ASSERT_TRUE(Bar->HintWin()->isVisible());
    QDialog box(&Host);
    // Opened with show(), so the test goes on while the box blocks the main window. The button is
    // still held, as when a handler opens a message box in the middle of a drag.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QApplication::processEvents();
    EXPECT_FALSE(Bar->HintWin()->isVisible());
    box.hide();
}

struct WheelCase {
    const char* name;
    // The delta is in eighths of a degree, as Qt counts it: 120 is one notch, and a positive one
    // turns up.
    int max, start, delta;
    Qt::KeyboardModifiers modifiers;
    int value, changes;
};

void PrintTo(const WheelCase& c, std::ostream* os) {
    *os << c.name;
}

// VolumeBarUi is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Wheel : public VolumeBarUi, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(Wheel, MovesTheBarAsItsThumbLooks) {
    const WheelCase c = GetParam();
    Bar->setMax(c.max);
    Bar->setValue(c.start);
    Log.Values.clear();
    const QPoint at = Thumb();
    // The pixel delta is left empty and only the angle delta is given, as from an ordinary mouse
    // wheel.
    QWheelEvent e(QPointF(at), QPointF(Slider->mapToGlobal(at)), QPoint(), QPoint(0, c.delta), Qt::NoButton,
                  c.modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Slider, &e);
    EXPECT_EQ(Bar->Value(), c.value);
    EXPECT_EQ(Slider->value(), Bar->Position());
    EXPECT_EQ(Log.Count(), c.changes);
    // The wheel moves the bar without a press, so the value window stays hidden.
    EXPECT_FALSE(Bar->HintWin()->isVisible());
    EXPECT_TRUE(Edit->hasFocus());
}

// A notch up raises Value, though Position falls. One notch is 3 on a velocity bar, and two
// notches in one event give 106 from 100 with a single call. At 126 only one step is left, so it
// stops at 127 and still raises a call; at either end nothing moves and nothing is raised. On the
// volume bar a notch is 1533, and with Ctrl a whole page: 30000 - 13107 = 16893.
INSTANTIATE_TEST_SUITE_P(Cases, Wheel,
                         ::testing::Values(WheelCase{"VelocityUp", 127, 100, 120, {}, 103, 1},
                                           WheelCase{"VelocityDown", 127, 100, -120, {}, 97, 1},
                                           WheelCase{"VelocityTwoNotches", 127, 100, 240, {}, 106, 1},
                                           WheelCase{"VelocityUpAtTop", 127, 127, 120, {}, 127, 0},
                                           WheelCase{"VelocityUpNearTop", 127, 126, 120, {}, 127, 1},
                                           WheelCase{"VelocityDownAtBottom", 127, 0, -120, {}, 0, 0},
                                           WheelCase{"VolumeUp", 65535, 30000, 120, {}, 31533, 1},
                                           WheelCase{"VolumePageWithCtrl", 65535, 30000, -120,
                                                     Qt::ControlModifier, 16893, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
