// The HUD's numbers and texts: guards of the frame rate and of int32 conversions, the
// time formats, needle and shifter, the gap table, the lapping warning (also with no
// lap gates), the caption, and what the pit board and the results table draw; then
// the pit board, the race time, the results table and its penalty lines through a
// robots' race of four laps on the sample oval, and the race time and ping online
// against the test race server.
#include "frontend/hud.h"

#include "assets/fs.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "ui/options.h"
#include "frontend/net_hooks.h"
#include "frontend/race_hooks.h"
#include "frontend/track_list.h"
#include "race/net.h"
#include "race/race.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/race_server.h"
#include "tests/support/session_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Below the results, one red line per rider whose final tick carries a cut-track
// penalty, naming the laps taken away ("lap" or "laps") when the penalty took any.
TEST_F(Hud, PenaltyLinesNameTheLapsTakenAway)
{
    gui_view = GuiView{4.0f / 3, 1, 800, 600};
    struct Case {
        const char *number;
        int32_t offset;  // gate g passed at 1000 g + offset; 12 gates: four laps
        int32_t gates;   // in the final order
        int32_t penalty;
        const char *lap, *line;
    } cases[] = {
        {"5", 0, 12, 0, "L4", nullptr},
        {"9", 100, 12, 300, "L4", "  9 penalized 2.34 seconds for cutting track"},
        {"17", 200, 9, 64, "L3", " 17 penalized 1 lap 0.50 seconds for cutting track"},
        {"3", 300, 6, 128, "L2", "  3 penalized 2 laps 1.00 seconds for cutting track"},
    };
    int n = 0;
    for (const Case &c : cases) {
        Rider *r = put(n, c.number, gates(12, c.offset));
        r->finished = 1;
        final_order[n] = {n, c.gates, 11000 + c.offset + c.penalty};
        running_order[n] = {n, 12, 11000 + c.offset};
        n++;
    }
    running_order_count = n;
    results_final = 1;
    gui_record_begin();
    hud_draw_overlay(0);
    gui_record_end();
    std::vector<std::string> laps, lines;
    for (const GuiRecord &rec : gui_records) {
        if (rec.kind != GuiRecord::TEXT)
            continue;
        if (rec.text.size() == 2 && rec.text[0] == 'L')
            laps.push_back(rec.text);
        if (rec.text.find("penalized") != std::string::npos) {
            lines.push_back(rec.text);
            EXPECT_EQ(rec.color.r, 1.0f);
            EXPECT_EQ(rec.color.g, 0.0f);
        }
    }
    std::vector<std::string> want_laps, want_lines;
    for (const Case &c : cases) {
        want_laps.push_back(c.lap);
        if (c.line)
            want_lines.push_back(c.line);
    }
    EXPECT_EQ(laps, want_laps);
    EXPECT_EQ(lines, want_lines);
}

namespace {

std::string format_ticks(int32_t ticks, bool millis)
{
    int64_t ms = (int64_t)ticks * 1000 / 128;
    char t[32];
    if (millis)
        std::snprintf(t, sizeof t, "%d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
    else
        std::snprintf(t, sizeof t, "%d:%02d.%d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms / 100 % 10));
    return t;
}

int32_t gate_tick(const Rider *r, int32_t gate)
{
    return gate >= 0 && gate < r->gate_times.count ? ((const int32_t *)r->gate_times.items)[gate] : -1;
}

// Ticks of lap n (n >= 1) from the gate-time list: lap 1 from the gate drop.
int32_t lap_ticks(const Rider *r, int n)
{
    int32_t end = gate_tick(r, firstlap_count - 1 + (n - 1) * normallap_count);
    int32_t start = n == 1 ? race_start_tick : gate_tick(r, firstlap_count - 1 + (n - 2) * normallap_count);
    return end < 0 || start < 0 ? 0 : end - start;
}

int laps_of(int32_t gates)
{
    return gates < firstlap_count ? 0 : (gates - firstlap_count) / normallap_count + 1;
}

// The fastest of laps 2 .. laps done (the earlier on a tie); 0 for none.
int best_lap(const Rider *r)
{
    int laps = laps_of(r->gates_passed), best = 0;
    for (int n = 2; n <= laps; n++)
        if (lap_ticks(r, n) > 0 && (best == 0 || lap_ticks(r, n) < lap_ticks(r, best)))
            best = n;
    return best;
}

std::vector<const GuiRecord *> recorded_texts(void)
{
    std::vector<const GuiRecord *> out;
    for (const GuiRecord &rec : gui_records)
        if (rec.kind == GuiRecord::TEXT)
            out.push_back(&rec);
    return out;
}

std::string all_texts(void)
{
    std::string all;
    for (const GuiRecord *rec : recorded_texts())
        all += "[" + rec->text + "]";
    return all;
}

bool any_text_starting(const char *prefix)
{
    for (const GuiRecord *rec : recorded_texts())
        if (rec->text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

const Checkpoint &gate_checkpoint(int gate)
{
    int i = gate < firstlap_count ? gate : firstlap_count + (gate - firstlap_count) % normallap_count;
    return checkpoints[lap_gates[i] % 100000];
}

// A rider about to ride through the gate it must pass next (46 ft from it) jumps on along
// the gate's direction to 10 ft past the gate's circle: it misses that gate, takes the
// next one and has cut the track. 1 when it jumped.
int jump_past_gate(Rider *r, int gate)
{
    const Checkpoint &c = gate_checkpoint(gate);
    const dReal *front = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
    double dx = front[0] - c.point[0], dz = front[2] - c.point[2];
    if (r->gates_passed != gate || dx * dx + dz * dz > 46.0 * 46.0 || dx * c.direction[0] + dz * c.direction[2] >= 0)
        return 0;
    float jump = 46 + c.radius + 10;
    bike_translate(r, jump * c.direction[0], 0, jump * c.direction[2]);
    return 1;
}

// The sample tracks as the game finds them at start-up, with its racing hooks.
class HudRace : public ::testing::Test {
protected:
    SessionWorld sw;
    RiderHooks saved_rider_hooks = rider_hooks;
    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/oval/lines_amateur"))
            GTEST_SKIP() << "no sample tracks in " << data;
        sw.open(data, test_temp_dir("hudrace"));
        ASSERT_EQ(track_list_build(fs_list_names()), 2);
        race_hooks_install();
        learn_lines = 0;  // the sample lines stay as built
        opt_track.index = track_list_index("oval");
        gui_view = GuiView{4.0f / 3, 1, 800, 600};
        draw_time = 1;
        draw_ping = 1;
    }
    void TearDown() override
    {
        draw_time = draw_ping = 0;
        if (!sw.world)
            return;
        sw.close();
        track_list_free();
        map_texture = 0;
        learn_lines = 1;
        rider_hooks = saved_rider_hooks;
    }
};

} // namespace

// Three robots race four laps; two of them cut the track once each, one in lap 2 and
// one in lap 3. Each time a rider completes a lap its pit board shows the lap and
// position, and from lap 2 on its last lap and its best lap of laps 2 and on (lap 1
// never counts); the overlay's time runs from the gate drop. Offline there is no
// ping line. At the end the final results list every rider with its laps, gap, best
// lap and its number, and a penalty line for each rider that cut.
TEST_F(HudRace, PitBoardOverlayAndResultsThroughAFourLapRace)
{
    int grid[RACE_SLOTS] = {SESSION_KIND_ROBOT, SESSION_KIND_ROBOT, SESSION_KIND_ROBOT};
    session_start(grid, 0, 0, 0, 4, 1);
    ASSERT_STREQ(track_dir, "oval");
    ASSERT_GT(normallap_count, 1);
    const int riders = 3;
    // Slot 2 jumps round the second gate of lap 2, slot 1 round the second gate of lap 3.
    const int cut_gate[riders] = {-1, firstlap_count + 2 * normallap_count + 1, firstlap_count + 1};
    int cut[riders] = {}, laps_seen[riders] = {};
    int boards = 0, best_before_last = 0, unofficial = 0;

    // Before the drop the race time stands at zero.
    for (int i = 0; i < 256; i++)
        race_step();
    ASSERT_LT(race_tick, race_start_tick);
    gui_record_begin();
    hud_draw_overlay(viewed_slot);
    gui_record_end();
    EXPECT_NE(gui_record_find_text("Time - 0:00.0 "), nullptr) << all_texts();

    const int limit = race_start_tick + 5 * 128 * 120;
    while (!results_final && race_tick < limit) {
        race_step();
        for (int s = 0; s < riders; s++) {
            Rider *r = rider_slots[s];
            ASSERT_NE(r, nullptr);
            if (cut_gate[s] >= 0 && !cut[s])
                cut[s] = jump_past_gate(r, cut_gate[s]);
            int laps = laps_of(r->gates_passed);
            if (laps == laps_seen[s])
                continue;
            laps_seen[s] = laps;
            SCOPED_TRACE("slot " + std::to_string(s) + " after lap " + std::to_string(laps));
            int p = 0;
            while (p < running_order_count && running_order[p].slot != s)
                p++;
            ASSERT_LT(p, running_order_count);
            gui_record_begin();
            hud_draw(s);
            gui_record_end();
            EXPECT_NE(gui_record_find_text(rider_get_number(r)), nullptr) << all_texts();
            std::string lap = "L" + std::to_string(laps + 1) + " P" + std::to_string(p + 1);
            EXPECT_NE(gui_record_find_text(lap.c_str()), nullptr) << all_texts();
            if (laps < 2) {
                EXPECT_FALSE(any_text_starting("Last -")) << all_texts();
                EXPECT_FALSE(any_text_starting("Best -")) << all_texts();
            } else {
                std::string last = "Last - " + format_ticks(lap_ticks(r, laps), false) + " ";
                std::string best = "Best - " + format_ticks(lap_ticks(r, best_lap(r)), false);
                EXPECT_NE(gui_record_find_text(last.c_str()), nullptr) << all_texts();
                EXPECT_NE(gui_record_find_text(best.c_str()), nullptr) << all_texts();
                boards++;
                best_before_last += best.substr(7) + " " != last.substr(7);
            }
            gui_record_begin();
            hud_draw_overlay(s);
            gui_record_end();
            std::string time = "Time - " + format_ticks(race_tick - race_start_tick, false) + " ";
            EXPECT_NE(gui_record_find_text(time.c_str()), nullptr) << all_texts();
            EXPECT_FALSE(any_text_starting("Ping")) << all_texts();
            if (!results_final && rider_is_finished(rider_slots[running_order[0].slot])) {
                EXPECT_NE(gui_record_find_text("Unofficial Results"), nullptr) << all_texts();
                unofficial++;
            }
        }
    }
    ASSERT_EQ(results_final, 1);
    EXPECT_EQ(cut[1] + cut[2], 2) << "the cutting riders never jumped";
    EXPECT_EQ(boards, riders * 3);
    // A lap cut short stays the best while the later laps are shown as the last.
    EXPECT_GT(best_before_last, 0);
    EXPECT_GT(unofficial, 0);

    gui_record_begin();
    hud_draw_overlay(1);
    gui_record_end();
    ASSERT_NE(gui_record_find_text("Final Results"), nullptr) << all_texts();
    std::vector<const GuiRecord *> texts = recorded_texts();
    size_t at = 0;
    while (at < texts.size() && texts[at]->text != "BLap")
        at++;
    ASSERT_LT(at + 5 * (size_t)riders + 1, texts.size()) << all_texts();
    at++;
    const GuiColor grey = {0.75f, 0.75f, 0.75f, 1};
    std::vector<std::string> want_penalties;
    for (int i = 0; i < running_order_count; i++) {
        const RunningOrderEntry &e = final_order[i];
        Rider *r = rider_slots[e.slot];
        SCOPED_TRACE("row " + std::to_string(i) + ", slot " + std::to_string(e.slot));
        ASSERT_TRUE(rider_is_finished(r));
        ASSERT_EQ(e.gates, r->gates_passed) << "a penalty took a lap";
        char number[16], gap[16];
        std::snprintf(number, sizeof number, "%3s", rider_get_number(r));
        // Behind the rider before it, in penalised ticks.
        std::snprintf(gap, sizeof gap, "%7.3f", i == 0 ? 0.0 : (e.last_tick - final_order[i - 1].last_tick) / 128.0);
        int b = best_lap(r);
        std::vector<std::string> row, want = {number, "L" + std::to_string(laps_of(e.gates)), gap,
                                              format_ticks(lap_ticks(r, b), true), "(" + std::to_string(b) + ")"};
        for (int k = 0; k < 5; k++)
            row.push_back(texts[at + k]->text);
        EXPECT_EQ(row, want);
        GuiColor c = texts[at]->color;
        EXPECT_EQ(c.r, e.slot == 1 ? 1.0f : grey.r);
        at += 5;
        int32_t last = gate_tick(r, r->gates_passed - 1);
        if (last < e.last_tick) {
            char line[128];
            std::snprintf(line, sizeof line, "%s penalized %.2f seconds for cutting track", number,
                          (e.last_tick - last) / 128.0);
            want_penalties.push_back(line);
            EXPECT_NE(e.slot, 0) << "the clean rider is penalized";
        }
    }
    EXPECT_EQ(texts[at]->text, "Total Race Time: " + format_ticks(final_order[0].last_tick - race_start_tick, true));
    std::vector<std::string> penalties;
    for (; at < texts.size(); at++)
        if (texts[at]->text.find("penalized") != std::string::npos)
            penalties.push_back(texts[at]->text);
    EXPECT_EQ(want_penalties.size(), 2u);
    EXPECT_EQ(penalties, want_penalties);
}

namespace {

// "Ping - %dms (%dms offset)": the two numbers; false without the line.
bool ping_line(int *ping, int *offset)
{
    for (const GuiRecord *rec : recorded_texts())
        if (rec->text.rfind("Ping - ", 0) == 0)
            return std::sscanf(rec->text.c_str(), "Ping - %dms (%dms offset)", ping, offset) == 2;
    return false;
}

} // namespace

// Online, against the test race server whose packets reach the client a quarter of a
// second late: the overlay's time stands at zero until the gate drop and then runs
// from it, and the ping line shows the round trip of the own rider's state (about
// the delay) and how far the race runs behind the server's clock: next to nothing
// while every step runs, half a second after the race has stood still for 64 steps.
TEST_F(HudRace, OnlineTheOverlayShowsTimeFromTheDropAndThePing)
{
    net_reset();
    net_hooks_install();
    hist_reset();
    game_time = 1;
    // An offline race loads the oval first: its hash is the one the server has.
    int grid[RACE_SLOTS] = {SESSION_KIND_ROBOT};
    session_start(grid, 0, 0, 0, 3, 1);
    ASSERT_STREQ(track_dir, "oval");
    RaceServerConfig config;
    config.track_dir = "oval";
    std::memcpy(config.track_hash, track_hash, 20);
    config.client_slot = 2;
    config.countdown_ticks = 384;
    config.remotes = {{5, "tx250(2009)||||\n77\nRemy Far"}};
    config.delay = 0.25;
    RaceServer *server = race_server_open(config, 0);
    ASSERT_NE(server, nullptr);
    char address[64];
    std::snprintf(address, sizeof address, "127.0.0.1:%d", race_server_port(server));
    net_server_address = address;
    // One fixed step as the frame loop runs it: the client, the race once the server's
    // clock is known (unless the race stands still), then the server.
    auto step = [&](bool race) {
        game_time += SIM_STEP;
        net_tick();
        if (race && net_socket != -1 && net_server_tick >= 1)
            race_step();
        race_server_poll(server, game_time);
    };
    for (int i = 0; i < 128 * 20 && net_state != NET_RACING; i++)
        step(true);
    ASSERT_EQ(net_state, NET_RACING);
    ASSERT_EQ(net_client_slot, 2);

    int before = 0, after = 0;
    while (race_tick < race_start_tick + 4 * 128) {
        step(true);
        if (race_tick % 64 != 0)
            continue;
        gui_record_begin();
        hud_draw_overlay(net_client_slot);
        gui_record_end();
        int32_t since = race_tick - race_start_tick;
        std::string time = "Time - " + format_ticks(since > 0 ? since : 0, false) + " ";
        EXPECT_NE(gui_record_find_text(time.c_str()), nullptr) << all_texts();
        (since > 0 ? after : before)++;
        int ping = 0, offset = 0;
        ASSERT_TRUE(ping_line(&ping, &offset)) << all_texts();
        if (since > 128) {
            EXPECT_GE(ping, 250) << all_texts();
            EXPECT_LE(ping, 300) << all_texts();
            EXPECT_GE(offset, -40) << all_texts();
            EXPECT_LE(offset, 40) << all_texts();
        }
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);

    for (int i = 0; i < 64; i++)
        step(false);
    gui_record_begin();
    hud_draw_overlay(net_client_slot);
    gui_record_end();
    int ping = 0, offset = 0;
    ASSERT_TRUE(ping_line(&ping, &offset)) << all_texts();
    EXPECT_GE(offset, 460) << all_texts();
    EXPECT_LE(offset, 540) << all_texts();

    // Watching without a slot of its own, the client shows no ping.
    int32_t own = net_client_slot;
    net_client_slot = NET_SLOTS;
    gui_record_begin();
    hud_draw_overlay(own);
    gui_record_end();
    EXPECT_FALSE(any_text_starting("Ping")) << all_texts();
    net_client_slot = own;

    net_reset();
    net_server_address = nullptr;
    race_server_close(server);
}
