// Camera placement and steering.
#include "render/camera.h"

#include <cmath>
#include <cstdio>

#include "render/render_settings.h"
#include "render/scene.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

// Turns a bike pose, a chase anchor or the free camera's own state into an eye point and a 3 x 3
// view rotation. The steering functions move the chase and free globals by one fixed step, and the
// placement functions read them. Chase placement and free motion both ask camera_ground_height how
// high the eye must stay. listener_velocity is a second output: the on-bike and free cameras set
// it and camera_publish_listener copies it, so it has to be set before publishing.
RenderSettings render_settings = {110, 0, 0, 0, 10, 0, 50, 1, 0, 0, 8};
int render_window_width = 0, render_window_height = 0;

float listener_velocity[3] = {0, 0, 0};
float chase_anchor[3] = {0, 2.52f, 0.52f};
float chase_angle = 0, chase_distance = 10, chase_height = 5;
float free_camera_position[3] = {0, 0, 0};
float free_camera_yaw = 0, free_camera_pitch = 0;
float free_camera_yaw_rate = 0, free_camera_pitch_rate = 0;
float free_camera_speed = 0;

namespace {

const double PI = 3.14159265358979323846;

// Brings an angle into -pi..pi by whole turns: 3 pi/2 becomes -pi/2. NaN and infinity give 0, so
// they cannot stick in a camera angle.
double wrap_pi(double a)
{
    if (!std::isfinite(a))
        return 0;
    a = std::remainder(a, 2 * PI);
    return a;
}

// The negated test sends NaN to lo as well.
double clampd(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// Moves rate toward target by at most step.
float approach(float rate, double target, double step)
{
    if (!std::isfinite(target))
        target = 0;
    // fmin and fmax stop at the target: from 0 toward 1 with step 0.4 the rates are 0.4, 0.8, 1.
    if (rate < target)
        return (float)std::fmin(rate + step, target);
    return (float)std::fmax(rate - step, target);
}

void set_axes(float rot[9], const double right[3], const double up[3], const double back[3])
{
    for (int r = 0; r < 3; r++) {
        rot[r * 3 + 0] = (float)right[r];
        rot[r * 3 + 1] = (float)up[r];
        rot[r * 3 + 2] = (float)back[r];
    }
}

// Horizontal direction the chase camera looked along last (kept for a zero direction).
double last_dir[2] = {0, 1};

}  // namespace

float camera_ground_height(const TerrainField *t, float x, float z, float r)
{
    if (!t || !t->heights || !(t->spacing > 0))
        return 0;
    const double s = t->spacing;
    // Indices past the grid take the nearest edge sample, so the edge heights carry on beyond the
    // terrain.
    auto sample = [t](long long i, long long j) {
        long long n = t->side - 1;
        i = i < 0 ? 0 : i > n ? n : i;
        j = j < 0 ? 0 : j > n ? n : j;
        return (double)t->heights[j * t->side + i];
    };
    if (!std::isfinite(x) || !std::isfinite(z))
        return (float)sample(0, 0);
    // A radius of more than a few hundred samples would only cost time.
    double rr = clampd(r, 0, 256 * s);
    // floor and ceil reach up to one sample past the radius, which covers the feathered rim. The
    // clamp keeps the values convertible to long long.
    long long i0 = (long long)std::floor(clampd((x - rr) / s, -1e7, 1e7));
    long long i1 = (long long)std::ceil(clampd((x + rr) / s, -1e7, 1e7));
    long long j0 = (long long)std::floor(clampd((z - rr) / s, -1e7, 1e7));
    long long j1 = (long long)std::ceil(clampd((z + rr) / s, -1e7, 1e7));
    double sum = 0, weights = 0;
    for (long long j = j0; j <= j1; j++)
        for (long long i = i0; i <= i1; i++) {
            double dx = i * s - x, dz = j * s - z;
            double d2 = dx * dx + dz * dz;
            // With spacing 1 and radius 10, a sample 9 away weighs 1, one 10.25 away 0.75 and one
            // 11 away 0. With radius 0 a point on a grid line gets the linear blend of its two
            // neighbours.
            double w = 0;
            if (d2 < rr * rr)
                w = 1;
            else if (std::sqrt(d2) < rr + s)
                w = (rr + s - std::sqrt(d2)) / s;
            if (w > 0) {
                sum += w * sample(i, j);
                weights += w;
            }
        }
    // Happens for a point so distant that the clamped indices no longer lie near it; an edge
    // sample is used then.
    if (weights <= 0)
        return (float)sample(i0, j0);
    return (float)(sum / weights);
}

void camera_on_bike_pose(dBodyID body, float eye[3], float rot[9])
{
    // h slides the eye along a line in the body's frame, from y 0.5, z -0.4 at 0 to y 1.058383, z
    // -1.1933695 at 1; 0.5 gives about y 0.779, z -0.797.
    double h = clampd(render_settings.first_person_height, 0, 1);
    double oy = 0.5 + h * (1.058383 - 0.5), oz = -0.4 + h * (-1.1933695 + 0.4);
    dVector3 p;
    dBodyGetRelPointPos(body, 0, oy, oz, p);
    const dReal *R = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        eye[k] = (float)p[k];
    // ODE pads its rows to four entries, hence r * 4 against r * 3.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            rot[r * 3 + c] = (float)R[r * 4 + c];
    // Printed before the tilt below, so these axes are the body's own.
    if (render_settings.print_orientation)
        std::printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race_tick * SIM_STEP, eye[0],
                    eye[1], eye[2], rot[0], rot[3], rot[6], rot[2], rot[5], rot[8]);
    double a = render_settings.first_person_angle * PI / 180;
    if (!std::isfinite(a))
        a = 0;
    double ca = std::cos(a), sa = std::sin(a);
    // Turns up and back about the right axis. The view runs along -back, so a positive angle looks
    // down; at 90 degrees back becomes the old up. u and b are saved because both results need
    // them.
    for (int r = 0; r < 3; r++) {
        double u = rot[r * 3 + 1], b = rot[r * 3 + 2];
        rot[r * 3 + 1] = (float)(u * ca - b * sa);
        rot[r * 3 + 2] = (float)(u * sa + b * ca);
    }
}

void camera_render_rider_view(dBodyID body, int slot)
{
    float eye[3], rot[9];
    camera_on_bike_pose(body, eye, rot);
    const dReal *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        listener_velocity[k] = (float)v[k];
    camera_publish_listener(eye, rot);
    scene_render_world(eye, rot, slot);
}

void camera_chase_place(const TerrainField *t, const float P[3], const dReal *R, const dReal *vel, int local,
                        float eye[3], float rot[9])
{
    double dir[2], distance, height;
    if (local) {
        distance = 10;
        height = 5;
        // The body's forward is its -z axis; R[2] and R[10] are the x and z parts of that column.
        double fx = -R[2], fz = -R[10];
        if (render_settings.rigid_camera) {
            dir[0] = fx;
            dir[1] = fz;
        } else {
            double vx = vel[0], vz = vel[2];
            double v2 = vx * vx + vz * vz;
            // From 30 ft/s (900 squared) the camera follows the motion alone. Below that k blends
            // from the heading at 10 ft/s to the motion at 30, with 0.5 at 20, so a slow or
            // standing bike still has a direction.
            if (v2 >= 900) {
                dir[0] = vx;
                dir[1] = vz;
            } else {
                double k = clampd((std::sqrt(v2) - 10) * 0.05, 0, 1);
                dir[0] = fx + k * (vx - fx);
                dir[1] = fz + k * (vz - fz);
            }
        }
        // The camera sits behind: from P toward -d.
        dir[0] = -dir[0];
        dir[1] = -dir[1];
    } else {
        dir[0] = std::sin(chase_angle);
        dir[1] = std::cos(chase_angle);
        distance = chase_distance;
        height = chase_height;
    }
    double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    // Reached for NaN too, and for a bike pointing straight up, which has no horizontal heading.
    if (!(len > 1e-9) || !std::isfinite(len)) {
        dir[0] = last_dir[0];
        dir[1] = last_dir[1];
    } else {
        dir[0] /= len;
        dir[1] /= len;
        last_dir[0] = dir[0];
        last_dir[1] = dir[1];
    }
    double cx = P[0] + dir[0] * distance, cz = P[2] + dir[1] * distance;
    // Keeps the eye 5 feet over the smoothed ground: with P at 2, height 5 and ground 4 it is at
    // 9, not 7.
    double cy = std::fmax(P[1] + height, camera_ground_height(t, (float)cx, (float)cz, 10) + 5.0);
    eye[0] = (float)cx;
    eye[1] = (float)cy;
    eye[2] = (float)cz;
    // Taken after the eye is raised, so the view along -back still centres on P.
    double back[3] = {cx - P[0], cy - P[1], cz - P[2]};
    double bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    if (!(bl > 1e-9)) {
        back[0] = 0;
        back[1] = 0;
        back[2] = 1;
        bl = 1;
    }
    for (double &b : back)
        b /= bl;
    // right = up x back with up = (0, 1, 0)
    double right[3] = {back[2], 0, -back[0]};
    double rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    // Straight above or below P the cross product vanishes, and the x axis is used.
    if (!(rl > 1e-9)) {
        right[0] = 1;
        right[2] = 0;
        rl = 1;
    }
    right[0] /= rl;
    right[2] /= rl;
    double up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                    back[0] * right[1] - back[1] * right[0]};
    set_axes(rot, right, up, back);
}

void camera_chase(const TerrainField *t, const Rider *rider, int local, float eye[3], float rot[9])
{
    dBodyID b = rider->body[RIDER_BODY_FRAME];
    dVector3 p;
    dBodyGetRelPointPos(b, chase_anchor[0], chase_anchor[1], chase_anchor[2], p);
    float P[3] = {(float)p[0], (float)p[1], (float)p[2]};
    camera_chase_place(t, P, dBodyGetRotation(b), dBodyGetLinearVel(b), local, eye, rot);
}

void camera_free(float eye[3], float rot[9])
{
    // Yaw 0 and pitch 0 look along +z. The forward axis (sy cp, sp, cy cp) is also the one
    // camera_free_keys moves along.
    double cy = std::cos(free_camera_yaw), sy = std::sin(free_camera_yaw);
    double cp = std::cos(free_camera_pitch), sp = std::sin(free_camera_pitch);
    double right[3] = {-cy, 0, sy};
    double back[3] = {-sy * cp, -sp, -cy * cp};
    double up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                    back[0] * right[1] - back[1] * right[0]};
    set_axes(rot, right, up, back);
    for (int k = 0; k < 3; k++) {
        eye[k] = free_camera_position[k];
        listener_velocity[k] = 0;
    }
}

void camera_chase_keys(const float ch[9])
{
    // A full channel turns pi/512 per step, so a circle takes 1024 steps.
    chase_angle = (float)wrap_pi(chase_angle + clampd(ch[0], -1, 1) * PI / 512);
    if (ch[1] > 0.5f)
        chase_distance = (float)std::fmax(chase_distance - 1.0 / 64, 0.25);
    if (ch[2] > 0.5f)
        chase_distance += 1.0f / 64;
    if (std::isfinite(ch[4]))
        chase_height += (float)(SIM_STEP * ch[4]);
}

void camera_free_keys(const TerrainField *t, const float ch[9], dBodyID tracked, int paused)
{
    const double h = SIM_STEP;
    double yaw_target = clampd(ch[0], -1, 1) * 3 * PI / 8;
    double pitch_target = clampd(ch[4], -1, 1) * PI / 4;
    if (ch[6] > 0.125f && tracked) {
        const dReal *p = dBodyGetPosition(tracked), *v = dBodyGetLinearVel(tracked);
        double D[3], E[3];
        for (int k = 0; k < 3; k++) {
            D[k] = p[k] - free_camera_position[k];
            // Where the tracked body will be one step later, seen from the present camera
            // position. The change of angle over h is the turn rate that follows it.
            E[k] = p[k] + v[k] * h - free_camera_position[k];
        }
        double b = std::atan2(D[0], D[2]), b2 = std::atan2(E[0], E[2]);
        // wrap_pi takes the short way when the bearing crosses pi. A paused body goes nowhere,
        // whatever its velocity.
        double rate = paused ? 0 : clampd(wrap_pi(b2 - b) / h, -2 * PI, 2 * PI);
        double e = wrap_pi(b - free_camera_yaw);
        // The body is already moving back toward the line of sight, so its rate is dropped: rate
        // 0.5 with e -0.2 gives -0.2, not 0.3.
        if ((rate > 0 && e < 0) || (rate < 0 && e > 0))
            rate = 0;
        yaw_target = rate + clampd(e, -PI / 2, PI / 2);
        double el = std::atan2(D[1], std::sqrt(D[0] * D[0] + D[2] * D[2]));
        double el2 = std::atan2(E[1], std::sqrt(E[0] * E[0] + E[2] * E[2]));
        double prate = paused ? 0 : clampd(wrap_pi(el2 - el) / h, -2 * PI, 2 * PI);
        double pe = el - free_camera_pitch;
        if ((prate > 0 && pe < 0) || (prate < 0 && pe > 0))
            prate = 0;
        pitch_target = prate + pe * PI / 4;
    }
    // Rates change by at most pi rad/s per second, which smooths the start and end of a turn.
    free_camera_yaw_rate = approach(free_camera_yaw_rate, yaw_target, PI * h);
    free_camera_pitch_rate = approach(free_camera_pitch_rate, pitch_target, PI * h);
    free_camera_yaw = (float)wrap_pi(free_camera_yaw + free_camera_yaw_rate * h);
    free_camera_pitch = (float)clampd(free_camera_pitch + free_camera_pitch_rate * h, -PI / 2, PI / 2);

    double speed = free_camera_speed;
    if (ch[1] > 0.5f)
        speed = std::fmin(speed + 80 * h, 100);
    if (ch[2] > 0.5f)
        speed = std::fmax(speed - 80 * h, -100);
    // A held key gains 80 and loses 60 ft/s per second, a net 20. Released, the drag stops at 0
    // without reversing.
    double drag = 60 * h;
    speed = speed > 0 ? std::fmax(speed - drag, 0) : std::fmin(speed + drag, 0);
    free_camera_speed = (float)speed;
    if (std::fabs(speed) > 0.0001) {
        double cy = std::cos(free_camera_yaw), sy = std::sin(free_camera_yaw);
        double cp = std::cos(free_camera_pitch), sp = std::sin(free_camera_pitch);
        free_camera_position[0] += (float)(speed * h * sy * cp);
        free_camera_position[1] += (float)(speed * h * sp);
        free_camera_position[2] += (float)(speed * h * cy * cp);
        float ground = camera_ground_height(t, free_camera_position[0], free_camera_position[2], 10) + 2;
        if (free_camera_position[1] < ground)
            free_camera_position[1] = ground;
    }
}

void camera_publish_listener(const float eye[3], const float rot[9])
{
    for (int k = 0; k < 3; k++) {
        engsnd_listener.position[k] = eye[k];
        engsnd_listener.right[k] = rot[k * 3];
        engsnd_listener.velocity[k] = listener_velocity[k];
    }
}
