// Recording a sample track's riding lines: one session per place of a full grid with the
// bike there ridden by the line follower, from its place out onto a line of its
// own beside the racing line, round the lap at the level's pace. The race progress
// samples its path and offers every segment it rides cleanly to the line table.
#include "tools/databuild/databuild_lines.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <ode/ode.h>

#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "terrain/track_objects.h"
#include "tools/databuild/databuild_trackline.h"
#include "tools/ride/ride.h"
#include "tools/ride/ride_follow.h"

namespace {

// Share of the designed speed each level rides at, and the sideways pull it takes
// the bends with (ft/s^2).
const float PACE[3] = {0.8f, 0.9f, 1.0f};
const float GRIP[3] = {14.0f, 15.0f, 16.0f};
// From its place the bike runs straight for the launch, then eases over to its own
// line by the end of the first turn, keeping the field spread across the chute. A
// robot's launch holds the bars straight for 2 s after its reaction, which carries it
// 30 to 45 ft from its place: the line runs straight for the first 30.
const double LAUNCH = 30.0;
// The lines keep this far inside the track's edges (ft).
const double EDGE_MARGIN = 5.0;
// The first row's places ride three laps after the first, the second row's one, the rows
// behind only the first lap. Only the longest runs record the lap's last segment, so it
// has a line from every place of the first row and a full field does not crowd onto a
// few lines there.
const int FULL_LAPS = 4, SHORT_LAPS = 2, FIRST_LAP = 1;

// The racing line moved sideways by lateral(travelled) feet to the right.
template <class Lateral>
void append(std::vector<RideLinePoint> *out, const TrackDesign *d, const std::vector<TrackRacePoint> &pts,
            double *travelled, Lateral lateral)
{
    for (size_t i = 0; i < pts.size(); i++) {
        const TrackRacePoint &p = pts[i];
        if (i > 0)
            *travelled += std::hypot(p.x - pts[i - 1].x, p.z - pts[i - 1].z);
        float lat = (float)lateral(*travelled);
        float c = trackline_path_at(d, p.path, p.s).curvature;
        // Off to the right a left-hander widens and a right-hander tightens.
        float k = 1 + c * lat;
        RideLinePoint q;
        q.x = p.x - std::cos(p.heading) * lat;
        q.z = p.z + std::sin(p.heading) * lat;
        q.heading = p.heading;
        q.curvature = k > 0.1f ? c / k : c;
        q.speed = p.speed;
        out->push_back(q);
    }
}

}  // namespace

int databuild_record_lines(const TrackDesign *d, int level, RideWorld *w, char *err, size_t err_size)
{
    std::vector<TrackRacePoint> first, normal;
    trackline_racing_line(d, TRACK_LAP_FIRST, 1.0f, &first);
    trackline_racing_line(d, TRACK_LAP_NORMAL, 1.0f, &normal);
    if (first.empty() || normal.empty()) {
        std::snprintf(err, err_size, "%s has no racing line", d->folder);
        return 0;
    }
    const TrackRacePoint p0 = first.front();
    const float rx = -std::cos(p0.heading), rz = std::sin(p0.heading);
    // Every place of a full grid: each lane is ridden from its gate and from every place
    // behind it, so a first-lap segment keeps lines across the track when some runs fail
    // it, a robot in a back row finds a line from its own place, and on the first lap,
    // where a full field is still bunched, there is about one line per robot.
    int places = start_gate_count > 0 ? RACE_SLOTS : 1;
    // The grid's order carries over to the lines: the places spread across the whole
    // track, the outermost ones EDGE_MARGIN inside its edges, so a full field has room
    // to ride side by side.
    double widest = 0;
    for (int k = 0; k < start_gate_count && k < TRACK_MAX_START_GATES; k++)
        widest = std::fmax(widest, std::fabs((start_gates[k][0] - p0.x) * rx + (start_gates[k][2] - p0.z) * rz));
    const double half = std::fmax(d->width / 2 - EDGE_MARGIN, 0.0);
    int saved_learn = learn_lines;
    learn_lines = 1;
    int ok = 1;
    for (int k = 0; ok && k < places && k < RACE_SLOTS; k++) {
        int gates = start_gate_count > 0 ? start_gate_count : 1;
        int laps = k < gates ? FULL_LAPS : k < 2 * gates ? SHORT_LAPS : FIRST_LAP;
        RideRaceSpec layout;
        layout.riders = 1;
        layout.human_slot = k;
        layout.laps = laps;
        layout.level = level;
        if (!ride_race_start(w, &layout) || w->riders.empty()) {
            std::snprintf(err, err_size, "no session with a rider on place %d of %s", k, d->folder);
            ok = 0;
            break;
        }
        // The gate drops at once: a line holds the ride, not the wait behind the gate.
        race_start_tick = race_tick;
        Rider *r = w->riders[0];
        const dReal *at = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
        double from = ((float)at[0] - p0.x) * rx + ((float)at[2] - p0.z) * rz;
        double to = widest > 0 ? from / widest * half : 0.0;
        to = to > half ? half : to < -half ? -half : to;
        RideFollower f;
        f.pace = PACE[level];
        f.grip = GRIP[level];
        double travelled = 0;
        const double blend = std::fmax(trackline_path_length(d, TRACK_PATH_START) - trackline_gate_s(d) - LAUNCH, 1.0);
        append(&f.line, d, first, &travelled, [&](double u) {
            double t = u < LAUNCH ? 0.0 : u < LAUNCH + blend ? (u - LAUNCH) / blend : 1.0;
            return from + (to - from) * t * t * (3 - 2 * t);
        });
        for (int lap = 0; lap < laps; lap++)  // one more than the race needs
            append(&f.line, d, normal, &travelled, [&](double) { return to; });
        ride_follow_begin(&f, r);
        const int32_t limit = race_start_tick + (laps + 1) * 150 * 128;
        while (!r->finished && race_tick < limit && ride_follow_step(&f, r))
            race_step();
    }
    learn_lines = saved_learn;
    return ok;
}
