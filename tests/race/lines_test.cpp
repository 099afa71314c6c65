// Riding-line memory: segment mapping, ranking and eviction, offers, the lines
// files (round trip and hostile files), the best chains and the steering target.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "race/lines.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tests/support/ring_track.h"

namespace fsys = std::filesystem;

namespace {

// The ring track's lap lists. First lap: gates 0 (splits), 1 (does not), 2 (splits, the
// finish). Later laps: 3 (splits), 4 (does not), 2 (splits, the finish).
const int FIRST[] = {0, LAP_NO_SEGMENT + 1, 2};
const int NORMAL[] = {3, LAP_NO_SEGMENT + 4, 2};

// A line along the circle of the given radius from angle a0 to a1 (radians).
std::vector<PathSample> arc(float radius, double a0, double a1, int n, float speed)
{
    std::vector<PathSample> v;
    for (int i = 0; i < n; i++) {
        double a = a0 + (a1 - a0) * i / (n - 1);
        v.push_back({(float)(radius * cos(a)), 0.0f, (float)(radius * sin(a)), speed, 0.1f});
    }
    return v;
}

void put(LineSlot *slot, const std::vector<PathSample> &s, int time_b, int runs, int failures, int sum_b)
{
    lines_slot_store(slot, s.data(), (int)s.size(), time_b / 2, time_b);
    slot->runs = runs;
    slot->failures = failures;
    slot->sum_a = sum_b / 2;
    slot->sum_b = sum_b;
}

GrowArray buffer_of(std::vector<PathSample> &s)
{
    GrowArray g = {s.data(), (int32_t)s.size(), (int32_t)s.size(), (int32_t)sizeof(PathSample)};
    return g;
}

class Lines : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = test_temp_dir("lines");
        fsys::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        learn_lines = 1;
        ring_track_laps(FIRST, 3, NORMAL, 3);
    }
    void TearDown() override
    {
        gates_free();
        lines_free();
    }
};

TEST_F(Lines, SegmentsOfGatesAndTheirTableIndices)
{
    struct {
        int gate, segment, table, lap_end, checkpoint;
    } cases[] = {
        {-1, 0, 0, 0, -1}, {0, 0, 0, 0, 0}, {1, 1, 1, 0, 1}, {2, 1, 1, 1, 2}, {3, 2, 2, 0, 3},
        {4, 3, 3, 0, 4},   {5, 3, 3, 1, 2}, {6, 4, 2, 0, 3}, {7, 5, 3, 0, 4}, {8, 5, 3, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gate);
        EXPECT_EQ(lines_segment_of_gate(c.gate), c.segment);
        EXPECT_EQ(lines_table_index(lines_segment_of_gate(c.gate)), c.table);
        EXPECT_EQ(lines_is_lap_end(c.gate), c.lap_end);
        EXPECT_EQ(lines_gate_checkpoint(c.gate), c.checkpoint);
    }
    // Far into a long race the numbers stay in range.
    EXPECT_EQ(lines_table_index(lines_segment_of_gate(3 + 3 * 100000)), 2);
}

TEST_F(Lines, LapWithoutSplittingGatesHasNoLapTable)
{
    const int normal[] = {LAP_NO_SEGMENT + 3, LAP_NO_SEGMENT + 2};
    ring_track_laps(FIRST, 3, normal, 2);
    EXPECT_EQ(normallap_segments, 0);
    EXPECT_EQ(lines_table_index(1), 1);
    EXPECT_EQ(lines_table_index(2), -1);
    EXPECT_EQ(lines_table_index(lines_segment_of_gate(40)), -1);
    int ids[2] = {7, 7};
    lines_best_sequence(ids, 0);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 0);
}

TEST_F(Lines, ExpectedTicks)
{
    struct {
        int time_b, runs, failures, sum_b, expected;
    } cases[] = {
        {1200, 0, 0, 0, 1500},          // untested: 25 % slower than recorded
        {1200, 0, 2, 0, 2140},          // plus 5 s once it failed
        {1203, 0, 0, 0, 1503},          // integer division
        {1200, 4, 0, 4000, 1000},       // the mean of the runs
        {1200, 3, 1, 3000, 1160},       // plus the failure share of 5 s
        {LINE_NO_TIME, 0, 0, 0, 1250000},
    };
    for (const auto &c : cases) {
        LineSlot s = {};
        s.time_b = c.time_b;
        s.runs = c.runs;
        s.failures = c.failures;
        s.sum_b = c.sum_b;
        EXPECT_EQ(lines_slot_expected_ticks(&s), c.expected) << c.time_b << " " << c.runs << " " << c.failures;
    }
}

TEST_F(Lines, VictimIsTheSlowestUnprovenWhileFewAreProven)
{
    LineSlot *slots = lines_slots(0);
    EXPECT_EQ(lines_pick_victim(slots), -1);  // nothing used
    // 45 lines all starting at the same point; 22 proven and very slow.
    for (int i = 0; i < LINE_SLOTS; i++) {
        bool proven = i < 22;
        put(&slots[i], arc(100, 0, 1, 5, 30), 1000 + i, proven ? 2 : 0, 0, proven ? 90000 : 0);
    }
    EXPECT_EQ(lines_pick_victim(slots), 44);  // the slowest untested line, not a proven one
    // Once 23 are proven they may go too: the slowest of all.
    put(&slots[30], arc(100, 0, 1, 5, 30), 1000, 2, 0, 100000);
    EXPECT_EQ(lines_pick_victim(slots), 30);
    // A line with a start of its own counts a quarter faster.
    for (int i = 0; i < LINE_SLOTS; i++)
        put(&slots[i], arc(100, 0, 1, 5, 30), 1000, 0, 0, 0);
    put(&slots[3], arc(100, 0.5, 1, 5, 30), 1300, 0, 0, 0);
    EXPECT_EQ(lines_pick_victim(slots), 0);  // 1250 beats 1625 x 3/4; ties keep the lowest
}

TEST_F(Lines, OffersStoreRejectDuplicatesAndSlowLines)
{
    std::vector<PathSample> a = arc(100, 0, 1, 8, 30);
    GrowArray buf = buffer_of(a);
    EXPECT_EQ(lines_offer(1, &buf, 1, 600, 1200), LINES_OFFER_CANCELED);
    GrowArray empty = {NULL, 0, 0, (int32_t)sizeof(PathSample)};
    EXPECT_EQ(lines_offer(1, &empty, 0, 600, 1200), LINES_OFFER_CANCELED);
    EXPECT_EQ(lines_offer(1, &buf, 0, 600, 1200), LINES_OFFER_STORED);
    LineSlot *slots = lines_slots(1);
    EXPECT_EQ(slots[0].count, 8);
    EXPECT_EQ(slots[0].time_a, 600);
    EXPECT_EQ(slots[0].time_b, 1200);
    EXPECT_EQ(slots[0].best_a, LINE_NO_TIME);
    EXPECT_NE(slots[0].line_id, 0);
    // Within 1/16 ft/s and 1/16 ft of every sample: a duplicate.
    std::vector<PathSample> near = a;
    near[3].speed += 0.0625f;
    near[5].x += 0.06f;
    GrowArray nb = buffer_of(near);
    EXPECT_EQ(lines_offer(1, &nb, 0, 500, 1000), LINES_OFFER_DUPLICATE);
    near[5].x += 0.01f;
    EXPECT_EQ(lines_offer(1, &nb, 0, 500, 1000), LINES_OFFER_STORED);
    EXPECT_EQ(slots[1].count, 8);

    // A full segment: the new line replaces the victim only when the victim's
    // expected ticks reach 1.25 x the new time B.
    for (int i = 0; i < LINE_SLOTS; i++)
        put(&slots[i], arc(100, 0, 1, 4, 30), 1199, 0, 0, 0);  // expected 1498
    std::vector<PathSample> b = arc(100, 0, 1, 6, 30);
    GrowArray bb = buffer_of(b);
    EXPECT_EQ(lines_offer(1, &bb, 0, 600, 1200), LINES_OFFER_TOO_SLOW);
    put(&slots[7], arc(100, 0, 1, 4, 30), 1200, 0, 0, 0);  // expected 1500
    int old_id = slots[7].line_id;
    EXPECT_EQ(lines_offer(1, &bb, 0, 600, 1200), LINES_OFFER_STORED);
    EXPECT_EQ(slots[7].count, 6);
    EXPECT_GT(slots[7].line_id, old_id);
}

std::string read_text(const std::string &path)
{
    return test_read_file(path);
}

TEST_F(Lines, FileRoundTripsByteForByte)
{
    track_dir = "ringtrack";
    LineSlot *s0 = lines_slots(0), *s3 = lines_slots(3);
    put(&s0[0], arc(100, 0, 1, 5, 31.5f), 900, 3, 1, 2700);
    s0[0].best_a = 400;
    s0[0].best_b = 880;
    put(&s0[4], arc(98, 0, 1, 3, -12.25f), 1000, 0, 0, 0);  // slot 4 saves as the second line
    put(&s3[0], arc(100, 2, 3, 7, 44), 1100, 0, 2, 0);
    lines_level = 1;
    ASSERT_EQ(lines_save(), 1);
    std::string path = root + "/xdg/Quellix/ringtrack/lines_amateur";
    std::string first = read_text(path);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.rfind("ct03 4\n2\n5 450 900 3 400 880 1350 2700 1\n[100.000000 0.000000 0.000000] 31.500000 "
                          "0.100000\n",
                          0),
              0u)
        << first.substr(0, 200);
    EXPECT_FALSE(fsys::exists(path + ".tmp"));

    lines_clear_all();
    ASSERT_EQ(lines_load(1), 1);
    EXPECT_EQ(lines_slots(0)[1].count, 3);
    EXPECT_EQ(lines_slots(0)[1].samples[2].speed, -12.25f);
    EXPECT_EQ(lines_slots(1)[0].count, 0);
    ASSERT_EQ(lines_save(), 1);
    EXPECT_EQ(read_text(path), first);

    // --nolearn writes nothing.
    learn_lines = 0;
    fsys::remove(path);
    EXPECT_EQ(lines_save(), 0);
    EXPECT_FALSE(fsys::exists(path));
    track_dir = NULL;
}

// The nine numbers of a line and its samples as text.
std::string line_text(int count, const char *stats = "10 20 0 1000000 1000000 0 0 0")
{
    std::string t = std::to_string(count) + " " + stats + "\n";
    for (int i = 0; i < count; i++)
        t += "[" + std::to_string(i) + ".0 1.0 2.0] 30.0 0.0\n";
    return t;
}

TEST_F(Lines, HostileFilesLoadWhatIsSoundAndNeverCrash)
{
    const std::string path = root + "/data/l";
    auto load = [&](const std::string &text) {
        lines_clear_all();
        test_write_file(path, text);
        return lines_load_from(path.c_str());
    };
    auto used = [](int seg) {
        int n = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            n += lines_slots(seg)[i].count > 0;
        return n;
    };
    // Cut short inside the second line: the first stays.
    std::string two = line_text(3) + line_text(4);
    EXPECT_EQ(load("ct03 4\n2\n" + two.substr(0, two.size() - 12)), 1);
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(lines_slots(0)[0].count, 3);
    // Another segment count: nothing.
    EXPECT_EQ(load("ct03 5\n1\n" + line_text(3)), 0);
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(load("ct03 x\n"), 0);
    // A count past the end of the file, a huge count, a negative count.
    EXPECT_EQ(load("ct03 4\n1\n" + line_text(2) + "1\n" + std::to_string(50) + " 1 2 0 1 1 0 0 0\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(used(1), 0);
    EXPECT_EQ(load("ct03 4\n1\n2000000000 1 2 0 1 1 0 0 0\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(load("ct03 4\n1\n-3 1 2 0 1 1 0 0 0\n"), 1);
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(load("ct03 4\n-5\n" + line_text(2)), 1);
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(load("ct03 4\n2000000000\n" + line_text(2)), 1);
    EXPECT_EQ(used(0), 1);
    // Not-a-number and out-of-range samples refuse the line and end the file.
    EXPECT_EQ(load("ct03 4\n2\n" + line_text(2) + "2 1 2 0 1 1 0 0 0\n[nan 2 3] 4 5\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(load("ct03 4\n1\n2 1 2 0 1 1 0 0 0\n[1 2 3] 1e30 5\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(used(0), 0);
    // Negative statistics refuse the line; times are clamped.
    EXPECT_EQ(load("ct03 4\n1\n2 1 2 -4 1 1 0 0 0\n[1 2 3] 4 5\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(load("ct03 4\n1\n2 -7 2000000000 0 1 1 0 0 0\n[1 2 3] 4 5\n[1 2 3] 4 5\n"), 1);
    EXPECT_EQ(lines_slots(0)[0].time_a, 0);
    EXPECT_EQ(lines_slots(0)[0].time_b, LINE_NO_TIME);
    // More than 45 lines: the rest are read and discarded, the next segment loads.
    std::string many = "ct03 4\n47\n";
    for (int i = 0; i < 47; i++)
        many += line_text(2);
    EXPECT_EQ(load(many + "1\n" + line_text(3)), 1);
    EXPECT_EQ(used(0), LINE_SLOTS);
    EXPECT_EQ(used(1), 1);
    EXPECT_EQ(lines_slots(1)[0].count, 3);
    // Missing file.
    EXPECT_EQ(lines_load_from((root + "/none").c_str()), 0);
}

TEST_F(Lines, HugeStatisticsAreHalvedKeepingTheMean)
{
    const std::string path = root + "/data/h";
    test_write_file(path, "ct03 4\n1\n2 10 20 200000 5 6 60000000 90000000 70000\n[1 2 3] 4 5\n[1 2 3] 4 5\n");
    ASSERT_EQ(lines_load_from(path.c_str()), 1);
    const LineSlot &s = lines_slots(0)[0];
    EXPECT_EQ(s.runs, 50000);  // two halvings
    EXPECT_EQ(s.sum_a, 300 * 50000);
    EXPECT_EQ(s.sum_b, 450 * 50000);
    EXPECT_EQ(s.failures, 17500);
}

TEST_F(Lines, SlotCostsByType)
{
    struct {
        int runs, failures, sum_a, type, cost;
    } cases[] = {
        {5, 0, 5000, 0, 1000},   {4, 0, 4000, 0, 1000000}, {5, 5, 5000, 0, 1320}, {5, 5, 5000, 1, 1365},
        {1, 0, 700, 2, 700},     {0, 0, 0, 2, 1000000},    {1, 1, 700, 2, 1340},  {0, 0, 0, 3, 0},
        {1, 0, 0, 3, 5000},      {2, 1, 0, 3, 7000},       {1, 5, 0, 3, 100000},  {1, 4, 0, 3, 9000},
    };
    for (const auto &c : cases) {
        LineSlot s = {};
        s.runs = c.runs;
        s.failures = c.failures;
        s.sum_a = c.sum_a;
        EXPECT_EQ(lines_slot_cost(&s, c.type), c.cost) << c.runs << " " << c.failures << " type " << c.type;
    }
}

TEST_F(Lines, CircleCentre)
{
    float p1[3] = {10, 3, 0}, p2[3] = {0, 4, 10}, p3[3] = {-10, 5, 0}, out[3];
    ai_circle_center(out, p1, p2, p3);
    EXPECT_NEAR(out[0], 0, 1e-4);
    EXPECT_NEAR(out[2], 0, 1e-4);
    EXPECT_EQ(out[1], 3);
    // Collinear points: a centre far to the side, still finite.
    float q1[3] = {0, 0, 0}, q2[3] = {0, 0, 5}, q3[3] = {0, 0, 10};
    ai_circle_center(out, q1, q2, q3);
    EXPECT_TRUE(std::isfinite(out[0]));
    EXPECT_GT(fabsf(out[0]), 1e5f);
    EXPECT_NEAR(out[2], 2.5f, 1e-3);
}

TEST_F(Lines, CompatibilityWantsTheSameArcAndAReachableSpeed)
{
    LineSlot a = {}, b = {};
    std::vector<PathSample> sa = arc(100, 0, 0.3, 4, 40), sb = arc(100, 0.3, 0.6, 4, 30);
    a.samples = sa.data();
    a.count = 4;
    b.samples = sb.data();
    b.count = 4;
    EXPECT_TRUE(lines_compatible(&a, &b));
    std::vector<PathSample> wide = arc(103, 0.3, 0.6, 4, 30);  // 3 ft outside the arc
    b.samples = wide.data();
    EXPECT_FALSE(lines_compatible(&a, &b));
    std::vector<PathSample> slow = arc(100, 0.3, 0.6, 4, 24.9f);  // 15.1 ft/s slower
    b.samples = slow.data();
    EXPECT_FALSE(lines_compatible(&a, &b));
    std::vector<PathSample> out = arc(100, 0.3, 0.6, 4, 30);
    out[1].x *= 1.03f;  // leaves the arc at once
    out[1].z *= 1.03f;
    b.samples = out.data();
    EXPECT_FALSE(lines_compatible(&a, &b));
    b.samples = sb.data();
    a.count = 2;
    EXPECT_FALSE(lines_compatible(&a, &b));
    a.samples = NULL;
}

// Fills every segment's slots with lines of the ring track: segment s covers the
// angles of its gates.
void ring_lines(float radius, int slot, int runs, int sum_a)
{
    // Segment ends: 0 at gate 0 (angle 0), 1 at gate 2 (2pi/3), lap segments 2 at
    // gate 3 (pi) and 3 at gate 2 (2pi/3 of the next lap).
    const double from[4] = {-0.5, 0, 2 * M_PI / 3, M_PI};
    const double to[4] = {0, 2 * M_PI / 3, M_PI, 2 * M_PI + 2 * M_PI / 3};
    for (int s = 0; s < 4; s++) {
        LineSlot *l = &lines_slots(s)[slot];
        std::vector<PathSample> v = arc(radius, from[s], to[s], 12, 40);
        lines_slot_store(l, v.data(), (int)v.size(), sum_a, 2 * sum_a);
        l->runs = runs;
        l->sum_a = runs * sum_a;
        l->sum_b = runs * 2 * sum_a;
    }
}

TEST_F(Lines, BestChainsFollowConnectedProvenLines)
{
    // A lap that never connects: every segment gets 0.
    int ids[4];
    lines_best_sequence(ids, 0);
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(ids[s], 0);
    ring_lines(100, 2, 6, 500);   // proven, slow
    ring_lines(110, 5, 6, 400);   // proven, faster, another radius
    ring_lines(120, 9, 3, 100);   // fast but too few runs for types 0 and 1
    lines_build_best_tables();
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(line_best_ids[0][s], lines_slots(s)[5].line_id) << s;
        EXPECT_EQ(line_best_ids[1][s], lines_slots(s)[5].line_id) << s;
        // Type 2 takes the fast line of three runs, but a chain slot under 5 runs gives 0.
        EXPECT_EQ(line_best_ids[2][s], 0) << s;
    }
    // Breaking the lap's last segment leaves the lap without a chain.
    for (int slot : {2, 5, 9})
        lines_slot_clear(&lines_slots(3)[slot]);
    lines_build_best_tables();
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(line_best_ids[0][s], 0) << s;
}

TEST_F(Lines, ChainsThatNeverConnectGiveNoLine)
{
    // One proven line per segment in slot 0; one segment's line taken away.
    const struct {
        const char *what;
        int cleared_segment;
        bool kept[4];
    } cases[] = {
        {"the lap never closes: every segment gets 0", 3, {false, false, false, false}},
        {"the first lap never reaches the lap: only the lap keeps its lines", 1, {false, false, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ring_lines(100, 0, 6, 500);
        lines_slot_clear(&lines_slots(c.cleared_segment)[0]);
        lines_build_best_tables();
        for (int t = 0; t < LINE_COST_TYPES; t++)
            for (int s = 0; s < 4; s++)
                EXPECT_EQ(line_best_ids[t][s], c.kept[s] ? lines_slots(s)[0].line_id : 0) << t << " " << s;
    }
}

TEST_F(Lines, CostMatrixCountsEverySlotButTheLast)
{
    ring_lines(100, 0, 6, 500);
    ring_lines(110, 1, 6, 300);
    static uint8_t bp[8 * LINE_SLOTS * LINE_SLOTS];
    static int M[LINE_SLOTS][LINE_SLOTS];
    // Segments 1, 2, 3 ending in segment 4 (table 2): three slots counted.
    lines_cost_matrix(bp, M, 1, 3, 0);
    EXPECT_EQ(M[0][0], 1500);
    EXPECT_EQ(M[1][1], 900);
    EXPECT_GE(M[0][1], LINE_COST_NONE);  // no chain from slot 0 to slot 1
    EXPECT_EQ(M[2][2], LINE_COST_NONE);
    EXPECT_EQ(bp[(1 * LINE_SLOTS + 1) * LINE_SLOTS + 1], 1);  // segment 3 before slot 1 of segment 4
    EXPECT_EQ(bp[(1 * LINE_SLOTS + 0) * LINE_SLOTS + 2], LINE_NO_SLOT);
}

TEST_F(Lines, CostMatrixTiesTakeTheLowestSlot)
{
    // The same line in slots 3 and 7: every chain through either costs the same, and
    // each back-pointer names the lower slot.
    ring_lines(100, 3, 6, 500);
    ring_lines(100, 7, 6, 500);
    static uint8_t bp[8 * LINE_SLOTS * LINE_SLOTS];
    static int M[LINE_SLOTS][LINE_SLOTS];
    lines_cost_matrix(bp, M, 1, 3, 0);
    for (int x : {3, 7})
        for (int y : {3, 7}) {
            EXPECT_EQ(M[x][y], 1500) << x << " " << y;
            for (int row = 0; row < 2; row++)
                EXPECT_EQ(bp[(row * LINE_SLOTS + x) * LINE_SLOTS + y], 3) << x << " " << y << " " << row;
        }
}

// A rider record with only a frame body, for the steering target.
struct BareRider {
    dWorldID world;
    Rider *rider;
    BareRider(float x, float y, float z)
    {
        dInitODE2(0);
        world = dWorldCreate();
        rider = (Rider *)calloc(1, sizeof(Rider));
        rider->body[RIDER_BODY_FRAME] = dBodyCreate(world);
        dBodySetPosition(rider->body[RIDER_BODY_FRAME], x, y, z);
        rider->robot_path.elem_size = (int32_t)sizeof(PathSample);
    }
    ~BareRider()
    {
        free(rider->robot_path.items);
        free(rider);
        dWorldDestroy(world);
        dCloseODE();
    }
};

TEST_F(Lines, TargetPointAlongTheFastestLine)
{
    BareRider bare(100, 0, 0);
    Rider *r = bare.rider;
    float out[3];
    // No lines: the checkpoint of the next gate.
    r->gates_passed = 1;
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], checkpoints[1].point[0]);
    EXPECT_FLOAT_EQ(out[2], checkpoints[1].point[2]);
    // Segment 1 holds a slow line on radius 100 and a faster one on 101: four
    // samples past the closest sample of the fastest.
    std::vector<PathSample> slow = arc(100, 0, 2, 21, 30), fast = arc(101, 0, 2, 21, 30);
    lines_slot_store(&lines_slots(1)[0], slow.data(), 21, 900, 1800);
    lines_slot_store(&lines_slots(1)[3], fast.data(), 21, 800, 1600);
    dBodySetPosition(r->body[RIDER_BODY_FRAME], fast[6].x, 0, fast[6].z + 0.1f);
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], fast[10].x);
    EXPECT_FLOAT_EQ(out[2], fast[10].z);
    // Near the end it runs on into the next segment's fastest line.
    std::vector<PathSample> next = arc(101, 2, 3, 10, 30);
    lines_slot_store(&lines_slots(2)[1], next.data(), 10, 500, 1000);
    dBodySetPosition(r->body[RIDER_BODY_FRAME], fast[18].x, 0, fast[18].z);
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], next[1].x);
    // At the last sample: one segment ahead.
    dBodySetPosition(r->body[RIDER_BODY_FRAME], fast[20].x, 0, fast[20].z);
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], next[4].x);
    // A robot steers for its own path sample, and past its end for the gate.
    r->robot_personality = 1;
    kobl_array_append(&r->robot_path, &slow[3]);
    kobl_array_append(&r->robot_path, &slow[4]);
    r->robot_path_index = 1;
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], slow[4].x);
    r->robot_path_index = 2;
    lines_target_point(r, out, 0);
    EXPECT_FLOAT_EQ(out[0], checkpoints[1].point[0]);
}

}  // namespace
