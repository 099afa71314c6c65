// Thrown dirt: a pool of 2000 clods drawn as billboard sprites, thrown by tyres that
// dig in (roost off a spinning tyre, splashes to both sides), flying with drag until
// they fall below the ground, digging and piling the ground when erosion is on.
#pragma once
#include <cstdint>

struct RoostType;
struct Rider;
struct Wheel;

enum { ROOST_POOL_SIZE = 2000 };

struct RoostClod {
    float pos[3];  // ft
    float vel[3];  // ft/s
    int32_t billboard;
    uint8_t amount;  // 1/1020 ft of deformation
    const RoostType *type;
    RoostClod *next;
};

extern RoostClod clod_pool[ROOST_POOL_SIZE];
// Every clod is in exactly one of these lists (after the first roost_reset).
extern RoostClod *clod_active;
extern RoostClod *clod_free;

// Settings: clods per emitter and step in hundredths (0..1000), and the share of
// thrown and landed dirt that changes the ground (0..1). The main routine sets them.
extern int32_t roost_frequency;
extern float erode_factor;

// A tyre as the dirt sees it, in world coordinates: its contact record of this step
// and its wheel body's state.
struct RoostTyre {
    float contact_point[3];
    float contact_normal[3];
    float contact_velocity[3];  // of the wheel body at the contact point
    float depth;                // <= 0: no contact
    float centre[3];            // wheel body position
    float velocity[3];          // wheel body linear velocity
    float spin[3];              // wheel body angular velocity
    float axle[3];              // the wheel body's x axis
};

// What emission needs from the bike code, which installs it; NULL entries throw
// nothing.
struct RoostHooks {
    Wheel *(*rider_wheel)(Rider *rider, int rear);
    // Fills the tyre; 1 when filled. With valid 0 the tyre is queried against the
    // terrain now: a hit stores contact point, normal, depth and velocity in the
    // wheel (no contact joint), no hit sets its depth to 0.
    int (*wheel_state)(Wheel *wheel, int valid, RoostTyre *out);
};
extern RoostHooks roost_hooks;

// Clod i takes billboard first_billboard + i; the pool is emptied.
void roost_attach(int first_billboard);
// Session start: no clod active, all free in pool order, every sprite hidden.
void roost_reset(void);

// 1, or 0 when the pool is exhausted (then nothing happens).
int roost_spawn(const float pos[3], const float vel[3], float amount, const RoostType *type);
// Moves every active clod by one step; landed clods pile their dirt and go free.
void roost_update(void);

// Throws the dirt of one tyre: at most n clods per emitter.
void roost_emit_tyre(const RoostTyre *tyre, int n, float spread_max);
void roost_emit_wheel(Wheel *wheel, int valid, int n, float spread_max);
// The count of this step, then the front tyre (spread pi/8) and the rear (2 pi).
void roost_emit_rider(Rider *rider, int valid);

// Installs the pool's entry of the track loading hooks.
void roost_install_track_hooks(void);
