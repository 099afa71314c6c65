// The sample series the builder makes: the game reads it over the sample tracks found
// in the data folder, and the builder writes the same bytes every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "race/series.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_series.h"

namespace {

// The track folders of the index, as track discovery finds them.
std::vector<std::string> track_folders()
{
    std::vector<std::string> dirs;
    // The list ends at a null entry, and a null list gives no folders.
    for (const char **p = fs_list_names(); p && *p; p++) {
        std::string name = *p;
        for (const char *end : {"/terrain.hf", "/terrain.hf.gz"}) {
            size_t k = strlen(end);
            // The strict size test skips a name that is only the suffix, which would leave an
            // empty folder. "oval/terrain.hf.gz" has 18 characters and its suffix 14, so the first
            // 4, "oval", are kept.
            if (name.size() > k && name.compare(name.size() - k, k, end) == 0)
                dirs.push_back(name.substr(0, name.size() - k));
        }
    }
    return dirs;
}

TEST(DatabuildSeries, LoadsOverTheSampleTracks)
{
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", test_temp_dir("series-home").c_str(), 1);
    fs_reset_for_test();
    std::vector<std::string> dirs = track_folders();
    std::vector<const char *> list;
    // The pointers borrow the strings in dirs, so dirs must stay unchanged while list is in use.
    for (const std::string &d : dirs)
        list.push_back(d.c_str());
    ASSERT_GE(series_load_all(list.data(), (int)list.size(), 0), 1);
    const SeriesRec *found = nullptr;
    // Other series may be loaded too, so the sample one is picked by its standings file, not by
    // its position.
    for (int i = 0; i < series_count; i++)
        if (!strcmp(series_list[i].standings_file, (std::string("@") + DB_SERIES_FILE + "_standings").c_str()))
            found = &series_list[i];
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "Quellix Dirt Cup");
    EXPECT_EQ(found->robot_class, SERIES_AMATEUR);
    EXPECT_EQ(found->robot_count, 19);
    EXPECT_EQ(found->completed, 0);
    ASSERT_EQ(found->event_count, 4);
    const char *expected[] = {"rabbithill", "rabbithill", "oval", "oval"};
    for (int e = 0; e < 4; e++) {
        // An event's track is an index into the list passed to series_load_all, which has the
        // order of dirs. Comparing folder names keeps the test independent of that order.
        EXPECT_EQ(dirs[found->events[e].track], expected[e]) << "event " << e;
        EXPECT_EQ(found->events[e].points[0], 25);
        // Only events 1 and 3, the second on each track, carry round points.
        EXPECT_EQ(found->events[e].round_points[0] != 0, e % 2 == 1);
    }
    series_free_all();
    fs_reset_for_test();
}

TEST(DatabuildSeries, SameBytesEveryRun)
{
    // The file name is appended directly, so the path needs its closing slash.
    std::string dir = test_temp_dir("series-build") + "/";
    ASSERT_EQ(databuild_series(dir.c_str()), 1);
    std::string made = test_read_file(dir + DB_SERIES_FILE);
    EXPECT_FALSE(made.empty());
    // The reference is the file in the data folder, so a change to the builder's output needs that
    // file made again.
    EXPECT_EQ(made, test_read_file(test_data_dir() + "/" + DB_SERIES_FILE));
}

} // namespace
