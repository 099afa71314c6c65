// The riding lines of a sample track ("lines_novice", "lines_amateur",
// "lines_expert"), recorded through the game's own gate passing, sampling and
// offers: a bike is carried along the designed racing line at each level's pace,
// from every place of the gate row out onto its own line beside the racing line, and
// the table is saved with the game's own saver.
#include "tools/databuild/databuild_lines.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "assets/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider_settings.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

const double PI = 3.14159265358979323846;
// Share of the designed speed each level rides at.
const float PACE[3] = {0.8f, 0.9f, 1.0f};
const int NORMAL_LAPS = 3;
const float MIN_SPEED = 6.0f;  // the standing start still rolls off at once
const float FRAME_HEIGHT = 1.98f;
// From a grid place the line runs straight for the launch, then eases over to the
// racing line within BLEND feet.
const double LAUNCH = 25.0;
const double BLEND = 100.0;
const int FULL_RUNS = 5;        // runs that go on for NORMAL_LAPS; the others ride one lap more
const float FRAME_BEHIND = 4.2f; // a bike on the grid has its frame this far behind the gate

struct Carrier {
    dWorldID world;
    Rider *rider;
    const TerrainField *ground;
};

// Puts the bike at (x, z) facing heading, moving at speed, its frame at height y
// (on the ground or in flight).
void place(Carrier *c, float x, float y, float z, float heading, float speed, bool airborne)
{
    Rider *r = c->rider;
    bike_place_build_pose(r);
    bike_rotate(r, 0, 1, 0, (float)(heading + PI));
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    bike_translate(r, x - (float)p[0], y + FRAME_HEIGHT - (float)p[1], z - (float)p[2]);
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], std::sin(heading) * speed, 0, std::cos(heading) * speed);
    r->front_wheel.depth = r->rear_wheel.depth = airborne ? 0.0f : 0.1f;
}

// Rides the points once: every tick the bike moves on by its speed and the game's
// race progress sees it. Where the ground falls away faster than a bike drops (the
// far side of a jump) it flies, so the line knows its jumps.
void ride(Carrier *c, const std::vector<TrackRacePoint> &pts, float pace, float from_offset, float offset)
{
    double along = 0, travelled = 0;
    bool airborne = false, started = false;
    float y = 0, vy = 0;
    for (size_t i = 0; i + 1 < pts.size();) {
        const TrackRacePoint &a = pts[i], &b = pts[i + 1];
        double dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
        if (len <= 1e-6 || along >= len) {
            along -= len > 1e-6 ? len : 0;
            i++;
            continue;
        }
        double f = along / len;
        float speed = (float)(a.speed + (b.speed - a.speed) * f) * pace;
        if (speed < MIN_SPEED)
            speed = MIN_SPEED;
        float heading = (float)std::atan2(dx, dz);
        // From the grid place out to the line's own offset.
        double u = travelled < LAUNCH ? 0.0 : travelled < LAUNCH + BLEND ? (travelled - LAUNCH) / BLEND : 1.0;
        float lateral = (float)(from_offset + (offset - from_offset) * u * u * (3 - 2 * u));
        float x = (float)(a.x + dx * f) - std::cos(heading) * lateral;
        float z = (float)(a.z + dz * f) + std::sin(heading) * lateral;
        float ground = terrain_height_at(c->ground, x, z);
        if (!started) {
            y = ground;
            started = true;
        }
        float dt = (float)SIM_STEP;
        float flight = y + vy * dt - 16.0f * dt * dt;
        if (airborne || flight > ground + 0.05f) {
            airborne = flight > ground;
            vy -= 32.0f * dt;
            y = airborne ? flight : ground;
        } else {
            vy = (ground - y) / dt;
            y = ground;
        }
        place(c, x, y, z, heading, speed, airborne);
        race_update_progress(c->rider);
        race_tick++;
        along += speed * SIM_STEP;
        travelled += speed * SIM_STEP;
    }
}

}  // namespace

int databuild_track_lines(const TrackDesign *d, const char *folder)
{
    std::unique_ptr<TerrainField> field(new TerrainField());
    TerrainField *t = field.get();
    if (!trackline_read_heights(d, folder, t))
        return 0;
    std::vector<TrackRacePoint> first, normal;
    trackline_racing_line(d, TRACK_LAP_FIRST, 1.0f, &first);
    trackline_racing_line(d, TRACK_LAP_NORMAL, 1.0f, &normal);
    normal.push_back(normal.front());  // a closed lap

    GateHooks saved_hooks = gate_hooks;
    lines_install_gate_hooks();
    int ok = 1;
    // Start gates only need their places here, not their statues.
    std::string gates = std::string(folder) + "/timing_gates";
    track_objects_create();
    gates_load(gates.c_str());
    if (!line_table) {
        fprintf(stderr, "databuild: %s has no line segments\n", d->folder);
        ok = 0;
    }
    dInitODE2(0);
    Carrier c = {dWorldCreate(), nullptr, t};
    bike_set_world(c.world);
    c.rider = ok ? bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr) : nullptr;
    if (ok && !c.rider) {
        fprintf(stderr, "databuild: no bike to ride %s\n", d->folder);
        ok = 0;
    }
    int saved_learn = learn_lines;
    learn_lines = 1;
    // The grid places across the gate row, as lateral offsets from the first lap's line.
    std::vector<float> grid;
    if (ok && !first.empty()) {
        const TrackRacePoint &p0 = first.front();
        float rx = -std::cos(p0.heading), rz = std::sin(p0.heading);
        // A first lap from every place of the gate row, so robots side by side have lines of
        // their own off the start.
        int n = start_gate_count > 0 ? start_gate_count : 1;
        for (int g = 0; g < n; g++) {
            float gx = start_gate_count > 0 ? start_gates[g][0] : p0.x, gz = start_gate_count > 0 ? start_gates[g][2] : p0.z;
            grid.push_back((gx - p0.x) * rx + (gz - p0.z) * rz);
        }
        // The frame of a bike on the grid stands behind the gate row: start there.
        TrackRacePoint back = p0;
        back.x -= std::sin(p0.heading) * FRAME_BEHIND;
        back.z -= std::cos(p0.heading) * FRAME_BEHIND;
        back.speed = 0;
        first.insert(first.begin(), back);
    }
    for (int level = 0; ok && level < 3; level++) {
        lines_clear_all();
        for (size_t k = 0; k < grid.size(); k++) {
            // The grid's order carries over to the line: places to the right keep to the right.
            float offset = grid[k] * 0.15f;
            offset = offset > 4.0f ? 4.0f : offset < -4.0f ? -4.0f : offset;
            race_state_reset();
            rider_slots[0] = c.rider;
            slot_control[0] = SLOT_HUMAN;
            race_start_tick = 0;
            race_laps = race_finish_laps = 1000;
            race_tick = 0;
            bike_reset(c.rider);
            race_update_order();
            ride(&c, first, PACE[level], grid[k], offset);
            int laps = (int)k < FULL_RUNS ? NORMAL_LAPS : 1;
            for (int lap = 0; lap < laps; lap++)
                ride(&c, normal, PACE[level], offset, offset);
        }
        ok = lines_save_to(folder, level);
        if (!ok)
            fprintf(stderr, "databuild: can't write the lines of %s\n", d->folder);
    }
    learn_lines = saved_learn;
    rider_slots[0] = nullptr;
    race_state_reset();
    race_tick = 0;
    if (c.rider)
        bike_free(c.rider);
    bike_set_world(nullptr);
    dWorldDestroy(c.world);
    dCloseODE();
    gates_free();
    track_objects_free();
    gate_hooks = saved_hooks;
    terrain_free(t);
    return ok;
}
