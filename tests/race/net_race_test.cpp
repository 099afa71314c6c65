// The network client in a real session on the sample oval: it joins the test race
// server, reaches racing, shows a remote rider moving, exchanges chat and gate times
// and leaves, the own rider standing on its grid spot all along; a remote rider that
// stands beside it on the grid is shown standing there; a server with another track
// hash is left at once; a lossy, duplicating and reordering link still gets it racing.
#include "race/net.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/session.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"
#include "tests/support/race_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *find_track(const char *folder)
{
    for (const char *k : session_world_known)
        if (std::strcmp(k, folder) == 0)
            return k;
    return nullptr;
}
const char *choose_oval(void) { return "oval"; }

bool shown(const std::string &text)
{
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (std::string(message_ring[i]).find(text) != std::string::npos)
            return true;
    return false;
}

// The remote rider's state: the pose of a rider on the grid spot beside the own one,
// moved along x away from it by remote_step units (about 0.03 ft) each frame.
PackedRiderState remote_base;
int32_t remote_step = 0;
void remote_state(int, int32_t frame, uint8_t out[39])
{
    std::memcpy(out, remote_base.bytes, 39);
    uint32_t x = bikestate_get_field(out, BIKESTATE_POS_X, 3);
    bikestate_put_field(out, BIKESTATE_POS_X, 3, x + (uint32_t)(frame * remote_step));
}

dBodyID frame_body(int slot) { return rider_get_frame_body(rider_slots[slot]); }

// The own rider since the client started racing: its fastest frame speed and the
// farthest its frame got from the ground below it, or off the terrain.
struct OwnWatch {
    int ticks = 0;
    double top_speed = 0, top_height = 0;
    int off_terrain = 0;
    void see(void)
    {
        if (net_state != NET_RACING || net_client_slot >= RACE_SLOTS || !rider_slots[net_client_slot] || !terrain)
            return;
        const dReal *p = dBodyGetPosition(frame_body(net_client_slot));
        const dReal *v = dBodyGetLinearVel(frame_body(net_client_slot));
        double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        top_speed = std::isfinite(speed) && speed < top_speed ? top_speed : speed;
        if (!(p[0] >= 0 && p[0] <= terrain->extent && p[2] >= 0 && p[2] <= terrain->extent)) {
            off_terrain++;
        } else {
            double h = std::fabs(p[1] - terrain_height_at(terrain, (float)p[0], (float)p[2]));
            top_height = std::isfinite(h) && h < top_height ? top_height : h;
        }
        ticks++;
    }
};

class NetRace : public ::testing::Test {
protected:
    SessionWorld sw;
    RaceServer *server = nullptr;
    char address[64];
    ObjgridHooks saved_objgrid_hooks = objgrid_hooks;
    BikeStateHooks saved_bikestate_hooks = bikestate_hooks;
    OwnWatch own;
    float own_spot[3] = {}, remote_spot[3] = {};

    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/oval/terrain.hf") && !std::filesystem::exists(data + "/oval/terrain.hf.gz"))
            GTEST_SKIP() << "no sample tracks in " << data;
        sw.open(data, test_temp_dir("net-race"));
        // The riders meet the ground and each other, as the game's start-up sets up.
        rider_contacts_install_hooks();
        session_hooks.track_option_dir = choose_oval;
        session_hooks.track_dirs = session_world_tracks;
        net_reset();
        net_hooks = NetHooks{};
        net_hooks.find_track = find_track;
        game_time = 1;
        hist_reset();
        // An offline session first: the oval loaded gives the hash the server has, and
        // the rider on grid spot 1 the remote rider's pose. Online the own rider takes
        // grid spot 0 again.
        int grid[RACE_SLOTS] = {SESSION_KIND_HUMAN, SESSION_KIND_ROBOT};
        session_start(grid, 0, 0, 0, 3, 0);
        ASSERT_NE(rider_slots[0], nullptr);
        ASSERT_NE(rider_slots[1], nullptr);
        bikestate_pack(rider_slots[1], remote_base.bytes);
        for (int k = 0; k < 3; k++) {
            own_spot[k] = (float)dBodyGetPosition(frame_body(0))[k];
            remote_spot[k] = (float)dBodyGetPosition(frame_body(1))[k];
        }
        remote_step = remote_spot[0] < own_spot[0] ? -1024 : 1024;
    }
    void TearDown() override
    {
        net_reset();
        race_server_close(server);
        if (sw.world)
            sw.close();
        objgrid_hooks = saved_objgrid_hooks;
        bikestate_hooks = saved_bikestate_hooks;
    }
    RaceServerConfig config(void)
    {
        RaceServerConfig c;
        c.track_dir = "oval";
        std::memcpy(c.track_hash, track_hash, 20);
        c.client_slot = 0;
        c.remotes = {{3, "tx250(2009)||||\n77\nRemy Far"}};
        c.remote_state = remote_state;
        return c;
    }
    void start(const RaceServerConfig &c)
    {
        server = race_server_open(c, 0);
        ASSERT_NE(server, nullptr);
        std::snprintf(address, sizeof address, "127.0.0.1:%d", race_server_port(server));
        net_server_address = address;
    }
    // One fixed step as the frame loop runs it: the client, then the race once the
    // server's clock is known; then the server.
    void step(int ticks = 1)
    {
        for (int i = 0; i < ticks; i++) {
            game_time += SIM_STEP;
            net_tick();
            if (net_socket != -1 && net_server_tick >= 1)
                race_step();
            race_server_poll(server, game_time);
            own.see();
        }
    }
    bool step_until(int state, int ticks)
    {
        for (int i = 0; i < ticks && !(net_state == state && net_socket != -1); i++)
            step();
        return net_state == state && net_socket != -1;
    }
};

float frame_x(int slot)
{
    const dReal *p = dBodyGetPosition(rider_get_frame_body(rider_slots[slot]));
    return (float)p[0];
}

} // namespace

TEST_F(NetRace, JoinsRacesAgainstARemoteRiderAndLeaves)
{
    start(config());
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    EXPECT_TRUE(shown("3 laps"));
    ASSERT_NE(rider_slots[0], nullptr);
    ASSERT_NE(rider_slots[3], nullptr);
    EXPECT_EQ(slot_control[0], SLOT_HUMAN);
    EXPECT_EQ(slot_control[3], SLOT_REPLAYED);
    EXPECT_STREQ(net_rider_info.name[3], "Remy Far");

    // The remote rider moves with its states.
    step(32);
    int32_t seen = net_rider_info.last_tick[3];
    float x0 = frame_x(3);
    step(128);
    EXPECT_GT(net_rider_info.last_tick[3], seen);
    EXPECT_GT(std::fabs(frame_x(3) - x0), 0.5f);
    // The own rider's states reach the server, on every 4th tick.
    RaceServerLog states = race_server_log(server);
    ASSERT_GE(states.client_ticks.size(), 32u);
    for (size_t i = 1; i < states.client_ticks.size(); i++) {
        EXPECT_EQ(states.client_ticks[i] % 4, 0) << i;
        EXPECT_EQ(states.client_ticks[i] - states.client_ticks[i - 1], 4) << i;
    }

    // Chat both ways.
    net_queue_reliable(NETR_TEXT, "hello from here", 15);
    race_server_send_reliable(server, NETR_TEXT, std::vector<uint8_t>{'R', 'e', 'm', 'y', ':', ' ', 'h', 'i'});
    step(128);
    RaceServerLog log = race_server_log(server);
    ASSERT_EQ(log.chat.size(), 1u);
    EXPECT_EQ(log.chat[0], "hello from here");
    EXPECT_TRUE(shown("Remy: hi"));
    EXPECT_EQ(net_out_queue, nullptr);

    // Gate times: the remote rider's from the server, the own rider's to it.
    std::vector<uint8_t> gates;
    auto put = [&gates](int32_t v) {
        for (int k = 0; k < 4; k++)
            gates.push_back((uint8_t)((uint32_t)v >> (8 * k)));
    };
    put(net_session);
    put(3);
    put(3), put(0), put(500);
    put(3), put((int32_t)0x80000000), put(900);  // an index no race reaches
    put(0), put(4), put(700);                    // the own slot: ours are timed here
    race_server_send_reliable(server, NETR_GATES, gates);
    timing_set_gate_time(rider_slots[0], 0, race_tick);
    timing_set_gates_passed(rider_slots[0], 1);
    int32_t own_time = race_tick;
    step(128);
    EXPECT_EQ(timing_gates_passed(rider_slots[3]), 1);
    EXPECT_EQ(rider_gate_time_at(rider_slots[3], 0), 500);
    EXPECT_EQ(timing_gates_passed(rider_slots[0]), 1);
    EXPECT_EQ(rider_gate_time_at(rider_slots[0], 0), own_time);
    log = race_server_log(server);
    ASSERT_EQ(log.gate_reports.size(), 1u);
    EXPECT_EQ(log.gate_reports[0][1], 0);
    EXPECT_EQ(log.gate_reports[0][2], own_time);

    // All the while the own rider, given no input, stood on its grid spot.
    EXPECT_GT(own.ticks, 128 * 3);
    EXPECT_EQ(own.off_terrain, 0);
    EXPECT_LT(own.top_speed, 5.0) << "ft/s";
    EXPECT_LT(own.top_height, 6.0) << "ft above the ground";
    const dReal *p = dBodyGetPosition(frame_body(0));
    EXPECT_LT(std::hypot(p[0] - own_spot[0], p[2] - own_spot[2]), 1.0) << p[0] << " " << p[2];

    net_leave();
    step(4);
    EXPECT_EQ(race_server_log(server).leaves, 1);
    EXPECT_EQ(net_socket, -1);
    EXPECT_EQ(net_client_slot, NET_NO_SLOT);
}

TEST_F(NetRace, ARemoteRiderStandingBesideOursIsShownStandingThere)
{
    // Its every state is its grid spot; the first one comes while it stands parked
    // far off, at x = 25 slot + 25.
    remote_step = 0;
    start(config());
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    double farthest = 0, top_speed = 0;
    for (int i = 0; i < 128 * 2; i++) {
        step();
        const dReal *p = dBodyGetPosition(frame_body(3));
        const dReal *v = dBodyGetLinearVel(frame_body(3));
        farthest = std::fmax(farthest, std::hypot(p[0] - remote_spot[0], p[2] - remote_spot[2]));
        top_speed = std::fmax(top_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    }
    EXPECT_LT(farthest, 0.1) << "ft from its grid spot";
    EXPECT_LT(top_speed, 1.0) << "ft/s";
    // So the own rider beside it stands too.
    EXPECT_LT(own.top_speed, 5.0) << "ft/s";
    const dReal *p = dBodyGetPosition(frame_body(0));
    EXPECT_LT(std::hypot(p[0] - own_spot[0], p[2] - own_spot[2]), 1.0);
}

TEST_F(NetRace, AnotherTrackHashDisconnects)
{
    RaceServerConfig c = config();
    c.track_hash[0] ^= 0xff;
    start(c);
    // The leave goes out at once on entering the disconnecting state.
    const char *modified = "Client track modified - does not match server's track (oval)";
    for (int i = 0; i < 128 * 6 && !shown(modified); i++)
        step();
    ASSERT_TRUE(shown(modified));
    step();
    EXPECT_GE(race_server_log(server).leaves, 1);
    step(128 * 2);
    EXPECT_EQ(net_socket, -1);
    EXPECT_GE(race_server_log(server).leaves, 1);
}

// Lines of the message ring that begin with prefix, oldest first.
std::vector<std::string> shown_with(const std::string &prefix)
{
    std::vector<std::string> out;
    for (int i = 0; i < MESSAGE_LINES; i++) {
        const char *line = message_ring[(message_head + i) % MESSAGE_LINES];
        if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0)
            out.push_back(line);
    }
    return out;
}

int count_shown(const std::string &text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        n += std::string(message_ring[i]).find(text) != std::string::npos;
    return n;
}

TEST_F(NetRace, ALossyLinkStillRaces)
{
    RaceServerConfig c = config();
    c.drop = 30;
    c.duplicate = 30;
    c.reorder = 30;
    c.seed = 7;
    // The server keeps several of its messages in flight: they come early, late,
    // twice or not at all.
    c.reliable_window = 4;
    start(c);
    ASSERT_TRUE(step_until(NET_RACING, 128 * 30)) << "state " << net_state;
    int32_t seen = net_rider_info.last_tick[3];
    step(256);
    EXPECT_GT(net_rider_info.last_tick[3], seen);
    // Reliable messages both ways through the same link, several queued at once; the
    // server's acks come late, twice, or not at all.
    std::vector<std::string> ours, theirs;
    for (int i = 0; i < 6; i++) {
        ours.push_back("ours " + std::to_string(i));
        net_queue_reliable(NETR_TEXT, ours.back().data(), (int)ours.back().size());
    }
    for (int i = 0; i < 12; i++) {
        theirs.push_back("theirs " + std::to_string(i));
        race_server_send_reliable(server, NETR_TEXT, std::vector<uint8_t>(theirs.back().begin(), theirs.back().end()));
    }
    for (int i = 0; i < 128 * 30 && (net_out_queue || race_server_reliables_waiting(server)); i++)
        step();
    EXPECT_EQ(net_out_queue, nullptr);
    EXPECT_EQ(race_server_reliables_waiting(server), 0);
    RaceServerLog log = race_server_log(server);
    EXPECT_EQ(log.chat, ours);
    EXPECT_EQ(log.reliables_ahead, 0) << "a message went out before the one ahead of it was acknowledged";
    EXPECT_GT(log.reliables_received.size(), log.reliables.size()) << "the link lost nothing: a weak test";
    EXPECT_EQ(shown_with("theirs "), theirs);
    EXPECT_EQ(net_in_queue, nullptr);
}

// While racing, repeats of what built the race (the welcome, the race info, a rider
// slot, the start, the session itself, an old clock) and packets of other sessions
// change nothing: the race goes on as it was, and nothing is acknowledged again.
TEST_F(NetRace, RepeatsOfTheSessionAndTheRaceChangeNothing)
{
    RaceServerConfig c = config();
    start(c);
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    step(128);
    Rider *own_rider = rider_slots[0], *remote = rider_slots[3];
    int32_t tick = race_tick, frame = net_last_server_frame;
    RaceServerLog before = race_server_log(server);
    int laps_shown = count_shown("3 laps");
    std::vector<uint8_t> race_info = race_server_packet(4, {1, 0, 3, 1280});
    race_info.insert(race_info.end(), c.track_hash, c.track_hash + 20);
    race_info.insert(race_info.end(), c.track_dir.begin(), c.track_dir.end());
    std::vector<uint8_t> other_states = race_server_packet(11, {2, frame + 50, 0, 1, 3 | (1 << 6), frame + 50});
    other_states.insert(other_states.end(), 39, 0);
    const std::vector<std::vector<uint8_t>> repeats = {
        race_server_packet(2, {0, 4242, 4}),
        race_info,
        race_server_packet(6, {1, 3}, "tx125||||\n9\nSomeone Else"),
        race_server_packet(6, {1, 4}, "tx125||||\n9\nA Newcomer"),
        race_server_packet(8, {1, 0}, "tx125||||\n9\nSomeone Else"),
        race_server_packet(14, {1}),
        race_server_packet(14, {0}),
        race_server_packet(10, {1, 5, 0}),
        race_server_packet(10, {2, frame + 5000, 0}),
        other_states,
    };
    for (int round = 0; round < 2; round++)
        for (const std::vector<uint8_t> &p : repeats)
            race_server_send_raw(server, p);
    step(128);
    EXPECT_EQ(net_state, NET_RACING);
    EXPECT_EQ(net_session, 1);
    EXPECT_EQ(rider_slots[0], own_rider);
    EXPECT_EQ(rider_slots[3], remote);
    EXPECT_EQ(rider_slots[4], nullptr);
    EXPECT_STREQ(net_rider_info.name[3], "Remy Far");
    EXPECT_EQ(net_rider_info.kind[4], 0);
    EXPECT_EQ(net_bike_ack, 3);
    EXPECT_GE(race_tick, tick + 120) << "the race went on";
    EXPECT_LT(net_last_server_frame, frame + 5000);
    EXPECT_EQ(count_shown("3 laps"), laps_shown);
    RaceServerLog after = race_server_log(server);
    auto count = [](const RaceServerLog &l, int kind) {
        int n = 0;
        for (int k : l.kinds)
            n += k == kind;
        return n;
    };
    for (int kind : {3, 5, 7, 9, 14, 15})
        EXPECT_EQ(count(after, kind), count(before, kind)) << "kind " << kind;
    for (size_t i = before.state_sessions.size(); i < after.state_sessions.size(); i++)
        EXPECT_EQ(after.state_sessions[i], 1);
}

TEST_F(NetRace, ASpectatorSeesRemoteRidersLateAndASilentOneWhereItWasParked)
{
    RaceServerConfig c = config();
    c.grid_position = NET_NO_SLOT;  // spectating: remote riders come from the history
    c.remotes = {{3, "tx250(2009)||||\n77\nRemy Far", 0}, {5, "tx250(2009)||||\n31\nOra Vance"}};
    net_hooks.record_demo = [] { return 1; };
    start(c);
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    ASSERT_EQ(net_race_position, NET_NO_SLOT);
    ASSERT_NE(rider_slots[3], nullptr);
    ASSERT_NE(rider_slots[5], nullptr);
    // Session start parked the silent one (at x = 25 slot + 25): it stays there.
    const dReal *p = dBodyGetPosition(rider_get_frame_body(rider_slots[3]));
    const double parked[3] = {p[0], p[1], p[2]};
    EXPECT_NEAR(parked[0], 100.0, 0.5);
    step(128 * 3);
    p = dBodyGetPosition(rider_get_frame_body(rider_slots[3]));
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p[k], parked[k], 0.01) << k;
    EXPECT_EQ(net_rider_info.last_tick[3], 0);
    // The one that sends its states follows them 127 ticks late.
    int32_t newest = state_history.ticks[5][state_history.head[5]];
    ASSERT_GT(newest, HIST_DELAY);
    float x0 = frame_x(5);
    step(64);
    EXPECT_GT(std::fabs(frame_x(5) - x0), 0.1f);

    // The recording holds the silent rider where it stands.
    PackedRiderState live;
    bikestate_pack(rider_slots[3], live.bytes);
    demo_record_end();
    DemoClock clock;
    ASSERT_TRUE(demo_play_open(DEMO_DEFAULT_NAME, session_world_known, 2, &clock));
    PackedRiderState frame[2], last[2];
    int frames = 0;
    while (demo_play_read_frame(frame, 2, nullptr) == 2) {
        last[0] = frame[0];
        frames++;
    }
    demo_play_close();
    ASSERT_GT(frames, 128);
    EXPECT_EQ(std::memcmp(last[0].bytes + BIKESTATE_POS_X, live.bytes + BIKESTATE_POS_X, 9), 0);
}

TEST_F(NetRace, TheServersNoArcadeOptionTurnsArcadeOff)
{
    start(config());
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    net_hooks.arcade_option = [] { return 1; };
    rider_set_arcade(rider_slots[0], 1);
    rider_set_arcade(rider_slots[3], 1);
    const std::string other = "no_arcade_ever";
    race_server_send_reliable(server, NETR_OPTIONS, std::vector<uint8_t>(other.begin(), other.end()));
    step(64);
    EXPECT_EQ(net_no_arcade, 0);
    EXPECT_EQ(rider_opt_arcade(rider_slots[0]), 1);
    const std::string option = "no_arcade";
    race_server_send_reliable(server, NETR_OPTIONS, std::vector<uint8_t>(option.begin(), option.end()));
    step(64);
    EXPECT_EQ(net_no_arcade, 1);
    EXPECT_TRUE(shown("Arcade physics disabled"));
    // The locally driven rider loses it; the remote one is the server's business.
    EXPECT_EQ(rider_opt_arcade(rider_slots[0]), 0);
    EXPECT_EQ(rider_opt_arcade(rider_slots[3]), 1);
}

TEST_F(NetRace, ANewSessionRunsTheWholeRestartCycle)
{
    start(config());
    ASSERT_TRUE(step_until(NET_RACING, 128 * 10)) << "state " << net_state;
    step(256);
    ASSERT_GT(race_tick, 200);
    race_server_new_session(server);
    // 11 -> 14 -> 5 -> 7 -> 9 -> 11 in the new session, the connection kept.
    std::vector<int> seen{NET_RACING};
    for (int i = 0; i < 128 * 10 && !(net_session == 2 && net_state == NET_RACING); i++) {
        step();
        if (seen.back() != net_state)
            seen.push_back(net_state);
    }
    ASSERT_EQ(net_session, 2);
    ASSERT_EQ(net_state, NET_RACING);
    EXPECT_EQ(seen, (std::vector<int>{NET_RACING, NET_RESTARTING, NET_TRACK_ACK, NET_BIKE_ACK, NET_WAITING, NET_RACING}));
    RaceServerLog log = race_server_log(server);
    EXPECT_GE(log.restart_acks, 1);
    EXPECT_EQ(log.hellos, 1);
    // A new race: the clock from the new session's server frame, both riders there.
    EXPECT_LT(race_tick, 200);
    ASSERT_NE(rider_slots[0], nullptr);
    ASSERT_NE(rider_slots[3], nullptr);
    EXPECT_EQ(slot_control[3], SLOT_REPLAYED);
    // The own states go out in the new session, and the remote rider moves again.
    int32_t seen_tick = net_rider_info.last_tick[3];
    step(128);
    log = race_server_log(server);
    ASSERT_FALSE(log.state_sessions.empty());
    EXPECT_EQ(log.state_sessions.back(), 2);
    EXPECT_GT(net_rider_info.last_tick[3], seen_tick);
}
