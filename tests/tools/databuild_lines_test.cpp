// The sample tracks' riding lines: every level's file loads whole and without a notice
// into the track's line table, every segment has about a line per place of the grid's
// first row and lines that start across the track, the best chains name a proven line for
// every segment of the lap and join round it, the game saves the file back unchanged, and
// recording and proving them again gives the same bytes.
#include <gtest/gtest.h>

#include <cmath>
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
#include "tools/databuild/databuild_prove.h"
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
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        const char *track = d->folder;
        std::string folder = data + "/" + track;
        ASSERT_EQ(gates_load((folder + "/timing_gates").c_str()), 1);
        ASSERT_NE(line_table, nullptr) << track;
        for (int level = 0; level < 3; level++) {
            SCOPED_TRACE(std::string(track) + " " + lines_file_name(level));
            lines_clear_all();
            std::string path = folder + "/" + lines_file_name(level);
            msg_reset();
            ASSERT_EQ(lines_load_from(path.c_str()), 1);
            EXPECT_EQ(message_head, 0) << message_ring[0];
            int lines = 0;
            for (int s = 0; s < line_table_segments; s++) {
                int used = 0;
                // The lines of a segment start across the track, not in one lane, so a
                // full field has room side by side.
                float spread = 0;
                for (int i = 0; i < LINE_SLOTS; i++) {
                    const LineSlot &a = lines_slots(s)[i];
                    used += a.count > 0;
                    for (int j = 0; j < i && a.count > 0 && a.samples; j++) {
                        const LineSlot &b = lines_slots(s)[j];
                        if (b.count > 0 && b.samples)
                            spread = std::fmax(spread, std::hypot(a.samples[0].x - b.samples[0].x,
                                                                  a.samples[0].z - b.samples[0].z));
                    }
                }
                EXPECT_GT(used, 0) << "segment " << s;
                // Every segment, the lap's last too, has about a line per place of the
                // first row: a full field crowds onto a few lines into a pile-up.
                EXPECT_GE(used, start_gate_count) << "lines in segment " << s;
                EXPECT_GE(spread, d->width / 4) << "ft across the lines' starts in segment " << s;
                lines += used;
            }
            // The best chains of the cost types that need proven lines cover the lap with
            // lines robots have ridden, each joining the next, round to the first again.
            lines_build_best_tables();
            for (int type = 0; type < 2; type++)
                for (int k = 0; k < normallap_segments; k++) {
                    int s = firstlap_segments + k, next = firstlap_segments + (k + 1) % normallap_segments;
                    SCOPED_TRACE("cost type " + std::to_string(type) + " segment " + std::to_string(s));
                    const LineSlot *a = lines_find_id(s, line_best_ids[type][s]);
                    const LineSlot *b = lines_find_id(next, line_best_ids[type][next]);
                    ASSERT_NE(a, nullptr);
                    ASSERT_NE(b, nullptr);
                    EXPECT_GE(a->runs, 5);
                    EXPECT_TRUE(lines_compatible(a, b));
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

TEST_F(Lines, RecordingAndProvingAgainGivesTheSameFiles)
{
    // The data folder copied without the oval's lines (and without Rabbit Hill), and one
    // level's lines (to stay quick) ridden and proven again in the copy.
    std::string copy = test_temp_dir("lines-again");
    for (const auto &entry : fsys::directory_iterator(data))
        if (entry.path().filename() != "rabbithill")
            fsys::copy(entry.path(), fsys::path(copy) / entry.path().filename(), fsys::copy_options::recursive);
    std::string oval = copy + "/oval";
    for (int level = 0; level < 3; level++)
        fsys::remove(oval + "/" + lines_file_name(level));
    gates_free();
    for (int level : {1}) {
        SCOPED_TRACE(lines_file_name(level));
        char err[256] = "";
        int proven = 0, races = 0;
        ASSERT_EQ(databuild_prove_track_lines(copy.c_str(), &track_design_oval, level, oval.c_str(), &proven, &races, err,
                                              sizeof err),
                  1)
            << err;
        EXPECT_EQ(proven, 1);
        EXPECT_GE(races, 1);
        EXPECT_EQ(test_read_file(oval + "/" + lines_file_name(level)), test_read_file(data + "/oval/" + lines_file_name(level)));
    }
}

}  // namespace
