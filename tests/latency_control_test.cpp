// The rules that choose the audio stream's buffer length: how underruns
// lengthen it, how a clean stretch shortens it, and how it settles on a
// machine that cannot keep a short one.

#include "platform/base/uLatencyControl.h"

#include <gtest/gtest.h>

namespace {

using C = TLatencyControl;

// A control kept at the shortest step, as a machine that once managed it.
C Shortest() {
    return C(0, C::Steps().front());
}

// Underruns at the given times (ms), then the target.
double After(C& c, std::initializer_list<double> underruns) {
    for (double t : underruns)
        c.Underrun(t);
    return c.TargetMs();
}

TEST(LatencyControl, FixedTargetNeverMoves) {
    C c(7.5);
    EXPECT_FALSE(c.Adaptive());
    for (double t = 1000; t < 100000; t += 100) {
        EXPECT_FALSE(c.Underrun(t));
        EXPECT_FALSE(c.Tick(t + 50));
    }
    EXPECT_EQ(c.TargetMs(), 7.5);
    EXPECT_EQ(c.Underruns(), 990);
}

TEST(LatencyControl, UnderrunsLengthenTheTargetOnceSettled) {
    struct Case {
        const char* what;
        std::initializer_list<double> at;
        std::size_t step;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"a lone one changes nothing", {1000}, 0},
        {"lone ones far apart change nothing", {1000, 40000, 80000}, 0},
        {"two close together: one step", {1000, 5000}, 1},
        {"a burst counts once: the server has not taken the new length yet", {1000, 1001, 1200, 1900}, 1},
        {"spread out: one step each after the first", {1000, 5000, 9000, 13000}, 3},
        {"one soon after growing: two steps", {1000, 2000, 3500}, 3},
        {"in quick succession: two steps each after the second", {1000, 2100, 3200, 4300}, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        C c = Shortest();
        EXPECT_TRUE(c.Adaptive());
        EXPECT_EQ(c.TargetMs(), C::Steps().front());
        EXPECT_EQ(After(c, k.at), C::Steps()[k.step]);
        EXPECT_EQ(c.Underruns(), long(k.at.size()));
    }
    C c = Shortest();
    for (int i = 0; i < 100; ++i)
        c.Underrun(1000.0 + 2000.0 * i);
    EXPECT_EQ(c.TargetMs(), C::Steps().back()) << "a long run stops at the longest step";
}

TEST(LatencyControl, ExcusedUnderrunsChangeNothing) {
    C c = Shortest();
    EXPECT_FALSE(c.Underrun(1000, true));
    EXPECT_FALSE(c.Underrun(5000, true));
    EXPECT_EQ(c.TargetMs(), C::Steps().front());
    EXPECT_EQ(c.Underruns(), 2);
}

TEST(LatencyControl, CleanStretchShortensOneStepAtATime) {
    C c = Shortest();
    After(c, {1000, 5000, 9000, 13000});
    ASSERT_EQ(c.TargetMs(), C::Steps()[3]);
    double t = 13000;
    EXPECT_FALSE(c.Tick(t + C::kCleanMs - 1));
    EXPECT_TRUE(c.Tick(t + C::kCleanMs));
    EXPECT_EQ(c.TargetMs(), C::Steps()[2]);
    t += C::kCleanMs;
    EXPECT_FALSE(c.Tick(t + C::kCleanMs / 2)); // the next step needs its own stretch
    EXPECT_TRUE(c.Tick(t + C::kCleanMs));
    EXPECT_TRUE(c.Tick(t + 2 * C::kCleanMs));
    EXPECT_EQ(c.TargetMs(), C::Steps().front());
    EXPECT_FALSE(c.Tick(t + 10 * C::kCleanMs)); // nothing shorter
}

TEST(LatencyControl, RelapsesDoubleTheStretchSoTheTargetSettles) {
    // A machine that underruns whenever the buffer is shorter than step 2.
    C c = Shortest();
    After(c, {1000, 5000, 9000});
    ASSERT_EQ(c.TargetMs(), C::Steps()[2]);
    double t = 9000;
    double stretch = C::kCleanMs;
    for (int round = 0; round < 4; ++round) {
        t += stretch;
        ASSERT_TRUE(c.Tick(t)) << round;
        ASSERT_EQ(c.TargetMs(), C::Steps()[1]);
        t += 4000; // the short buffer underruns soon, and again
        c.Underrun(t);
        t += 1500;
        ASSERT_TRUE(c.Underrun(t));
        ASSERT_EQ(c.TargetMs(), C::Steps()[2]);
        EXPECT_FALSE(c.Tick(t + stretch)) << "the stretch did not grow";
        stretch *= 2;
    }
    // An hour later it has tried only a few more times: at most a handful of
    // underruns an hour, however long the program runs.
    int tries = 0;
    for (double end = t + 3600e3; t < end; t += 500)
        if (c.Tick(t)) {
            ++tries;
            c.Underrun(t + 4000);
            c.Underrun(t + 5500);
        }
    EXPECT_LE(tries, 3600e3 / C::kMaxCleanMs + 1);
}

TEST(LatencyControl, AFirstStartComesDownFromASafeTargetUntilItsFirstUnderrun) {
    C c;
    EXPECT_EQ(c.TargetMs(), C::kSafeMs);
    EXPECT_EQ(c.SettledMs(), 0) << "nothing has proven itself yet";
    double t = 1e9; // any clock: time counts from the first call
    EXPECT_FALSE(c.Tick(t));
    // Down one step after each short clean stretch of play.
    for (std::size_t step = 0; step < 3; ++step) {
        EXPECT_FALSE(c.Tick(t + C::kDescendMs - 1));
        t += C::kDescendMs;
        ASSERT_TRUE(c.Tick(t)) << step;
    }
    const double reached = c.TargetMs();
    EXPECT_LT(reached, C::kSafeMs);
    EXPECT_GT(c.SettledMs(), reached) << "the step just reached has not played clean yet";
    // The first underrun, a lone one, ends the descent without moving the target.
    EXPECT_FALSE(c.Underrun(t + 1000));
    EXPECT_EQ(c.TargetMs(), reached);
    EXPECT_FALSE(c.Tick(t + 1000 + C::kDescendMs)) << "from now on the usual long stretch";
    EXPECT_EQ(c.SettledMs(), reached) << "it has played clean for a while";
    EXPECT_FALSE(c.Tick(t + 1000 + C::kCleanMs))
        << "an underrun so soon after coming down doubles the stretch";
    EXPECT_TRUE(c.Tick(t + 1000 + 2 * C::kCleanMs));
}

TEST(LatencyControl, AKeptTargetIsWhereTheNextStartBegins) {
    struct Case {
        const char* what;
        double kept;
        double start;
    };
    const Case cases[] = {
        {"a step", 9, 9},
        {"between steps: the next one up", 13, 14},
        {"below the shortest", 1, 5},
        {"above the longest", 90, 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        C c(0, k.kept);
        EXPECT_EQ(c.TargetMs(), k.start);
        EXPECT_EQ(c.SettledMs(), k.start);
    }
    // It has proven itself: going below it takes a much longer clean stretch.
    C c(0, 9);
    EXPECT_FALSE(c.Tick(0));
    EXPECT_FALSE(c.Tick(C::kCleanMs));
    EXPECT_FALSE(c.Tick(C::kKeptMs - 1));
    EXPECT_TRUE(c.Tick(C::kKeptMs));
    EXPECT_EQ(c.TargetMs(), 8);
    EXPECT_EQ(c.SettledMs(), 9) << "the shorter one has not played clean yet";
    EXPECT_FALSE(c.Tick(C::kKeptMs + C::kCleanMs)) << "nor the one below it, before its own long stretch";
    EXPECT_EQ(c.SettledMs(), 8);
}

TEST(LatencyControl, OnlyTimeThatPlaysCountsAsClean) {
    C c;
    EXPECT_FALSE(c.Tick(0, false));
    EXPECT_FALSE(c.Tick(600000, false)) << "ten minutes at rest";
    EXPECT_EQ(c.TargetMs(), C::kSafeMs);
    EXPECT_EQ(c.SettledMs(), 0);
    EXPECT_FALSE(c.Tick(600000 + C::kDescendMs - 1));
    EXPECT_TRUE(c.Tick(600000 + C::kDescendMs));
}

TEST(LatencyControl, AGrowthSettlesAtOnce) {
    C c(0, 9);
    After(c, {1000, 5000});
    EXPECT_EQ(c.TargetMs(), 10);
    EXPECT_EQ(c.SettledMs(), 10);
    EXPECT_EQ(C(7.5).SettledMs(), 0) << "a fixed target is nothing to keep";
}

} // namespace
