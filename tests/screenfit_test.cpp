// Where the window goes and how far it shrinks where the screen is too small
// for it at the screen's scale.
#include "app/uScreenFit.h"

#include <gtest/gtest.h>

TEST(ScreenFit, TheWindowShrinksOnlyWhereItAndItsFrameDoNotFit) {
    // The tighter side decides, cut to hundredths: for 1948 x 1030 on 1920 x 1040, the width
    // allows (1920 - 16) / 1948 = 0.977 and the height (1040 - 48) / 1030 = 0.963, hence 0.96.
    const struct {
        const char* Name;
        QSize Outer, Available;
        double Factor;
    } kCases[] = {
        {"1x on 1920 x 1080", {974, 515}, {1920, 1040}, 1.0},
        {"2x on 2560 x 1440", {1948, 1030}, {2560, 1400}, 1.0},
        {"2x on 1920 x 1080: too wide and too high", {1948, 1030}, {1920, 1040}, 0.96},
        {"2x on 1366 x 768", {1948, 1030}, {1366, 740}, 0.67},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const double f = FitFactor(c.Outer, {16, 48}, c.Available);
        EXPECT_DOUBLE_EQ(f, c.Factor);
        // The frame is added unscaled, since only the window's content shrinks.
        EXPECT_LE(c.Outer.width() * f + 16, c.Available.width());
        EXPECT_LE(c.Outer.height() * f + 48, c.Available.height());
    }
}

TEST(ScreenFit, TheWindowIsPlacedInTheMiddleAndInsideTheArea) {
    const QRect area(0, 0, 1920, 1040);
    // Half the spare room goes on each side, counted from the area's own corner: 1920 + (1280 -
    // 974) / 2 = 2073. A window that is too wide would get (1920 - 1948) / 2 = -14, and is held at
    // 0 instead.
    const struct {
        const char* Name;
        QRect Area;
        QSize Outer;
        QPoint TopLeft;
    } kCases[] = {
        {"fits: centred", area, {974, 520}, {473, 260}},
        {"a second screen to the right", {1920, 0, 1280, 1000}, {974, 520}, {2073, 240}},
        {"wider than the area: its left edge at the area's", area, {1948, 1018}, {0, 11}},
        {"taller too: the caption stays on the screen", area, {1948, 1100}, {0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PlaceInside(c.Area, c.Outer), c.TopLeft);
    }
}
