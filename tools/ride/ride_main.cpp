// ride: a headless ride of one or more bikes on a test terrain or a sample track,
// driven by a script of timed controls, printing a CSV row per rider and tick.
//
//   ride [--terrain flat|slope:DEG|wall:FT|track:NAME] [--bike NAME]... [--riders N]
//        [--spacing FT] [--time SECONDS] [--every N] [--data DIR] [SCRIPT|-]
//   ride --race [--terrain track:NAME] [--riders N] [--human-slot S] [--laps L]
//        [--level 0..2] [--ticks N | --time SECONDS] [--record] [--data DIR] [SCRIPT|-]
//
// The race mode runs a whole session: the scripted rider in the human slot, robots
// beside it, gate passages as they happen and the running order at the end; with
// --every N also a ride row per rider and a robot row per robot (gates, path index
// and count, mode, seconds since a sample was reached, next segment, finished, options, throttle, clutch, brakes, steer).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ride/ride.h"

#include "terrain/race_clock.h"

namespace {

// Goes to standard error, so it stays out of the CSV rows on standard output.
void usage(void)
{
    std::fprintf(stderr,
                 "usage: ride [--terrain flat|slope:DEG|wall:FT|track:NAME] [--bike NAME]... [--riders N]\n"
                 "            [--spacing FT] [--time SECONDS] [--every N] [--data DIR] [SCRIPT|-]\n"
                 "       ride --race [--terrain track:NAME] [--riders N] [--human-slot S] [--laps L]\n"
                 "            [--level 0..2] [--ticks N | --time SECONDS] [--record] [--data DIR] [SCRIPT|-]\n");
}

// Accepts s only when the whole string is one finite number within lo and hi, both included: "12x"
// stops at the x and "" converts nothing, so both fail. *out is written only on success, which
// leaves a caller's default in place otherwise.
bool parse_number(const char *s, double lo, double hi, double *out)
{
    char *end = nullptr;
    double v = std::strtod(s, &end);
    if (!end || end == s || *end || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Splits the argument at its first colon: "slope:10" gives kind "slope" and param "10", stored as
// 10 degrees. A bare "slope" or "wall" leaves param empty, which parse_number refuses. On failure
// neither output has been changed.
bool parse_terrain(const std::string &arg, RideTerrainSpec *layout, std::string *track)
{
    std::string kind = arg.substr(0, arg.find(':'));
    std::string param = arg.find(':') == std::string::npos ? "" : arg.substr(arg.find(':') + 1);
    double v = 0;
    if (kind == "flat" && param.empty())
        layout->kind = RIDE_FLAT;
    else if (kind == "slope" && parse_number(param.c_str(), -45, 45, &v))
        layout->kind = RIDE_SLOPE;
    else if (kind == "wall" && parse_number(param.c_str(), 5, 400, &v))
        layout->kind = RIDE_WALL;
    else if (kind == "track" && !param.empty()) {
        // The name goes into the caller's string, since layout holds only a bare pointer; main
        // sets that pointer once all arguments are read.
        layout->kind = RIDE_TRACK;
        *track = param;
    } else
        return false;
    layout->param = (float)v;
    return true;
}

}  // namespace

// Reads the options, then the script, then takes one of two paths: a race session run by
// ride_race_run, or a plain ride stepped by the loop at the end. The exit status is 1 for a bad
// argument, an unreadable script, a failed open or start, or a rider whose state stops being
// finite.
int main(int argc, char **argv)
{
    RideTerrainSpec layout = {RIDE_FLAT, 0, nullptr};
    std::string track, script_path;
    std::vector<std::string> bikes;
    // 0 riders and -1 seconds mean "not given"; neither can come from the command line, as the
    // accepted ranges start at 1 and 0. The same holds for ticks_arg.
    double riders = 0, spacing = 10, seconds = -1, every = 1;
    bool race = false;
    RideRaceSpec race_spec;
    double human_slot = 0, laps = 1, level = 0, ticks_arg = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--terrain" && has_value) {
            if (!parse_terrain(argv[++i], &layout, &track)) {
                std::fprintf(stderr, "ride: bad terrain '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--bike" && has_value) {
            bikes.push_back(argv[++i]);
        } else if (a == "--riders" && has_value) {
            // Whole numbers are parsed as doubles too, so the floor comparison is what refuses
            // "2.5".
            if (!parse_number(argv[++i], 1, 40, &riders) || riders != std::floor(riders)) {
                std::fprintf(stderr, "ride: bad rider count '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--spacing" && has_value) {
            if (!parse_number(argv[++i], 0, 1000, &spacing)) {
                std::fprintf(stderr, "ride: bad spacing '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--time" && has_value) {
            if (!parse_number(argv[++i], 0, 3600, &seconds)) {
                std::fprintf(stderr, "ride: bad time '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--every" && has_value) {
            if (!parse_number(argv[++i], 1, 1e6, &every) || every != std::floor(every)) {
                std::fprintf(stderr, "ride: bad interval '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--race") {
            race = true;
        } else if (a == "--record") {
            race_spec.record = 1;
        } else if (a == "--human-slot" && has_value) {
            if (!parse_number(argv[++i], -1, 39, &human_slot) || human_slot != std::floor(human_slot)) {
                std::fprintf(stderr, "ride: bad human slot '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--laps" && has_value) {
            if (!parse_number(argv[++i], 0, 999, &laps) || laps != std::floor(laps)) {
                std::fprintf(stderr, "ride: bad lap count '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--level" && has_value) {
            if (!parse_number(argv[++i], 0, 2, &level) || level != std::floor(level)) {
                std::fprintf(stderr, "ride: bad level '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--ticks" && has_value) {
            // The upper limit is one hour at 128 ticks a second, 460800 ticks, matching the 3600
            // seconds --time allows.
            if (!parse_number(argv[++i], 0, 3600 * 128, &ticks_arg) || ticks_arg != std::floor(ticks_arg)) {
                std::fprintf(stderr, "ride: bad tick count '%s'\n", argv[i]);
                return 1;
            }
        } else if (a == "--data" && has_value) {
            setenv("QL_HOME", argv[++i], 1);
        } else if ((a.size() > 1 && a[0] == '-' && a != "-") || !script_path.empty()) {
            // Reached by an unknown option, by a second script name, and by a known option that
            // stands last without its value, because has_value is then false and its own branch is
            // passed over. A lone "-" goes on to become the script path.
            usage();
            return 1;
        } else {
            script_path = a;
        }
    }
#ifdef RIDE_DEFAULT_DATA
    // The 0 keeps a QL_HOME that is already set, so --data comes first, then the environment, then
    // this default.
    setenv("QL_HOME", RIDE_DEFAULT_DATA, 0);
#endif
    if (bikes.empty())
        bikes.push_back("tx250(2009)");
    // Without --riders there is one rider per --bike. The count must be settled before the script
    // is parsed, since it bounds the rider numbers there.
    int count = riders > 0 ? (int)riders : (int)bikes.size();

    std::string text;
    if (script_path == "-") {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        text = ss.str();
    } else if (!script_path.empty()) {
        std::ifstream f(script_path, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "ride: can't open '%s'\n", script_path.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
    }
    RideScript script;
    char err[256];
    std::vector<RideAim> aims;
    // The aim and leave lines have to come out first, as ride_script_parse knows only controls.
    // The other lines keep their places, so its "line N" messages still fit the user's file.
    if (race) {
        std::string rest;
        if (!ride_race_split_script(text.c_str(), &aims, &rest, err, sizeof err)) {
            std::fprintf(stderr, "ride: %s: %s\n", script_path.empty() ? "script" : script_path.c_str(), err);
            return 1;
        }
        text = rest;
    }
    if (!ride_script_parse(&script, text.c_str(), err, sizeof err, count)) {
        std::fprintf(stderr, "ride: %s: %s\n", script_path.empty() ? "script" : script_path.c_str(), err);
        return 1;
    }

    if (race) {
        // RIDE_FLAT passes because it is also the value when no --terrain was given; the race then
        // runs on the default track chosen below.
        if (layout.kind != RIDE_TRACK && layout.kind != RIDE_FLAT) {
            std::fprintf(stderr, "ride: the race mode runs on a track\n");
            return 1;
        }
        if (track.empty())
            track = "rabbithill";
        race_spec.riders = count;
        race_spec.human_slot = (int)human_slot;
        race_spec.laps = (int)laps;
        race_spec.level = (int)level;
        if (race_spec.human_slot < 0 && race_spec.riders > 40)
            race_spec.riders = 40;
        RideWorld w;
        if (!ride_race_open(&w, track.c_str(), err, sizeof err)) {
            std::fprintf(stderr, "ride: %s\n", err);
            return 1;
        }
        // The world is open by now, so a failed start has to close it before returning.
        if (!ride_race_start(&w, &race_spec)) {
            std::fprintf(stderr, "ride: no session on '%s'\n", track.c_str());
            ride_race_close(&w);
            return 1;
        }
        // --ticks wins over --time; with neither, the race runs 256 ticks, two seconds, past the
        // script's last event. Seconds are rounded to the nearest tick: 1.5 gives 192.
        int32_t ticks = ticks_arg >= 0   ? (int32_t)ticks_arg
                        : seconds >= 0 ? (int32_t)std::floor(seconds * 128 + 0.5)
                                       : script.last_tick + 256;
        // An interval of 1 is the default and is passed as 0, which turns the periodic rider rows
        // off; they appear from --every 2 up.
        ride_race_run(&w, &script, &aims, ticks, every > 1 ? (int)every : 0, stdout);
        ride_race_close(&w);
        return 0;
    }

    // Borrows the buffer of track, which must stay unchanged while layout is in use.
    layout.track = track.empty() ? nullptr : track.c_str();
    RideWorld w;
    if (!ride_open(&w, &layout, err, sizeof err)) {
        std::fprintf(stderr, "ride: %s\n", err);
        return 1;
    }
    float a = w.start_heading;
    for (int i = 0; i < count; i++) {
        // Riders beyond the list take the last bike named: with two names and four riders, the
        // last three ride the second.
        const std::string &bike = bikes[(size_t)i < bikes.size() ? (size_t)i : bikes.size() - 1];
        // Side by side, to the right of the first.
        float d = (float)spacing * (float)i;
        // At heading 0 the cosine is 1 and the sine 0, so with the default spacing the bikes stand
        // at x + 0, x + 10, x + 20 with the same z.
        ride_add_rider(&w, bike.c_str(), w.start[0] + d * std::cos(a), w.start[2] - d * std::sin(a), a);
    }
    int32_t ticks = seconds >= 0 ? (int32_t)std::floor(seconds * 128 + 0.5) : script.last_tick + 256;
    std::printf("%s\n", ride_csv_header());
    int status = 0;
    // Events are applied before the step so that they act on the tick they are due. ride_step
    // advances race_tick, so the rows below carry the count after the step.
    for (int32_t t = 0; t < ticks; t++) {
        ride_script_apply(&script, &w);
        ride_step(&w);
        for (size_t i = 0; i < w.riders.size(); i++) {
            // A bad rider does not cut the tick short: the remaining riders are still checked and
            // printed, then the outer loop ends.
            if (!ride_rider_finite(w.riders[i])) {
                std::fprintf(stderr, "ride: rider %d left the finite world at tick %d\n", (int)i, race_tick);
                status = 1;
            }
            // every is a whole number of at least 1, so the remainder is defined; 128 gives one
            // row per rider and second.
            if (race_tick % (int32_t)every == 0) {
                RideSample s;
                ride_sample(w.riders[i], &s);
                std::printf("%s\n", ride_csv_row(race_tick, (int)i, s).c_str());
            }
        }
        if (status)
            break;
    }
    // Both ways out of the loop come through here, so the world is also freed after a failed ride.
    ride_close(&w);
    return status;
}
