// The HUD's numbers and texts: guards of the frame rate and of int32 conversions, the
// time formats, needle and shifter, the gap table, the lapping warning (also with no
// lap gates), the caption, and what the pit board and the results table draw.
#include "frontend/hud.h"

#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "race/race.h"
#include "sim/rider.h"
#include "terrain/track_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A rider record with only what the HUD reads: number, gate times, gates passed.
Rider *make_rider(const char *number, std::vector<int32_t> gate_ticks)
{
    Rider *r = (Rider *)std::calloc(1, sizeof(Rider));
    r->gate_times.elem_size = sizeof(int32_t);
    std::snprintf(r->number, sizeof r->number, "%s", number);
    for (size_t i = 0; i < gate_ticks.size(); i++)
        timing_set_gate_time(r, (int32_t)i, gate_ticks[i]);
    r->gates_passed = (int32_t)gate_ticks.size();
    return r;
}

void free_rider(Rider *r)
{
    std::free(r->gate_times.items);
    std::free(r);
}

// Gate g passed at tick 1000 g + offset.
std::vector<int32_t> gates(int count, int32_t offset)
{
    std::vector<int32_t> t;
    for (int g = 0; g < count; g++)
        t.push_back(1000 * g + offset);
    return t;
}

class Hud : public ::testing::Test {
protected:
    std::vector<Rider *> made;
    void SetUp() override
    {
        race_state_reset();
        checkpoint_count = 3;
        firstlap_count = 3;
        normallap_count = 3;
        race_laps = 5;
        race_finish_laps = 5;
    }
    void TearDown() override
    {
        for (int s = 0; s < RACE_SLOTS; s++)
            rider_slots[s] = nullptr;
        for (Rider *r : made)
            free_rider(r);
        race_state_reset();
        firstlap_count = normallap_count = checkpoint_count = 0;
    }
    Rider *put(int slot, const char *number, std::vector<int32_t> ticks)
    {
        Rider *r = make_rider(number, ticks);
        made.push_back(r);
        rider_slots[slot] = r;
        return r;
    }
};

} // namespace

TEST(HudValues, GuardsAndFormats)
{
    EXPECT_EQ(hud_fps(0), 0);
    EXPECT_EQ(hud_fps(NAN), 0);
    EXPECT_EQ(hud_fps(-1), 0);
    EXPECT_EQ(hud_fps(1.0 / 60), 60);
    EXPECT_EQ(hud_fps(1e-12), INT32_MIN);

    struct {
        double v;
        int32_t want;
    } ints[] = {{-1.5, -1}, {2147483647.0, 2147483647}, {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN},
                {NAN, INT32_MIN}, {INFINITY, INT32_MIN}};
    for (const auto &c : ints)
        EXPECT_EQ(hud_int32(c.v), c.want) << c.v;

    struct {
        double seconds;
        const char *tenths, *ms;
    } times[] = {{83.456, "1:23.4", "1:23.456"}, {0, "0:00.0", "0:00.000"}, {59.999, "0:59.9", "0:59.999"},
                 {600.05, "10:00.0", "10:00.050"}, {1e12, "0:00.0", "0:00.000"}};
    for (const auto &c : times) {
        char t[32], m[32];
        hud_time_tenths(t, sizeof t, c.seconds);
        hud_time_ms(m, sizeof m, c.seconds);
        EXPECT_STREQ(t, c.tenths) << c.seconds;
        EXPECT_STREQ(m, c.ms) << c.seconds;
    }
}

TEST(HudValues, NeedleShifterAndCaption)
{
    EXPECT_FLOAT_EQ(hud_needle_degrees(0), -135);
    EXPECT_NEAR(hud_needle_degrees(8000), 0, 1e-3);
    int col, row;
    hud_shifter_cell(1, &col, &row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 0);
    hud_shifter_cell(3, &col, &row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 1);
    EXPECT_FLOAT_EQ(hud_caption_alpha(1.0), 1);
    EXPECT_FLOAT_EQ(hud_caption_alpha(2.0), 1);
    EXPECT_FLOAT_EQ(hud_caption_alpha(2.5), 0.5f);
    EXPECT_FLOAT_EQ(hud_caption_alpha(3.0), 0);

    char text[64];
    race_length_ticks = 10 * 60 * 128;
    race_laps = 2;
    hud_race_length_text(text, sizeof text);
    EXPECT_STREQ(text, "10 minutes + 2 laps");
    race_laps = 0;
    hud_race_length_text(text, sizeof text);
    EXPECT_STREQ(text, "10 minutes");
    race_length_ticks = 0;
    race_laps = 3;
    hud_race_length_text(text, sizeof text);
    EXPECT_STREQ(text, "3 laps");
}

TEST_F(Hud, GapTable)
{
    put(0, "1", gates(5, 0));
    put(1, "2", gates(5, 200));
    put(2, "3", gates(3, 900));
    put(3, "4", {-1, -1});
    struct Case {
        const char *what;
        std::vector<RunningOrderEntry> order;
        int p;
        int32_t want;
    } cases[] = {
        {"one entry", {{0, 5, 4000}}, 0, 0},
        {"leader against the second, same gates", {{0, 5, 4000}, {1, 5, 4200}}, 0, 200},
        {"second against the leader", {{0, 5, 4000}, {1, 5, 4200}}, 1, -200},
        {"fewer gates: both at the smaller count's last gate", {{0, 5, 4000}, {2, 3, 2900}}, 1, 2000 - 2900},
        {"a missing time", {{0, 5, 4000}, {3, 2, 0}}, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hud_gap_ticks(c.order.data(), (int)c.order.size(), c.p), c.want) << c.what;
}

TEST_F(Hud, LappingWarning)
{
    // This rider (slot 1) has passed gates 0..7, the last at 7000.
    put(1, "21", gates(8, 0));
    struct Case {
        const char *what;
        int ahead_gates;
        int32_t ahead_last;
        const char *want;
    } cases[] = {
        {"a lap ahead, 2 s behind this rider's position", 11, 7000 + 256, " 7 (2.0) "},
        {"a lap ahead, 4 s behind", 11, 7000 + 512, ""},
        {"the same lap", 9, 7000 + 256, ""},
    };
    for (const Case &c : cases) {
        put(0, "7", gates(c.ahead_gates, 0));
        std::vector<RunningOrderEntry> order = {{0, c.ahead_gates, c.ahead_last}, {1, 8, 7000}};
        char text[1024];
        hud_lapping_text(order.data(), 2, 1, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.what;
    }
    // No lap gates: no warning, no division.
    normallap_count = 0;
    std::vector<RunningOrderEntry> order = {{0, 11, 7256}, {1, 8, 7000}};
    char text[1024];
    hud_lapping_text(order.data(), 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(Hud, PitBoardWithOneLapShowsNoLapTimes)
{
    gui_view = GuiView{4.0f / 3, 1, 800, 600};
    Rider *r = put(0, "42", gates(3, 100));  // lap 1 done
    running_order[0] = {0, 3, 2100};
    running_order_count = 1;
    gui_record_begin();
    hud_draw(0);
    gui_record_end();
    EXPECT_NE(gui_record_find_text("42"), nullptr);
    EXPECT_NE(gui_record_find_text("L2 P1"), nullptr) << [] {
        std::string all;
        for (const GuiRecord &rec : gui_records)
            all += "[" + rec.text + "]";
        return all;
    }();
    for (const GuiRecord &rec : gui_records) {
        EXPECT_EQ(rec.text.find("Last -"), std::string::npos);
        EXPECT_EQ(rec.text.find("Best -"), std::string::npos);
    }
    (void)r;
}

TEST_F(Hud, ResultsTableOnlyOnceTheLeaderIsFinishedAndOnlyFinishers)
{
    gui_view = GuiView{4.0f / 3, 1, 800, 600};
    Rider *a = put(0, "5", gates(9, 0));
    Rider *b = put(1, "9", gates(6, 300));
    running_order[0] = {0, 9, 8000};
    running_order[1] = {1, 6, 5300};
    running_order_count = 2;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    EXPECT_EQ(gui_record_find_text("Unofficial Results"), nullptr);

    a->finished = 1;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    EXPECT_NE(gui_record_find_text("Unofficial Results"), nullptr);
    EXPECT_NE(gui_record_find_text("  5"), nullptr);
    EXPECT_EQ(gui_record_find_text("  9"), nullptr);

    // Both finished: the rider behind shows how far behind as a positive time (5300 -
    // 5000 ticks at gate 5), the leader 0; on the pit board the leader's gap is positive.
    b->finished = 1;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    std::vector<std::string> gaps;
    for (const GuiRecord &rec : gui_records)
        if (rec.kind == GuiRecord::TEXT && rec.text.size() == 7 && rec.text.find('.') == 3)
            gaps.push_back(rec.text);
    EXPECT_EQ(gaps, (std::vector<std::string>{"  0.000", "  2.344"}));
    gui_record_begin();
    hud_draw(0);
    gui_record_end();
    EXPECT_NE(gui_record_find_text(" +2.3 "), nullptr);
    gui_record_begin();
    hud_draw(1);
    gui_record_end();
    EXPECT_NE(gui_record_find_text(" -2.3 "), nullptr);
}

TEST_F(Hud, OverlayFrameRateAndPing)
{
    gui_view = GuiView{4.0f / 3, 1, 800, 600};
    double dt_min = 0.01, dt_max = 0;
    hud_frame_dt_min = &dt_min;
    hud_frame_dt_max = &dt_max;
    draw_fps = 1;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    EXPECT_NE(gui_record_find_text("FPS - 0"), nullptr);
    dt_max = 0.02;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    EXPECT_NE(gui_record_find_text("FPS - 50"), nullptr);
    // The overlay collects the extremes anew.
    EXPECT_EQ(dt_min, 1.0);
    EXPECT_EQ(dt_max, 0.0);
    draw_fps = 0;
    hud_frame_dt_min = hud_frame_dt_max = nullptr;
}
