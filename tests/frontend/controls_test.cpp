// The control binding table of the option records through the key events and the
// channel sums of the fixed step.
#include "frontend/controls.h"

#include "platform/kobl_input.h"
#include "ui/config.h"
#include "ui/options.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Controls, BindingTableFeedsTheChannels)
{
    // The table's rows: Left +1 / Right -1 steer, ..., Lean Forward -1 / Lean Backward +1.
    struct Row {
        BindingOption *option;
        int channel;
        float scale;
    };
    const Row rows[] = {
        {&opt_left_key, 0, 1},         {&opt_right_key, 0, -1},    {&opt_throttle_key, 1, 1},
        {&opt_front_brake_key, 2, 1},  {&opt_rear_brake_key, 3, 1}, {&opt_upshift_key, 4, 1},
        {&opt_downshift_key, 4, -1},   {&opt_clutch_key, 5, 1},    {&opt_dab_key, 6, 1},
        {&opt_back_up_key, 7, 1},      {&opt_lean_forward_key, 8, -1}, {&opt_lean_backward_key, 8, 1},
    };
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(control_bindings[i].option, rows[i].option) << i;
        EXPECT_EQ(control_bindings[i].channel, rows[i].channel) << i;
        EXPECT_EQ(control_bindings[i].scale, rows[i].scale) << i;
    }
    EXPECT_EQ(control_bindings[12].option, nullptr);

    // Through main's copy: the resolved keys drive the channels; a binding left
    // without a key is not held by a NUL character event.
    ControlBinding copy[CONTROL_BINDING_ROWS];
    std::memcpy(copy, control_bindings, sizeof copy);
    for (ControlBinding &b : copy)
        if (b.option)
            binding_resolve(nullptr, b.option);
    cfg_parse_binding(&opt_clutch_key, "");
    binding_resolve(nullptr, &opt_clutch_key);
    float ch[CHANNEL_COUNT];
    controls_key_event(copy, CONTROL_BINDING_ROWS, 0, 1);
    controls_key_event(copy, CONTROL_BINDING_ROWS, 0x114D, 1);  // right
    controls_key_event(copy, CONTROL_BINDING_ROWS, 0x102D, 1);  // x: throttle
    controls_key_event(copy, CONTROL_BINDING_ROWS, 0x1031, 1);  // n: lean forward
    controls_sum(copy, CONTROL_BINDING_ROWS, ch);
    const float expect[CHANNEL_COUNT] = {-1, 1, 0, 0, 0, 0, 0, 0, -1};
    for (int c = 0; c < CHANNEL_COUNT; c++)
        EXPECT_EQ(ch[c], expect[c]) << c;
}

} // namespace
