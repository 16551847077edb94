// The key control: outline, hit test, note names, mouse handling, painting, Assign.
#include "keys/uPolygon.h"
#include "support/uException.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A shown top-level sheet with a plain background, so keys get real mouse
// routing and can be grabbed.
struct Sheet {
    // Keys made by Key() are children of this widget and are deleted with it, so their pointers
    // must not be used after the sheet is gone.
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
    explicit Sheet(QSize size = {200, 120}) {
        w->resize(size);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        // A colour that the painting tests use for no part of a key, so a pixel the key left alone
        // can be told from one it painted.
        pal.setColor(QPalette::Window, QColor(10, 20, 30));
        w->setPalette(pal);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // The geometry comes before the shape because a rectangle takes its outline from the size at
    // that moment.
    TPolygon* Key(QRect r, TPolygonType shape = stRectangle) {
        auto* k = new TPolygon(w.get());
        k->setGeometry(r);
        k->setPolygon(shape);
        return k;
    }
    // RGB32 makes every pixel opaque, so pixel() can be compared directly with the QRgb values of
    // plain colours.
    QImage Grab() { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The native window exists because the constructor has shown the widget. Events sent to it go
    // through Qt's own routing to the child under the pointer, unlike the Sim calls.
    QWindow* Win() { return w->windowHandle(); }
};

// A TColor keeps red in its lowest byte and QRgb keeps it in the third, so the two must not be
// compared raw: 0xC00000 is blue here.
QRgb Rgb(TColor c) {
    return ToQColor(c).rgb();
}

// The start values differ from what a proper press records, for instance isUpSeen is true where
// false is expected, so a handler that did not run cannot pass the checks.
struct DownRecord {
    int calls = 0;
    TPolygon* sender = nullptr;
    TMouseButton button = Qt::NoButton;
    TShiftState shift = 0;
    int x = -1, y = -1;
    bool isUpSeen = true;
    // A copy, since the span handed to the handler is just a view of points stored elsewhere.
    std::vector<QPoint> apt;
};

} // namespace

// A new key has no outline until a shape is set. Tests further down lean on these defaults, above
// all the white up colour and the down colour 0xA4A0A0.
TEST(PolygonDefaults, NewKeyIsA65SquareWithNoShape) {
    TPolygon k;
    EXPECT_EQ(k.size(), QSize(65, 65));
    EXPECT_EQ(k.Polygon(), stNone);
    EXPECT_EQ(k.kCode(), 255);
    EXPECT_TRUE(k.IsUp());
    EXPECT_EQ(k.UpColor(), clWhite);
    EXPECT_EQ(k.BrushColor(), clWhite);
    EXPECT_EQ(k.DownColor(), 0xA4A0A0u);
    EXPECT_EQ(k.Layout(), tlCenter);
    EXPECT_EQ(k.kDown(), kdNone);
    EXPECT_EQ(k.Chenel(), 0);
    EXPECT_EQ(k.kDot(), 0);
    EXPECT_EQ(k.Trans(), 0);
    EXPECT_EQ(k.Data(), nullptr);
    EXPECT_TRUE(k.kTone().isEmpty());
    EXPECT_TRUE(k.Outline().empty());
}

TEST(PtInPolygon, RectangleAndSixPointOutline) {
    const std::vector<QPoint> rect{{0, 0}, {100, 0}, {100, 40}, {0, 40}};
    // An L shape: 50 wide down to row 30, then 20 wide down to row 60. In row 45 the right edge is
    // therefore at 20, which leaves x = 40 outside.
    const std::vector<QPoint> six{{0, 0}, {50, 0}, {50, 30}, {20, 30}, {20, 60}, {0, 60}};
    struct Case {
        const std::vector<QPoint>* pts;
        double x, y;
        bool inside;
    } cases[] = {
        {&rect, 0, 10, false},                             // leftmost column is outside
        {&rect, 1, 10, true},      {&rect, 100, 0, true},  // right column and top row inside
        {&rect, 100.5, 10, false}, {&rect, 50, 40, false}, // bottom row outside
        {&rect, 50, 39.9, true},   {&rect, 50, -0.1, false},
        {&six, 40, 45, false}, // the notch of the outline
        {&six, 10, 45, true},      {&six, 40, 10, true},
        {&six, 20, 45, true}, // on the right edge of the lower part
        {&six, 20.5, 45, false},   {&six, 19.5, 45, true},
    };
    // The edges are half open: a point on a left or bottom edge is outside, one on a right or top
    // edge is inside. Shapes that share an edge thus do not both claim it.
    for (const Case& c : cases)
        EXPECT_EQ(PtInPolygon(*c.pts, c.x, c.y), c.inside) << c.x << "," << c.y;

    // Fewer than three points enclose nothing, so even a point lying on the line between the two
    // is outside.
    const std::vector<QPoint> two{{0, 0}, {10, 10}};
    EXPECT_FALSE(PtInPolygon(two, 5, 5));
    EXPECT_FALSE(PtInPolygon({}, 0, 0));
}

TEST(PolygonOutline, RectangleTakesTheClientSizeAtThatMoment) {
    TPolygon k;
    k.setGeometry(7, 9, 100, 40);
    k.setPolygon(stRectangle);
    // Outline points are relative to the key, not its parent: the position (7, 9) does not appear
    // in them. The far corner is the size itself, one past the last pixel.
    const std::vector<QPoint> expected{{0, 0}, {100, 0}, {100, 40}, {0, 40}};
    EXPECT_EQ(std::vector<QPoint>(k.Outline().begin(), k.Outline().end()), expected);
    EXPECT_EQ(k.pos(), QPoint(7, 9));
    EXPECT_EQ(k.size(), QSize(100, 40));
    // A later resize does not rebuild the outline.
    k.resize(50, 50);
    // Whoever lays out a key must therefore set its size before its shape.
    EXPECT_EQ(k.Outline()[2], QPoint(100, 40));
}

TEST(PolygonOutline, SixPointsMoveTheKeyOntoTheirBoundingBox) {
    TPolygon k;
    const QPoint pts[] = {{10, 20}, {60, 20}, {60, 50}, {30, 50}, {30, 80}, {10, 80}};
    k.LoadPoints(pts);
    k.setPolygon(stPolygon);
    // Both end points count as pixels: 60 - 10 + 1 = 51 wide and 80 - 20 + 1 = 61 high.
    EXPECT_EQ(k.geometry(), QRect(10, 20, 51, 61));
    EXPECT_EQ(k.MinL(), 10);
    EXPECT_EQ(k.MinT(), 20);
    // Each point less the smallest x and y of the set: (60, 50) becomes (50, 30).
    const std::vector<QPoint> rel{{0, 0}, {50, 0}, {50, 30}, {20, 30}, {20, 60}, {0, 60}};
    EXPECT_EQ(std::vector<QPoint>(k.Outline().begin(), k.Outline().end()), rel);
    EXPECT_FALSE(PtInPolygon(k.Outline(), 40, 45));
    EXPECT_TRUE(PtInPolygon(k.Outline(), 10, 45));

    // Same shape again after new points: nothing changes.
    const QPoint other[] = {{0, 0}, {5, 0}, {5, 5}};
    k.LoadPoints(other);
    k.setPolygon(stPolygon);
    EXPECT_EQ(k.geometry(), QRect(10, 20, 51, 61));
    EXPECT_EQ(k.Outline().size(), 6u);
    // The loaded points and the outline are kept apart, so the three new points are stored while
    // the outline still has its six.
    EXPECT_EQ(k.Points().size(), 3u);
}

TEST(PolygonOutline, TooFewPointsKeepPositionSizeAndOutline) {
    TPolygon k;
    k.setGeometry(3, 4, 30, 20);
    // Two points, one short of the smallest polygon. The shape is set below, but without an
    // outline to fit there is no bounding box to move to.
    k.AddPoint({100, 100});
    k.AddPoint({120, 130});
    k.setPolygon(stPolygon);
    EXPECT_EQ(k.geometry(), QRect(3, 4, 30, 20));
    EXPECT_TRUE(k.Outline().empty());
    EXPECT_FALSE(PtInPolygon(k.Outline(), 1, 1));
    // ClearPoint empties the loaded points only.
    TPolygon r;
    r.resize(10, 10);
    r.setPolygon(stRectangle);
    r.ClearPoint();
    EXPECT_TRUE(r.Points().empty());
    // A rectangle's corners come from the key's size, so emptying the loaded points leaves them
    // alone.
    EXPECT_EQ(r.Outline().size(), 4u);
}

TEST(PolygonTone, AccidentalIsSplitOffAndPutBack) {
    struct Case {
        const char* in;
        int trans;
        const char* stored;
        const char* reads;
    } cases[] = {
        {"C#4", 1, "C4", "C#4"}, {"B3", 0, "B3", "B3"}, {"Bb3", -1, "B3", "Bb3"},
        {"A0", 0, "A0", "A0"},   {"C8", 0, "C8", "C8"}, {"C#b4", 1, "Cb4", "C#b"}, // '#' wins, keeps its b
        {"#", 1, "", "#"},       {"b", -1, "", "b"},    {"", 0, "", ""},
    };
    // Writing takes the accidental out, '#' before 'b', and keeps the rest. Reading puts it back
    // between the first and second stored characters and stops there: "C#b4" is stored as "Cb4"
    // and reads "C#b", without its octave digit.
    for (const Case& c : cases) {
        TPolygon k;
        k.setkTone(QString::fromLatin1(c.in));
        EXPECT_EQ(k.Trans(), c.trans) << c.in;
        EXPECT_EQ(k.StoredTone(), QString::fromLatin1(c.stored)) << c.in;
        EXPECT_EQ(k.kTone(), QString::fromLatin1(c.reads)) << c.in;
    }
    TPolygon k;
    k.setkTone(QStringLiteral("Bb3"));
    // The accidental is held apart from the stored "B3", so changing Trans alone respells the
    // name.
    k.setTrans(0);
    EXPECT_EQ(k.kTone(), QStringLiteral("B3"));
    k.setTrans(1);
    EXPECT_EQ(k.kTone(), QStringLiteral("B#3"));
}

TEST(PolygonMouse, AllowDecidesTheDownColourAndReleaseAlwaysRestores) {
    struct Case {
        const char* name;
        bool allow;
        TColor handlerDownColor; // 0 = leave DownColor alone
        TColor fillWhileDown;
    } cases[] = {
        {"allowed", true, 0, 0xA4A0A0},
        {"vetoed", false, 0, clWhite},
        {"handler picks colour", true, clLeftHand, clLeftHand},
        {"vetoed after picking", false, clRightHand, clWhite},
    };
    for (const Case& c : cases) {
        TPolygon k;
        k.resize(100, 40);
        k.setPolygon(stRectangle);
        DownRecord rec;
        k.OnMouseDownEx = [&](TPolygon* s, TMouseButton b, TShiftState sh, int x, int y, bool& allow,
                              std::span<const QPoint> apt) {
            ++rec.calls;
            rec.sender = s;
            rec.button = b;
            rec.shift = sh;
            rec.x = x;
            rec.y = y;
            rec.isUpSeen = s->IsUp();
            rec.apt.assign(apt.begin(), apt.end());
            // The press is allowed unless the handler says otherwise, so a handler that ignores
            // the flag gets the down colour.
            EXPECT_TRUE(allow);
            allow = c.allow;
            // The fill is chosen after the handler returns, so a colour set here already shows for
            // the same press.
            if (c.handlerDownColor) s->setDownColor(c.handlerDownColor);
        };
        // Starts as true so that a release handler that was not called fails the check below.
        bool upSeenInRelease = true;
        int ups = 0;
        k.OnMouseUp = [&](TPolygon* s, TMouseButton, TShiftState, int, int) {
            ++ups;
            upSeenInRelease = s->IsUp();
        };
        k.SimMouseDown(mbLeft, 50, 1);
        EXPECT_EQ(rec.calls, 1) << c.name;
        EXPECT_EQ(rec.sender, &k);
        EXPECT_EQ(rec.button, mbLeft);
        EXPECT_EQ(rec.x, 50);
        EXPECT_EQ(rec.y, 1);
        EXPECT_FALSE(rec.isUpSeen) << "IsUp is cleared before the handler";
        EXPECT_EQ(rec.apt.size(), 4u);
        // A veto holds back the colour only; the key still counts as down until its release.
        EXPECT_FALSE(k.IsUp());
        // In the last case the handler's colour is stored as DownColor but does not reach the
        // fill, because the press was vetoed.
        EXPECT_EQ(k.BrushColor(), c.fillWhileDown) << c.name;

        k.SimMouseUp(mbLeft, 1, 1);
        EXPECT_EQ(ups, 1);
        EXPECT_FALSE(upSeenInRelease) << "the release handler still sees the key down";
        EXPECT_TRUE(k.IsUp());
        EXPECT_EQ(k.BrushColor(), clWhite) << c.name;
    }
}

TEST(PolygonMouse, RightButtonActsLikeLeftAndMiddleIsDropped) {
    TPolygon k;
    k.resize(40, 40);
    k.setPolygon(stRectangle);
    int downs = 0, ups = 0;
    k.OnMouseDownEx = [&](TPolygon*, TMouseButton, TShiftState, int, int, bool&, std::span<const QPoint>) {
        ++downs;
    };
    k.OnMouseUp = [&](TPolygon*, TMouseButton, TShiftState, int, int) { ++ups; };
    // The middle button is dropped before any state changes: no handler call, no down state, no
    // new fill. Its release is dropped as well.
    k.SimMouseDown(mbMiddle, 5, 5);
    EXPECT_EQ(downs, 0);
    EXPECT_TRUE(k.IsUp());
    EXPECT_EQ(k.BrushColor(), clWhite);
    k.SimMouseUp(mbMiddle, 5, 5);
    EXPECT_EQ(ups, 0);
    k.SimMouseDown(mbRight, 5, 5);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(k.BrushColor(), 0xA4A0A0u);
    k.SimMouseUp(mbRight, 5, 5);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(k.BrushColor(), clWhite);
}

TEST(PolygonMouse, UpColorChangesTheFillAtOnceOnlyWhenItDiffers) {
    TPolygon k;
    k.resize(20, 20);
    // No handler and no shape are set. The press still takes effect, so neither is needed for the
    // state and the fill to change.
    k.SimMouseDown(mbLeft, 1, 1);
    ASSERT_EQ(k.BrushColor(), 0xA4A0A0u);
    k.setUpColor(clWhite); // equal: the down fill stays
    // The setter compares with the stored up colour, not with the current fill, so the same value
    // does not wipe the down colour.
    EXPECT_EQ(k.BrushColor(), 0xA4A0A0u);
    k.setUpColor(clAqua); // different: the fill follows even while down
    EXPECT_EQ(k.BrushColor(), clAqua);
    k.SimMouseUp(mbLeft, 1, 1);
    EXPECT_EQ(k.BrushColor(), clAqua);
}

// The key is 20 x 20, so releases at x = 25 and x = -1 fall outside and give no click, and neither
// does the right button.
TEST(PolygonMouse, ClickNeedsALeftPressAndAReleaseInside) {
    struct Case {
        TMouseButton button;
        QPoint releaseAt;
        int clicks;
    } cases[] = {{mbLeft, {5, 5}, 1}, {mbLeft, {25, 5}, 0}, {mbLeft, {-1, 5}, 0}, {mbRight, {5, 5}, 0}};
    for (const Case& c : cases) {
        TPolygon k;
        k.resize(20, 20);
        int clicks = 0;
        // The order on release is OnClick, then the release handling that sets the key up again. A
        // click handler may rely on seeing the key down.
        k.OnClick = [&](TPolygon* s) {
            EXPECT_EQ(s, &k);
            EXPECT_FALSE(s->IsUp()) << "the click comes before the release handling";
            ++clicks;
        };
        k.SimMouseDown(c.button, 5, 5);
        k.SimMouseUp(c.button, c.releaseAt.x(), c.releaseAt.y());
        EXPECT_EQ(clicks, c.clicks);
        // A release without a press never clicks.
        k.SimMouseUp(c.button, 5, 5);
        // The first release used up the press, so this second one finds nothing to complete even
        // though it lies inside.
        EXPECT_EQ(clicks, c.clicks);
    }
}

// Real mouse input through the window: the implicit grab, the dropped buttons.
TEST(PolygonRealMouse, MiddleButtonAndRightDoubleClickAreDropped) {
    Sheet sheet;
    TPolygon* k = sheet.Key({10, 10, 60, 40});
    std::vector<std::pair<TMouseButton, TShiftState>> downs;
    int ups = 0;
    k->OnMouseDownEx = [&](TPolygon*, TMouseButton b, TShiftState s, int, int, bool&,
                           std::span<const QPoint>) {
        downs.push_back({b, s});
    };
    k->OnMouseUp = [&](TPolygon*, TMouseButton, TShiftState, int, int) { ++ups; };
    // In the sheet's coordinates, well inside the key, which covers columns 10 to 69 and rows 10
    // to 49.
    const QPoint at(30, 30);

    QTest::mousePress(sheet.Win(), Qt::MiddleButton, {}, at);
    EXPECT_TRUE(downs.empty());
    EXPECT_TRUE(k->IsUp());
    EXPECT_EQ(k->BrushColor(), clWhite);
    QTest::mouseRelease(sheet.Win(), Qt::MiddleButton, {}, at);
    EXPECT_EQ(ups, 0);

    // Right double click: press, release, the double click (dropped), release.
    QTest::mouseDClick(sheet.Win(), Qt::RightButton, {}, at);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].first, mbRight);
    // Both releases arrive although one press was dropped, so a release handler must cope with a
    // release that had no OnMouseDownEx before it.
    EXPECT_EQ(ups, 2);
    EXPECT_TRUE(k->IsUp());

    // Left double click: the second press arrives marked double.
    downs.clear();
    ups = 0;
    QTest::mouseDClick(sheet.Win(), Qt::LeftButton, {}, at);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].first, mbLeft);
    EXPECT_FALSE(downs[0].second & ssDouble);
    // TShiftState is a set of bits: the double mark is added to the left-button bit, which the
    // next check finds still set.
    EXPECT_TRUE(downs[1].second & ssDouble);
    EXPECT_TRUE(downs[1].second & ssLeft);
    EXPECT_EQ(ups, 2);
}

TEST(PolygonRealMouse, ReleaseReachesThePressedKeyNotTheOneItForwardedTo) {
    Sheet sheet;
    TPolygon* computerKey = sheet.Key({10, 10, 40, 40});
    TPolygon* pianoKey = sheet.Key({100, 10, 40, 40});
    std::vector<TPolygon*> ups;
    // Like the main window: the computer key forwards its press to the piano key.
    computerKey->OnMouseDownEx = [&](TPolygon*, TMouseButton, TShiftState, int, int, bool&,
                                     std::span<const QPoint>) { pianoKey->SimMouseDown(mbLeft, 1, 1); };
    // One handler on both keys, so the recorded sender tells which of them got the release.
    auto up = [&](TPolygon* s, TMouseButton, TShiftState, int, int) { ups.push_back(s); };
    computerKey->OnMouseUp = up;
    pianoKey->OnMouseUp = up;

    QTest::mousePress(sheet.Win(), Qt::LeftButton, {}, {20, 20});
    EXPECT_FALSE(computerKey->IsUp());
    EXPECT_FALSE(pianoKey->IsUp());
    // Released over the piano key: the computer key still gets the release.
    QTest::mouseRelease(sheet.Win(), Qt::LeftButton, {}, {120, 20});
    // The piano key gets no release of its own from Qt. Whoever forwards a press must forward the
    // release too, or the second key stays down.
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0], computerKey);
    EXPECT_TRUE(computerKey->IsUp());
}

TEST(PolygonRealMouse, HandlerExceptionIsReportedAndStopsThePress) {
    std::vector<QString> reports;
    // The sink is shared by the whole program and this one refers to a local vector, so it has to
    // be emptied before the test returns.
    SetExceptionSink([&](const QString& t) { reports.push_back(t); });
    Sheet sheet;
    TPolygon* k = sheet.Key({10, 10, 40, 40});
    k->OnMouseDownEx = [](TPolygon*, TMouseButton, TShiftState, int, int, bool&, std::span<const QPoint>) {
        throw Exception(QStringLiteral("请 Open 后使用"));
    };
    QTest::mousePress(sheet.Win(), Qt::LeftButton, {}, {20, 20});
    QTest::mouseRelease(sheet.Win(), Qt::LeftButton, {}, {20, 20});
    // Lets anything still queued run while the sink is in place.
    QCoreApplication::processEvents();
    SetExceptionSink({});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], QStringLiteral("请 Open 后使用"));
    // The release that follows still brings the key up, so a throwing handler does not leave it
    // stuck.
    EXPECT_TRUE(k->IsUp());
    EXPECT_EQ(k->BrushColor(), clWhite);
}

TEST(PolygonScreenPoint, BottomLeftInScreenCoordinates) {
    Sheet sheet;
    TPolygon* k = sheet.Key({10, 20, 30, 40});
    // The top at 20 plus the height of 40 gives 60, the row just under the key's last one.
    EXPECT_EQ(k->ScreenPoint(), sheet.w->mapToGlobal(QPoint(10, 60)));
    TPolygon loose;
    loose.setGeometry(5, 6, 7, 8);
    // Without a parent the key's own position already counts as screen coordinates: 6 + 8 = 14.
    EXPECT_EQ(loose.ScreenPoint(), QPoint(5, 14));
}

// Assign copies what describes the key and leaves out shape, fill, pen width, tag and handlers.
// The down colour follows the hand: left and right have their own, and kdNone leaves the target's
// colour as it was.
TEST(PolygonAssign, CopiesKeyDataAndPicksTheHandColour) {
    struct Case {
        TKeyDown hand;
        TColor downColor;
    } cases[] = {{kdLeft, clLeftHand}, {kdRight, clRightHand}, {kdNone, 0x123456}};
    for (const Case& c : cases) {
        // Declared before both keys, so it outlives them. Only its address matters here.
        TPolygon marker; // the piano key it plays
        TPolygon src;
        src.resize(30, 30);
        src.setPolygon(stRectangle);
        src.setData(&marker);
        QFont f = src.font();
        f.setPointSize(15);
        src.setFont(f);
        src.setFontColor(clRed);
        src.setPenColor(0x4F4F4F);
        src.setPenWidth(3);
        src.setBrushColor(clAqua);
        src.setIsUp(false);
        src.setkCode(81);
        src.setkDot(-2);
        src.setChenel(9);
        src.setkChar(QStringLiteral("Q"));
        src.setkTone(QStringLiteral("C#5"));
        src.setkDown(c.hand);
        src.setLayout(tlBottom);
        src.setCaption(QStringLiteral("5"));
        src.setUpColor(0x00FF00);
        // Like the pen width and OnClick, set to something other than the default, so that the
        // checks below can tell not copied from copied.
        src.setTag(77);
        src.OnClick = [](TPolygon*) {};

        TPolygon dst;
        // Not the default down colour, so the kdNone case shows that the target's own value
        // survived.
        dst.setDownColor(0x123456);
        dst.Assign(&src);
        EXPECT_EQ(dst.Data(), &marker);
        EXPECT_EQ(dst.font().pointSize(), 15);
        EXPECT_EQ(dst.FontColor(), clRed);
        EXPECT_EQ(dst.Pen().Color, 0x4F4F4Fu);
        EXPECT_EQ(dst.Pen().Width, 1) << "the pen width is not copied";
        // The source's fill is 0x00FF00 by now, since its new up colour replaced aqua at once. The
        // target keeps its own white, so the fill is not copied.
        EXPECT_EQ(dst.BrushColor(), clWhite);
        // The target becomes a round rectangle even though the source is a plain one.
        EXPECT_EQ(dst.Polygon(), stRoundRect);
        EXPECT_TRUE(dst.Outline().empty()) << "no outline work";
        EXPECT_FALSE(dst.IsUp());
        EXPECT_EQ(dst.kCode(), 81);
        EXPECT_EQ(dst.kDot(), -2);
        EXPECT_EQ(dst.Chenel(), 9);
        EXPECT_EQ(dst.kChar(), QStringLiteral("Q"));
        EXPECT_EQ(dst.kTone(), QStringLiteral("C#5"));
        EXPECT_EQ(dst.kDown(), c.hand);
        EXPECT_EQ(dst.Layout(), tlBottom);
        EXPECT_EQ(dst.Caption(), QStringLiteral("5"));
        EXPECT_EQ(dst.UpColor(), 0x00FF00u);
        EXPECT_EQ(dst.DownColor(), c.downColor);
        EXPECT_EQ(dst.Tag(), 0);
        EXPECT_FALSE(dst.OnClick);
        // The stored up colour shows at the next release.
        dst.SimMouseUp(mbLeft, 1, 1);
        // Assign stores the up colour without touching the fill. The release then puts it there,
        // as it does after any press.
        EXPECT_EQ(dst.BrushColor(), 0x00FF00u);
    }
}

// ---------------------------------------------------------------- painting

TEST(PolygonPaintPlan, ShapeBoxCaptionAndDots) {
    // Pen width 1: the shape box is the whole key.
    TKeyPaintPlan p = PlanKeyPaint(stRectangle, 40, 30, 1, false, 0, 0, 0, tlCenter);
    EXPECT_EQ(QRect(p.X, p.Y, p.W, p.H), QRect(0, 0, 40, 30));
    // Pen width 0 or 3 shrink it; squares and circles are centred.
    p = PlanKeyPaint(stRectangle, 40, 30, 0, false, 0, 0, 0, tlCenter);
    EXPECT_EQ(QRect(p.X, p.Y, p.W, p.H), QRect(0, 0, 40, 30));
    p = PlanKeyPaint(stRectangle, 40, 30, 3, false, 0, 0, 0, tlCenter);
    // A pen of width 3 moves the box in by 3 / 2 = 1 and takes 3 - 1 = 2 off each dimension: 38 x
    // 28.
    EXPECT_EQ(QRect(p.X, p.Y, p.W, p.H), QRect(1, 1, 38, 28));
    p = PlanKeyPaint(stCircle, 40, 30, 1, false, 0, 0, 0, tlCenter);
    // The side is the shorter of 40 and 30, centred across: (40 - 30) / 2 = 5.
    EXPECT_EQ(QRect(p.X, p.Y, p.W, p.H), QRect(5, 0, 30, 30));
    p = PlanKeyPaint(stRoundRect, 20, 8, 1, false, 0, 0, 0, tlCenter);
    EXPECT_EQ(p.Corner, 2);

    // Without dots the text starts one pixel right of centre, (40 - 10) / 2 + 1 = 16, and no
    // further left than 0. Down the key the centre is (30 - 14) / 2 = 8, and the top and bottom
    // layouts lie 4 above and below it.
    struct Case {
        int h, tw, th;
        std::int8_t dot;
        TTextLayout layout;
        bool hasCaption;
        bool draws;
        QPoint caption;
        std::vector<int> dotRows;
    } cases[] = {
        {30, 10, 14, 0, tlTop, true, true, {16, 4}, {}},
        {30, 10, 14, 0, tlCenter, true, true, {16, 8}, {}},
        {30, 10, 14, 0, tlBottom, true, true, {16, 12}, {}},
        {30, 10, 14, 0, tlCenter, false, false, {16, 8}, {}},
        {30, 50, 14, 0, tlCenter, true, true, {0, 8}, {}}, // too wide: clamped to 0
        // With dots: no clamp; caption and dots centred as one block, a dot
        // every 4 pixels, the nearest 3 pixels from the text.
        {30, 50, 14, 1, tlCenter, true, true, {-5, 10}, {5}},
        {30, 10, 14, 4, tlTop, true, true, {15, 17}, {12, 8, 4, 0}},
        {30, 10, 14, -1, tlBottom, true, true, {15, 5}, {22}},
        {30, 10, 14, -2, tlCenter, true, true, {15, 3}, {20, 24}},
        {30, 10, 14, -4, tlCenter, false, true, {15, 0}, {17, 21, 25, 29}},
        {30, 10, 14, 5, tlCenter, true, true, {15, 18}, {}}, // 10 below centre, no dots
        {30, 10, 14, -5, tlCenter, true, true, {15, -2}, {}},
    };
    // With 1 to 4 dots the block is text height + 4 * dots + 1 high: for two dots 14 + 9 = 23,
    // starting at (30 - 23) / 2 = 3. Dots below the text then begin at 3 + 14 + 3 = 20, the next
    // at 24. The layout no longer matters: the tlTop and tlBottom rows follow the same sum.
    for (const Case& c : cases) {
        p = PlanKeyPaint(stRectangle, 40, c.h, 1, c.hasCaption, c.tw, c.th, c.dot, c.layout);
        // An empty caption switches the text off only when there are no dots; the row with -4
        // still expects it on.
        EXPECT_EQ(p.DrawCaption, c.draws) << int(c.dot);
        EXPECT_EQ(QPoint(p.CaptionX, p.CaptionY), c.caption) << int(c.dot) << " layout " << int(c.layout);
        ASSERT_EQ(p.DotCount, int(c.dotRows.size())) << int(c.dot);
        for (int i = 0; i < p.DotCount; ++i)
            EXPECT_EQ(p.DotY[i], c.dotRows[i]) << int(c.dot);
        // A dot is 2 pixels wide, so centring it on a width of 40 gives 40 / 2 - 1 = 19. Without
        // dots the value is not checked.
        if (p.DotCount) {
            EXPECT_EQ(p.DotX, 19);
        }
    }
}

namespace {
constexpr TColor kPen = 0xC00000;  // dark blue
constexpr TColor kFill = 0xF0F0F0; // light grey
constexpr TColor kText = 0x00C000; // green

// A 40 x 50 key on a larger sheet. Pen, fill and text have clearly different colours, so a test
// can tell from a pixel's colour which part of the painting made it.
struct Painted {
    Sheet sheet{{120, 80}};
    TPolygon* key;
    explicit Painted(TPolygonType shape = stRectangle, QRect r = {20, 10, 40, 50}) {
        key = sheet.Key(r, shape);
        key->setPenColor(kPen);
        // Sets the fill as well, because the new colour differs from the default white. A release
        // later returns to it.
        key->setUpColor(kFill);
        key->setFontColor(kText);
    }
    // Cut out of the sheet's picture, so coordinates are the key's own and unpainted pixels show
    // the sheet's background.
    QImage Key() { return sheet.Grab().copy(key->geometry()); }
};

// Counts pixels that lean towards green rather than exact matches, because smoothed text edges
// blend with the fill. The grey fill and the blue pen have no surplus of green. The area is
// clipped to the picture, so a text box may hang over the edge.
int CountGreen(const QImage& img, QRect area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++n;
        }
    return n;
}
// The same count for red, with a wider margin of 80. Half-covered pure red on the light fill still
// passes: about 247 against 120.
int CountRed(const QImage& img, QRect area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > c.green() + 80 && c.red() > c.blue() + 80) ++n;
        }
    return n;
}
} // namespace

TEST(PolygonPaint, ShapeNoneDrawsNothingNotEvenTheCaption) {
    Painted p(stNone);
    p.key->setCaption(QStringLiteral("Q"));
    // The channel number would be drawn in red, so this also shows that it is left out when there
    // is no shape.
    p.key->setChenel(3);
    const QImage img = p.Key();
    const QRgb bg = QColor(10, 20, 30).rgb();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, y), bg) << x << "," << y;
}

TEST(PolygonPaint, RectangleOutlineCoversTheWholeKey) {
    Painted p;
    const QImage img = p.Key();
    const QRgb pen = Rgb(kPen), fill = Rgb(kFill);
    // The outline's far corner is nominally (40, 50), yet the pen has to land on the last column
    // 39 and the last row 49.
    for (QPoint at :
         {QPoint(0, 0), QPoint(39, 0), QPoint(0, 49), QPoint(39, 49), QPoint(20, 0), QPoint(0, 25)})
        EXPECT_EQ(img.pixel(at), pen) << at.x() << "," << at.y();
    // The pixels next to the corners are already fill, so the outline is exactly one pixel wide.
    for (QPoint at : {QPoint(1, 1), QPoint(38, 48), QPoint(20, 25)})
        EXPECT_EQ(img.pixel(at), fill) << at.x() << "," << at.y();
    // A pressed key repaints with its down colour.
    p.key->setDownColor(clLeftHand);
    p.key->SimMouseDown(mbLeft, 5, 5);
    EXPECT_EQ(p.Key().pixel(20, 25), Rgb(clLeftHand));
    p.key->SimMouseUp(mbLeft, 5, 5);
    EXPECT_EQ(p.Key().pixel(20, 25), fill);
}

TEST(PolygonPaint, SixPointOutlineLeavesItsNotchToTheParent) {
    Sheet sheet{{120, 120}};
    auto* k = new TPolygon(sheet.w.get());
    const QPoint pts[] = {{10, 20}, {60, 20}, {60, 50}, {30, 50}, {30, 80}, {10, 80}};
    k->LoadPoints(pts);
    k->setPenColor(kPen);
    k->setBrushColor(kFill);
    k->setPolygon(stPolygon);
    // setPolygon has moved the key to (10, 20), the smallest corner of its points, so sheet
    // coordinates match those of the points again.
    const QImage img = sheet.Grab();
    EXPECT_EQ(img.pixel(40, 65), QColor(10, 20, 30).rgb()); // in the notch
    EXPECT_EQ(img.pixel(20, 65), Rgb(kFill));
    // The same column as the notch pixel but above row 50, where the shape is still 50 wide.
    EXPECT_EQ(img.pixel(40, 35), Rgb(kFill));
    EXPECT_EQ(img.pixel(10, 20), Rgb(kPen));
}

// Besides dots above and below the text, the list holds 0 and 5, for which the plan has no dots at
// all.
TEST(PolygonPaint, OctaveDotsAndCaptionLandWhereThePlanSays) {
    for (std::int8_t dot : {std::int8_t(-4), std::int8_t(-2), std::int8_t(-1), std::int8_t(1), std::int8_t(3),
                            std::int8_t(4), std::int8_t(0), std::int8_t(5)}) {
        Painted p(stRectangle, {20, 5, 34, 60});
        p.key->setCaption(QStringLiteral("5"));
        p.key->setkDot(dot);
        // Text sizes depend on the fonts of the machine, so the expected box is measured with the
        // key's own font and not written as numbers.
        const QFontMetrics fm(p.key->font());
        const int tw = fm.horizontalAdvance(QStringLiteral("5")), th = fm.height();
        const TKeyPaintPlan plan = p.key->PaintPlan();
        const QImage img = p.Key();
        const QRgb pen = Rgb(kPen);
        // Every dot is a 2 x 2 square in the pen colour.
        for (int i = 0; i < plan.DotCount; ++i)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    EXPECT_EQ(img.pixel(plan.DotX + dx, plan.DotY[i] + dy), pen) << "kDot " << int(dot);
        // Nothing in the pen colour inside the key except the dots.
        int penPixels = 0;
        // Columns 1 to 32 and rows 1 to 58 of the 34 x 60 key leave out its one-pixel outline,
        // which has the same colour as the dots.
        for (int y = 1; y < 59; ++y)
            for (int x = 1; x < 33; ++x)
                if (img.pixel(x, y) == pen) ++penPixels;
        EXPECT_EQ(penPixels, 4 * plan.DotCount) << "kDot " << int(dot);
        // The caption lies in its text box.
        const QRect box(plan.CaptionX, plan.CaptionY, tw + 1, th);
        const int inside = CountGreen(img, box);
        // Makes sure that some text was painted; otherwise the next check would hold with zero on
        // both sides.
        EXPECT_GT(inside, 3) << "kDot " << int(dot);
        // As many green pixels in the whole key as in the box means that no text was painted
        // outside it.
        EXPECT_EQ(CountGreen(img, img.rect()), inside) << "kDot " << int(dot);
    }
}

TEST(PolygonPaint, EmptyCaptionDrawsNoTextButTheChannel) {
    // Channel 0 draws no number; 1 and 12 cover one and two digits.
    struct Case {
        TChenel chenel;
        bool red;
    } cases[] = {{0, false}, {1, true}, {12, true}};
    for (const Case& c : cases) {
        Painted p;
        p.key->setChenel(c.chenel);
        const QImage img = p.Key();
        // Text in the key's font colour would be green. The channel number is red, so the two
        // counts do not mix.
        EXPECT_EQ(CountGreen(img, img.rect()), 0);
        const int red = CountRed(img, img.rect());
        EXPECT_EQ(red > 0, c.red) << int(c.chenel);
        // The number starts at ClientWidth - 8 and runs past the right edge.
        EXPECT_EQ(CountRed(img, QRect(0, 0, 40 - 8, 50)), 0) << int(c.chenel);
    }
}
