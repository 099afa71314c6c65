// The running order, the end of the race and the final order with its cut-track
// penalties.
#include "race/race.h"

#include "assets/sort.h"
#include "race/race_net_view.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"

#include <cmath>

namespace {

// Ranks the occupied slots by gates passed and by the time at the last gate, decides when the race
// is over, and then builds the final order with penalties for cut track. race_update_order
// refreshes running_order, sets the halfway and finish laps from the leader's progress, and stops
// there while some rider is still racing. Once nobody is, it fills final_order, applies the
// penalties, sorts again and sets results_final, which blocks further updates until it is cleared.
// The section averages behind the penalties walk running_order, so that must be filled first.
int32_t last_gate_tick(const Rider *r)
{
    return r->gates_passed > 0 ? rider_gate_time_at(r, r->gates_passed - 1) : 0;
}

} // namespace

void race_finish_view(RiderFinishView *view)
{
    view->firstlap_count = firstlap_count;
    view->normallap_count = normallap_count;
    view->race_finish_laps = race_finish_laps;
    view->leader = running_order_count > 0 ? rider_slots[running_order[0].slot] : nullptr;
}

namespace {

// The local human online while not racing: left out of averages and of the end.
bool idle_human(int slot)
{
    return race_online() && slot_control[slot] == SLOT_HUMAN && !race_own_racing();
}

int32_t build_order(RunningOrderEntry *out)
{
    int32_t n = 0;
    for (int i = 0; i < RACE_SLOTS; i++) {
        const Rider *r = rider_slots[i];
        if (!r)
            continue;
        out[n++] = RunningOrderEntry{i, r->gates_passed, last_gate_tick(r)};
    }
    sort_heap(out, n, (int)sizeof(RunningOrderEntry), race_cmp_order);
    return n;
}

// Keeps a real lap number below RACE_NOT_YET, which race_update_order reads as not set yet.
int32_t clamp_laps(int64_t laps)
{
    if (laps < 0)
        return 0;
    return laps > RACE_NOT_YET - 1 ? RACE_NOT_YET - 1 : (int32_t)laps;
}

// A clean passage from gate a (tick 0 before the start when a < 0) to gate b:
// both times known, every gate between passed, not negative. -1 otherwise.
int32_t clean_passage(const Rider *r, int32_t a, int32_t b)
{
    int32_t ta = a < 0 ? 0 : rider_gate_time_at(r, a);
    int32_t tb = rider_gate_time_at(r, b);
    if (ta == -1 || tb == -1)
        return -1;
    for (int32_t i = a + 1; i < b; i++)
        if (rider_gate_time_at(r, i) == -1)
            return -1;
    int64_t d = (int64_t)tb - ta;
    return d >= 0 && d <= INT32_MAX ? (int32_t)d : -1;
}

} // namespace

// The race module answers the finish test's questions.
static struct FinishViewInstall {
    FinishViewInstall() { rider_settings_hooks.finish_view = race_finish_view; }
} finish_view_install;

// More gates come first, then the earlier last gate: 12 gates at tick 5000 beat 11 gates at tick
// 4000. The slot settles ties, so the result does not depend on the sort being stable.
int race_cmp_order(const void *pa, const void *pb)
{
    const RunningOrderEntry *a = (const RunningOrderEntry *)pa, *b = (const RunningOrderEntry *)pb;
    if (a->gates != b->gates)
        return a->gates > b->gates ? -1 : 1;
    if (a->last_tick != b->last_tick)
        return a->last_tick < b->last_tick ? -1 : 1;
    if (a->slot != b->slot)
        return a->slot < b->slot ? -1 : 1;
    return 0;
}

static double frame_speed2(const Rider *r)
{
    dBodyID b = r->body[RIDER_BODY_FRAME];
    if (!b)
        return 0;
    const dReal *v = dBodyGetLinearVel(b);
    double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A NaN would compare as equal to every speed and leave the sort without a consistent order.
    return std::isfinite(s) ? s : 0;
}

int race_cmp_speed(const void *pa, const void *pb)
{
    double a = frame_speed2(*(Rider *const *)pa), b = frame_speed2(*(Rider *const *)pb);
    if (a < b)
        return 1;
    if (a > b)
        return -1;
    return 0;
}

// Each rider counts once, so one with many laps weighs no more than one with few. Passages with a
// missed gate are left out.
int32_t race_section_avg_ticks(int32_t start, int32_t end)
{
    int64_t sum = 0;
    int32_t riders = 0;
    for (int k = 0; k < running_order_count; k++) {
        int slot = running_order[k].slot;
        const Rider *r = rider_slots[slot];
        if (!r || idle_human(slot))
            continue;
        if (start < firstlap_count) {
            int32_t d = clean_passage(r, start, end);
            if (d >= 0) {
                sum += d;
                riders++;
            }
            continue;
        }
        if (normallap_count <= 0)
            continue;
        // Moves the section back to the first normal lap. With firstlap_count 10 and
        // normallap_count 12, section 40 to 42 becomes 16 to 18, and the loop then takes 28 to 30,
        // 40 to 42 and so on, up to the gates the rider has passed.
        int32_t c = firstlap_count + (start - firstlap_count) % normallap_count;
        int32_t last = end - start + c;
        int64_t own = 0;
        int32_t count = 0;
        for (; last < r->gates_passed; c += normallap_count, last += normallap_count) {
            int32_t d = clean_passage(r, c, last);
            if (d >= 0) {
                own += d;
                count++;
            }
        }
        if (count > 0 && own / count >= 0) {
            sum += own / count;
            riders++;
        }
    }
    return riders > 0 ? (int32_t)(sum / riders) : RACE_DEFAULT_SECTION_TICKS;
}

// Only a run of missed gates closed by a later timed gate can cost time; missed gates at the end
// of the list add nothing.
int32_t race_cut_penalty(const Rider *r)
{
    int64_t penalty = 0;
    int32_t p = -1, tp = 0, missed = 0;
    for (int32_t i = 0; i < r->gate_times.count; i++) {
        int32_t t = rider_gate_time_at(r, i);
        if (t == -1) {
            missed++;
            continue;
        }
        if (missed >= 1) {
            // With an average of 900 ticks, 1028 are expected; a rider who took 600 across the gap
            // gets 428 added, and one who took 1028 or more gets nothing.
            int64_t expected = (int64_t)race_section_avg_ticks(p, i) + 128;
            int64_t actual = (int64_t)t - tp;
            if (actual < expected)
                penalty += expected - actual;
        }
        p = i;
        tp = t;
        missed = 0;
    }
    return penalty > INT32_MAX ? INT32_MAX : (int32_t)penalty;
}

// Whole laps come off first when the penalty is longer than the best lap, never
// leaving fewer than the first lap's gates.
static void apply_penalty(RunningOrderEntry *e, const Rider *r)
{
    int64_t penalty = race_cut_penalty(r);
    int32_t b = timing_best_lap(r);
    if (b >= 2 && normallap_count > 0) {
        int64_t best = (int64_t)rider_gate_time_at(r, timing_lap_end_gate(b)) -
                       rider_gate_time_at(r, timing_lap_end_gate(b - 1));
        // With a penalty of 5000 ticks and a best lap of 3000, one lap comes off and the other
        // 2000 ticks go onto the time.
        while (best > 0 && best < penalty && (int64_t)e->gates - normallap_count >= firstlap_count) {
            penalty -= best;
            e->gates -= normallap_count;
        }
    }
    int64_t tick = e->last_tick + penalty;
    e->last_tick = tick > INT32_MAX ? INT32_MAX : (int32_t)tick;
}

void race_update_order(void)
{
    if (results_final == 1)
        return;
    running_order_count = build_order(running_order);
    if (running_order_count == 0)
        return;
    Rider *leader = rider_slots[running_order[0].slot];
    int32_t leader_laps = timing_laps_for_gates(leader->gates_passed);

    if (race_halfway_lap == RACE_NOT_YET && race_tick >= race_length_ticks / 2)
        race_halfway_lap = clamp_laps((int64_t)leader_laps + 1);
    if (race_tick >= race_length_ticks) {
        if (race_finish_laps == RACE_NOT_YET) {
            // The lap under way when time runs out still counts, then race_laps more: a leader
            // with 5 laps done and race_laps 2 gives 8.
            race_finish_laps = clamp_laps((int64_t)leader_laps + clamp_laps(race_laps) + 1);
        } else {
            // A lap completed before time ran out, known only now.
            int32_t g = timing_lap_end_gate(race_finish_laps - race_laps);
            // In that example g ends lap 6. A time there below race_length_ticks means lap 6 was
            // done in time, so the finish moves to 9. One update adds at most one lap.
            for (int k = 0; k < running_order_count; k++) {
                int32_t t = rider_gate_time_at(rider_slots[running_order[k].slot], g);
                if (t > 0 && t < race_length_ticks) {
                    race_finish_laps = clamp_laps((int64_t)race_finish_laps + 1);
                    break;
                }
            }
        }
    }

    int own = race_own_slot();
    for (int k = 0; k < running_order_count; k++) {
        int slot = running_order[k].slot;
        Rider *r = rider_slots[slot];
        bool done = rider_is_finished(r);
        // A remote rider gone silent counts as done, so a lost connection cannot hold back the
        // results.
        if (!done && race_online() && slot != own && race_slot_silent(slot))
            done = true;
        if (!done && idle_human(slot))
            done = true;
        if (!done)
            return;
    }

    int32_t n = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (const Rider *r = rider_slots[i]) {
            // These are the same occupied slots build_order took, so running_order_count is also
            // the length of final_order.
            final_order[n] = RunningOrderEntry{i, r->gates_passed, last_gate_tick(r)};
            apply_penalty(&final_order[n], r);
            n++;
        }
    sort_heap(final_order, n, (int)sizeof(RunningOrderEntry), race_cmp_order);
    // A watched replay keeps the file its race wrote: its gate times are a tick late
    // and, after a skip, wrong.
    if (running_order_count > 0 && rider_is_finished(rider_slots[final_order[0].slot]) && !race_playback_only())
        race_write_results();
    // Must be set before the series event is recorded, which picks final_order over running_order
    // by this flag.
    results_final = 1;
    race_record_series_event();
}
