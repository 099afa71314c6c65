// Thrown dirt: the clod pool, flight and landing with the ground changes, and the
// emission of tyres through fake bike hooks, checked against the same random draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "assets/rng.h"
#include "terrain/dirt.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

namespace {

// Checks the pool of thrown clods directly through roost_spawn and roost_update, and tyre emission
// through roost_emit_tyre and roost_emit_rider. The fixture builds a field, its sprites and a
// seeded generator around the shared globals, and each test then reads the active and free lists,
// the sprites and the ground heights. Emission tests replay the random stream in a twin generator,
// so their expected values hold only while both sides take the same draws in the same order. A
// draw added, dropped or moved in the emitter shifts every later value.
constexpr float kPi = 3.14159265358979323846f;

// Kind 1 throws by wheel slip, kind 2 splashes to both sides, and kind 0 ends a tile's emitter
// list. With randomize at 0 the random offsets have no effect on direction, so tests can predict
// exact velocities, although the draws for them are still taken.
RoostType emitter(int kind)
{
    RoostType e;
    memset(&e, 0, sizeof e);
    e.kind = kind;
    e.texture = 42;
    e.count = 1;
    e.dig = 1;
    e.slip_threshold = 5;
    e.slow_angle = 0.1f;
    e.fast_angle = 0.5f;
    e.slow_speed = 10;
    e.fast_speed = 30;
    e.size = 0.5f;
    e.grow = 2;
    e.drag = 1;
    e.vscale = 1;
    e.randomize = 0;
    e.r = 100;
    e.g = 110;
    e.b = 120;
    e.a = 250;
    e.fade_r = -3;
    e.fade_g = 2;
    e.fade_b = 0;
    e.fade_a = 10;
    return e;
}

// A tyre resting on the field at (40, 40), rolling towards -z.
RoostTyre resting_tyre(void)
{
    // The centre lies 1 above the contact point, so the radius is 1 and a spin of 20 gives a rim
    // speed of 20. Velocities and spin stay zero until a test sets them.
    RoostTyre w;
    memset(&w, 0, sizeof w);
    float cp[3] = {40, 0, 40}, n[3] = {0, 1, 0}, c[3] = {40, 1, 40}, ax[3] = {1, 0, 0};
    memcpy(w.contact_point, cp, sizeof cp);
    memcpy(w.contact_normal, n, sizeof n);
    memcpy(w.centre, c, sizeof c);
    memcpy(w.axle, ax, sizeof ax);
    // Depth becomes the clod's amount: 0.05 * 1020 = 51.
    w.depth = 0.05f;
    return w;
}

int active_count(void)
{
    int n = 0;
    for (RoostClod *c = clod_active; c; c = c->next)
        n++;
    return n;
}

// A clod stores an index rather than a pointer, so the sprite is looked up afresh on each call.
Billboard *sprite_of(const RoostClod *c) { return (Billboard *)billboards.items + c->billboard; }

// Digging lowers this sum and landing raises it, so a sum back at its start means no dirt was
// gained or lost.
double height_sum(void)
{
    double s = 0;
    for (int k = 0; k < terrain->side * terrain->side; k++)
        s += terrain->heights[k];
    return s;
}

struct Dirt : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(terrain_create(terrain, 6, 1.0f), 1);  // 128 ft
        track_objects_create();
        // These sprites must exist before roost_attach(0), which ties clod i to sprite i counting
        // from index 0.
        for (int i = 0; i < TRACK_CLOD_SPRITES; i++)
            billboard_add(0, 0, 0, 1, 1, NULL);
        roost_attach(0);
        erode_factor = 0;
        roost_frequency = 250;
        roost_hooks = RoostHooks{};
        race_tick = 0;
        // The same seed as Twin's default, so a twin made before the first draw runs in step with
        // the game's generator.
        rng_seed(1234);
    }
    void TearDown() override
    {
        roost_hooks = RoostHooks{};
        // Reset writes to the clods' sprites, so it has to come before the billboards are freed.
        roost_reset();
        track_objects_free();
        terrain_free(terrain);
        erode_factor = 0;
        roost_frequency = 250;
    }
};

TEST_F(Dirt, ResetFreesEveryClodInPoolOrderAndHidesItsSprite)
{
    // The free list hands clods out in pool order, so five spawns use entries 0 to 4 and the
    // newest, 4, heads the active list.
    float p[3] = {10, 5, 10}, v[3] = {0, 1, 0};
    RoostType e = emitter(1);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &e), 1);
    EXPECT_EQ(active_count(), 5);
    EXPECT_EQ(clod_active, &clod_pool[4]);  // pushed onto the front
    EXPECT_EQ(sprite_of(clod_active)->texture, 42);
    roost_reset();
    EXPECT_EQ(clod_active, nullptr);
    int i = 0;
    for (RoostClod *c = clod_free; c; c = c->next, i++) {
        ASSERT_EQ(c, &clod_pool[i]);
        EXPECT_EQ(c->billboard, i);
        EXPECT_EQ(sprite_of(c)->texture, 0);
    }
    EXPECT_EQ(i, ROOST_POOL_SIZE);

    // The hooks are global, so they are put back for the tests that follow.
    TrackHooks saved = track_hooks;
    roost_install_track_hooks();
    EXPECT_EQ(track_hooks.clods_attach, &roost_attach);
    track_hooks = saved;
}

TEST_F(Dirt, SpawnStoresTheClodAndItsSprite)
{
    // The amount is stored as a whole number, amount * 1020 cut to 0..255: 0.1 gives 102, 0.25
    // just reaches 255, and 0.001 gives 1.02, stored as 1. NaN becomes 0.
    struct {
        float amount;
        int stored;
    } cases[] = {{0.1f, 102}, {0.25f, 255}, {1.0f, 255}, {0, 0}, {-1, 0}, {NAN, 0}, {INFINITY, 255}, {0.001f, 1}};
    RoostType e = emitter(1);
    for (const auto &c : cases) {
        float p[3] = {10, 5, 11}, v[3] = {1, 2, 3};
        ASSERT_EQ(roost_spawn(p, v, c.amount, &e), 1);
        EXPECT_EQ(clod_active->amount, c.stored) << c.amount;
    }
    const RoostClod *c = clod_active;
    // The clod points at its emitter instead of copying it, so the emitter has to stay in place
    // while the clod flies.
    EXPECT_EQ(c->type, &e);
    EXPECT_EQ(c->vel[2], 3);
    const Billboard *b = sprite_of(c);
    EXPECT_EQ(b->texture, 42);
    EXPECT_EQ(b->size1, 0.5f);
    EXPECT_EQ(b->x, 10);
    EXPECT_EQ(b->y, 5);
    EXPECT_EQ(b->z, 11);
    EXPECT_EQ(b->r, 100);
    EXPECT_EQ(b->a, 250);
}

TEST_F(Dirt, ExhaustedPoolThrowsNothingAndDigsNothing)
{
    erode_factor = 1;
    RoostType e = emitter(1);
    float p[3] = {60, 100, 60}, v[3] = {0, 0, 0};
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &e), 1);
    // Taken after the pool is used up, because with erosion on those spawns dig as well; only the
    // refused spawn may leave the heights untouched.
    std::vector<float> before(terrain->heights, terrain->heights + terrain->side * terrain->side);
    EXPECT_EQ(roost_spawn(p, v, 0.1f, &e), 0);
    EXPECT_EQ(std::vector<float>(terrain->heights, terrain->heights + terrain->side * terrain->side), before);
    EXPECT_EQ(clod_free, nullptr);
    EXPECT_EQ(roost_spawn(p, v, 0.1f, nullptr), 0);
}

TEST_F(Dirt, FlightFollowsDragGravityGrowthAndFade)
{
    RoostType e = emitter(1);
    e.fade_a = 100;
    float p[3] = {20, 50, 20}, v[3] = {8, 16, -4};
    ASSERT_EQ(roost_spawn(p, v, 0.1f, &e), 1);
    float pos[3] = {20, 50, 20}, vel[3] = {8, 16, -4}, size = 0.5f;
    const float dt = 1.0f / 128;
    for (int step = 0; step < 3; step++) {
        roost_update();
        // The position moves by the old velocity, then drag acts, then gravity. The comparisons
        // below are exact, so this order and the grouping of the products must match roost_update.
        for (int k = 0; k < 3; k++)
            pos[k] += vel[k] * dt;
        for (int k = 0; k < 3; k++)
            vel[k] -= vel[k] * (dt * e.drag);
        vel[1] -= 32 * dt;
        size += e.grow * dt;
    }
    const RoostClod *c = clod_active;
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(c->pos[k], pos[k]);
        EXPECT_EQ(c->vel[k], vel[k]);
    }
    const Billboard *b = sprite_of(c);
    EXPECT_EQ(b->x, pos[0]);
    EXPECT_EQ(b->y, pos[1]);
    EXPECT_FLOAT_EQ(b->size1, size);
    // Three steps of fade: 100 - 3 * 3 = 91 and 110 + 2 * 3 = 116. Alpha would pass 255 on the
    // first step, since 250 + 100 = 350.
    EXPECT_EQ(b->r, 91);
    EXPECT_EQ(b->g, 116);
    EXPECT_EQ(b->b, 120);
    EXPECT_EQ(b->a, 255);  // clamped
}

TEST_F(Dirt, ThrowingDigsAndLandingPilesTheDirt)
{
    struct {
        float erode;
        int locked;
        bool changes;
    } cases[] = {{1, 0, true}, {0.5f, 0, true}, {0, 0, false}, {1, 1, false}, {NAN, 0, false}};
    for (const auto &c : cases) {
        for (int k = 0; k < terrain->side * terrain->side; k++)
            terrain->heights[k] = 0;
        terrain->modified = 0;
        terrain->locked = c.locked;
        erode_factor = c.erode;
        // Rebuilds the free list so that each case gets clod_pool[0] again.
        roost_reset();
        RoostType e = emitter(1);
        // With no drag and no starting velocity the clod falls straight down, so the pile goes
        // back exactly where the hole was dug.
        e.drag = 0;
        float p[3] = {64.3f, 0.5f, 70.6f}, v[3] = {0, 0, 0};
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &e), 1);
        double dug = height_sum();
        float low = terrain_height_at(terrain, 64.3f, 70.6f);
        int steps = 0;
        // The step limit turns a clod that never lands into a failed assertion instead of an
        // endless loop.
        while (clod_active && steps < 1000) {
            roost_update();
            steps++;
        }
        ASSERT_EQ(clod_active, nullptr);
        EXPECT_EQ(clod_free, &clod_pool[0]);  // the landed clod is the free list's head
        EXPECT_EQ(sprite_of(&clod_pool[0])->texture, 0);
        if (c.changes) {
            // The stored amount turned back into height: at erosion 1, 102 / 1020 = 0.1 is taken
            // from the heights in total, and at 0.5 it is 0.05.
            float e102 = 102 * c.erode / 1020;
            EXPECT_NEAR(dug, -e102, 1e-4) << c.erode;
            EXPECT_LT(low, 0);
            EXPECT_NEAR(height_sum(), 0, 1e-4);  // it lands where it left
            EXPECT_EQ(terrain->modified, 1);
        } else {
            EXPECT_EQ(dug, 0);
            EXPECT_EQ(height_sum(), 0);
            EXPECT_EQ(terrain->modified, 0);
        }
    }
    terrain->locked = 0;
}

TEST_F(Dirt, RisingClodPassesThroughAHill)
{
    for (int k = 0; k < terrain->side * terrain->side; k++)
        terrain->heights[k] = 10;
    RoostType e = emitter(1);
    e.drag = 0;
    // Speed 40 against gravity 32 rises 40 * 40 / 64 = 25, well past the ground at 10, so the clod
    // crosses the surface once in each direction.
    float p[3] = {50, 0, 50}, v[3] = {0, 40, 0};  // below the ground, rising
    ASSERT_EQ(roost_spawn(p, v, 0.1f, &e), 1);
    int steps = 0;
    bool was_below_rising = false;
    while (clod_active && steps < 2000) {
        roost_update();
        steps++;
        if (clod_active && clod_active->vel[1] > 0 && clod_active->pos[1] < 10)
            was_below_rising = true;
    }
    EXPECT_TRUE(was_below_rising);
    ASSERT_EQ(clod_active, nullptr);
    // It lands on the way down, just below the ground.
    EXPECT_LT(clod_pool[0].pos[1], 10);
    // It falls at about 31 by then, or roughly 0.24 per step, so it cannot sink a whole foot
    // before the landing is noticed. A freed clod keeps its last position and velocity, which is
    // why the pool entry can still be read.
    EXPECT_GT(clod_pool[0].pos[1], 9);
    EXPECT_LT(clod_pool[0].vel[1], 0);
}

// The emission sees the same draws as a twin generator.
struct Twin {
    std::mt19937 g{1234};
    // Each helper takes exactly one output of the generator, scaled to 0 up to but not including
    // 1. They keep 24 and 31 bits, so swapping them changes the value though not the position in
    // the stream.
    float u24() { return (float)(g() & 0xffffff) * (1.0f / 16777216.0f); }
    double u31() { return (double)(g() & 0x7fffffff) * (1.0 / 2147483648.0); }
};

void set_tile_emitters(std::initializer_list<RoostType> list)
{
    // Every tile gets the same list, so the tile under the tyre does not matter. The zeroed
    // entries after the list have kind 0 and end it.
    for (int t = 0; t < 256; t++) {
        memset(terrain->roost[t], 0, sizeof terrain->roost[t]);
        int k = 0;
        for (const RoostType &e : list)
            terrain->roost[t][k++] = e;
    }
}

TEST_F(Dirt, SplashSpraysBothSidesAtTheSlidingSpeed)
{
    RoostType e = emitter(2);
    e.count = 3;
    e.vscale = 0.5f;  // scales the drawn speed
    set_tile_emitters({e});
    RoostTyre w = resting_tyre();
    // Only the part along the ground counts as sliding: the sinking of 2 is dropped and the speed
    // is 10.
    float v[3] = {0, -2, -10};  // sliding towards -z, sinking a little
    memcpy(w.velocity, v, sizeof v);
    race_tick = 5;
    Twin twin;
    roost_emit_tyre(&w, 10, kPi / 8);
    ASSERT_EQ(active_count(), 3);
    (void)twin.u31();  // the count's draw (count 3 has no fraction)
    // side = n x u = (0,1,0) x (0,0,-1) = (-1,0,0)
    const float h = 10 * 0.70710678f;
    float plus[3] = {-h, h, 0}, minus[3] = {h, h, 0};
    std::vector<const RoostClod *> made;
    for (const RoostClod *c = clod_active; c; c = c->next)
        made.insert(made.begin(), c);  // oldest first
    for (int i = 0; i < 3; i++) {
        // The side alternates with the tick and the clod's number. At tick 5, 5 ^ 0 = 5 is odd and
        // gives minus, 5 ^ 1 = 4 gives plus, and 5 ^ 2 = 7 gives minus.
        const float *d = ((5 ^ i) & 1) == 0 ? plus : minus;
        // The three draws for randomize come before the speed's draw, even with randomize at 0.
        for (int k = 0; k < 3; k++)
            (void)twin.u24();
        float speed = (float)(e.vscale * twin.u31());
        // Clods of one step are spread over its 1/128 second, at 0, 1/3 and 2/3 of it, so they do
        // not start at one point.
        float lead = (float)(i * (1.0 / 128) / 3);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(made[i]->pos[k], w.contact_point[k] + d[k] * lead) << i;
            EXPECT_FLOAT_EQ(made[i]->vel[k], d[k] * speed) << i;
        }
        EXPECT_EQ(made[i]->amount, 51);  // depth 0.05
    }
    // Equal next outputs show that the emission took exactly the draws replayed here and no more.
    EXPECT_EQ(rng_next(), twin.g());

    // No sliding speed: no direction, nothing thrown.
    roost_reset();
    memset(w.velocity, 0, sizeof w.velocity);
    w.velocity[1] = -3;
    roost_emit_tyre(&w, 10, kPi / 8);
    EXPECT_EQ(active_count(), 0);
}

TEST_F(Dirt, RoostNeedsTheSlipSpeedAndLeavesUpTheBackOfTheTyre)
{
    RoostType e = emitter(1);
    e.count = 1;
    e.vscale = 0.75f;  // scales the thrown velocity
    set_tile_emitters({e});
    RoostTyre w = resting_tyre();
    w.velocity[2] = -20;
    w.spin[0] = 20;
    w.contact_velocity[2] = 1;
    roost_emit_tyre(&w, 10, 2 * kPi);
    EXPECT_EQ(active_count(), 0);  // below slip_threshold 5

    // Slipping, no wheelspin (the contact point moves with the bike): pi/64.
    w.contact_velocity[2] = -6;
    // Both generators start again here, so the count does not depend on what the call below the
    // threshold drew.
    Twin twin;
    twin.g.seed(1234);
    rng_seed(1234);
    for (int step = 0; step < 50; step++)
        roost_emit_tyre(&w, 1, 2 * kPi);
    ASSERT_EQ(active_count(), 50);
    std::vector<const RoostClod *> made;
    for (const RoostClod *c = clod_active; c; c = c->next)
        made.insert(made.begin(), c);
    // Five draws per clod: the count, the angle, then three for randomize. Unlike the splash,
    // there is no draw for speed.
    for (const RoostClod *c : made) {
        (void)twin.u31();
        float theta = twin.u24() * (kPi / 64);
        for (int k = 0; k < 3; k++)
            (void)twin.u24();
        // Turned by -theta about +x: up the back (+z) of a tyre facing -z.
        EXPECT_NEAR(c->pos[1], 1 - std::cos(theta), 1e-5);
        EXPECT_NEAR(c->pos[2], 40 + std::sin(theta), 1e-5);
        EXPECT_GE(c->pos[2], 40);
        // The wheel body's velocity at that point, v + w x r, times vscale.
        EXPECT_NEAR(c->vel[2], 0.75f * (-20 - 20 * std::cos(theta)), 1e-3);
        EXPECT_NEAR(c->vel[1], 0.75f * (-20 * std::sin(theta)), 1e-3);
    }
}

TEST_F(Dirt, WheelspinWidensTheSprayUpToTheTyreLimit)
{
    // Between the two speeds the angle follows the square of the rim speed: at 20 it is 0.1 + 0.4
    // * 300 / 800 = 0.25. The tyre's limit is applied last and cuts 0.5 to pi/8.
    struct {
        float slow, fast, spin, spread_max, angle;
    } cases[] = {
        {10, 30, 5, 2 * kPi, 0.1f},        // below slow: slow angle
        {10, 30, 20, 2 * kPi, 0.1f + 0.4f * (400.0f - 100) / 800},
        {10, 30, 40, 2 * kPi, 0.5f},       // above fast
        {10, 30, 40, kPi / 8, 0.3926991f},  // the front tyre's limit
        {10, 10, 5, 2 * kPi, 0.1f},        // equal speeds, below: no 0/0
        {10, 10, 15, 2 * kPi, 0.5f},       // equal speeds, above
    };
    for (const auto &c : cases) {
        RoostType e = emitter(1);
        e.slow_speed = c.slow;
        e.fast_speed = c.fast;
        set_tile_emitters({e});
        RoostTyre w = resting_tyre();
        w.velocity[2] = -5;
        w.contact_velocity[2] = 20;  // against the bike's motion: spinning
        w.spin[0] = c.spin;
        rng_seed(99);
        Twin twin;
        twin.g.seed(99);
        roost_reset();
        roost_emit_tyre(&w, 1, c.spread_max);
        ASSERT_EQ(active_count(), 1);
        (void)twin.u31();
        float theta = twin.u24() * c.angle;
        const RoostClod *k = clod_active;
        // Measured at the wheel's centre from straight down, this gets the thrown angle back from
        // the clod's position.
        EXPECT_NEAR(std::atan2(k->pos[2] - 40, 1 - k->pos[1]), theta, 1e-4) << c.slow << " " << c.spin;
        EXPECT_TRUE(std::isfinite(k->vel[0]) && std::isfinite(k->vel[1]) && std::isfinite(k->vel[2]));
    }
}

TEST_F(Dirt, AirborneTyreAndEmptyTilesThrowNothing)
{
    RoostType e = emitter(2);
    set_tile_emitters({e});
    RoostTyre w = resting_tyre();
    w.velocity[2] = -10;
    w.depth = 0;
    Twin twin;
    roost_emit_tyre(&w, 10, kPi);
    w.depth = NAN;
    roost_emit_tyre(&w, 10, kPi);
    EXPECT_EQ(active_count(), 0);
    EXPECT_EQ(rng_next(), twin.g());  // no draws

    // The first emitter of kind 0 ends the list.
    RoostType none = emitter(0);
    set_tile_emitters({none, e});
    // The tyre now digs in and slides, so only the leading kind 0 entry can stop the second
    // emitter.
    w.depth = 0.1f;
    roost_emit_tyre(&w, 10, kPi);
    EXPECT_EQ(active_count(), 0);
}

// Stands in for the bike's wheel behind a cast pointer. It also records the valid flag of each
// query, which shows whether and how a tyre was looked at.
struct FakeWheel {
    RoostTyre tyre;
    std::vector<int> valid_seen;
};
// Global because the hook lambdas capture nothing and have no other way to reach the wheels.
FakeWheel fake_front, fake_rear;

void install_fake_bike(void)
{
    // The rider is ignored, which lets the tests pass nullptr.
    roost_hooks.rider_wheel = [](Rider *, int rear) { return (Wheel *)(rear ? &fake_rear : &fake_front); };
    roost_hooks.wheel_state = [](Wheel *wheel, int valid, RoostTyre *out) {
        FakeWheel *f = (FakeWheel *)wheel;
        f->valid_seen.push_back(valid);
        *out = f->tyre;
        return 1;
    };
}

TEST_F(Dirt, DensitySetsTheCountPerEmitter)
{
    RoostType e = emitter(2);
    // More than the densities 100 and 250 let through, so there the density alone sets the number
    // thrown.
    e.count = 10;  // the default emitter's count
    set_tile_emitters({e});
    install_fake_bike();
    fake_front = FakeWheel{resting_tyre(), {}};
    fake_rear = FakeWheel{resting_tyre(), {}};
    fake_front.tyre.velocity[2] = fake_rear.tyre.velocity[2] = -10;

    // Density 0: one draw per rider, nothing thrown, no tyre looked at.
    roost_frequency = 0;
    Twin twin;
    for (int i = 0; i < 20; i++)
        roost_emit_rider(nullptr, 1);
    EXPECT_EQ(active_count(), 0);
    EXPECT_TRUE(fake_front.valid_seen.empty());
    for (int i = 0; i < 20; i++)
        (void)twin.g();
    EXPECT_EQ(rng_next(), twin.g());

    // Density 100: one clod per emitter and tyre on every step.
    roost_frequency = 100;
    for (int i = 0; i < 10; i++) {
        roost_reset();
        roost_emit_rider(nullptr, i & 1);
        EXPECT_EQ(active_count(), 2);
    }
    EXPECT_EQ(fake_front.valid_seen, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(fake_rear.valid_seen, fake_front.valid_seen);

    // Density 250: 2 or 3 per tyre, about half each; out-of-range densities clamp to 10.
    roost_frequency = 250;
    int threes = 0;
    for (int i = 0; i < 1000; i++) {
        roost_reset();
        roost_emit_rider(nullptr, 1);
        int n = active_count();
        // The fraction is drawn once per rider, so both tyres get the same count: 4 or 6 clods,
        // never 5.
        ASSERT_TRUE(n == 4 || n == 6) << n;
        threes += n == 6;
    }
    // About 500 are expected with a spread near 16, so the bounds leave more than four times that
    // on either side.
    EXPECT_GT(threes, 430);
    EXPECT_LT(threes, 570);
    for (int f : {5000, -7}) {
        roost_frequency = f;
        roost_reset();
        roost_emit_rider(nullptr, 1);
        EXPECT_EQ(active_count(), f > 0 ? 20 : 0);
    }

    // Without the bike's hooks nothing is thrown.
    roost_hooks = RoostHooks{};
    roost_frequency = 1000;
    roost_reset();
    roost_emit_rider(nullptr, 1);
    EXPECT_EQ(active_count(), 0);
}

TEST_F(Dirt, EmittersDrawTheirFractionalCount)
{
    RoostType e = emitter(2);
    e.count = 1.5f;
    // A NaN count must throw nothing; otherwise the total per call would leave the 1 or 2 that the
    // first emitter gives.
    RoostType bad = emitter(2);
    bad.count = NAN;
    set_tile_emitters({e, bad});
    RoostTyre w = resting_tyre();
    w.velocity[2] = -10;
    int total = 0;
    for (int i = 0; i < 400; i++) {
        roost_reset();
        roost_emit_tyre(&w, 10, kPi);
        int n = active_count();
        ASSERT_TRUE(n == 1 || n == 2);
        total += n;
    }
    // 400 calls at 1.5 average 600, and the bounds allow 80 either way.
    EXPECT_GT(total, 520);
    EXPECT_LT(total, 680);
}

}  // namespace
