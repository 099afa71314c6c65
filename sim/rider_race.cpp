// The robot personality of a rider and the finish test.
#include "sim/rider_settings.h"

#include <cstdint>

#include "platform/kobl_log.h"

RiderSettingsHooks rider_settings_hooks;

void rider_set_personality(Rider *rider, const char *name)
{
    int row = name && rider_settings_hooks.personality_row ? rider_settings_hooks.personality_row(name) : 0;
    if (row < 1 || row > 4) {
        kobl_log("auto pilot personality '%s' not found\n", name ? name : "");
        row = 1;
    }
    rider->robot_personality = row;
}

namespace {

// The leader's time at the final gate. A leader who skipped that gate was surely past
// the line by its first timed gate after it, so that time stands in: nobody is
// finished before the leader, and one missed gate does not hold up the field (the
// gate the leader passed last always has its time). -1 when no such time exists.
int32_t leader_finish_time(const Rider *leader, int32_t end)
{
    int32_t last = leader->gates_passed < leader->gate_times.count ? leader->gates_passed : leader->gate_times.count;
    for (int32_t i = end; i < last; i++) {
        int32_t t = rider_gate_time_at(leader, i);
        if (t != -1)
            return t;
    }
    return -1;
}

} // namespace

int rider_is_finished(Rider *rider)
{
    if (rider->finished)
        return 1;
    if (!rider_settings_hooks.finish_view)
        return 0;
    RiderFinishView view = {};
    rider_settings_hooks.finish_view(&view);
    return rider_is_finished_in(rider, &view);
}

int rider_is_finished_in(Rider *rider, const RiderFinishView *view)
{
    if (rider->finished)
        return 1;
    const Rider *leader = view->leader;
    if (!leader)
        return 0;
    int64_t first = view->firstlap_count, normal = view->normallap_count;
    // The gate that ends the race; 64-bit so a timed race's huge lap count cannot wrap.
    int64_t end = view->race_finish_laps == 0 ? 0 : normal * ((int64_t)view->race_finish_laps - 1) + first - 1;
    if (end >= leader->gates_passed)
        return 0;
    int32_t t = leader_finish_time(leader, (int32_t)end);
    if (t == -1)
        return 0;
    // The leader past the final gate has finished, also when that gate has no time.
    if (rider == leader) {
        rider->finished = 1;
        return 1;
    }
    // The last lap-end gate this rider passed.
    int64_t g = rider->gates_passed, k = 0;
    if (g >= first)
        k = first + (normal > 0 ? normal * ((g - first) / normal) : 0) - 1;
    if (k < INT32_MIN || k > INT32_MAX)
        return 0;
    int32_t mine = rider_gate_time_at(rider, (int32_t)k);
    if (mine == -1 || mine < t)
        return 0;
    rider->finished = 1;
    return 1;
}
