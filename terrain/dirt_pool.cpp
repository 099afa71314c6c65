// The clod pool: spawning, flight and landing.
#include <cmath>

#include "terrain/dirt.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

// Runs a fixed pool of clods through two linked lists joined by their next fields. Spawning takes
// the head of the free list, digs its dirt out of the ground and sets up its sprite; the update
// flies the active clods and, on landing, gives the dirt back and returns the clod to the free
// list. Until roost_attach or roost_reset has built the free list, spawning fails. No memory is
// allocated, so an empty free list simply ends spawning for the moment.
RoostClod clod_pool[ROOST_POOL_SIZE];
RoostClod *clod_active = nullptr;
RoostClod *clod_free = nullptr;
int32_t roost_frequency = 250;
float erode_factor = 0;

namespace {

// A clod whose number lies outside the billboard list has no sprite, yet flies and lands all the
// same.
Billboard *sprite(const RoostClod *c)
{
    if (!billboards.items || c->billboard < 0 || c->billboard >= billboards.count)
        return nullptr;
    return (Billboard *)billboards.items + c->billboard;
}

float erosion(void)
{
    // Limits the setting to 0..1; NaN becomes 0.
    return erode_factor > 0 ? (erode_factor < 1 ? erode_factor : 1) : 0;
}

uint8_t fade(uint8_t v, int8_t step)
{
    // The sum is formed as int so that it stops at the limits instead of wrapping: 250 + 10 gives
    // 255.
    int n = (int)v + step;
    return (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n);
}

}  // namespace

void roost_attach(int first_billboard)
{
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        clod_pool[i].billboard = first_billboard + i;
    // The reset follows the numbering because it hides the sprites through the new numbers.
    roost_reset();
}

void roost_reset(void)
{
    clod_active = nullptr;
    clod_free = nullptr;
    // Pushing from the last clod down leaves clod 0 at the head.
    for (int i = ROOST_POOL_SIZE - 1; i >= 0; i--) {
        RoostClod *c = &clod_pool[i];
        c->next = clod_free;
        clod_free = c;
        if (Billboard *b = sprite(c))
            b->texture = 0;
    }
}

int roost_spawn(const float pos[3], const float vel[3], float amount, const RoostType *type)
{
    RoostClod *c = clod_free;
    if (!c || !type)
        return 0;
    clod_free = c->next;
    for (int k = 0; k < 3; k++) {
        c->pos[k] = pos[k];
        c->vel[k] = vel[k];
    }
    float a = amount > 0 ? (amount < 0.25f ? amount : 0.25f) : 0;  // NaN goes to 0
    // An amount of 0.1 is stored as 102, and the limit of 0.25 as 255, the most a byte holds.
    int stored = (int)(a * 1020);
    c->amount = (uint8_t)(stored < 0 ? 0 : stored > 255 ? 255 : stored);
    c->type = type;
    // Digging uses the stored, rounded amount, so landing returns the same quantity as long as
    // erode_factor has not changed.
    if (terrain)
        terrain_deform(terrain, c->pos[0], c->pos[2], -(float)c->amount * erosion() / 1020);
    if (Billboard *b = sprite(c)) {
        b->size1 = type->size;
        b->texture = type->texture;
        b->x = c->pos[0];
        b->y = c->pos[1];
        b->z = c->pos[2];
        b->r = type->r;
        b->g = type->g;
        b->b = type->b;
        b->a = type->a;
    }
    c->next = clod_active;
    clod_active = c;
    return 1;
}

void roost_update(void)
{
    const float dt = (float)SIM_STEP;
    // link points at the pointer that leads to the current clod, so a clod can be unlinked without
    // knowing its predecessor.
    RoostClod **link = &clod_active;
    while (RoostClod *c = *link) {
        const RoostType *t = c->type;
        // The position advances with the old velocity, before drag and gravity (32 ft/s^2) change
        // it.
        for (int k = 0; k < 3; k++)
            c->pos[k] += c->vel[k] * dt;
        for (int k = 0; k < 3; k++)
            c->vel[k] -= c->vel[k] * (dt * t->drag);
        c->vel[1] -= 32 * dt;
        Billboard *b = sprite(c);
        if (b) {
            b->x = c->pos[0];
            b->y = c->pos[1];
            b->z = c->pos[2];
            b->size1 += t->grow * dt;
            b->r = fade(b->r, t->fade_r);
            b->g = fade(b->g, t->fade_g);
            b->b = fade(b->b, t->fade_b);
            b->a = fade(b->a, t->fade_a);
        }
        // Falling and below the ground: it lands.
        if (c->vel[1] < 0 && terrain && terrain_height_at(terrain, c->pos[0], c->pos[2]) > c->pos[1]) {
            if (b)
                b->texture = 0;
            terrain_deform(terrain, c->pos[0], c->pos[2], (float)c->amount * erosion() / 1020);
            *link = c->next;
            c->next = clod_free;
            clod_free = c;
            // link stays put, as it already leads to the clod after the landed one.
            continue;
        }
        link = &c->next;
    }
}

void roost_install_track_hooks(void)
{
    track_hooks.clods_attach = roost_attach;
}
