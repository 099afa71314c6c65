// The skins of the game data: every skin the bike table, the robot roster and the
// appearance menus name is there and loads as a power-of-two texture; every variant
// is its own colour scheme; the step is deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "sim/bikeinfo.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_bike.h"
#include "tools/databuild/databuild_skins.h"

namespace {

struct Skins : ::testing::Test {
    static void SetUpTestSuite()
    {
        setenv("XDG_DATA_HOME", test_temp_dir("skins-home").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
    }
};

bool data_name_exists(const std::string &name)
{
    for (const char **p = fs_list_names(); p && *p; p++)
        if (name == std::string("@") + *p)
            return true;
    return false;
}

// Loads the image as the texture cache would and checks its sides.
void expect_texture(const std::string &name)
{
    SCOPED_TRACE(name);
    ASSERT_TRUE(data_name_exists(name));
    int32_t w = 0, h = 0;
    uint8_t *px = NULL;
    ASSERT_EQ(img_read_rgba(name.c_str(), &px, &w, &h), 1);
    ASSERT_NE(px, nullptr);
    free(px);
    EXPECT_GT(w, 0);
    EXPECT_EQ(w & (w - 1), 0) << w;
    EXPECT_EQ(h & (h - 1), 0) << h;
}

TEST_F(Skins, EveryNamedSkinResolvesToAFile)
{
    for (int b = 0; bike_table[b]; b++)
        for (const char *t : {bike_table[b]->bike_texture_file, bike_table[b]->wheels_texture_file,
                              bike_table[b]->body_texture_file, bike_table[b]->head_texture_file})
            expect_texture(t);
    int named = 0;
    for (int r = 0; r < ROBOT_ROSTER_ROWS; r++) {
        const RobotRosterEntry &e = robot_roster[r];
        for (const char *t : {e.body_skin, e.head_skin, e.bike_skin, e.wheel_skin})
            if (t) {
                expect_texture(t);
                named++;
            }
    }
    EXPECT_GT(named, 100);
    // Every variant the step makes has one "-" (a texture over the plain models) and is offered
    // by a menu prefix.
    for (const std::string &n : db_skin_names()) {
        expect_texture("@" + n);
        size_t dashes = std::count(n.begin(), n.end(), '-');
        EXPECT_LE(dashes, 1u) << n;
    }
}

// The mean colour of each skin: no two skins of one kind look alike.
TEST_F(Skins, VariantsAreDistinctSchemes)
{
    struct Mean {
        std::string name;
        double rgb[3];
    };
    std::vector<Mean> means;
    for (const std::string &n : db_skin_names()) {
        DbCanvas c;
        ASSERT_EQ(db_paint_skin(n, &c), 1) << n;
        if (n.find("_norm") != std::string::npos)
            continue;  // a normal map, not a look
        Mean m = {n, {0, 0, 0}};
        size_t count = (size_t)c.width * c.height;
        for (size_t i = 0; i < count; i++)
            for (int k = 0; k < 3; k++)
                m.rgb[k] += c.px[i * 4 + k] / count;
        means.push_back(m);
    }
    auto kind = [](const std::string &n) { return n.substr(0, n.find_first_of("-.")); };
    for (size_t a = 0; a < means.size(); a++)
        for (size_t b = a + 1; b < means.size(); b++) {
            if (kind(means[a].name) != kind(means[b].name))
                continue;
            double d = 0;
            for (int k = 0; k < 3; k++)
                d += std::fabs(means[a].rgb[k] - means[b].rgb[k]);
            EXPECT_GT(d, 0.03) << means[a].name << " and " << means[b].name;
        }
    DbCanvas c;
    EXPECT_EQ(db_paint_skin("tx250-alt9.png", &c), 0);
    EXPECT_EQ(db_paint_skin("nothing.png", &c), 0);
}

// The wheels' normal map: unit normals pointing out of the surface, tilted only on the tread.
TEST_F(Skins, WheelNormalMapTiltsOnlyTheTread)
{
    int32_t w = 0, h = 0;
    uint8_t *px = NULL;
    ASSERT_EQ(img_read_rgba("@wheels_norm.png", &px, &w, &h), 1);
    int tilted_tread = 0, tilted_elsewhere = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &px[((size_t)y * w + x) * 4];
            double n[3] = {p[0] / 127.5 - 1, p[1] / 127.5 - 1, p[2] / 127.5 - 1};
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 0.05) << x << " " << y;
            EXPECT_GT(n[2], 0.3);
            bool tilted = std::fabs(n[0]) > 0.05 || std::fabs(n[1]) > 0.05;
            (x < w / 2 ? tilted_tread : tilted_elsewhere) += tilted;
        }
    free(px);
    EXPECT_GT(tilted_tread, w * h / 50);
    EXPECT_EQ(tilted_elsewhere, 0);
}

TEST(SkinStep, TheStepWritesTheSameBytesTwice)
{
    DbContext a, b;
    ASSERT_EQ(db_step_skins(&a), 1);
    ASSERT_EQ(db_step_skins(&b), 1);
    ASSERT_EQ(a.global.members.size(), db_skin_names().size());
    for (size_t i = 0; i < a.global.members.size(); i++)
        EXPECT_EQ(a.global.members[i].bytes, b.global.members[i].bytes) << a.global.members[i].name;
}

}  // namespace
