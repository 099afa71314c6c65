// The small controllers: throttle, brakes and clutch toward a target speed, the
// launch from the gate, and the gentle steering of recovery mode.
#include <cmath>

#include "race/ai.h"
#include "race/race.h"
#include "sim/drivetrain.h"
#include "sim/rider_settings.h"

namespace {

// x of the frame body's angular velocity in body coordinates: nose up positive.
void body_rates(const Rider *rider, float *pitch, float *roll)
{
    // Either output may be NULL; ai_set_speed_controls wants only the pitch, ai_recover only the
    // roll.
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    if (pitch)
        *pitch = (float)local[0];
    if (roll)
        *roll = (float)local[2];
}

float frame_speed(const Rider *rider)
{
    const dReal *v = dBodyGetLinearVel(rider->body[RIDER_BODY_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// With the rear wheel off the ground, speed cannot be controlled, so throttle, clutch and rear
// brake correct the pitch instead and target is ignored. ai_drive scales and rate-limits the
// throttle left here, so it must call this first.
void ai_set_speed_controls(Rider *rider, float v, float target)
{
    if (!(rider->rear_wheel.depth > 0)) {
        rider_set_front_brake(rider, 0);
        rider_set_rear_brake(rider, 0);
        rider_set_clutch(rider, 1);
        float pitch = 0;
        body_rates(rider, &pitch, NULL);
        float front = (float)dBodyGetPosition(rider->body[RIDER_BODY_FRONT_WHEEL])[1];
        float rear = (float)dBodyGetPosition(rider->body[RIDER_BODY_REAR_WHEEL])[1];
        // Throttle stays closed unless the nose is low and still dropping, or dropping faster than
        // pi/4 rad/s whatever its height.
        if ((!(rear > front) || pitch >= 0) && pitch >= -(float)M_PI / 4) {
            rider_set_throttle(rider, 0);
            // Front wheel over 1 ft higher and not yet coming down quickly: stopping the rear
            // wheel with the clutch open swings the nose down.
            if (front > rear + 1.0f && pitch >= -(float)M_PI / 8) {
                rider_set_clutch(rider, 0);
                rider_set_rear_brake(rider, 1);
            } else {
                rider_set_clutch(rider, 0.125f);
            }
        } else {
            // Nose down: throttle lifts it.
            rider_set_throttle(rider, 1);
            rider_set_clutch(rider, 0.125f);
        }
        return;
    }
    // Throttle fades out over the last 1 ft/s below the target and the brakes fade in over the
    // first 1 above it. For a target of 40: full throttle below 39, half at 39.5, none at 40, half
    // brakes at 40.5, full at 41.
    float e = v - (target - 1);
    if (!(e >= 0)) {
        rider_set_throttle(rider, 1);
        rider_set_front_brake(rider, 0);
        rider_set_rear_brake(rider, 0);
    } else if (e < 1) {
        rider_set_throttle(rider, 1 - e);
        rider_set_front_brake(rider, 0);
        rider_set_rear_brake(rider, 0);
    } else {
        rider_set_throttle(rider, 0);
        float brake = rider_clamp(e - 1, 0, 1);
        rider_set_front_brake(rider, brake);
        rider_set_rear_brake(rider, brake);
    }
    if (rider->gear > 0) {
        rider_set_clutch(rider, 1);
    } else {
        // Radians per second to rpm. Out of gear the clutch closes over the 1000 rpm below
        // shift_down_rpm: if that is 6000, 5500 rpm gives 0.5.
        float rpm = rider->engine_speed * 9.549296f;
        rider_set_clutch(rider, rider_clamp((rpm - (rider->info.shift_down_rpm - 1000)) / 1000, 0, 1));
    }
}

// The clutch closes and the rider rises from the seat as t goes from 0 to 0.25, under full
// throttle; t = 0.1 gives clutch 0.4 and sit 0.6. A negative t holds first gear with the clutch
// open. Automatic shifting waits until t = 0.1875, so first gear is kept while the clutch slips.
void ai_launch_controls(Rider *rider, float t)
{
    float a = 4 * t;
    if (!(a >= 0)) {
        rider_set_auto_shift(rider, 0);
        rider_set_gear(rider, 1);
        a = 0;
    } else if (a > 1) {
        rider_set_auto_shift(rider, 1);
        a = 1;
    } else if (a >= 0.75f) {
        rider_set_auto_shift(rider, 1);
    } else {
        rider_set_auto_shift(rider, 0);
        rider_set_gear(rider, 1);
    }
    rider_set_throttle(rider, 1);
    rider_set_sit(rider, rider_clamp(1 - a, 0, 1));
    rider_set_clutch(rider, rider_clamp(a, 0, 1));
    rider_set_front_brake(rider, 0);
    rider_set_rear_brake(rider, 0);
    rider_set_steer(rider, 0);
}

// Turns the sample's bearing into a wanted lean, that into a roll rate and that into steer, then
// leaves the speed to ai_set_speed_controls. An empty path leaves the controls as they were. It
// can set mode 3 but never clears it.
void ai_recover(Rider *rider, int jump)
{
    const GrowArray *path = &rider->robot_path;
    int count = path->count;
    if (count <= 0)
        return;
    float v = frame_speed(rider);
    rider_set_sit(rider, 0);
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    float lean = bike_lean_angle(frame);
    int i = rider->robot_path_index < 0 ? 0 : rider->robot_path_index >= count ? count - 1 : rider->robot_path_index;
    const PathSample &t = ((const PathSample *)path->items)[i];
    dVector3 local;
    dBodyGetPosRelPoint(frame, t.x, t.y, t.z, local);
    float x = (float)local[0], z = (float)local[2];
    float limit;
    if (v < AI_SIT_SPEED) {
        limit = 1.0f / 6;
        rider_set_sit(rider, 1);
    } else if (v < 20) {
        // Joins the two constant limits without a step: 1/6 rad at 10 ft/s, 1/3 at 15, 1/2 at 20.
        limit = ((v - 10) * 0.1f * 2.0f / 3 + 1.0f / 3) * 0.5f;
    } else {
        limit = 0.5f;
    }
    float s = fabsf(lean) > limit ? 5.0f : 15.0f;
    float phi;
    // Ahead is negative z, so this is a sample within 45 degrees of the nose: x = 6, z = -30 asks
    // for a lean of -0.1. Outside that cone the full limit is used. The z test avoids 0/0 when the
    // bike is on the sample.
    if (fabsf(x) <= -z)
        phi = z != 0 ? rider_clamp(0.5f * x / z, -limit, limit) : 0;
    else
        phi = x >= 0 ? -limit : limit;
    int p = (int)ai_path_progress(rider);
    // Recovery goes on while the sample is more than about 14 degrees off the nose, or a jump
    // starts within the next 8 samples.
    if (-z < 4 * fabsf(x) || (jump >= 0 && jump >= p && jump <= p + 8))
        rider->robot_mode = 3;
    float roll = 0;
    body_rates(rider, NULL, &roll);
    float r = rider_clamp(4 * (phi - lean), -4, 4);
    // Steer follows the roll rate error: a wanted lean of -0.1 from upright and steady gives r =
    // -0.4 and steer 0.8.
    rider_set_steer(rider, rider_clamp(2 * (roll - r), -1, 1));
    ai_set_speed_controls(rider, v, s);
    if (v < AI_SIT_SPEED && fabsf(lean) > AI_DOWN_LEAN) {
        // The bike lies on its side: an open throttle only spins it round on the
        // ground and into the riders beside it. Sitting with the engine closed lets
        // the dab assist stand it up first.
        rider_set_throttle(rider, 0);
        // This must stay after ai_set_speed_controls: its target here is 5, so on the ground below
        // 4 ft/s it has just opened the throttle fully.
        rider_set_clutch(rider, 0);
        rider_set_front_brake(rider, 0);
        rider_set_rear_brake(rider, 0);
        rider_set_steer(rider, 0);
        rider_set_sit(rider, 1);
    }
}
