/*
 * Turns key events and axis readings into channel sums, and those into one step's rider controls.
 * Events and axis reads leave a value in each binding row, controls_sum() adds the rows up by
 * channel, and controls_drive_rider() passes the result on. Rows keep their values between calls,
 * so a key counts as held until its release event arrives.
 */
#include "frontend/controls.h"

#include "frontend/frame_clock.h"
#include "platform/kobl_input.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"

void controls_key_event(ControlBinding *rows, int count, int code, int pressed)
{
    // A NUL character must not hold the rows that have no key.
    if (code == 0)
        return;
    // There is no early exit, because several rows may share one key.
    for (int i = 0; i < count; i++)
        if (rows[i].option && rows[i].option->key_code == code)
            rows[i].value = pressed ? 1.0f : 0.0f;
}

void controls_read_axes(ControlBinding *rows, int count)
{
    for (int i = 0; i < count; i++) {
        const BindingOption *o = rows[i].option;
        if (o && o->axis)
            rows[i].value = controls_axis_value(kobl_axis_read(o->axis), o->axis_min, o->axis_max);
    }
}

float controls_axis_value(int raw, float axis_min, float axis_max)
{
    // The range may run backwards: with axis_min 0 and axis_max -1, a raw -16384 gives v = -0.5
    // and a result of 0.5.
    float v = raw / 32768.0f;
    float span = axis_max - axis_min;
    if (span == 0.0f)
        return 0.0f;
    float t = (v - axis_min) / span;
    // Written as a negation so that a NaN also ends up as 0.
    if (!(t >= 0.0f))
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

void controls_sum(const ControlBinding *rows, int count, float channels[CHANNEL_COUNT])
{
    for (int c = 0; c < CHANNEL_COUNT; c++)
        channels[c] = 0.0f;
    // Sums are not clamped here, and rows with opposite scales cancel when both are held.
    for (int i = 0; i < count; i++)
        if (rows[i].channel >= 0 && rows[i].channel < CHANNEL_COUNT)
            channels[rows[i].channel] += rows[i].value * rows[i].scale;
}

float controls_clutch_next(float engagement, float clutch_channel)
{
    // The factor is about 8/7, so the target reaches 0 at a channel value of 0.875, before the end
    // of the travel.
    float target = 1.0f - 1.1428571f * clutch_channel;
    if (!(target >= 0.0f))
        target = 0.0f;
    if (target > 1.0f)
        target = 1.0f;
    if (target > engagement)
        return engagement + 4.0f * (float)SIM_STEP;
    return target;
}

float controls_sit_value(StickyDab *s, int sticky_enabled, float sit)
{
    if (!sticky_enabled)
        return sit;
    // Toggle on the rising edge. The previous value follows every step: kept only
    // at a toggle it would stay high after the first press and lock the state.
    if (s->previous < 0.5f && sit >= 0.5f)
        s->sticky_dab_state = !s->sticky_dab_state;
    s->previous = sit;
    return s->sticky_dab_state ? 1.0f : 0.0f;
}

int controls_shift_request(float shift)
{
    if (shift > 0.5f)
        return 1;
    if (shift < -0.5f)
        return -1;
    return 0;
}

// Call it once per fixed step, since both the sticky toggle and the clutch ramp advance with each
// call. The clutch continues from the engagement read back from the rider.
void controls_drive_rider(Rider *r, const float channels[CHANNEL_COUNT], StickyDab *sticky)
{
    float steer = channels[CHANNEL_STEER];
    rider_set_steer(r, opt_reverse_steering.index == 1 ? -steer : steer);
    rider_set_front_brake(r, channels[CHANNEL_FRONT_BRAKE]);
    rider_set_rear_brake(r, channels[CHANNEL_REAR_BRAKE]);
    rider_set_throttle(r, channels[CHANNEL_THROTTLE]);
    rider_set_sit(r, controls_sit_value(sticky, opt_sticky_dab.index == 1, channels[CHANNEL_SIT_DAB]));
    rider_set_back_up(r, channels[CHANNEL_BACK_UP]);
    rider_set_lean(r, channels[CHANNEL_LEAN]);
    rider_set_clutch(r, controls_clutch_next(rider_get_clutch(r), channels[CHANNEL_CLUTCH]));
    rider_shift(r, controls_shift_request(channels[CHANNEL_SHIFT]));
}
