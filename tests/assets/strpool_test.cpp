// The string pool and the suffix replacement.
#include "assets/strpool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(StrPool, EqualTextsShareOneCopy)
{
    std::string a = "rider_blue", b = "rider_blue";
    const char *p = str_intern(a.c_str());
    EXPECT_STREQ(p, "rider_blue");
    EXPECT_NE(p, a.c_str());
    EXPECT_EQ(str_intern(b.c_str()), p);
    EXPECT_NE(str_intern("Rider_Blue"), p);
    a[0] = 'X';
    EXPECT_STREQ(p, "rider_blue");  // the pool keeps its own copy

    // Well past the first doubling, every text still finds its one copy.
    std::vector<const char *> first;
    for (int i = 0; i < 100; i++)
        first.push_back(str_intern(("name" + std::to_string(i)).c_str()));
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(str_intern(("name" + std::to_string(i)).c_str()), first[i]);
    EXPECT_EQ(str_intern(""), str_intern(""));
}

TEST(StrPool, ReplaceSuffix)
{
    struct {
        const char *name, *old_suffix, *new_suffix, *want;
    } cases[] = {
        {"models/bike.km", ".km", "_lod1.km", "models/bike_lod1.km"},
        {"bike.km", "bike.km", "x", "x"},
        {"bike.km", "", ".gz", "bike.km.gz"},
        {"bike.km", ".km", "", "bike"},
        {"km", ".km", ".shp", nullptr},            // shorter than the suffix
        {"bike.km.old", ".km", ".shp", nullptr},  // contains it elsewhere
        {"bike.KM", ".km", ".shp", nullptr},
    };
    for (const auto &c : cases) {
        char *got = str_replace_suffix(c.name, c.old_suffix, c.new_suffix);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.want);
        }
        std::free(got);
    }
}
