// The millisecond clock and sleep.
#include "platform/kobl_time.h"

#include <gtest/gtest.h>

namespace {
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
    EXPECT_LE(ms * 1000 - now_us(), 0);
}

TEST(KoblTime, SleepLastsAtLeastTheDuration)
{
    struct { int s, us; } cases[] = {{0, 0}, {0, 500}, {0, 1000}, {0, 20000}, {1, 2000}};
    for (const auto &c : cases) {
        int64_t start = now_us();
        kobl_sleep(c.s, c.us);
        int64_t slept = now_us() - start;
        EXPECT_GE(slept, (int64_t)c.s * 1000000 + c.us) << c.s << " " << c.us;
    }
}
