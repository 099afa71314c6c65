// The nine control channels of a fixed step, fed by main's copy of the control
// bindings, and the rider controls made from them.
#pragma once
#include <cstdint>

#include "ui/options.h"

struct Rider;

enum ControlChannel {
    CHANNEL_STEER = 0,
    CHANNEL_THROTTLE = 1,
    CHANNEL_FRONT_BRAKE = 2,
    CHANNEL_REAR_BRAKE = 3,
    CHANNEL_SHIFT = 4,
    CHANNEL_CLUTCH = 5,
    CHANNEL_SIT_DAB = 6,
    CHANNEL_BACK_UP = 7,
    CHANNEL_LEAN = 8,
    CHANNEL_COUNT = 9,
};

// A key event sets every row whose option has that key code (code 0 binds nothing).
void controls_key_event(ControlBinding *rows, int count, int code, int pressed);
// Every row whose option has an axis takes the axis's current value.
void controls_read_axes(ControlBinding *rows, int count);
// An axis row's value from the raw reading (-32768..32767) and the row's range.
float controls_axis_value(int raw, float axis_min, float axis_max);
// Clears channels and sums value x scale of every row.
void controls_sum(const ControlBinding *rows, int count, float channels[CHANNEL_COUNT]);

// The clutch engagement after one step: it drops to the lever's target at once
// and rises towards it at 4 per second.
float controls_clutch_next(float engagement, float clutch_channel);

// Sit/dab: plain, or toggled on each new press with "Sticky Sit/Dab".
struct StickyDab {
    int32_t sticky_dab_state;  // 0/1
    float previous;            // the Sit/Dab channel of the previous step
};
float controls_sit_value(StickyDab *sticky, int sticky_enabled, float sit_channel);

// Shift request: +1, -1 or 0.
int controls_shift_request(float shift_channel);

// One step of the local rider's controls from the channels: steering (reversed by
// "Reverse Steering"), brakes, throttle, sit/dab, back up, lean, the clutch ramp and
// the shift request.
void controls_drive_rider(Rider *rider, const float channels[CHANNEL_COUNT], StickyDab *sticky);
