// The millisecond clock and sleep.
#include "platform/kobl_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Checks the clock and kobl_sleep, first against real time and then against a scripted clock,
// where the length of a sleep and its first wait can be compared exactly. This helper joins
// seconds and microseconds into one 64-bit number, so times can be subtracted across a second's
// edge.
int64_t now_us()
{
    int s, us;
    EXPECT_EQ(kobl_time_now(&s, &us), 1);
    return (int64_t)s * 1000000 + us;
}
} // namespace

TEST(KoblTime, WholeMillisecondsThatNeverGoBack)
{
    int64_t last = now_us();
    for (int i = 0; i < 2000; i++) {
        int s, us;
        kobl_time_now(&s, &us);
        EXPECT_EQ(us % 1000, 0);
        EXPECT_GE(us, 0);
        EXPECT_LT(us, 1000000);
        int64_t t = (int64_t)s * 1000000 + us;
        EXPECT_GE(t, last);
        last = t;
    }
    int64_t ms = kobl_time_ms();
    // ms is read before now_us() is called, so it may equal the later reading but not exceed it.
    EXPECT_LE(ms * 1000 - now_us(), 0);
}

TEST(KoblTime, SleepLastsAtLeastTheDuration)
{
    struct { int s, us; } cases[] = {{0, 0}, {0, 500}, {0, 1000}, {0, 20000}, {1, 2000}};
    for (const auto &c : cases) {
        int64_t start = now_us();
        kobl_sleep(c.s, c.us);
        int64_t slept = now_us() - start;
        // Only the lower bound is tested, as the system may wake a sleeper late.
        EXPECT_GE(slept, (int64_t)c.s * 1000000 + c.us) << c.s << " " << c.us;
    }
}

TEST(KoblTime, SleepOverAScriptedClockEndsOnTheFirstMillisecondAtOrPastItsEnd)
{
    // The script's clock moves only by the waits asked of it; a yield lasts a tick.
    struct Script {
        int64_t ms = 1;
        std::vector<int64_t> waits;
    } script;
    KoblClockSource source = {
        &script,
        [](void *c) { return ((Script *)c)->ms; },
        [](void *c, int64_t ms) {
            Script *s = (Script *)c;
            s->waits.push_back(ms);
            // A wait of 0 is a yield. It must still move the script's clock, or a sleep shorter
            // than a millisecond would never see its end.
            s->ms += ms > 0 ? ms : 1;
        },
    };
    kobl_time_set_source_for_test(&source);
    struct {
        int s, us;
        int64_t lasts;  // ms
    } cases[] = {{0, 500, 1}, {0, 1000, 1}, {0, 7812, 8}, {0, 20000, 20}, {0, 31250, 32}, {1, 2000, 1002},
                 {0, -5, 1}};
    // For 7812 us the first wait is 7 - 1 = 6 ms, and the sleep ends at 8 ms, the first whole
    // millisecond past 7.812.
    for (const auto &c : cases) {
        int64_t start = script.ms;
        script.waits.clear();
        kobl_sleep(c.s, c.us);
        EXPECT_EQ(script.ms - start, c.lasts) << c.s << " " << c.us;
        // All but the last millisecond in one wait.
        int64_t whole = (int64_t)c.s * 1000 + (c.us > 0 ? c.us : 0) / 1000;
        ASSERT_FALSE(script.waits.empty());
        EXPECT_EQ(script.waits[0], whole > 1 ? whole - 1 : whole) << c.s << " " << c.us;
    }
    int s, us;
    kobl_time_now(&s, &us);
    EXPECT_EQ((int64_t)s * 1000 + us / 1000, script.ms);
    // The source and its script are locals of this test, so the real clock has to be back before
    // they go out of scope.
    kobl_time_set_source_for_test(nullptr);
    EXPECT_NE(kobl_time_ms(), script.ms);
}
