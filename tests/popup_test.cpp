/*
 * Tests TPopupWin in layers. PlaceUnder is checked first as plain arithmetic with no window
 * involved, then the hosting of controls through setObjClass, then a pop-up shown on a real
 * screen. The on-screen tests share one fixture: Open shows the pop-up under a key and waits until
 * it is active, the test then acts on it, and the OnHide handler records the sender so that hides
 * can be counted exactly. One more test repeats worked positions on a shown pop-up with a fixed
 * work area.
 */
#include "support/uException.h"
#include "widgets/uPopup.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

class TProbe : public QWidget {
public:
    explicit TProbe(QWidget* owner) : QWidget(owner) {}
};
// Neither probe has Q_OBJECT, so both report QWidget's meta-object. They differ only in their C++
// type, which is why the hosting test tells them apart with dynamic_cast.
class TOtherProbe : public QWidget {
public:
    explicit TOtherProbe(QWidget* owner) : QWidget(owner) {}
};

struct PlaceCase {
    const char* name;
    QPoint bottomLeft;
    QPoint expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlaceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public ::testing::TestWithParam<PlaceCase> {};

// A 1920 × 1040 work area (flip thresholds 1970 and 1090), a 494 × 320 pop-up
// and a 40 × 40 key.
TEST_P(Placement, FlipsOnlyPastFiftyPixels) {
    const PlaceCase c = GetParam();
    EXPECT_EQ(TPopupWin::PlaceUnder(c.bottomLeft, QSize(40, 40), QSize(494, 320), QRect(0, 0, 1920, 1040)),
              c.expected);
}

// A side flips only when the pop-up ends past the threshold, not on it. 1476 + 494 = 1970 and 770
// + 320 = 1090 both stay. 1500 + 494 = 1994 flips left to 1500 - 494 + 40 = 1046, lining up the
// right edges of pop-up and key. 900 + 320 = 1220 flips up to 900 - 320 - 40 = 540, clear of the
// key. The names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Placement,
                         ::testing::Values(PlaceCase{"NoFlip", {1400, 600}, {1400, 600}},
                                           PlaceCase{"RunsPastRightEdgeUpToFifty", {1460, 800}, {1460, 440}},
                                           PlaceCase{"RightEdgeExactlyAtThreshold", {1476, 770}, {1476, 770}},
                                           PlaceCase{"FlipsLeft", {1500, 600}, {1046, 600}},
                                           PlaceCase{"FlipsBoth", {1500, 900}, {1046, 540}},
                                           PlaceCase{"LeftAndTopNeverChecked", {-300, -100}, {-300, -100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, WorkAreaOffsetCounts) {
    // A work area that starts at (100, 50): its edges are 2020 and 1090, the
    // thresholds 2070 and 1140.
    EXPECT_EQ(TPopupWin::PlaceUnder({1500, 700}, {40, 40}, {494, 320}, QRect(100, 50, 1920, 1040)),
              QPoint(1500, 700));
    // 1600 + 494 = 2094 is past 2070 and 850 + 320 = 1170 is past 1140, so both sides flip: 1600 -
    // 454 = 1146 and 850 - 360 = 490.
    EXPECT_EQ(TPopupWin::PlaceUnder({1600, 850}, {40, 40}, {494, 320}, QRect(100, 50, 1920, 1040)),
              QPoint(1146, 490));
}

TEST(PopupWin, ObjClassCreatesOneHiddenControlPerClass) {
    // QPointer turns null when its widget is destroyed. These outlive the inner block, so they can
    // show that the pop-up deletes both controls when it goes, including the one already replaced.
    QPointer<QWidget> first, second;
    {
        TPopupWin popup;
        EXPECT_EQ(popup.Obj(), nullptr);
        popup.setObjClass<TProbe>();
        first = popup.Obj();
        ASSERT_TRUE(dynamic_cast<TProbe*>(first.data()));
        EXPECT_EQ(first->parentWidget(), &popup);
        EXPECT_TRUE(first->isHidden());

        popup.setObjClass<TProbe>();
        EXPECT_EQ(popup.Obj(), first.data()) << "the same class again does nothing";

        popup.setObjClass<TOtherProbe>();
        second = popup.Obj();
        ASSERT_TRUE(dynamic_cast<TOtherProbe*>(second.data()));
        EXPECT_FALSE(first.isNull()) << "the earlier control stays owned";
        EXPECT_TRUE(first->isHidden());
    }
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

// The program's window with one key on it, and the pop-up.
class PopupUi : public ::testing::Test {
protected:
    void SetUp() override {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        Main.setGeometry(work.x() + 20, work.y() + 20, 300, 200);
        // Main owns the key through Qt's parent link, so nothing deletes it here.
        Key = new QWidget(&Main);
        Key->setGeometry(30, 40, 40, 40);
        Main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main));
        Main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main));
        Popup.setObjClass<TProbe>();
        Popup.resize(494, 320);
        Popup.OnHide = [this](TPopupWin* Sender) { Hides.push_back(Sender); };
    }
    // A test may install a sink that captures its own locals by reference. It must be removed
    // before the next test, or a later report would write to a dead object.
    void TearDown() override { SetExceptionSink({}); }
    // A failed ASSERT here returns from Open only; the calling test is marked failed but carries
    // on.
    void Open() {
        Popup.Popup(Key);
        ASSERT_TRUE(Popup.isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Popup));
    }

    QWidget Main;
    QWidget* Key = nullptr;
    TPopupWin Popup;
    std::vector<TPopupWin*> Hides;
};

TEST_F(PopupUi, ShowsUnderTheKeyWithTheControlFillingIt) {
    Open();
    EXPECT_EQ(Popup.pos(), Key->mapToGlobal(QPoint(0, Key->height())));
    EXPECT_EQ(Popup.size(), QSize(494, 320));
    EXPECT_TRUE(Popup.Obj()->isVisible());
    const QRect inner = Popup.Obj()->geometry();
    EXPECT_TRUE(Popup.rect().contains(inner));
    // Allows 8 pixels in all for a border, such as 4 on each side.
    EXPECT_GE(inner.width(), Popup.width() - 8);
    EXPECT_GE(inner.height(), Popup.height() - 8);
    EXPECT_TRUE(Popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(Popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Hides.empty());
}

TEST_F(PopupUi, FlipsAboveAKeyNearTheBottomOfTheScreen) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    Main.move(work.x() + 20, work.y() + work.height() - Main.height());
    QApplication::processEvents();
    Key->move(30, Main.height() - 40);
    const QPoint bottomLeft = Key->mapToGlobal(QPoint(0, Key->height()));
    // Checks the precondition for flipping, so a screen that cannot produce the case is not
    // mistaken for a placement error. The key's bottom is meant to sit at the end of the work
    // area, where 320 pixels of pop-up overrun the 50 allowed.
    ASSERT_LT(work.y() + work.height() + 50, bottomLeft.y() + 320) << "the screen is too tall for this case";
    Popup.Popup(Key);
    EXPECT_EQ(Popup.pos(), bottomLeft - QPoint(0, 320 + 40));
    EXPECT_EQ(Popup.pos().y() + Popup.height(), Key->mapToGlobal(QPoint(0, 0)).y());
}

TEST_F(PopupUi, NothingShownWithoutParentOrControl) {
    // A recognisable position, so that a refused Popup can be seen not to have moved the window
    // either.
    Popup.move(5, 6);
    QWidget loose; // no parent
    Popup.Popup(&loose);
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Popup.pos(), QPoint(5, 6));

    TPopupWin empty; // nothing hosted
    empty.Popup(Key);
    EXPECT_FALSE(empty.isVisible());
    EXPECT_TRUE(Hides.empty());
}

TEST_F(PopupUi, ClickingTheProgramsOtherWindowHidesIt) {
    // Twice: it opens again at the next Popup, and hides again.
    for (std::size_t round = 1; round <= 2; ++round) {
        Open();
        // Through the window system, as a real click comes: the open pop-up sees it first.
        QTest::mouseClick(Main.windowHandle(), Qt::LeftButton, {}, QPoint(250, 20));
        QApplication::processEvents();
        EXPECT_FALSE(Popup.isVisible());
        ASSERT_EQ(Hides.size(), round);
        EXPECT_EQ(Hides.back(), &Popup);
    }
}

TEST_F(PopupUi, TheSystemClosingItRaisesOnHideOnce) {
    // Qt closes a pop-up by itself on Escape; that hide is told like any other.
    Open();
    QTest::keyClick(&Popup, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Hides.size(), 1u);
}

TEST_F(PopupUi, DraggedByItsSurface) {
    Open();
    const QPoint before = Popup.pos();
    QTest::mousePress(&Popup, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&Popup, QPoint(130, 90));
    // The point is relative to the pop-up, which has moved by now, so on the screen it lies
    // another (30, -10) further on. The single shift expected below shows that the release itself
    // moves nothing.
    QTest::mouseRelease(&Popup, Qt::LeftButton, {}, QPoint(130, 90));
    EXPECT_EQ(Popup.pos(), before + QPoint(30, -10));
    EXPECT_TRUE(Popup.isVisible());
    EXPECT_TRUE(Hides.empty());
}

TEST_F(PopupUi, SizedByItsEdgesNotBelowItsMinimumWidth) {
    Open();
    const QRect before = Popup.geometry();
    // The bottom-right corner, then the left edge well past the right one.
    QTest::mousePress(&Popup, Qt::LeftButton, {}, QPoint(493, 319));
    QTest::mouseMove(&Popup, QPoint(523, 339));
    QTest::mouseRelease(&Popup, Qt::LeftButton, {}, QPoint(523, 339));
    // The press was on the last pixel of 494 x 320; moving it by (30, 20) gives 524 x 340 with the
    // top-left corner fixed.
    EXPECT_EQ(Popup.geometry(), QRect(before.topLeft(), QSize(524, 340)));
    QTest::mousePress(&Popup, Qt::LeftButton, {}, QPoint(0, 100));
    QTest::mouseMove(&Popup, QPoint(500, 100));
    QTest::mouseRelease(&Popup, Qt::LeftButton, {}, QPoint(500, 100));
    // Following the mouse would leave 524 - 500 = 24 pixels. The width stops at 200 and the right
    // edge stays put, so the left edge moves by 524 - 200 = 324.
    EXPECT_EQ(Popup.geometry(), QRect(before.x() + 324, before.y(), 200, 340));
    EXPECT_TRUE(Popup.isVisible());
}

// The three worked positions on the real pop-up: a 40 x 40 key whose
// bottom-left corner is at the given point of the screen, a 1920 x 1040 work
// area given to the pop-up.
TEST(PopupPlacement, ShowsWhereTheWorkAreaLetsIt) {
    struct Case {
        QPoint bottomLeft, expected;
    } cases[] = {{{1400, 600}, {1400, 600}}, {{1460, 800}, {1460, 440}}, {{1500, 600}, {1046, 600}}};
    for (const Case& c : cases) {
        QWidget host;
        // The key's bottom-left corner is at (100, 140) inside the host, so subtracting that puts
        // it on the wanted screen point. The ASSERT below catches a window manager that places the
        // host elsewhere.
        host.setGeometry(QRect(c.bottomLeft - QPoint(100, 140), QSize(300, 300)));
        auto* key = new QWidget(&host);
        key->setGeometry(100, 100, 40, 40);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_EQ(key->mapToGlobal(QPoint(0, 40)), c.bottomLeft);
        TPopupWin popup;
        popup.setObjClass<TProbe>();
        popup.setWorkArea(QRect(0, 0, 1920, 1040));
        popup.resize(494, 320);
        popup.Popup(key);
        EXPECT_TRUE(popup.isVisible());
        EXPECT_EQ(popup.pos(), c.expected) << c.bottomLeft.x() << "," << c.bottomLeft.y();
        popup.HidePopup();
    }
}

TEST_F(PopupUi, SwitchingApplicationsHidesItOnce) {
    Open();
    // Emitting the application's own signal stands in for a switch to another program, and the
    // slots run before the next line.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Hides.size(), 1u);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(Hides.size(), 1u) << "a hidden pop-up raises nothing";
}

// Unlike deactivation, a direct HidePopup raises OnHide even when the pop-up is already hidden.
// When it is visible, the call and the hide it causes count as one, hence 2 and not 3 at the end.
TEST_F(PopupUi, HidePopupAlwaysRaisesOnHide) {
    Popup.HidePopup();
    EXPECT_EQ(Hides.size(), 1u);
    Open();
    Popup.HidePopup();
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Hides.size(), 2u);
}

// The handler throws while a Qt signal is being delivered. The error must reach the sink once
// instead of leaving the emit, and the pop-up must still end up hidden.
TEST_F(PopupUi, HandlerErrorOnDeactivationIsReported) {
    std::vector<QString> reported;
    SetExceptionSink([&](const QString& t) { reported.push_back(t); });
    Popup.OnHide = [](TPopupWin*) { throw Exception(QStringLiteral("坏了")); };
    Open();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(Popup.isVisible());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], QStringLiteral("坏了"));
}

// The minimum holds for a plain resize before the window is ever shown, and it limits the width
// only: 100 x 100 becomes 200 x 100.
TEST_F(PopupUi, KeepsAMinimumWidth) {
    Popup.resize(100, 100);
    EXPECT_EQ(Popup.width(), 200);
    EXPECT_EQ(Popup.height(), 100);
}

} // namespace
