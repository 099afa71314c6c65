// Scripts of timed controls: parsing with line-numbered errors, and applying the
// events due at each tick.
#include "tools/ride/ride.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"

namespace {

// Parsing stores one of these in an event and apply casts it back for its switch. A new control
// needs a value here, a row in CONTROLS and a case in apply, which has no default and would
// otherwise drop the event silently.
enum Control {
    C_THROTTLE,
    C_CLUTCH,
    C_FRONT_BRAKE,
    C_REAR_BRAKE,
    C_BRAKES,
    C_STEER,
    C_SIT,
    C_BACK_UP,
    C_LEAN,
    C_SHIFT,
    C_GEAR,
    C_LAUNCH,
    C_DIRECT_STEERING,
    C_AUTO_SHIFT,
    C_ARCADE,
    C_DAB_STOPPED,
    C_FRONT_ABS,
    C_REAR_ABS,
    C_AIR_STEER,
    C_STOP_WHEELIES,
    C_LEVELING,
    C_ROLL_DAMPING,
    C_ROLL_LIMIT_ANGLE,
    C_ROLL_LIMIT_FACTOR,
    C_STEER_DAMPING,
    C_STEER_STRENGTH,
    C_MAX_STEER_FORCE,
    C_SLOW_DAMPING_SPEED,
    C_SLOW_DAMPING_FACTOR,
    C_LAND_DAMPING_FALLOFF,
    C_LAND_DAMPING_FACTOR,
    C_MAX_DAB_SPEED,
};

// Both limits are inclusive and in the script's own units; apply converts where the rider's setter
// takes another unit.
struct ControlName {
    const char *name;
    Control control;
    float lo, hi;  // accepted values
};

// Names are matched exactly, case included, and the order of the rows does not matter. These
// ranges are checked while parsing, and apply passes values on without checking again.
const ControlName CONTROLS[] = {
    {"throttle", C_THROTTLE, 0, 1},       {"clutch", C_CLUTCH, 0, 1},
    {"front_brake", C_FRONT_BRAKE, 0, 1}, {"rear_brake", C_REAR_BRAKE, 0, 1},
    {"brakes", C_BRAKES, 0, 1},           {"steer", C_STEER, -1, 1},
    {"sit", C_SIT, 0, 1},                 {"back_up", C_BACK_UP, 0, 1},
    {"lean", C_LEAN, -1, 1},              {"shift", C_SHIFT, -1, 1},
    {"gear", C_GEAR, 1, 6},               {"launch", C_LAUNCH, -200, 200},
    {"direct_steering", C_DIRECT_STEERING, 0, 1},
    {"auto_shift", C_AUTO_SHIFT, 0, 1},   {"arcade", C_ARCADE, 0, 1},
    {"dab_stopped", C_DAB_STOPPED, 0, 1}, {"front_abs", C_FRONT_ABS, 0, 1},
    {"rear_abs", C_REAR_ABS, 0, 1},       {"air_steer", C_AIR_STEER, 0, 1},
    {"stop_wheelies", C_STOP_WHEELIES, 0, 3},
    {"leveling", C_LEVELING, 0, 200},     {"roll_damping", C_ROLL_DAMPING, 0, 200},
    {"roll_limit_angle", C_ROLL_LIMIT_ANGLE, 0, 180},
    {"roll_limit_factor", C_ROLL_LIMIT_FACTOR, 0, 64},
    {"steer_damping", C_STEER_DAMPING, 0, 100},
    {"steer_strength", C_STEER_STRENGTH, 0, 200},
    {"max_steer_force", C_MAX_STEER_FORCE, 0, 1000},
    {"slow_damping_speed", C_SLOW_DAMPING_SPEED, 0, 100},
    {"slow_damping_factor", C_SLOW_DAMPING_FACTOR, 1, 10},
    {"land_damping_falloff", C_LAND_DAMPING_FALLOFF, 0, 1},
    {"land_damping_factor", C_LAND_DAMPING_FACTOR, 1, 3},
    {"max_dab_speed", C_MAX_DAB_SPEED, 10, 20},
};

// Scripts longer than a day of game time are refused.
constexpr double MAX_SECONDS = 86400.0;

int fail(char *err, size_t size, int line, const char *fmt, const char *what)
{
    if (err && size) {
        char reason[200];
        std::snprintf(reason, sizeof reason, fmt, what);
        std::snprintf(err, size, "line %d: %s", line, reason);
    }
    return 0;
}

// A whole token as a finite number.
bool number(const std::string &tok, double *out)
{
    // strtod on an empty string stops at its terminator and yields 0, which would pass the test
    // below as a number.
    if (tok.empty())
        return false;
    char *end = nullptr;
    double v = std::strtod(tok.c_str(), &end);
    // Text left after the number, as in "1.5x", is refused. So are "inf" and "nan", which strtod
    // accepts; a NaN would also slip through the callers' range comparisons, since each of them is
    // false for it.
    if (!end || *end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool whole(double v) { return v == std::floor(v); }

// Hands one event to one rider. The value has already passed its row's range in CONTROLS, and the
// whole-number controls have no fraction left to lose in the casts.
void apply(Rider *r, const RideEvent &e)
{
    float v = e.value;
    // Switches count as on for anything but 0, so 0.5 turns one on just as 1 does.
    int on = v != 0;
    switch ((Control)e.control) {
    case C_THROTTLE: rider_set_throttle(r, v); break;
    case C_CLUTCH: rider_set_clutch(r, v); break;
    case C_FRONT_BRAKE: rider_set_front_brake(r, v); break;
    case C_REAR_BRAKE: rider_set_rear_brake(r, v); break;
    case C_BRAKES:
        rider_set_front_brake(r, v);
        rider_set_rear_brake(r, v);
        break;
    case C_STEER: rider_set_steer(r, v); break;
    case C_SIT: rider_set_sit(r, v); break;
    case C_BACK_UP: rider_set_back_up(r, v); break;
    case C_LEAN: rider_set_lean(r, v); break;
    case C_SHIFT:
        rider_shift(r, 0);  // a new press each time
        rider_shift(r, (int)v);
        break;
    // Scripts count gears from 1 and the rider from 0, so "gear 1" sets 0; ride_sample adds the 1
    // back.
    case C_GEAR: rider_set_gear(r, (int)v - 1); break;
    case C_LAUNCH: ride_launch(r, v); break;
    case C_DIRECT_STEERING: rider_set_direct_steering(r, v); break;
    case C_AUTO_SHIFT: rider_set_auto_shift(r, on); break;
    case C_ARCADE: rider_set_arcade(r, on); break;
    case C_DAB_STOPPED: rider_set_dab_stopped(r, on); break;
    case C_FRONT_ABS: rider_set_front_abs(r, on); break;
    case C_REAR_ABS: rider_set_rear_abs(r, on); break;
    case C_AIR_STEER: rider_set_air_steer(r, on); break;
    case C_STOP_WHEELIES: rider_set_stop_wheelies(r, (int)v); break;
    case C_LEVELING: rider_set_leveling(r, v); break;
    case C_ROLL_DAMPING: rider_set_roll_damping(r, v); break;
    // Written in degrees, set in radians: 90 becomes about 1.571.
    case C_ROLL_LIMIT_ANGLE: rider_set_roll_limit_angle(r, v * 3.14159265f / 180.0f); break;
    case C_ROLL_LIMIT_FACTOR: rider_set_roll_limit_factor(r, v); break;
    case C_STEER_DAMPING: rider_set_steer_damping(r, v); break;
    case C_STEER_STRENGTH: rider_set_steer_strength(r, v); break;
    case C_MAX_STEER_FORCE: rider_set_max_steer_force(r, v); break;
    case C_SLOW_DAMPING_SPEED: rider_set_slow_damping_speed(r, v); break;
    case C_SLOW_DAMPING_FACTOR: rider_set_slow_damping_factor(r, v); break;
    case C_LAND_DAMPING_FALLOFF: rider_set_land_damping_falloff(r, v); break;
    case C_LAND_DAMPING_FACTOR: rider_set_land_damping_factor(r, v); break;
    // The factor turns miles per hour into feet per second: 15 becomes 22.
    case C_MAX_DAB_SPEED: rider_set_max_dab_speed(r, v * 22.0f / 15.0f); break;
    }
}

}  // namespace

// Returns 1 with the events sorted by tick, or 0 at the first bad line with the reason in err.
// After a failure s still holds the events of the lines before it, unsorted, so it must not be
// applied.
int ride_script_parse(RideScript *s, const char *text, char *err, size_t err_size, int rider_count)
{
    s->events.clear();
    s->next = 0;
    s->last_tick = 0;
    // A null text reads as an empty script, which parses well and has no events.
    std::istringstream in(text ? text : "");
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so that errors name the line as the author of the
        // script sees it. ride_race_split_script leaves an empty line for each one it takes out
        // for the same reason.
        number_of_line++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        std::vector<std::string> tok;
        std::string t;
        while (fields >> t)
            tok.push_back(t);
        if (tok.empty())
            continue;
        // Three fields leave the rider out, four name one.
        if (tok.size() < 3 || tok.size() > 4)
            return fail(err, err_size, number_of_line, "%s", "expected '<seconds> [<rider>] <control> <value>'");
        double seconds;
        if (!number(tok[0], &seconds) || seconds < 0 || seconds > MAX_SECONDS)
            return fail(err, err_size, number_of_line, "bad time '%s'", tok[0].c_str());
        RideEvent e = {};
        // -1 stands for every rider and stays when the field is missing or is "*".
        e.rider = -1;
        e.line = number_of_line;
        // Rounded to the nearest of 128 ticks a second: 0.5 s is tick 64, 0.01 s is 1.28 and
        // becomes tick 1. The limit of a day gives 11059200, well within 32 bits.
        e.tick = (int32_t)std::floor(seconds * 128.0 + 0.5);
        size_t c = 1;
        if (tok.size() == 4) {
            double rider;
            if (tok[1] != "*") {
                if (!number(tok[1], &rider) || !whole(rider) || rider < 0 || rider >= rider_count)
                    return fail(err, err_size, number_of_line, "no rider '%s'", tok[1].c_str());
                e.rider = (int)rider;
            }
            // c is the index of the control's name, and the value follows it; a rider field moves
            // both along by one.
            c = 2;
        }
        const ControlName *found = nullptr;
        for (const ControlName &n : CONTROLS)
            if (tok[c] == n.name)
                found = &n;
        if (!found)
            return fail(err, err_size, number_of_line, "unknown control '%s'", tok[c].c_str());
        double value;
        if (!number(tok[c + 1], &value) || value < found->lo || value > found->hi)
            return fail(err, err_size, number_of_line, "bad value '%s'", tok[c + 1].c_str());
        // apply casts these to int, so a shift of 0.5 would quietly become 0; it is refused here
        // instead.
        if ((found->control == C_SHIFT || found->control == C_GEAR || found->control == C_STOP_WHEELIES) &&
            !whole(value))
            return fail(err, err_size, number_of_line, "bad value '%s'", tok[c + 1].c_str());
        e.control = found->control;
        e.value = (float)value;
        s->events.push_back(e);
        // Lines may come in any time order, so the last tick is the largest one, not that of the
        // last line.
        if (e.tick > s->last_tick)
            s->last_tick = e.tick;
    }
    // ride_script_apply stops at the first event still to come, so ticks must ascend. The stable
    // sort keeps script order within a tick: of two throttle lines for the same time, the lower
    // one is applied last and holds.
    std::stable_sort(s->events.begin(), s->events.end(),
                     [](const RideEvent &a, const RideEvent &b) { return a.tick < b.tick; });
    return 1;
}

// Applies each event once, as next only moves forward until the script is parsed again. Events
// whose tick has already gone by are caught up in order on the next call, and ride_race_run calls
// this before its step so that they act in that step.
void ride_script_apply(RideScript *s, RideWorld *w)
{
    while (s->next < s->events.size() && s->events[s->next].tick <= race_tick) {
        const RideEvent &e = s->events[s->next++];
        // A rider's number is its index in w->riders, not its race slot; ride_race_start puts only
        // the human rider there.
        for (size_t i = 0; i < w->riders.size(); i++)
            if (e.rider < 0 || (size_t)e.rider == i)
                apply(w->riders[i], e);
    }
}
