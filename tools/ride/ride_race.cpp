// The ride's race mode: a whole session on a sample track (session start, the
// race step with robots, gates, laps and results), the scripted rider in the
// human slot, gate passages as they happen and the running order at the end.
#include "tools/ride/ride.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <vector>

#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/session.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

constexpr double RIDE_AIM_REACHED = 12.0;  // ft
// Lean asked per radian of heading error, its limit, steer per radian of lean error
// and its limit: gentle enough that the rider does not weave at 20 to 30 mph.
constexpr float AIM_LEAN_GAIN = 0.3f, AIM_LEAN_MAX = 0.3f, AIM_STEER_GAIN = 0.5f, AIM_STEER_MAX = 0.2f;

const char *race_track = nullptr;
const char *option_dir(void) { return race_track; }
const char *const *track_list(int *count)
{
    *count = 1;
    return &race_track;
}

int lap_checkpoint(int gate)
{
    int n = firstlap_count + normallap_count;
    if (gate < 0 || n <= 0 || !lap_gates)
        return -1;
    int i = gate < firstlap_count ? gate
                                  : (normallap_count > 0 ? firstlap_count + (gate - firstlap_count) % normallap_count : 0);
    return i < n ? lap_gates[i] % LAP_NO_SEGMENT : -1;
}

// The steering towards the current aim point: the heading error asks for a lean,
// the steer closes the lean, so a script can ride a course by waypoints.
void steer_to_aim(Rider *r, float x, float z)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *R = dBodyGetRotation(frame);
    double fx = -R[2], fz = -R[10];  // forward is the frame's -z axis
    double dx = x - p[0], dz = z - p[2];
    double err = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);
    float want = rider_clamp((float)(-AIM_LEAN_GAIN * err), -AIM_LEAN_MAX, AIM_LEAN_MAX);
    float lean = bike_lean_angle(frame);
    rider_set_steer(r, rider_clamp(AIM_STEER_GAIN * (lean - want), -AIM_STEER_MAX, AIM_STEER_MAX));
}

// How far a rider's frame stands ahead of the line through the start gates' points,
// measured along its own gate's riding direction (negative behind it); 0 without gates.
float ahead_of_gate_line(int slot, const Rider *r)
{
    int n = start_gate_count < TRACK_MAX_START_GATES ? start_gate_count : TRACK_MAX_START_GATES;
    if (n <= 0)
        return 0.0f;
    int g = slot % n;
    float a = start_gate_angle[g];
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    return (float)((p[0] - start_gates[g][0]) * -std::sin(a) + (p[2] - start_gates[g][2]) * -std::cos(a));
}

// Leaving the grid spot of slot as a player would: facing more than 30 degrees away from
// the gate's straight ahead at the start, or stuck (below 1 ft/s for 1/2 s) that far off,
// backing out turning round (*backing: the tick it began, or -1) until within 15 degrees
// or for at most 6 s; else riding on, at full lock round while still that far off, then
// for a point 100 ft ahead of the slot's gate. *stuck counts the slow ticks.
void leave_grid_spot(Rider *r, int slot, int32_t *backing, int32_t *stuck, bool first)
{
    int n = start_gate_count < TRACK_MAX_START_GATES ? start_gate_count : TRACK_MAX_START_GATES;
    if (n <= 0 || r->crash_timer > 0)
        return;
    int g = slot % n;
    float a = start_gate_angle[g], gx = -std::sin(a), gz = -std::cos(a);
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    const dReal *R = dBodyGetRotation(frame), *v = dBodyGetLinearVel(frame);
    float bx = (float)-R[2], bz = (float)-R[10];
    float off = std::atan2(bx * gz - bz * gx, bx * gx + bz * gz);  // from the gate's ahead to the bike's
    *stuck = *backing < 0 && std::hypot(v[0], v[2]) < 1.0 ? *stuck + 1 : 0;
    if ((first || *stuck > 64) && std::fabs(off) > (float)M_PI / 6)
        *backing = race_tick;
    if (*backing >= 0 && (std::fabs(off) < (float)M_PI / 12 || race_tick - *backing > 6 * 128))
        *backing = -1;
    if (*backing >= 0) {
        *stuck = 0;
        rider_set_throttle(r, 0);
        rider_set_back_up(r, 1);
        rider_set_steer(r, off > 0 ? 1.0f : -1.0f);
        return;
    }
    rider_set_back_up(r, 0);
    rider_set_throttle(r, 1);
    if (std::fabs(off) > (float)M_PI / 6)
        rider_set_steer(r, off > 0 ? 1.0f : -1.0f);  // full lock round
    else
        steer_to_aim(r, start_gates[g][0] + 100 * gx, start_gates[g][2] + 100 * gz);
}

// A waypoint is passed once it is near or behind the rider.
bool aim_passed(const Rider *r, float x, float z)
{
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const dReal *R = dBodyGetRotation(r->body[RIDER_BODY_FRAME]);
    double dx = x - p[0], dz = z - p[2];
    return std::hypot(dx, dz) < RIDE_AIM_REACHED || -R[2] * dx - R[10] * dz < 0;
}

} // namespace

int ride_race_split_script(const char *text, std::vector<RideAim> *aims, std::string *rest, char *err, size_t size)
{
    std::istringstream in(text ? text : "");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        std::istringstream words(line);
        std::string t, word;
        double seconds = 0, x = 0, z = 0;
        if (!(words >> t >> word) || (word != "aim" && word != "leave")) {
            *rest += line + "\n";
            continue;
        }
        bool leave = word == "leave";
        char *end = nullptr;
        seconds = std::strtod(t.c_str(), &end);
        std::string more;
        if (!end || *end || !std::isfinite(seconds) || seconds < 0 || seconds > 3600 ||
            (!leave && (!(words >> x >> z) || !std::isfinite(x) || !std::isfinite(z))) || (words >> more)) {
            if (err && size)
                std::snprintf(err, size, leave ? "line %d: leave needs <seconds> leave"
                                               : "line %d: aim needs <seconds> aim <x> <z>", n);
            return 0;
        }
        aims->push_back(RideAim{(int32_t)std::floor(seconds * 128 + 0.5), (float)x, (float)z, leave ? 1 : 0});
        *rest += "\n";  // keeps the line numbers of the rest
    }
    std::stable_sort(aims->begin(), aims->end(), [](const RideAim &a, const RideAim &b) { return a.tick < b.tick; });
    return 1;
}

int ride_race_open(RideWorld *w, const char *track, char *err, size_t err_size)
{
    lines_install_gate_hooks();
    roost_install_track_hooks();
    ai_install_hooks();
    // A stopped rider's dab assist turns it towards the riding line.
    rider_hooks.target_point = lines_target_point;
    race_track = track;
    RideTerrainSpec layout = {RIDE_TRACK, 0, track};
    if (!ride_open(w, &layout, err, err_size))
        return 0;
    session_hooks.track_option_dir = option_dir;
    session_hooks.track_dirs = track_list;
    return 1;
}

int ride_race_start(RideWorld *w, const RideRaceSpec *layout)
{
    int grid[RACE_SLOTS];
    for (int &k : grid)
        k = SESSION_KIND_REPLAY;
    int robots = layout->riders - (layout->human_slot >= 0 ? 1 : 0);
    if (layout->human_slot >= 0 && layout->human_slot < RACE_SLOTS)
        grid[layout->human_slot] = SESSION_KIND_HUMAN;
    for (int i = 0; i < RACE_SLOTS && robots > 0; i++)
        if (grid[i] == SESSION_KIND_REPLAY) {
            grid[i] = SESSION_KIND_ROBOT;
            robots--;
        }
    session_start(grid, 0, layout->record, 0, layout->laps, layout->level);
    w->riders.clear();
    if (!track_dir)
        return 0;
    if (layout->human_slot >= 0 && layout->human_slot < RACE_SLOTS && rider_slots[layout->human_slot]) {
        // Ridden with the clutch lever out, as the plain ride does.
        rider_set_clutch(rider_slots[layout->human_slot], 1);
        w->riders.push_back(rider_slots[layout->human_slot]);
    }
    return 1;
}

void ride_race_run(RideWorld *w, RideScript *script, const std::vector<RideAim> *aims, int32_t ticks, int every,
                   FILE *out)
{
    int32_t seen[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++)
        seen[i] = rider_slots[i] ? rider_slots[i]->gates_passed : 0;
    std::fprintf(out, "race,%s,drop,%d\n", track_dir, race_start_tick);
    // The farthest each frame came ahead of the gate line while the gates were up, and
    // whether it has crossed that line.
    float farthest[RACE_SLOTS];
    bool across[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++) {
        farthest[i] = -1e9f;
        across[i] = rider_slots[i] && ahead_of_gate_line(i, rider_slots[i]) > 0.0f;
    }
    int aim = -1, leaving = -1, slot = -1;
    int32_t backing = -1, stuck = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (!w->riders.empty() && rider_slots[i] == w->riders[0])
            slot = i;
    for (int32_t t = 0; t < ticks; t++) {
        if (script)
            ride_script_apply(script, w);
        if (aims && !w->riders.empty()) {
            Rider *r = w->riders[0];
            // The next point takes over once its time has come and this one is reached.
                    while (aim + 1 < (int)aims->size() && (*aims)[aim + 1].tick <= race_tick &&
                   (aim < 0 || aim_passed(r, (*aims)[aim].x, (*aims)[aim].z)))
                aim++;
            if (aim >= 0 && (*aims)[aim].leave) {
                if (slot >= 0)
                    leave_grid_spot(r, slot, &backing, &stuck, aim != leaving);
                leaving = aim;
            } else if (aim >= 0 && r->crash_timer <= 0) {
                steer_to_aim(r, (*aims)[aim].x, (*aims)[aim].z);
            }
        }
        race_step();
        if (every > 0 && race_tick % every == 0)
            for (int i = 0; i < RACE_SLOTS; i++)
                if (rider_slots[i]) {
                    RideSample s;
                    ride_sample(rider_slots[i], &s);
                    std::fprintf(out, "ride,%s\n", ride_csv_row(race_tick, i, s).c_str());
                    const Rider *r = rider_slots[i];
                    if (r->robot_personality > 0)
                        // A robot's state: gates, path index and length, mode, seconds since
                        // it last reached a sample, next segment, finish, options and controls.
                        std::fprintf(out, "robot,%d,%d,%d,%d,%d,%d,%.2f,%d,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f\n", race_tick,
                                     i, r->gates_passed, r->robot_path_index, r->robot_path.count, r->robot_mode,
                                     (race_tick - r->robot_reach_tick) * SIM_STEP, r->robot_segment, r->finished,
                                     r->options, r->throttle, r->clutch, r->front_brake, r->rear_brake, r->steer);
                }
        for (int i = 0; i < RACE_SLOTS; i++) {
            Rider *r = rider_slots[i];
            if (!r)
                continue;
            float ahead = ahead_of_gate_line(i, r);
            if (race_tick <= race_start_tick)
                farthest[i] = std::fmax(farthest[i], ahead);
            if (race_tick == race_start_tick && start_gate_count > 0)
                std::fprintf(out, "start,%d,%d,%.2f,%.2f\n", i, i / start_gate_count, farthest[i], ahead);
            if (!across[i] && ahead > 0.0f) {
                across[i] = true;
                std::fprintf(out, "across,%d,%d\n", race_tick, i);
            }
            for (int32_t g = seen[i]; g < r->gates_passed; g++)
                std::fprintf(out, "gate,%d,%d,%d,%d,%d\n", race_tick, i, g, lap_checkpoint(g),
                             rider_gate_time_at(r, g));
            seen[i] = r->gates_passed;
        }
        if (results_final)
            break;  // the race is over and its results are written
    }
    race_update_order();
    const RunningOrderEntry *order = results_final ? final_order : running_order;
    for (int k = 0; k < running_order_count; k++) {
        const Rider *r = rider_slots[order[k].slot];
        if (!r)
            continue;
        std::fprintf(out, "order,%d,%d,%s,%s,%d,%d,%d,%d\n", k + 1, order[k].slot, r->number,
                     rider_get_bike_name(r), order[k].gates, timing_laps_for_gates(order[k].gates), order[k].last_tick,
                     r->finished);
    }
    std::fprintf(out, "results,%s\n", results_final ? "written" : "not over");
}

void ride_race_close(RideWorld *w)
{
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    running_order_count = 0;
    w->riders.clear();
    lines_level = -1;
    ride_close(w);
    // The caches and the recording backends the track filled.
    model_free_all();
    model_record_reset();
    tex_free_all();
    tex_record_reset();
    shape_free_all();
}
