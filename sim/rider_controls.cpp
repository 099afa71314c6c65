// Getters, option bits and the control setters the frame loop and the robots write.
#include "sim/rider_settings.h"

#include "assets/tex.h"

// The plain getters return the stored field as it stands, without a null test on the rider or a
// range check.
float rider_get_throttle(const Rider *rider) { return rider->throttle; }
float rider_get_clutch(const Rider *rider) { return rider->clutch; }
int32_t rider_get_gear(const Rider *rider) { return rider->gear; }
// The handle can be null when the rider has no frame body; bike_speed_mph tests for that.
dBodyID rider_get_frame_body(const Rider *rider) { return rider->body[RIDER_BODY_FRAME]; }
dBodyID rider_get_rider_body(const Rider *rider) { return rider->body[RIDER_BODY_TORSO]; }
float rider_get_leveling(const Rider *rider) { return rider->leveling; }
float rider_get_roll_damping(const Rider *rider) { return rider->roll_damping; }
float rider_get_roll_limit_angle(const Rider *rider) { return rider->roll_limit_angle; }
float rider_get_roll_limit_factor(const Rider *rider) { return rider->roll_limit_factor; }
float rider_get_steer_damping(const Rider *rider) { return rider->steer_damping; }
float rider_get_steer_strength(const Rider *rider) { return rider->steer_strength; }
float rider_get_max_steer_force(const Rider *rider) { return rider->max_steer_force; }
float rider_get_direct_steering(const Rider *rider) { return rider->direct_steering; }
float rider_get_slow_damping_speed(const Rider *rider) { return rider->slow_damping_speed; }
float rider_get_slow_damping_factor(const Rider *rider) { return rider->slow_damping_factor; }
float rider_get_rpm_limit(const Rider *rider) { return rider->info.rpm_limit; }
const char *rider_get_bike_name(const Rider *rider) { return rider->info.name; }
const char *rider_get_bike_class(const Rider *rider) { return rider->info.class_name; }
const char *rider_get_number(const Rider *rider) { return rider->number; }

// Texture 0 is never a cached texture.
static const char *skin_name(uint32_t texture) { return texture ? tex_name_by_id((int32_t)texture) : nullptr; }

// The skin getters return null for texture 0, so a caller must test the name before using it as a
// string.
const char *rider_get_body_skin(const Rider *rider) { return skin_name(rider->body_texture); }
const char *rider_get_head_skin(const Rider *rider) { return skin_name(rider->head_texture); }
const char *rider_get_bike_skin(const Rider *rider) { return skin_name(rider->bike_texture); }
const char *rider_get_wheels_skin(const Rider *rider) { return skin_name(rider->wheels_texture); }

int32_t rider_gate_time_at(const Rider *rider, int32_t i)
{
    const GrowArray &a = rider->gate_times;
    // A negative index, one at or past count, and an array without storage all give -1, so callers
    // can ask for any gate without knowing how many times are stored.
    if (i < 0 || i >= a.count || !a.items)
        return -1;
    return ((const int32_t *)a.items)[i];
}

float bike_speed_mph(const Rider *rider)
{
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    if (!frame)
        return 0;
    const dReal *r = dBodyGetRotation(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    // Elements 2, 6 and 10 are the third column of ODE's rows of four, the frame's z axis in the
    // world. The bike faces along -z, hence the sign change below. A sideways slide adds nothing
    // and rolling backwards gives a negative speed.
    double forward = r[2] * v[0] + r[6] * v[1] + r[10] * v[2];
    // 15/22 turns ft/s into mph: 88 ft/s forward is 60 mph.
    return (float)(-forward * 15.0 / 22.0);
}

// Option bits.
static int bit(const Rider *rider, uint8_t mask) { return (rider->options & mask) != 0; }
// Only the lowest bit of on counts, so 1 and 3 set the option but 2 clears it. The other options
// keep their state.
static void put_bit(Rider *rider, uint8_t mask, int on)
{
    rider->options = (uint8_t)((rider->options & ~mask) | ((on & 1) ? mask : 0));
}

int rider_opt_air_steer(const Rider *rider) { return bit(rider, RIDER_OPT_AIR_STEER); }
// This option is a mode number rather than a flag, stored one bit up, so it is shifted down
// instead of being reduced to 0 or 1.
int rider_opt_stop_wheelies(const Rider *rider) { return (rider->options & RIDER_OPT_STOP_WHEELIES) >> 1; }
int rider_opt_front_abs(const Rider *rider) { return bit(rider, RIDER_OPT_FRONT_ABS); }
int rider_opt_rear_abs(const Rider *rider) { return bit(rider, RIDER_OPT_REAR_ABS); }
int rider_opt_auto_shift(const Rider *rider) { return bit(rider, RIDER_OPT_AUTO_SHIFT); }
int rider_opt_dab_stopped(const Rider *rider) { return bit(rider, RIDER_OPT_DAB_STOPPED); }
int rider_opt_arcade(const Rider *rider) { return bit(rider, RIDER_OPT_ARCADE); }

void rider_set_air_steer(Rider *rider, int on) { put_bit(rider, RIDER_OPT_AIR_STEER, on); }
void rider_set_stop_wheelies(Rider *rider, int mode)
{
    // The mode is cut to two bits before it is stored: 2 is stored as 4, and 5 becomes mode 1,
    // stored as 2.
    rider->options = (uint8_t)((rider->options & ~RIDER_OPT_STOP_WHEELIES) | ((mode & 3) << 1));
}
void rider_set_front_abs(Rider *rider, int on) { put_bit(rider, RIDER_OPT_FRONT_ABS, on); }
void rider_set_rear_abs(Rider *rider, int on) { put_bit(rider, RIDER_OPT_REAR_ABS, on); }
void rider_set_auto_shift(Rider *rider, int on) { put_bit(rider, RIDER_OPT_AUTO_SHIFT, on); }
void rider_set_dab_stopped(Rider *rider, int on) { put_bit(rider, RIDER_OPT_DAB_STOPPED, on); }
void rider_set_arcade(Rider *rider, int on) { put_bit(rider, RIDER_OPT_ARCADE, on); }

// Controls.
static bool crashed(const Rider *rider) { return rider->crash_timer > 0; }

// The crash test is made when the setter is called, so a crash zeroes the throttle at the next
// write, not at the moment it starts.
void rider_set_throttle(Rider *rider, float value)
{
    rider->throttle = crashed(rider) ? 0.0f : rider_clamp(value, 0, 1);
}
// Clutch, brakes and steering are clamped but not forced to zero by a crash, unlike throttle, sit,
// back_up and lean.
void rider_set_clutch(Rider *rider, float value) { rider->clutch = rider_clamp(value, 0, 1); }
void rider_set_front_brake(Rider *rider, float value) { rider->front_brake = rider_clamp(value, 0, 1); }
void rider_set_rear_brake(Rider *rider, float value) { rider->rear_brake = rider_clamp(value, 0, 1); }
// Steering is signed, and upright_push compares its sign with that of the lean.
void rider_set_steer(Rider *rider, float value) { rider->steer = rider_clamp(value, -1, 1); }
// At exactly 0 the dab assist does nothing for a rider still on the bike.
void rider_set_sit(Rider *rider, float value) { rider->sit = crashed(rider) ? 0.0f : rider_clamp(value, 0, 1); }
// A value above 0.125 turns off the heading hold of the dab assist, so that the rider can back up
// without being turned.
void rider_set_back_up(Rider *rider, float value)
{
    rider->back_up = crashed(rider) ? 0.0f : rider_clamp(value, 0, 1);
}
// Lean runs both ways from the centre, so 0 is the neutral value a crashed rider gets.
void rider_set_lean(Rider *rider, float value) { rider->lean = crashed(rider) ? 0.0f : rider_clamp(value, -1, 1); }
