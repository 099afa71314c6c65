// The sample tracks' riding lines: every level's file loads whole into the track's
// line table, every segment has lines, the game saves the file back unchanged, and
// recording them again gives the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_lines.h"
#include "tools/databuild/databuild_trackline.h"

namespace fsys = std::filesystem;

namespace {

struct Lines : ::testing::Test {
    std::string data;
    void SetUp() override
    {
        data = test_data_dir();
        if (!fsys::exists(data + "/rabbithill/lines_novice"))
            GTEST_SKIP() << "no sample lines in " << data;
        setenv("QL_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", test_temp_dir("lines-home").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        lines_install_gate_hooks();
        track_objects_create();
        learn_lines = 1;
    }
    void TearDown() override
    {
        gates_free();
        track_objects_free();
        track_dir = NULL;
        fs_reset_for_test();
    }
};

TEST_F(Lines, EveryLevelLoadsWholeAndConnects)
{
    for (const char *track : {"rabbithill", "oval"}) {
        std::string folder = data + "/" + track;
        ASSERT_EQ(gates_load((folder + "/timing_gates").c_str()), 1);
        ASSERT_NE(line_table, nullptr) << track;
        for (int level = 0; level < 3; level++) {
            SCOPED_TRACE(std::string(track) + " " + lines_file_name(level));
            lines_clear_all();
            std::string path = folder + "/" + lines_file_name(level);
            ASSERT_EQ(lines_load_from(path.c_str()), 1);
            int lines = 0;
            for (int s = 0; s < line_table_segments; s++) {
                int used = 0;
                for (int i = 0; i < LINE_SLOTS; i++)
                    used += lines_slots(s)[i].count > 0;
                EXPECT_GT(used, 0) << "segment " << s;
                lines += used;
            }
            // The game writes what it read, byte for byte.
            std::string out = test_temp_dir("lines-out");
            ASSERT_EQ(lines_save_to(out.c_str(), level), 1);
            EXPECT_EQ(test_read_file(out + "/" + lines_file_name(level)), test_read_file(path));
            EXPECT_GT(lines, line_table_segments);
        }
        gates_free();
    }
}

TEST_F(Lines, RecordingAgainGivesTheSameFiles)
{
    // The oval's folder copied without its lines, then recorded again.
    std::string copy = test_temp_dir("lines-again") + "/oval";
    fsys::create_directories(copy);
    for (const char *name : {"terrain.hf", "terrain.hf.gz", "terrain.png", "timing_gates"})
        if (fsys::exists(data + "/oval/" + name))
            fsys::copy_file(data + "/oval/" + name, copy + "/" + name);
    ASSERT_EQ(databuild_track_lines(&track_design_oval, copy.c_str()), 1);
    for (int level = 0; level < 3; level++)
        EXPECT_EQ(test_read_file(copy + "/" + lines_file_name(level)),
                  test_read_file(data + "/oval/" + lines_file_name(level)))
            << lines_file_name(level);
}

}  // namespace
