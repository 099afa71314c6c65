// The ride's world: terrains made in memory or a sample track, the physics world,
// and riders dropped onto the ground.
#include "tools/ride/ride.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "render/riderdraw.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"
#include "terrain/object_grid.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

namespace {

// 513 x 513 samples 2 ft apart: 1024 ft across. The contacts continue the edge
// heights beyond it, so a long ride on flat ground never runs off.
constexpr int FIELD_DEPTH = 8;
constexpr float FIELD_SPACING = 2.0f;
constexpr float WALL_HEIGHT = 12.0f;
// At 1/32 ft a step, 400 tries let ride_place search about 12.5 ft upwards.
constexpr int MAX_DROP_TRIES = 400;

void ode_report(int num, const char *msg, va_list ap)
{
    std::fprintf(stderr, "ODE %d: ", num);
    std::vfprintf(stderr, msg ? msg : "", ap);
    std::fputc('\n', stderr);
}

void set_err(char *err, size_t size, const char *text)
{
    if (err && size)
        std::snprintf(err, size, "%s", text);
}

TerrainField *make_field(const RideTerrainSpec *layout, RideWorld *w)
{
    // Every block comes from calloc, so tiles and fields not set below read as 0, and ride_close
    // can release them with free.
    TerrainField *t = (TerrainField *)std::calloc(1, sizeof(TerrainField));
    if (!t)
        return nullptr;
    t->depth = FIELD_DEPTH;
    t->side = (1 << (FIELD_DEPTH + 1)) + 1;
    t->spacing = FIELD_SPACING;
    t->extent = (float)(t->side - 1) * t->spacing;
    size_t n = (size_t)t->side * t->side;
    t->heights = (float *)std::calloc(n, sizeof(float));
    size_t tiles = (size_t)1 << (2 * FIELD_DEPTH);
    t->tilemap = (uint8_t *)std::calloc(tiles, 1);
    if (!t->heights || !t->tilemap) {
        std::free(t->heights);
        std::free(t->tilemap);
        std::free(t);
        return nullptr;
    }
    // Hard-packed dirt everywhere: friction 1.2, a little rolling resistance.
    for (int k = 0; k < 256; k++) {
        t->curves.friction[k][0] = 1.2f;
        t->curves.friction_key[k][0] = 1.0f;
        t->curves.roll_resist[k][0][0] = 2.0f;
        t->curves.roll_resist[k][0][1] = 10.0f;
        t->curves.roll_resist_key[k][0] = 1.0f;
    }
    float mid = t->extent / 2;
    w->start[0] = mid;
    w->start[2] = mid;
    w->start_heading = 0;
    // A slope's param is in degrees. The ground passes through height 0 at the middle and climbs
    // towards z = 0: 10 degrees gives a rise of 0.176, about 90 ft at that edge.
    float rise = layout->kind == RIDE_SLOPE ? std::tan(layout->param * 3.14159265f / 180.0f) : 0;
    // The tangent of an infinite or NaN angle is NaN, which would spoil every height, so such a
    // param gives flat ground.
    if (!std::isfinite(rise))
        rise = 0;
    int wall_row = -1;
    if (layout->kind == RIDE_WALL) {
        float d = layout->param > 0 && std::isfinite(layout->param) ? layout->param : 30.0f;
        // The wall stands d ft from the start towards z = 0, rounded down to a whole row. With d =
        // 30, (512 - 30) / 2 is row 241 and wall_z is 482; rows 0 to 240 are 12 ft high, so the
        // face rises between z = 482 and z = 480. Row 1 is the lowest allowed, which keeps at
        // least row 0 raised.
        wall_row = (int)std::floor((mid - d) / t->spacing);
        if (wall_row < 1)
            wall_row = 1;
        w->wall_z = (float)wall_row * t->spacing;
    }
    for (int j = 0; j < t->side; j++)
        for (int i = 0; i < t->side; i++) {
            float z = (float)j * t->spacing;
            float h = rise * (mid - z);
            if (wall_row >= 0 && j <= wall_row - 1)
                h = WALL_HEIGHT;
            t->heights[(size_t)j * t->side + i] = h;
        }
    t->min_height = 0;
    t->max_height = layout->kind == RIDE_WALL ? WALL_HEIGHT : rise * mid;
    return t;
}

int open_track(RideWorld *w, const char *name, char *err, size_t err_size)
{
    // The recording backends must be in place before track_load, so that the track's textures and
    // models go through them.
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    objgrid_install_track_hooks();
    objgrid_merge_create();
    // Keeps the caller's pointer, not a copy, so the name must outlive the loaded track.
    track_dir = name;
    if (track_load() != 1) {
        char text[256];
        std::snprintf(text, sizeof text, "can't load track '%s'", name);
        set_err(err, err_size, text);
        track_dir = nullptr;
        return 0;
    }
    w->track_loaded = true;
    if (start_gate_count > 0) {
        w->start[0] = start_gates[0][0];
        w->start[2] = start_gates[0][2];
        w->start_heading = start_gate_angle[0];
    } else if (terrain) {
        w->start[0] = w->start[2] = terrain->extent / 2;
    }
    return 1;
}

}  // namespace

// On failure err is filled and ride_close has already undone the partial set-up, so the caller
// gets 0 and a closed world. The previous terrain is saved before anything can fail, because
// ride_close puts it back on every path.
int ride_open(RideWorld *w, const RideTerrainSpec *layout, char *err, size_t err_size)
{
    dInitODE2(0);
    dSetErrorHandler(ode_report);
    dSetDebugHandler(ode_report);
    dSetMessageHandler(ode_report);
    w->world = dWorldCreate();
    // Feet and seconds, with y up.
    dWorldSetGravity(w->world, 0, -32, 0);
    w->group = dJointGroupCreate(0);
    bike_set_world(w->world);
    bike_set_contact_group(w->group);
    rider_contacts_install_hooks();
    rider_hooks.foot_points = riderdraw_foot_points;
    race_tick = 0;
    w->saved_terrain = terrain;

    if (layout->kind == RIDE_TRACK) {
        if (!layout->track || !open_track(w, layout->track, err, err_size)) {
            // open_track writes its own error text, so only the missing name is reported here.
            if (!layout->track)
                set_err(err, err_size, "no track named");
            ride_close(w);
            return 0;
        }
    } else {
        w->field = make_field(layout, w);
        if (!w->field) {
            set_err(err, err_size, "out of memory for the terrain");
            ride_close(w);
            return 0;
        }
        terrain = w->field;
    }
    // Comes last because it needs the terrain in place and the start x and z that make_field or
    // open_track chose.
    w->start[1] = terrain_height_at(terrain, w->start[0], w->start[2]);
    return 1;
}

// Each optional part is tested before it is released, so this also serves a world that ride_open
// left half made. Riders go first, while the physics world still exists, and ODE itself is shut
// down after everything made with it.
void ride_close(RideWorld *w)
{
    for (Rider *r : w->riders)
        bike_free(r);
    w->riders.clear();
    if (w->track_loaded) {
        track_free();
        track_dir = nullptr;
        objgrid_merge_free();
        // The track's textures and models, and the copies the recording backends
        // kept of them.
        tex_free_all();
        tex_record_reset();
        model_free_all();
        model_record_reset();
        w->track_loaded = false;
    }
    if (w->field) {
        std::free(w->field->heights);
        std::free(w->field->tilemap);
        std::free(w->field);
        w->field = nullptr;
    }
    terrain = w->saved_terrain;
    // The bike code drops its pointers to the group and the world before both are destroyed, so
    // none is left dangling.
    bike_set_contact_group(nullptr);
    bike_set_world(nullptr);
    if (w->group)
        dJointGroupDestroy(w->group);
    if (w->world)
        dWorldDestroy(w->world);
    w->group = nullptr;
    w->world = nullptr;
    dCloseODE();
}

// Finds the lowest clear height by trial: it starts 0.25 ft below the ground and lifts the bike by
// 1/32 ft until it no longer touches. If all tries fail, the bike stays at the last height tried,
// about 12.2 ft above the ground.
void ride_place(RideWorld *w, Rider *r, float x, float z, float heading)
{
    // Probes make no joints.
    bike_set_contact_group(nullptr);
    float height = terrain ? terrain_height_at(terrain, x, z) - 0.25f : 0;
    for (int tries = 0; tries < MAX_DROP_TRIES; tries++) {
        // height is the whole offset from the reset pose, not a step, so each try starts again
        // from that pose.
        bike_reset(r);
        bike_rotate(r, 0, 1, 0, heading);
        bike_translate(r, x, height, z);
        if (!bike_collide_terrain(r))
            break;
        height += 0.03125f;
    }
    // Clears contact marks the probes may have left, so the ride starts with the bike off the
    // ground.
    r->front_wheel.depth = r->rear_wheel.depth = 0;
    r->ground_state = 0;
    bike_set_contact_group(w->group);
}

Rider *ride_add_rider(RideWorld *w, const char *bike, float x, float z, float heading)
{
    char number[16];
    // The index counts from 0 and the shown number from 1: the third rider has index 2 and number
    // "3".
    std::snprintf(number, sizeof number, "%d", (int)w->riders.size() + 1);
    Rider *r = bike_create(bike, (int32_t)w->riders.size(), number, nullptr, nullptr, nullptr, nullptr);
    if (!r)
        return nullptr;
    // From here the world owns the rider, and ride_close frees it.
    w->riders.push_back(r);
    ride_place(w, r, x, z, heading);
    // Ridden with the clutch lever out: the automatic clutch takes up the drive.
    rider_set_clutch(r, 1);
    return r;
}

void ride_launch(Rider *r, float mph)
{
    if (!std::isfinite(mph))
        return;
    // Miles per hour to feet per second: 60 mph is 88 ft/s.
    float v = mph * 22.0f / 15.0f;
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    const dReal *R = dBodyGetRotation(frame);
    // ODE stores rotations row by row, four values to a row, so these pick columns: forward is the
    // frame's negative z axis, the axle its x axis.
    double f[3] = {-R[2], -R[6], -R[10]}, axle[3] = {R[0], R[4], R[8]};
    for (dBodyID b : r->body) {
        dBodySetLinearVel(b, v * f[0], v * f[1], v * f[2]);
        dBodySetAngularVel(b, 0, 0, 0);
    }
    for (Wheel *wh : {&r->front_wheel, &r->rear_wheel}) {
        // Rolling towards negative z is a negative turn about x. At 88 ft/s a wheel of 1 ft radius
        // gets -88 rad/s, so its tread is at rest on the ground. This follows the loop above,
        // which clears spins.
        double spin = -v / (wh->ring_radius + wh->tube_radius);
        dBodySetAngularVel(wh->body, spin * axle[0], spin * axle[1], spin * axle[2]);
    }
    // Engine speed matches the rear wheel through the whole drive: 88 rad/s at an overall ratio of
    // 10 gives 880. A gear outside 0..5 leaves the ratio, and so the engine speed, at 0.
    double ratio = 0;
    if (r->gear >= 0 && r->gear < 6)
        ratio = (double)r->info.gear_ratios[r->gear] * r->info.primary_ratio * r->final_drive;
    double rate = v / (r->rear_wheel.ring_radius + r->rear_wheel.tube_radius);
    r->engine_speed = (float)(ratio * rate);
    // A teleport must not read as an impact.
    for (float *ring : r->torso_vel_ring)
        for (int k = 0; k < 3; k++)
            ring[k] = (float)(v * f[k]);
    r->clutch_phase = (float)dJointGetHingeAngle(r->joint[RIDER_JOINT_REAR_AXLE]);
}
