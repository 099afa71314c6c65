// One step of a robot: its assists, the advance of its path index, line picking,
// the start procedure at the gate, and the choice between driving, recovery and
// the stuck aid.
#include <cmath>

#include "assets/rng.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/drivetrain.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"

namespace {

const int32_t RECOVERY_RESTART = 40 * 128;   // recovery that gets nowhere starts over
const int32_t STUCK_AID_AFTER = 19 * 128;    // then the bike is helped along
const int32_t PINNED_AID_AFTER = 3 * 128;    // or after this when held still in recovery,
const int32_t PINNED_AID_FOR = 2 * 128;      // for this long
const float PINNED_SPEED = 2.0f;             // ft/s: slower than this it is held

PathSample *path_at(Rider *rider, int i)
{
    return &((PathSample *)rider->robot_path.items)[i];
}

// Uniform in [0, 1) from the low 31 bits of a draw.
double uniform(void)
{
    return (rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
}

void frame_forward(const Rider *rider, float f[3])
{
    const dReal *m = dBodyGetRotation(rider->body[RIDER_BODY_FRAME]);
    f[0] = (float)-m[2];
    f[1] = (float)-m[6];
    f[2] = (float)-m[10];
}

void advance_path(Rider *rider)
{
    GrowArray *path = &rider->robot_path;
    int i = rider->robot_path_index;
    if (i < 0 || i >= path->count)
        return;
    const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    const PathSample *s = path_at(rider, i);
    float dx = s->x - (float)x[0], dz = s->z - (float)x[2];
    float d = sqrtf(dx * dx + dz * dz);
    float reach = rider->robot_mode == 3 ? AI_RECOVERY_REACH : AI_DRIVE_REACH;
    if (!(d < reach))
        return;
    if (d > 4.0f && i > 0) {
        // A path that turns back (a hairpin's return) is not taken before the bike gets there.
        const PathSample *p = path_at(rider, i - 1);
        float sx = s->x - p->x, sz = s->z - p->z;
        float f[3];
        frame_forward(rider, f);
        if (sx * sx + sz * sz > 1.0f && sx * f[0] + sz * f[2] < 0)
            return;
    }
    rider->robot_path_index = i + 1;
    rider->robot_reach_tick = race_tick;
    if (rider->robot_path_index >= path->count) {
        path->count = 0;
        rider->robot_path_index = 0;
    }
    if (rider->robot_mode > 0)
        rider->robot_mode--;
}

void hold(Rider *rider, float throttle)
{
    rider_set_sit(rider, 1);
    rider_set_auto_shift(rider, 0);
    rider_set_clutch(rider, 0);
    rider_set_front_brake(rider, 1);
    rider_set_rear_brake(rider, 1);
    rider_set_steer(rider, 0);
    rider_set_gear(rider, 1);  // second gear, or first when the bike has no second
    rider_set_throttle(rider, throttle);
}

// The start procedure: 1 while it holds the controls.
int start_procedure(Rider *rider)
{
    double now = race_tick * SIM_STEP, settle = race_settle_ticks * SIM_STEP, start = race_start_tick * SIM_STEP;
    if (!(now < start + 5.0))
        return 0;
    double t = rider->robot_work;
    if (t == 0)
        t = (rng_next() & 0x7fffffffu) * (1.0 / 1073741824.0);
    int holding = 1;
    if (now < settle) {
        // Revving at random: blips of 0.25..0.75 s every 2..2.5 s.
        if (t < 0) {
            hold(rider, 1);
            if (now > -t)
                t = fmin(now + 2 + 0.5 * uniform(), settle);
        } else {
            hold(rider, 0);
            if (now > t)
                t = -(now + 0.25 + 0.5 * uniform());
        }
    } else {
        if (t <= settle)
            t = settle + 0.125 + 0.375 * uniform();
        const RobotPersonality &p = robot_personalities[rider->robot_personality];
        if (t < start) {
            if (now < t)
                hold(rider, 0);
            else
                t = start + p.react_min + (p.react_max - p.react_min) * uniform();
        }
        if (t >= start) {
            if (now < t)
                hold(rider, 1);
            else if (now < t + 2.0)
                ai_launch_controls(rider, (float)(now - t));
            else
                holding = 0;
        }
    }
    rider->robot_work = (float)t;
    return holding;
}

// The sample a restart aims for: race_tick mod count, but no farther along the path
// than where it passes nearest the rider's next gate, so that the recovery and the
// stuck aid never take the bike on past a gate it has yet to pass (it could not
// count that gate again, nor any gate after a finish line it went round).
int restart_index(Rider *rider)
{
    int count = rider->robot_path.count;
    int pick = (int)(race_tick % count);
    int c = lines_gate_checkpoint(rider->gates_passed);
    if (c < 0)
        return pick;
    const float *g = checkpoints[c].point;
    int from = (int)ai_path_progress(rider);
    int nearest = pick;
    float best = 0;
    for (int i = from < 0 ? 0 : from; i <= pick; i++) {
        const PathSample *s = path_at(rider, i);
        float dx = s->x - g[0], dz = s->z - g[2], d = dx * dx + dz * dz;
        if (i == from || d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

int first_jump(Rider *rider, int from)
{
    int count = rider->robot_path.count, end = from + 20 < count ? from + 20 : count;
    for (int k = from < 0 ? 0 : from; k < end; k++)
        if (k + 1 < count && path_at(rider, k)->speed < 0 && path_at(rider, k + 1)->speed < 0)
            return k;
    return -1;
}

void stuck_aid(Rider *rider)
{
    int count = rider->robot_path.count;
    int i = rider->robot_path_index < 0 ? 0 : rider->robot_path_index >= count ? count - 1 : rider->robot_path_index;
    const PathSample *t = path_at(rider, i);
    dBodyID wheel = rider->body[RIDER_BODY_FRONT_WHEEL];
    const dReal *p = dBodyGetPosition(wheel);
    float dx = t->x - (float)p[0], dz = t->z - (float)p[2], d = sqrtf(dx * dx + dz * dz);
    float v[3] = {0, 0, 0};
    if (d > 1e-6f) {
        v[0] = 5.0f * dx / d;
        v[2] = 5.0f * dz / d;
    }
    bike_pull_to_velocity(wheel, 2000.0f, v);
    dBodyAddForce(rider->body[RIDER_BODY_FRAME], 0, 16.0 * rider->total_mass, 0);
    float steer = 0;
    if (dJointID j = rider->joint[RIDER_JOINT_STEERING])
        steer = (float)-(dJointGetHingeAngle(j) + dJointGetHingeAngleRate(j)) * 0.25f;
    rider_set_steer(rider, rider_clamp(steer, -1, 1));
    rider_set_sit(rider, 1);
    rider_set_clutch(rider, 0);
    rider_set_throttle(rider, 0);
    rider_set_front_brake(rider, 0);
    rider_set_rear_brake(rider, 0);
}

// Recovery steers straight for its target at walking pace, and a bike whose front wheel
// meets a bale's face or the steep back of a berm on the way never gets over it: it
// stands there with the throttle open until the stuck aid comes at 19 s, and when that
// hands back after a sample or two, it rides into the same place again. A bike held
// still for PINNED_AID_AFTER in recovery (by anything but another rider) gets the stuck
// aid at once, for PINNED_AID_FOR; then recovery tries again.
int pinned(Rider *rider)
{
    const dReal *v = dBodyGetLinearVel(rider->body[RIDER_BODY_FRAME]);
    // A bike on its side is being stood up by recovery and the dab assist first.
    bool slow = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < PINNED_SPEED * PINNED_SPEED &&
                std::fabs(bike_lean_angle(rider->body[RIDER_BODY_FRAME])) < AI_DOWN_LEAN;
    bool crowd = rider->last_rider_contact_tick >= 0 && race_tick - rider->last_rider_contact_tick < 128;
    int32_t &since = rider->robot_pinned_tick;
    if (since >= 0 && race_tick - since > PINNED_AID_AFTER + PINNED_AID_FOR)
        since = -1;  // helped for its while: recovery again
    if (since >= 0 && race_tick - since <= PINNED_AID_AFTER && (!slow || crowd))
        since = -1;  // it got going, or another rider holds it
    if (since < 0 && slow && !crowd)
        since = race_tick;
    return since >= 0 && race_tick - since > PINNED_AID_AFTER;
}

}  // namespace

float ai_path_progress(const Rider *rider)
{
    const PathSample *s = (const PathSample *)rider->robot_path.items;
    int count = rider->robot_path.count;
    if (!s || count <= 0)
        return 0;
    const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    float f[3];
    frame_forward(rider, f);
    auto ahead = [&](int i) {
        return (s[i].x - (float)x[0]) * f[0] + (s[i].y - (float)x[1]) * f[1] + (s[i].z - (float)x[2]) * f[2];
    };
    int i = rider->robot_path_index - 1;
    if (i > count - 1)
        i = count - 1;
    for (; i >= 0; i--) {
        float a = ahead(i);
        if (a >= 0)
            continue;
        float c = i + 1 < count ? ahead(i + 1) : 0;
        if (c > 0)
            return (float)(i + 1) + rider_clamp(-a / (c - a), 0, 1);
        return (float)(i + 1);
    }
    return 0;
}

int ai_finished(const Rider *rider)
{
    return rider->robot_personality > 0 && rider->finished;
}

void ai_update(Rider *rider)
{
    if (rider->robot_personality <= 0 || rider->robot_personality >= ROBOT_PERSONALITIES)
        return;
    rider_set_stop_wheelies(rider, 3);
    rider_set_front_abs(rider, 1);
    rider_set_rear_abs(rider, 1);
    rider_set_auto_shift(rider, 1);

    advance_path(rider);

    GrowArray *path = &rider->robot_path;
    if (rider->robot_path_index >= path->count - 10 && line_table && !rider->finished) {
        const LineSlot *slots = lines_slots(lines_table_index(rider->robot_segment));
        bool used = false;
        for (int i = 0; slots && i < LINE_SLOTS && !used; i++)
            used = slots[i].count > 0;
        if (used)
            ai_pick_line(rider);
    }

    if (rider->robot_path_index >= path->count) {
        rider_set_throttle(rider, 0);
        rider_set_clutch(rider, 0);
        rider_set_front_brake(rider, 1);
        rider_set_rear_brake(rider, 1);
        rider_set_steer(rider, 0);
        rider_set_sit(rider, 1);
        return;
    }
    if (start_procedure(rider))
        return;
    if (rider->robot_mode == 0) {
        rider->robot_pinned_tick = -1;
        ai_drive(rider);
        return;
    }
    if (race_tick - rider->robot_reach_tick > RECOVERY_RESTART) {
        rider->robot_mode = 3;
        rider->robot_path_index = restart_index(rider);
        rider->robot_reach_tick = race_tick;
    }
    int p = (int)ai_path_progress(rider);
    int jump = first_jump(rider, p);
    if (!pinned(rider) && race_tick - rider->robot_reach_tick <= STUCK_AID_AFTER)
        ai_recover(rider, jump);
    else
        stuck_aid(rider);
}
