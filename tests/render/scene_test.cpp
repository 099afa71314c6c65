// Scene logic without a window: view extents, the depth read-back formula, the
// billboard keys, sort and batching, ghost alphas, the flaggers' timeline and lap
// board, and the lens flares' visibility.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <memory>

#include <ode/ode.h>

#include "race/net.h"
#include "race/race.h"
#include "render/render_settings.h"
#include "sim/rider.h"
#include "render/scene.h"
#include "terrain/race_clock.h"
#include "terrain/track_objects.h"

namespace {

TEST(SceneProjection, HalfExtents)
{
    struct Case {
        float w, h, fov, hw, hh;
    } cases[] = {
        {1024, 768, 90, 1.0f, 0.75f},         // 4:3
        {1920, 1080, 90, 1.3333333f, 0.75f},  // 16:9 keeps the 4:3 vertical extent
        {1280, 1024, 90, 1.0f, 0.8f},         // 5:4 keeps the width
        {800, 600, 110, 1.4281480f, 1.0711110f},
    };
    for (const Case &c : cases) {
        float hw, hh;
        scene_view_extents(c.w, c.h, c.fov, &hw, &hh);
        EXPECT_NEAR(hw, c.hw, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(hh, c.hh, 1e-5) << c.w << "x" << c.h;
    }
}

TEST(SceneProjection, DepthToDistanceInvertsThePerspectiveDepth)
{
    // Beyond a few hundred feet a float depth no longer resolves a foot.
    for (double z : {0.25, 1.0, 10.0, 100.0, 1000.0}) {
        // Window depth of eye distance z for near 0.25 and far 5000.
        double n = 0.25, f = 5000;
        double depth = (1 / n - 1 / z) / (1 / n - 1 / f);
        EXPECT_NEAR(scene_depth_to_distance((float)depth), (z - 0.25) / 4999.75, 2e-4) << z;
    }
    EXPECT_NEAR(scene_depth_to_distance(0), 0, 1e-6);
    EXPECT_NEAR(scene_depth_to_distance(1), 1, 1e-4);
}

Billboard board_at(float x, float z, int texture)
{
    Billboard b{};
    b.x = x;
    b.z = z;
    b.size1 = 2;
    b.size2 = 1;
    b.texture = texture;
    b.a = 255;
    return b;
}

TEST(SceneBillboards, SortFarToNearStableAndCulledBehind)
{
    // Camera at the origin looking along -z (backward axis +z).
    const float b[3] = {0, 0, 1}, eye[3] = {0, 0, 0};
    std::vector<Billboard> list;
    for (int k = 0; k < 2000; k++)  // the clod sprites, all unused
        list.push_back(Billboard{});
    list.push_back(board_at(0, -10, 1));   // 2000
    list.push_back(board_at(3, -50, 2));   // 2001 farthest
    list.push_back(board_at(-3, -10, 3));  // 2002 same key as 2000: after it
    list.push_back(board_at(0, 5, 1));     // 2003 behind: not drawn
    list.push_back(board_at(0, 0, 1));     // 2004 on the eye plane: not drawn
    Billboard hidden = board_at(0, -20, 1);
    hidden.a = 0;
    list.push_back(hidden);                // 2005 transparent tint: not drawn
    list.push_back(board_at(1, -30, 0));   // 2006 no texture: not drawn
    std::vector<int> order(2 * list.size(), 7);
    const int *before = order.data();
    int n = scene_sort_billboards(list.data(), (int)list.size(), order.data(), b, eye);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(order[0], 2001);
    EXPECT_EQ(order[1], 2000);
    EXPECT_EQ(order[2], 2002);
    EXPECT_EQ(order[3], -1);
    EXPECT_EQ(order.data(), before);  // sorted in place in the caller's array

    // A clod sprite counts as nearer by its width: at z = -10 with width 4 it sorts
    // after one at z = -8 with width 0.5.
    std::vector<Billboard> mix = {board_at(0, -10, 5), board_at(0, -8, 6)};
    mix[0].size1 = 2;
    mix[0].size2 = 2;
    mix[1].size1 = 1;
    mix[1].size2 = 0.5f;
    std::vector<Billboard> padded(mix);
    std::vector<int> o2(4);
    ASSERT_EQ(scene_sort_billboards(padded.data(), 2, o2.data(), b, eye), 2);
    EXPECT_EQ(o2[0], 1);
    EXPECT_EQ(o2[1], 0);
}

TEST(SceneBillboards, RadixSortIsStableOverAllKeyBytes)
{
    std::vector<Billboard> list(600);
    std::vector<int> in, scratch(600);
    for (int k = 0; k < 600; k++) {
        list[k].sort_key = (int)((k * 2654435761u) % 5u) * 16777216 + (k % 7) * 65536 + (k % 3);
        in.push_back(k);
    }
    scene_radix_sort(list.data(), in.data(), scratch.data(), 600);
    for (int k = 1; k < 600; k++) {
        int a = in[k - 1], c = in[k];
        ASSERT_LE(list[a].sort_key, list[c].sort_key);
        if (list[a].sort_key == list[c].sort_key) {
            ASSERT_LT(a, c);
        }
    }
}

TEST(SceneBillboards, BatchingPullsEqualTexturesTogetherUnlessOverlapped)
{
    const float r[3] = {1, 0, 0}, eye[3] = {0, 0, 0};
    // Texture 1 far left, texture 2 in the middle, texture 1 far right: the middle one
    // does not overlap the right one as seen from the eye, so 1s batch.
    std::vector<Billboard> list = {board_at(-20, -40, 1), board_at(0, -30, 2), board_at(20, -20, 1)};
    std::vector<int> order = {0, 1, 2, -1};
    scene_batch_billboards(list.data(), order.data(), r, eye, 8);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, -1}));
    // Straight in line with the eye they overlap: the order stays.
    list = {board_at(0, -40, 1), board_at(0, -30, 2), board_at(0, -20, 1)};
    order = {0, 1, 2, -1};
    scene_batch_billboards(list.data(), order.data(), r, eye, 8);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
    // Lookahead 1 never moves anything; lookahead 2 cannot reach two places on.
    list = {board_at(-20, -40, 1), board_at(0, -30, 2), board_at(20, -20, 1)};
    for (int n : {1, 2}) {
        order = {0, 1, 2, -1};
        scene_batch_billboards(list.data(), order.data(), r, eye, n);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1})) << n;
    }
}

TEST(SceneRiders, GhostAlphaAndDrawMode)
{
    EXPECT_FLOAT_EQ(scene_ghost_alpha(5, 10), 0);
    EXPECT_FLOAT_EQ(scene_ghost_alpha(2, 10), 0);
    EXPECT_FLOAT_EQ(scene_ghost_alpha(7.5f, 10), 0.5f);
    EXPECT_FLOAT_EQ(scene_ghost_alpha(10, 10), 1);
    EXPECT_FLOAT_EQ(scene_ghost_alpha(25, 10), 1);
    EXPECT_FLOAT_EQ(scene_ghost_alpha(0, 0), 1);  // fade off: ghosts opaque
    EXPECT_FLOAT_EQ(scene_ghost_alpha(NAN, 10), 0);
    EXPECT_EQ(scene_draw_mode(3, 3, 1), 1);
    EXPECT_EQ(scene_draw_mode(3, 3, 0), 2);
    EXPECT_EQ(scene_draw_mode(2, 3, 1), 0);
    EXPECT_EQ(scene_draw_mode(0, -1, 0), 0);
}

TEST(SceneFlaggers, WalkerTimeline)
{
    // Settle 5 s, period 4 s.
    struct Case {
        double t;
        int frame;
        float e;
    } cases[] = {
        {0, 0, 0},    {5.05, 0, 0},  {5.2, 1, 0},  {5.5, 2, 0},   {5.99, 2, 0},
        {6, 3, 0},    {8, 3, 0.5f},  {9.99, 3, 0.9975f}, {10, 4, 1}, {30, 4, 1},
    };
    for (const Case &c : cases) {
        float e = -1;
        EXPECT_EQ(scene_walker_frame(c.t, 5, 4, &e), c.frame) << c.t;
        EXPECT_NEAR(e, c.e, 1e-4) << c.t;
    }
    float e = -1;
    EXPECT_EQ(scene_walker_frame(7, 5, 0, &e), 4);  // no period: straight to the end
    EXPECT_EQ(e, 1);
}

TEST(SceneFlaggers, LapBoard)
{
    int saved_first = firstlap_count, saved_normal = normallap_count;
    int saved_finish = race_finish_laps, saved_half = race_halfway_lap;
    firstlap_count = 3;
    normallap_count = 5;
    race_finish_laps = 4;
    race_halfway_lap = 2;
    EXPECT_EQ(scene_board_laps(0), 0);
    EXPECT_EQ(scene_board_laps(2), 1);  // g + 1 = firstlap_count
    EXPECT_EQ(scene_board_laps(6), 1);
    EXPECT_EQ(scene_board_laps(7), 2);
    EXPECT_EQ(scene_board_frame(0), 0);
    EXPECT_EQ(scene_board_frame(2), 1);  // halfway
    EXPECT_EQ(scene_board_frame(3), 2);  // last lap
    EXPECT_EQ(scene_board_frame(4), 3);  // finished
    // No normal-lap gates: no division by zero; one lap once the first ones are passed.
    normallap_count = 0;
    EXPECT_EQ(scene_board_laps(10), 1);
    firstlap_count = saved_first;
    normallap_count = saved_normal;
    race_finish_laps = saved_finish;
    race_halfway_lap = saved_half;
}

TEST(SceneFlares, Visibility)
{
    const uint8_t white[3] = {255, 250, 240}, grey[3] = {223, 255, 255};
    const float hw = 1, hh = 0.75f;  // k = 0.75 / 32
    const float k = 0.75f / 32;
    // A direction flare in the middle over open sky (depth fraction 1): fully visible.
    EXPECT_FLOAT_EQ(scene_flare_visibility(1, 0, 0, 1, hw, hh, white, 1), 1);
    // Not near white, or something nearer than 0.4 of the range: invisible.
    EXPECT_FLOAT_EQ(scene_flare_visibility(1, 0, 0, 1, hw, hh, grey, 1), 0);
    EXPECT_FLOAT_EQ(scene_flare_visibility(1, 0, 0, 1, hw, hh, white, 0.3f), 0);
    // Half-way into the last k of the view toward the right edge: half intensity.
    EXPECT_NEAR(scene_flare_visibility(1, hw - k / 2, 0, 1, hw, hh, white, 1), 0.5f, 1e-5);
    EXPECT_NEAR(scene_flare_visibility(1, 0, -(hh - k / 4), 1, hw, hh, white, 1), 0.25f, 1e-5);
    // A point flare 1000 ft away: hidden by a surface at 500 ft, seen over one at 2000 ft.
    float own = (1000 - 0.25f) * 0.00020001f;
    EXPECT_FLOAT_EQ(scene_flare_visibility(0, 0, 0, 1000, hw, hh, white, own * 0.5f), 0);
    EXPECT_FLOAT_EQ(scene_flare_visibility(0, 0, 0, 1000, hw, hh, white, own * 2), 1);
}

}  // namespace

namespace {

TEST(SceneRiders, AlphasOfflineGhostsAndSilentRemoteRiders)
{
    dInitODE2(0);
    dWorldID w = dWorldCreate();
    std::unique_ptr<Rider> local(new Rider()), ghost(new Rider()), robot(new Rider());
    Rider *riders[3] = {local.get(), ghost.get(), robot.get()};
    for (int k = 0; k < 3; k++) {
        riders[k]->body[RIDER_BODY_FRAME] = dBodyCreate(w);
        rider_slots[k] = riders[k];
    }
    slot_control[0] = SLOT_HUMAN;
    slot_control[1] = SLOT_REPLAYED;
    slot_control[2] = SLOT_ROBOT;
    dBodySetPosition(local->body[RIDER_BODY_FRAME], 0, 0, 0);
    dBodySetPosition(ghost->body[RIDER_BODY_FRAME], 7.5, 0, 0);
    dBodySetPosition(robot->body[RIDER_BODY_FRAME], 1, 0, 0);
    render_settings.ghost_fade_distance = 10;
    scene_rider_alphas();
    EXPECT_FLOAT_EQ(scene_rider_alpha[0], 1);
    EXPECT_FLOAT_EQ(scene_rider_alpha[1], 0.5f);
    EXPECT_FLOAT_EQ(scene_rider_alpha[2], 1);  // robots never fade
    // Online: a remote rider last heard 128 ticks ago is a ghost of alpha 0; 127: drawn.
    net_socket = 5;
    net_client_slot = 0;
    race_tick = 1000;
    net_rider_info.last_tick[1] = 1000 - 128;
    scene_rider_alphas();
    EXPECT_FLOAT_EQ(scene_rider_alpha[1], 0);
    net_rider_info.last_tick[1] = 1000 - 127;
    scene_rider_alphas();
    EXPECT_FLOAT_EQ(scene_rider_alpha[1], 1);
    net_socket = -1;
    net_client_slot = 40;
    race_tick = 0;
    for (int k = 0; k < 3; k++)
        rider_slots[k] = nullptr;
    dWorldDestroy(w);
    dCloseODE();
}

}  // namespace
