// The front end's session and track-loading hooks as the game installs them, on the
// sample tracks: the track list found at start-up names the loaded track, so the
// race caption shows its display name, not its folder.
#include "frontend/race_hooks.h"

#include "assets/fs.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "frontend/hud.h"
#include "ui/options.h"
#include "frontend/track_list.h"
#include "race/race.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string recorded_texts(void)
{
    std::string all;
    for (const GuiRecord &rec : gui_records)
        if (rec.kind == GuiRecord::TEXT)
            all += "[" + rec.text + "]";
    return all;
}

} // namespace

TEST(RaceHooks, TheCaptionShowsTheTrackListsDisplayName)
{
    SessionWorld sw;
    sw.open(test_data_dir(), test_temp_dir("racehooks"));
    ASSERT_EQ(track_list_build(fs_list_names()), 2);
    race_hooks_install();
    const struct {
        const char *dir, *shown;
    } cases[] = {{"oval", "Practice Oval"}, {"rabbithill", "Rabbit Hill"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        opt_track.index = track_list_index(c.dir);
        ASSERT_GE(opt_track.index, 0);
        int grid[RACE_SLOTS] = {2};
        session_start(grid, 0, 0, 0, 3, 0);
        ASSERT_NE(track_dir, nullptr);
        EXPECT_STREQ(track_dir, c.dir);
        EXPECT_STREQ(track_display_name, c.shown);

        gui_view = GuiView{4.0f / 3, 1, 800, 600};
        race_tick = 0;
        gui_record_begin();
        hud_draw(viewed_slot);
        gui_record_end();
        EXPECT_NE(gui_record_find_text(c.shown), nullptr) << recorded_texts();
        EXPECT_NE(gui_record_find_text("3 laps"), nullptr) << recorded_texts();
        EXPECT_EQ(gui_record_find_text(c.dir), nullptr) << recorded_texts();
    }
    sw.close();
    track_list_free();
}
