// Track and replay discovery over a list of data names, with "desc" files served
// from a table.
#include "frontend/discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Folder -> the whole "desc" file; a folder missing from the map has none.
int read_desc(void *ctx, const char *folder, char *out, int size)
{
    auto *files = (std::map<std::string, std::string> *)ctx;
    auto it = files->find(folder);
    if (it == files->end())
        return 0;
    desc_first_line(it->second.data(), (int)it->second.size(), out, size);
    return 1;
}

} // namespace

TEST(Discovery, TracksSortedByDisplayNameWithoutCase)
{
    std::map<std::string, std::string> desc = {
        {"t1", "Beta\r\nsecond line\n"},
        {"t2", "alpha"},
        {"t3", "\nnot the name\n"},
        {"zed", "ALPHA two"},
        {"gz", std::string("Gamma\0junk", 10)},
    };
    const char *names[] = {"config",         "t1/terrain.hf",  "t1/desc",        "t2/terrain.hf.gz",
                           "t3/terrain.hf",  "noname/terrain.hf", "terrain.hf",  "zed/terrain.hf",
                           "zed/terrain.hfx", "gz/terrain.hf",  "gz/terrain.hf.gz", "deep/er/terrain.hf", nullptr};
    TrackList list;
    tracks_discover(names, read_desc, &desc, &list);
    std::vector<std::string> dirs, shown;
    for (int i = 0; i < list.count; i++) {
        dirs.push_back(list.dirs[i]);
        shown.push_back(list.names[i]);
    }
    // Empty display name first; "alpha" before "ALPHA two" (prefix) before "Beta";
    // no desc: the folder's name; a track in two forms is listed once.
    EXPECT_EQ(shown, (std::vector<std::string>{"", "alpha", "ALPHA two", "Beta", "deep/er", "Gamma", "noname"}));
    EXPECT_EQ(dirs, (std::vector<std::string>{"t3", "t2", "zed", "t1", "deep/er", "gz", "noname"}));
    EXPECT_EQ(list.dirs[list.count], nullptr);
    EXPECT_EQ(tracks_find_dir(&list, "t1"), 3);
    EXPECT_EQ(tracks_find_dir(&list, "nowhere"), -1);
    EXPECT_EQ(tracks_find_name(&list, "noname"), 6);
    tracks_free(&list);

    const char *none[] = {"config", "demos/a.qldemo", nullptr};
    tracks_discover(none, read_desc, &desc, &list);
    EXPECT_EQ(list.count, 0);
    tracks_free(&list);
}

TEST(Discovery, NameOrder)
{
    EXPECT_LT(tracks_name_compare("alpha", "Beta"), 0);
    EXPECT_EQ(tracks_name_compare("Oval", "oVAL"), 0);
    EXPECT_LT(tracks_name_compare("Oval", "oval 2"), 0);
    EXPECT_GT(tracks_name_compare("b", ""), 0);
    // Bytes above 127 compare as unsigned.
    EXPECT_GT(tracks_name_compare("\xe9t\xe9", "z"), 0);
}

TEST(Discovery, DescFirstLine)
{
    char out[8];
    desc_first_line("Rabbit Hill Raceway\n", 20, out, sizeof out);
    EXPECT_STREQ(out, "Rabbit "); // cut to the buffer
    desc_first_line("", 0, out, sizeof out);
    EXPECT_STREQ(out, "");
    desc_first_line("ab\rc", 4, out, sizeof out);
    EXPECT_STREQ(out, "ab");
}

TEST(Discovery, Replays)
{
    const char *names[] = {"demos/fast.qldemo", "demos/sub/lap.two.qldemo", "rabbithill/lastlap.qldemo",
                           "demos/notes.txt",   "demos/.qldemo",            "xdemos/a.qldemo", nullptr};
    ReplayList list;
    replays_discover(names, &list);
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.paths[0], "demos/fast.qldemo");
    EXPECT_STREQ(list.names[0], "fast");
    EXPECT_STREQ(list.paths[1], "demos/sub/lap.two.qldemo");
    EXPECT_STREQ(list.names[1], "lap.two");
    EXPECT_STREQ(list.names[2], "");
    replays_free(&list);
}
