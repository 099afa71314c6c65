// MT19937 against the standard library's, across the wrap of the word index.
#include "assets/rng.h"

#include <gtest/gtest.h>

#include <random>

TEST(Rng, EqualsStdMt19937PastTheWrap)
{
    for (uint32_t seed : {0u, 1u, 5489u, 19650218u, 0x7fffffffu, 0xffffffffu, 123456789u}) {
        std::mt19937 ref(seed);
        rng_seed(seed);
        EXPECT_EQ(rng_index, 624);
        for (int i = 0; i < 3 * 624 + 5; i++) {
            uint32_t want = (uint32_t)ref();
            ASSERT_EQ(rng_next(), want) << "seed " << seed << " draw " << i;
            ASSERT_EQ(rng_index, i % 624 + 1) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Rng, ReseedingRestarts)
{
    rng_seed(42);
    uint32_t first = rng_next();
    for (int i = 0; i < 1000; i++)
        rng_next();
    rng_seed(42);
    EXPECT_EQ(rng_next(), first);
    // The 10000th output of the default seed, as the C++ standard gives it.
    rng_seed(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++)
        v = rng_next();
    EXPECT_EQ(v, 4123659995u);
}
