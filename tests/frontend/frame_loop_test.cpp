// Pacing and fixed steps over a scripted clock and event queue; the control
// channels, clutch ramp, sticky sit/dab and the view rules.
#include "frontend/controls.h"
#include "frontend/frame_clock.h"
#include "frontend/screenshot.h"
#include "frontend/views.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// A clock that moves only when told to or when slept on, and a time-stamped queue.
struct Script {
    double time = 100.0;
    std::vector<double> sleeps;
    struct Ev {
        int code, pressed;
        double stamp;
    };
    std::deque<Ev> queue;
    LoopIO io{};

    Script()
    {
        io.ctx = this;
        io.now = [](void *c) { return ((Script *)c)->time; };
        io.sleep = [](void *c, double s) {
            Script *sc = (Script *)c;
            sc->sleeps.push_back(s);
            sc->time += s;
        };
        io.next_event_until = [](void *c, double t, int *code, int *pressed) {
            Script *sc = (Script *)c;
            if (sc->queue.empty() || sc->queue.front().stamp > t)
                return 0;
            *code = sc->queue.front().code;
            *pressed = sc->queue.front().pressed;
            sc->queue.pop_front();
            return 1;
        };
        io.next_event_untimed = [](void *c, int *code, int *pressed) {
            Script *sc = (Script *)c;
            if (sc->queue.empty())
                return 0;
            *code = sc->queue.front().code;
            *pressed = sc->queue.front().pressed;
            sc->queue.pop_front();
            return 1;
        };
    }
};

// Records, per step, its time, whether it was last, and the events it took.
struct StepLog {
    Script *script;
    double now;
    std::vector<double> times;
    std::vector<int> last;
    std::vector<std::vector<int>> events;
};

void log_step(void *ctx, double time, int last)
{
    StepLog *log = (StepLog *)ctx;
    log->times.push_back(time);
    log->last.push_back(last);
    log->events.emplace_back();
    int code, pressed;
    while (frame_step_event(&log->script->io, time, log->now, &code, &pressed))
        log->events.back().push_back(code);
}

struct FrameResult {
    double dt;
    int steps;
    StepLog log;
};

FrameResult run_frame(Script &s, FramePacer &p, const PaceSettings &set, double wall_elapsed)
{
    s.time += wall_elapsed;
    FrameResult r{};
    double now;
    r.dt = frame_pace(&p, &set, &s.io, &now);
    r.log.script = &s;
    r.log.now = now;
    r.steps = frame_run_steps(&p, now, log_step, &r.log);
    return r;
}

} // namespace

TEST(FramePacing, StepsPerFrameByMode)
{
    struct Case {
        const char *what;
        float lock_fps;
        int warp;
        double elapsed;
        double dt;
        int steps;
        double slept;  // total sleep
    };
    const Case cases[] = {
        {"0.5 s frame is cut to 16 steps", 0, 0, 0.5, 0.125, 16, 0},
        {"0.125 s frame", 0, 0, 0.125, 0.125, 16, 0},
        {"4 steps' worth", 0, 0, 4 * SIM_STEP, 4 * SIM_STEP, 4, 0},
        {"short frame sleeps up to one step", 0, 0, 0.25 * SIM_STEP, SIM_STEP, 1, 0.75 * SIM_STEP},
        {"warp runs 100 steps without sleeping", 0, 1, 0.001, 100 * SIM_STEP, 100, 0},
        {"warp after a long frame", 0, 1, 2.0, 100 * SIM_STEP, 100, 0},
        {"lock 32 fps sleeps the rest", 32, 0, 0.01, 1.0 / 32, 4, 1.0 / 32 - 0.01},
        {"lock 32 fps after a slow frame", 32, 0, 0.5, 1.0 / 32, 4, 0},
        {"lock 8 fps", 8, 0, 0.0, 0.125, 16, 0.125},
        {"lock beats warp", 64, 1, 0.0, 1.0 / 64, 2, 1.0 / 64},
    };
    for (const Case &c : cases) {
        Script s;
        FramePacer p;
        frame_pacer_init(&p, s.time);
        PaceSettings set{c.lock_fps, c.warp, 0, 0, 0, 0};
        FrameResult r = run_frame(s, p, set, c.elapsed);
        EXPECT_NEAR(r.dt, c.dt, 1e-12) << c.what;
        EXPECT_EQ(r.steps, c.steps) << c.what;
        double slept = 0;
        for (double x : s.sleeps)
            slept += x;
        EXPECT_NEAR(slept, c.slept, 1e-9) << c.what;
    }
}

TEST(FramePacing, LeftoverTimeCarriesToTheNextFrame)
{
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{};
    // 1.5 steps per frame: steps alternate 2, 1, 2, 1 ... as sim_clock catches up.
    int total = 0;
    std::vector<int> counts;
    for (int i = 0; i < 6; i++) {
        FrameResult r = run_frame(s, p, set, 1.5 * SIM_STEP);
        counts.push_back(r.steps);
        total += r.steps;
    }
    EXPECT_EQ(total, 9);
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 2, 1, 2, 1}));
    EXPECT_DOUBLE_EQ(p.frame_dt_min, 1.5 * SIM_STEP);
}

TEST(FramePacing, HistogramAndExtremes)
{
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{};
    const double elapsed[] = {SIM_STEP, 3 * SIM_STEP, 0.4, 0.9, 2 * SIM_STEP};
    for (double e : elapsed)
        run_frame(s, p, set, e);
    // bucket n: the smallest n with elapsed < SIM_STEP * 2^n (one step exactly is
    // bucket 1); 0.4 s is below 64 steps (0.5 s); 0.9 s lands in 7.
    const int want[8] = {0, 1, 2, 0, 0, 0, 1, 1};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p.frame_histogram[i], want[i]) << i;
    EXPECT_DOUBLE_EQ(p.frame_dt_min, SIM_STEP);
    EXPECT_DOUBLE_EQ(p.frame_dt_max, 0.125);
    EXPECT_DOUBLE_EQ(p.frame_clock, SIM_STEP + 3 * SIM_STEP + 0.125 + 0.125 + 2 * SIM_STEP);
}

TEST(FramePacing, OnlineScaling)
{
    struct Case {
        int server_tick, race_tick, start_tick;
        double factor;
    };
    const Case cases[] = {
        {1000 + 64 + 1, 1000, 0, 1.125},     // after the drop, x = 0.5
        {1000 - 64 + 1, 1000, 0, 0.75},      // x = -0.5
        {1000 + 64 + 1, 1000, 2000, 2.5},    // before the drop, x = 0.5
        {1000 + 1, 1000, 0, 1.0},            // in step with the server
        {1000 + 1000, 1000, 0, 1.125},       // far behind: capped
        {0, 1000, 0, 0.5},                   // far ahead: halved
        {1000 + 1000, 1000, 5000, 4.0},      // far behind before the drop
    };
    for (const Case &c : cases)
        EXPECT_NEAR(frame_online_scale(0.1, c.server_tick, c.race_tick, c.start_tick), 0.1 * c.factor, 1e-12)
            << c.server_tick << " " << c.race_tick << " " << c.start_tick;

    // Online, --warp and --lock-fps do not apply; the scaling does.
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{30, 1, 1, 1000 + 64 + 1, 1000, 0};
    FrameResult r = run_frame(s, p, set, 0.0625);
    EXPECT_NEAR(r.dt, 0.0625 * 1.125, 1e-12);
    EXPECT_EQ(r.steps, 9);
    EXPECT_TRUE(s.sleeps.empty());
}

TEST(FrameSteps, EventsGoToTheStepOfTheirStamp)
{
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{};
    // A frame of 4 steps ending at wall time T: step k (1..4) has time T - (4 - k) / 128.
    double T = s.time + 4 * SIM_STEP;
    s.queue.push_back({1, 1, T - 10.0});               // old: first step
    s.queue.push_back({2, 1, T - 3 * SIM_STEP});       // exactly step 1's time
    s.queue.push_back({3, 1, T - 2.5 * SIM_STEP});     // between steps 1 and 2: step 2
    s.queue.push_back({4, 0, T - 1 * SIM_STEP});       // exactly step 3's time
    s.queue.push_back({5, 1, T + 5.0});                // stamped after now: last step
    FrameResult r = run_frame(s, p, set, 4 * SIM_STEP);
    ASSERT_EQ(r.steps, 4);
    EXPECT_EQ(r.log.events[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(r.log.events[1], (std::vector<int>{3}));
    EXPECT_EQ(r.log.events[2], (std::vector<int>{4}));
    EXPECT_EQ(r.log.events[3], (std::vector<int>{5}));
    EXPECT_EQ(r.log.last, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(r.log.times[0], T - 3 * SIM_STEP);
    EXPECT_DOUBLE_EQ(r.log.times[3], T);
}

TEST(FrameSteps, LaterStampHoldsTheEventsBehindIt)
{
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{};
    double T = s.time + 2 * SIM_STEP;
    s.queue.push_back({7, 1, T - 0.5 * SIM_STEP}); // after step 1's time
    s.queue.push_back({8, 1, T - 5.0});            // older stamp, but queued behind
    FrameResult r = run_frame(s, p, set, 2 * SIM_STEP);
    ASSERT_EQ(r.steps, 2);
    EXPECT_TRUE(r.log.events[0].empty());
    EXPECT_EQ(r.log.events[1], (std::vector<int>{7, 8}));
}

TEST(FrameSteps, WarpSpreadsStepsOverTheFrame)
{
    Script s;
    FramePacer p;
    frame_pacer_init(&p, s.time);
    PaceSettings set{0, 1, 0, 0, 0, 0};
    double T = s.time; // warp takes no wall time here
    s.queue.push_back({9, 1, T - 50.5 * SIM_STEP});
    FrameResult r = run_frame(s, p, set, 0.0);
    ASSERT_EQ(r.steps, 100);
    // Step k's time is T - (100 - k) / 128; the event falls into step 50 (index 49).
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(r.log.events[i].size(), i == 49 ? 1u : 0u) << i;
}

TEST(Controls, BindingsSumIntoChannels)
{
    // Left/Right on channel 0, clutch on 5 and an axis on lean.
    BindingOption left = {"Left", "left", 0x104B, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    BindingOption right = {"Right", "right", 0x104D, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    BindingOption clutch = {"Clutch", "left shift", 0x102A, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    BindingOption lean = {"Lean Forward", nullptr, 0, "Joystick1.axis[1]", nullptr, 0.0625f, 0.9375f, {-1, -1, -1, -1}};
    BindingOption unbound = {"Throttle", nullptr, 0, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    ControlBinding rows[] = {
        {&left, CHANNEL_STEER, +1, 0},
        {&right, CHANNEL_STEER, -1, 0},
        {&clutch, CHANNEL_CLUTCH, +1, 0},
        {&lean, CHANNEL_LEAN, -1, 0},
        {&unbound, CHANNEL_THROTTLE, +1, 0},
        {nullptr, 0, 0, 0},
    };
    const int n = 6;
    float ch[CHANNEL_COUNT];
    controls_key_event(rows, n, 0x104B, 1);
    controls_key_event(rows, n, 0x102A, 1);
    controls_key_event(rows, n, 0, 1); // NUL holds no unbound row
    rows[3].value = controls_axis_value(16384, lean.axis_min, lean.axis_max);
    controls_sum(rows, n, ch);
    EXPECT_FLOAT_EQ(ch[CHANNEL_STEER], 1.0f);
    EXPECT_FLOAT_EQ(ch[CHANNEL_CLUTCH], 1.0f);
    EXPECT_FLOAT_EQ(ch[CHANNEL_THROTTLE], 0.0f);
    EXPECT_FLOAT_EQ(ch[CHANNEL_LEAN], -(0.5f - 0.0625f) / 0.875f);
    controls_key_event(rows, n, 0x104D, 1);
    controls_sum(rows, n, ch);
    EXPECT_FLOAT_EQ(ch[CHANNEL_STEER], 0.0f);
    controls_key_event(rows, n, 0x104B, 0);
    controls_sum(rows, n, ch);
    EXPECT_FLOAT_EQ(ch[CHANNEL_STEER], -1.0f);

    EXPECT_FLOAT_EQ(controls_axis_value(-32768, 0.0625f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(controls_axis_value(32767, 0.0625f, 0.9375f), 1.0f);
    EXPECT_FLOAT_EQ(controls_axis_value(-16384, -0.0625f, -0.9375f), (-0.5f + 0.0625f) / -0.875f);
}

TEST(Controls, ClutchRamp)
{
    // Full lever: target 0 at once; released: 1/32 per step, 32 steps to 1.
    float e = controls_clutch_next(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(e, 0.0f);
    for (int i = 1; i <= 32; i++) {
        e = controls_clutch_next(e, 0.0f);
        EXPECT_FLOAT_EQ(e, i / 32.0f) << i;
    }
    // Half lever: from 0.42 one increment up, then down to the target.
    float target = 1.0f - 1.1428571f * 0.5f;
    e = controls_clutch_next(0.42f, 0.5f);
    EXPECT_FLOAT_EQ(e, 0.42f + 0.03125f);
    e = controls_clutch_next(e, 0.5f);
    EXPECT_FLOAT_EQ(e, target);
    EXPECT_NEAR(target, 1 - 0.5714286f, 1e-6f);
    // Lever at 0.875 or more is fully in.
    EXPECT_NEAR(controls_clutch_next(0.5f, 0.875f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(controls_clutch_next(0.5f, 0.9f), 0.0f);
}

TEST(Controls, StickyAndPlainSitDab)
{
    struct Step {
        float channel;
        float sit;
    };
    // Press, hold, release, press again: on, on, on, off; and again.
    const Step sticky[] = {{0, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {1, 0}, {1, 0}, {0, 0}, {0.6f, 1}, {0.4f, 1},
                           {0.5f, 0}};
    StickyDab s{};
    for (const Step &st : sticky)
        EXPECT_FLOAT_EQ(controls_sit_value(&s, 1, st.channel), st.sit) << st.channel;
    StickyDab plain{};
    EXPECT_FLOAT_EQ(controls_sit_value(&plain, 0, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(controls_sit_value(&plain, 0, 0.0f), 0.0f);
    EXPECT_EQ(plain.sticky_dab_state, 0);
}

TEST(Controls, ShiftRequest)
{
    EXPECT_EQ(controls_shift_request(1.0f), 1);
    EXPECT_EQ(controls_shift_request(0.5f), 0);
    EXPECT_EQ(controls_shift_request(-0.51f), -1);
    EXPECT_EQ(controls_shift_request(0.0f), 0);
}

TEST(Views, TabCycleAndFixups)
{
    // A local rider viewed: Tab goes 0 -> 3 -> 4, and the next pass turns 4 into 0.
    int v = VIEW_ON_BIKE;
    v = view_after_tab(v, 0);
    EXPECT_EQ(v, VIEW_CHASE);
    EXPECT_EQ(view_fixup(v, 1, 1, 1), VIEW_CHASE);
    v = view_after_tab(v, 0);
    EXPECT_EQ(v, VIEW_FREE);
    EXPECT_EQ(view_fixup(v, 1, 1, 1), VIEW_ON_BIKE);
    // A replayed rider may be watched from the free camera.
    EXPECT_EQ(view_fixup(VIEW_FREE, 1, 1, 0), VIEW_FREE);
    EXPECT_EQ(view_after_tab(VIEW_ON_BIKE, 1), VIEW_EDITOR);
    EXPECT_EQ(view_fixup(VIEW_EDITOR, 1, 1, 1), VIEW_EDITOR);
    EXPECT_EQ(view_after_tab(VIEW_EDITOR, 1), VIEW_CHASE);
    EXPECT_EQ(view_after_tab(VIEW_DOZER, 0), VIEW_ON_BIKE);
    EXPECT_EQ(view_after_tab(VIEW_TITLE, 1), VIEW_TITLE);
    EXPECT_EQ(view_fixup(VIEW_ON_BIKE, 0, 0, 0), VIEW_TITLE);
    EXPECT_EQ(view_fixup(VIEW_TITLE, 1, 1, 0), VIEW_ON_BIKE);
    EXPECT_EQ(view_fixup(VIEW_ON_BIKE, 1, 0, 0), VIEW_FREE);
}

TEST(Views, PickBikeAndGating)
{
    const int order[] = {7, 3, 12};
    EXPECT_EQ(view_pick_bike(order, 3, 7, -1), 7);   // leader keeps the leader
    EXPECT_EQ(view_pick_bike(order, 3, 12, +1), 12); // last keeps the last
    EXPECT_EQ(view_pick_bike(order, 3, 3, +1), 12);
    EXPECT_EQ(view_pick_bike(order, 3, 3, -1), 7);
    EXPECT_EQ(view_pick_bike(order, 3, 30, -1), 12); // absent: from the end
    EXPECT_EQ(view_pick_bike(order, 0, 30, +1), 30);

    EXPECT_EQ(view_step_gate(VIEW_ON_BIKE, 1, 1, 0), STEP_FROZEN);   // menu over a local rider offline
    EXPECT_EQ(view_step_gate(VIEW_ON_BIKE, 1, 0, 0), STEP_NET_ONLY); // over a replay the race runs
    EXPECT_EQ(view_step_gate(VIEW_ON_BIKE, 1, 1, 1), STEP_NET_ONLY); // online never freezes
    EXPECT_EQ(view_step_gate(VIEW_EDITOR, 0, 1, 0), STEP_EDITOR);
    EXPECT_EQ(view_step_gate(VIEW_TITLE, 0, 1, 0), STEP_NET_ONLY);
    EXPECT_EQ(view_step_gate(VIEW_CHASE, 0, 0, 0), STEP_SPECTATOR);
    EXPECT_EQ(view_step_gate(VIEW_ON_BIKE, 0, 1, 0), STEP_CONTROLS);
}

TEST(Screenshot, Numbering)
{
    struct Case {
        std::vector<const char *> names;
        std::vector<int> numbers; // successive calls
    };
    const Case cases[] = {
        {{}, {1, 2}},
        {{"screenshot007.png"}, {8, 9}},
        {{"screenshot007.png", "screenshot003.ppm", "config"}, {8, 9}},
        {{"shots/screenshot050.png", "screenshot002.png"}, {3}},
        {{"screenshot1234.png"}, {1235}},
        {{"screenshot.png", "screenshotx.png", "Screenshot9.png"}, {1}},
        {{"screenshot-5.png", "screenshot4.ppm"}, {5}},
        {{"screenshot99999999999999.png"}, {2147483646, 2147483647, 2147483647}},
    };
    for (const Case &c : cases) {
        std::vector<const char *> names = c.names;
        names.push_back(nullptr);
        int next = 0;
        for (size_t i = 0; i < c.numbers.size(); i++)
            EXPECT_EQ(screenshot_number(names.data(), &next), c.numbers[i]) << i;
    }
}
