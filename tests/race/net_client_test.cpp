// The network client against the test race server on loopback, stepped in one thread:
// each step advances game_time by one tick, runs the client's step, then the server.
#include "race/net.h"

#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "race/race.h"
#include "race/race_net_view.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "tests/support/race_server.h"
#include "tests/support/sim_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves as the find_track hook. It hands back its own static string, not the caller's pointer, so
// the result stays valid after the packet that named the folder is gone. NetSnapshot also relies
// on this, since it compares net_track_dir by address. A folder outside the two gives null, which
// the client answers by leaving.
const char *known_track(const char *folder)
{
    static const char *const folders[] = {"oval", "rabbithill"};
    for (const char *f : folders)
        if (std::strcmp(f, folder) == 0)
            return f;
    return nullptr;
}

// Every message line shown since the ring was reset, oldest first.
std::vector<std::string> messages(void)
{
    std::vector<std::string> out;
    for (int i = 0; i < MESSAGE_LINES; i++) {
        // With i = MESSAGE_LINES - 1 the index lands on message_head itself, so the newest line
        // comes last. The modulo wraps the walk round the ring.
        int at = (message_head + 1 + i) % MESSAGE_LINES;
        // Lines still empty are skipped, so the result is an empty vector straight after
        // msg_reset.
        if (message_ring[at][0])
            out.push_back(message_ring[at]);
    }
    return out;
}

// Looks for a part of a line, not a whole one, and sees just the lines still in the ring. A test
// that needs exact texts or counts compares messages() instead.
bool shown(const std::string &text)
{
    for (const std::string &m : messages())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// The packet is the kind byte 17, the four-byte sequence number, the subtype byte 19 and then the
// text. No closing zero is added, so the packet's length is what ends the text.
std::vector<uint8_t> reliable_text(int32_t seq, const std::string &text)
{
    std::vector<uint8_t> p = race_server_packet(17, {seq});
    p.push_back(19);
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// The client keeps its state in globals, so this fixture puts them in a known condition before a
// test and detaches them afterwards. Most tests either let the server play its part from a
// RaceServerConfig, or make it silent and write its packets themselves with send_raw.
class NetClient : public ::testing::Test {
protected:
    RaceServer *server = nullptr;
    // net_server_address points into this buffer, so it has to live as long as the client may
    // connect; a local in start() would leave the pointer dangling.
    char address[64];

    void SetUp() override
    {
        net_reset();
        msg_reset();
        game_time = 1.0;
        race_tick = 0;
        net_fake_lag = 0;
        net_fake_loss = 0;
        net_password = nullptr;
        // All hooks are emptied before the track lookup is set, so a hook left by an earlier test
        // cannot be called here.
        net_hooks = NetHooks{};
        net_hooks.find_track = known_track;
        hist_reset();
    }
    void TearDown() override
    {
        // The client is reset while the server still exists; the server is closed after that.
        net_reset();
        race_server_close(server);
        // A test may have put its own riders into the slots. Clearing the pointers keeps the next
        // test from reaching riders that have been freed.
        for (int i = 0; i < RACE_SLOTS; i++) {
            rider_slots[i] = nullptr;
            slot_control[i] = SLOT_REPLAYED;
        }
    }
    // Opens the server and points the client at the port it really got. Nothing is sent yet: the
    // client opens its socket in a later net_tick, so a test can still set net_password between
    // start() and the first step().
    void start(const RaceServerConfig &config)
    {
        server = race_server_open(config, 0);
        // A failed ASSERT returns from start() alone; the calling test carries on.
        ASSERT_NE(server, nullptr);
        std::snprintf(address, sizeof address, "127.0.0.1:%d", race_server_port(server));
        net_server_address = address;
    }
    // The client runs before the server is polled. A packet sent with send_raw before the call is
    // therefore read in the first tick, while an answer the server gives during its poll is read
    // one tick later. That is why many tests step twice.
    void step(int ticks = 1)
    {
        for (int i = 0; i < ticks; i++) {
            game_time += SIM_STEP;
            net_tick();
            race_server_poll(server, game_time);
        }
    }
    // Steps until the client reaches state, at most ticks steps; true when it did.
    bool step_until_state(int state, int ticks)
    {
        for (int i = 0; i < ticks; i++) {
            if (net_state == state && net_socket != -1)
                return true;
            step();
        }
        return net_state == state && net_socket != -1;
    }
    // A packet from the server.
    void send_raw(const std::vector<uint8_t> &p) { race_server_send_raw(server, p); }
    // A silent server the test speaks for; the client welcomed into slot 0 as id 99.
    void welcomed(void)
    {
        RaceServerConfig c;
        c.silent = 1;
        start(c);
        // The client has to speak first: these steps open its socket and bring its hello to the
        // server, which can then send to it.
        step(2);
        // The three numbers are the slot, the client id and the protocol version. A version other
        // than 4 would make the client leave instead of moving on to NET_CLIENT_INFO.
        send_raw(race_server_packet(2, {0, 99, 4}));
        step(2);
        ASSERT_EQ(net_state, NET_CLIENT_INFO);
    }
};

} // namespace

TEST_F(NetClient, JoinsAndWaitsForTheRaceAtTheTrackAck)
{
    RaceServerConfig c;
    // known_track does not have this folder, so the join gets as far as the race info and then
    // ends with a leave.
    c.track_dir = "nowhere-yet";
    c.remotes.clear();
    // Stop at the track step: the race info names an unknown folder.
    start(c);
    step(400);
    EXPECT_TRUE(shown("Contacting server"));
    EXPECT_TRUE(shown("Sending client info"));
    EXPECT_TRUE(shown("Can't find track 'nowhere-yet'"));
    RaceServerLog log = race_server_log(server);
    // Lower bounds, because a state's packet is repeated until the state changes, so the exact
    // number depends on timing.
    EXPECT_GE(log.hellos, 1);
    EXPECT_GE(log.client_infos, 1);
    // The client leaves: the server's answer takes it offline.
    EXPECT_GE(log.leaves, 1);
    EXPECT_EQ(net_socket, -1);
    EXPECT_EQ(net_server_address, nullptr);
}

TEST_F(NetClient, WrongProtocolLeaves)
{
    RaceServerConfig c;
    c.protocol = 3;
    start(c);
    step(200);
    EXPECT_TRUE(shown("Server version does not match client version"));
    RaceServerLog log = race_server_log(server);
    EXPECT_GE(log.leaves, 1);
    // The version is checked on the welcome, before the client says anything about itself, so no
    // client info may have gone out.
    EXPECT_EQ(log.client_infos, 0);
}

TEST_F(NetClient, PasswordProof)
{
    // An empty password still counts: the proof is over the id's four bytes alone.
    uint8_t proof[4];
    // The id 0x01020304 is hashed with its lowest byte first, which gives the bytes 4, 3, 2, 1
    // below. With an empty password nothing else enters the hash.
    net_password_proof("", 0x01020304, proof);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    const uint8_t id[4] = {4, 3, 2, 1};
    ripemd160_update(&ctx, id, 4);
    ripemd160_final(&ctx);
    // The proof is the first four digest bytes in reverse order: proof[0] is digest[3] and
    // proof[3] is digest[0].
    EXPECT_EQ(proof[0], ctx.digest[3]);
    EXPECT_EQ(proof[1], ctx.digest[2]);
    EXPECT_EQ(proof[2], ctx.digest[1]);
    EXPECT_EQ(proof[3], ctx.digest[0]);
    // No password at all is a different case from an empty one: the proof is then four zero bytes.
    // The OR of the four is zero only when each of them is.
    net_password_proof(nullptr, 7, proof);
    EXPECT_EQ(proof[0] | proof[1] | proof[2] | proof[3], 0);

    RaceServerConfig c;
    c.password = "letmein";
    c.track_dir = "missing";
    start(c);
    // Set before the first step, because the hello that goes out then already says whether a
    // password is given.
    net_password = "letmein";
    step(300);
    EXPECT_EQ(race_server_log(server).password_ok, 1);
    EXPECT_EQ(race_server_log(server).hello_password, 1);
}

TEST_F(NetClient, TheHelloSaysWhetherAPasswordIsGiven)
{
    struct Case {
        const char *password;
        int byte;
    };
    // An empty password is still a password.
    const Case cases[] = {{nullptr, 0}, {"", 1}, {"letmein", 1}};
    // Each case needs a fresh client and server, since the password is announced in the hello at
    // the start of a connection.
    for (const Case &k : cases) {
        RaceServerConfig c;
        c.silent = 1;
        start(c);
        net_password = k.password;
        step(2);
        EXPECT_EQ(race_server_log(server).hello_password, k.byte) << (k.password ? k.password : "none");
        net_reset();
        race_server_close(server);
        // Cleared so that TearDown does not close the same server a second time.
        server = nullptr;
    }
}

TEST_F(NetClient, WrongPasswordShowsTheKickTextAndDisconnects)
{
    RaceServerConfig c;
    c.password = "letmein";
    c.kick_text = "Bad password, go away";
    start(c);
    net_password = "guess";
    step(400);
    EXPECT_EQ(race_server_log(server).password_ok, 0);
    EXPECT_TRUE(shown("Bad password, go away"));
    EXPECT_TRUE(shown("Disconnected"));
    EXPECT_EQ(net_socket, -1);
    // State 0 is also the state in which a welcome is accepted, so the state alone does not tell
    // an offline client from one making contact. The closed socket checked above does.
    EXPECT_EQ(net_state, 0);
    EXPECT_EQ(net_client_slot, NET_NO_SLOT);
    // The password itself never reaches a message.
    EXPECT_FALSE(shown("guess"));
}

TEST_F(NetClient, RiderSlotsOnlyClimb)
{
    welcomed();
    // Session 1 with a folder that known_track has, so the client goes on to NET_TRACK_ACK, a
    // state in which rider packets are read.
    send_raw(race_server_packet(4, {1, 0, 3, 1280, 0, 0, 0, 0, 0}, "oval"));
    step(2);
    ASSERT_EQ(net_state, NET_TRACK_ACK);
    EXPECT_STREQ(net_track_dir, "oval");
    // The two numbers are the session and the slot. The text has the bike and four variants
    // separated by bars, then the number and the name on lines of their own.
    send_raw(race_server_packet(6, {1, 3}, "tx250(2009)|a|b|c|d\n12\nRemy Three"));
    step(2);
    EXPECT_EQ(net_bike_ack, 3);
    EXPECT_EQ(net_rider_info.kind[3], 5);
    EXPECT_STREQ(net_rider_info.name[3], "Remy Three");
    EXPECT_STREQ(net_rider_info.number[3], "12");
    EXPECT_STREQ(net_rider_info.head[3], "d");
    send_raw(race_server_packet(6, {1, 2}, "tx250(2009)\n7\nTwo"));
    step(2);
    // Slot 2 comes after slot 3 was acknowledged, so it counts as old: the acknowledged slot stays
    // at 3 and nothing is written for slot 2.
    EXPECT_EQ(net_bike_ack, 3);
    EXPECT_EQ(net_rider_info.kind[2], 0);
    // A slot past the table is ignored too.
    send_raw(race_server_packet(6, {1, 40}, "x\n1\ny"));
    // The two bad slots test different rules. Slot 40 is higher than the acknowledged 3, so the
    // climbing rule would let it through and the table's size has to stop it; -1 lies below both.
    send_raw(race_server_packet(6, {1, -1}, "x\n1\ny"));
    step(2);
    EXPECT_EQ(net_bike_ack, 3);
}

TEST_F(NetClient, ReliableMessagesAreDeliveredOnceInOrder)
{
    welcomed();
    // The next number expected. Number 5 can be shown at once, while 7 has to wait until 6 has
    // come.
    net_recv_seq = 5;
    msg_reset();
    send_raw(reliable_text(5, "five"));
    send_raw(reliable_text(7, "seven"));
    send_raw(reliable_text(7, "seven"));
    // Five is shown. Seven is held back because 6 is missing, and its repeat must not be queued a
    // second time.
    step(1);
    std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "five");
    send_raw(reliable_text(6, "six"));
    send_raw(reliable_text(7, "seven"));
    send_raw(reliable_text(5, "five"));
    // Number 6 closes the gap and releases the waiting 7. The 7 and 5 that follow are repeats by
    // then and show nothing, which leaves three lines in all.
    step(1);
    m = messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1], "six");
    EXPECT_EQ(m[2], "seven");
    // The number after the last one shown: 7 was delivered, so 8 is next.
    EXPECT_EQ(net_recv_seq, 8);
    EXPECT_EQ(net_in_queue, nullptr);
    // Every one was acknowledged, repeats included.
    int acks = 0;
    for (int k : race_server_log(server).kinds)
        acks += k == 18;
    // Three packets in each of two passes make six acks. A repeat has to be acknowledged too,
    // because the sender may have missed the first ack and would go on sending.
    EXPECT_EQ(acks, 6);
}

// Every arrival order of the server's messages, several in flight at once: each is
// shown once, as soon as every earlier one has come, and every packet is acknowledged
// with its own number.
TEST_F(NetClient, ServerMessagesInAnyArrivalOrderAreShownOnceInOrder)
{
    welcomed();
    struct Case {
        const char *what;
        int32_t first;  // the number expected first
        std::vector<std::vector<int32_t>> passes;  // offsets from first, per receive pass
    };
    const Case cases[] = {
        {"in order", 0, {{0, 1, 2, 3}}},
        {"reversed in one pass", 0, {{3, 2, 1, 0}}},
        {"reversed one per pass", 0, {{4}, {3}, {2}, {1}, {0}}},
        {"early by two, the gap filled later", 0, {{0, 2, 3}, {1}}},
        {"two gaps", 0, {{0, 5, 3, 1}, {4}, {2}}},
        {"repeats of shown and of waiting ones", 0, {{0, 0, 2, 2, 1, 2, 0}, {3, 1, 3}}},
        {"far along the numbers, and one from long ago", 1000, {{2, 1, -1000, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(net_in_queue, nullptr);
        // Set directly, so the case starting at 1000 needs no thousand messages before it.
        net_recv_seq = c.first;
        msg_reset();
        // The server's log grows over all cases, so the comparison at the end starts from this
        // position.
        size_t acks_before = race_server_log(server).acks.size();
        std::vector<int32_t> sent;
        std::vector<bool> came;
        std::vector<std::string> want;
        // Works out the expected lines apart from the client. In the case of two gaps, the first
        // pass brings 0, 5, 3 and 1, so m0 and m1 show. The second brings 4 and shows nothing. The
        // third brings 2, and m2 to m5 all appear together.
        for (const std::vector<int32_t> &pass : c.passes) {
            for (int32_t k : pass) {
                int32_t seq = c.first + k;
                send_raw(reliable_text(seq, "m" + std::to_string(seq)));
                sent.push_back(seq);
                // A negative offset is a number delivered long ago. It counts as sent, so its ack
                // is expected, but no line is.
                if (k >= 0) {
                    if ((size_t)k >= came.size())
                        came.resize((size_t)k + 1);
                    came[(size_t)k] = true;
                }
            }
            step(1);
            // Shown: the unbroken run from the first number.
            while (want.size() < came.size() && came[want.size()])
                want.push_back("m" + std::to_string(c.first + (int32_t)want.size()));
            // Checked after each pass and not just at the end, so a line shown too early or
            // released too late is noticed.
            EXPECT_EQ(messages(), want);
        }
        EXPECT_EQ(net_recv_seq, c.first + (int32_t)want.size());
        EXPECT_EQ(net_in_queue, nullptr);
        std::vector<int32_t> acks = race_server_log(server).acks;
        // The acks must match the sent numbers in order as well as in value, with repeats listed
        // as often as they were sent.
        EXPECT_EQ(std::vector<int32_t>(acks.begin() + (long)acks_before, acks.end()), sent);
    }
}

// The client's messages go out strictly one at a time, the head again every half
// second, whatever acks come: one for a number not sent yet, one for a number never
// sent, a late or repeated one for a message already taken off.
TEST_F(NetClient, ClientMessagesWaitForTheHeadsOwnAck)
{
    welcomed();
    // Three little-endian numbers: 1, 4 and 200 + 256 = 456. The zero bytes among them show that a
    // payload is carried by its length and not cut at the first zero.
    const uint8_t gate[12] = {1, 0, 0, 0, 4, 0, 0, 0, 200, 1, 0, 0};
    net_queue_reliable(NETR_TEXT, "one", 3);
    net_queue_reliable(NETR_GATES, gate, 12);
    net_queue_reliable(NETR_TEXT, "three", 5);
    struct Stage {
        const char *what;
        std::vector<int32_t> acks;  // sent by the server in one packet each, then steps
        int steps;
        int32_t on_the_wire;  // the only number sent in those steps
        int queued;           // messages left after them
    };
    // The stages build on one another, since the queue carries over. 80 steps are longer than the
    // half second between two sends, so the head must show up in each stage that has one. In the
    // fifth stage the first ack of 1 removes that message; the second must not take off number 2,
    // which has become the head, so one message stays queued.
    const Stage stages[] = {
        {"nothing acknowledged", {}, 80, 0, 3},
        {"acks ahead of the head and for numbers never sent", {2, 1, 7, -1}, 80, 0, 3},
        {"the head's ack", {0}, 80, 1, 2},
        {"a late repeat of that ack", {0}, 80, 1, 2},
        {"the next one's ack twice in one pass", {1, 1}, 80, 2, 1},
        {"the last one's ack, late twice", {2, 2, 0}, 128, -1, 0},
    };
    // Index of the first logged message not yet looked at. The log holds everything since the
    // start, and each stage judges just its own part.
    size_t seen = 0;
    for (const Stage &s : stages) {
        SCOPED_TRACE(s.what);
        for (int32_t a : s.acks)
            send_raw(race_server_packet(18, {a}));
        step(s.steps);
        std::vector<RaceServerReliable> got = race_server_log(server).reliables_received;
        int sent = 0;
        for (size_t i = seen; i < got.size(); i++, sent++)
            EXPECT_EQ(got[i].seq, s.on_the_wire) << i;
        seen = got.size();
        // Within 80 steps the head goes out once or twice.
        if (s.on_the_wire >= 0) {
            EXPECT_GE(sent, 1);
        } else {
            EXPECT_EQ(sent, 0);
        }
        int queued = 0;
        for (ReliableNode *n = net_out_queue; n; n = n->next)
            queued++;
        EXPECT_EQ(queued, s.queued);
    }
    // Each as it was queued, from this client: slot, id, number, subtype, payload.
    std::vector<RaceServerReliable> got = race_server_log(server).reliables_received;
    const struct {
        int32_t seq;
        int subtype;
        std::string payload;
    } want[] = {{0, NETR_TEXT, "one"}, {1, NETR_GATES, std::string((const char *)gate, 12)}, {2, NETR_TEXT, "three"}};
    for (const auto &w : want) {
        // Every copy received is compared, so a message sent again must equal the first sending.
        // The flag catches a number that never arrived, for which the inner checks would not run
        // at all.
        bool found = false;
        for (const RaceServerReliable &r : got) {
            if (r.seq != w.seq)
                continue;
            found = true;
            EXPECT_EQ(r.slot, 0);
            EXPECT_EQ(r.id, 99);
            EXPECT_EQ(r.subtype, w.subtype) << w.seq;
            EXPECT_EQ(r.payload, w.payload) << w.seq;
        }
        EXPECT_TRUE(found) << w.seq;
    }
}

TEST_F(NetClient, ControlCharactersAreStrippedFromShownTexts)
{
    welcomed();
    msg_reset();
    // The length 11 is passed explicitly and covers the escape byte at the second place and the
    // bell at the end.
    send_raw(reliable_text(0, std::string("a\x1b[2Jb%s%n\x07", 11)));
    step(1);
    std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 1u);
    // The two control bytes are gone while the printable rest of the escape sequence stays. The %s
    // and %n come through unchanged, which shows the text is handled as data and not as a format
    // string.
    EXPECT_EQ(m[0], "a[2Jb%s%n");
}

TEST_F(NetClient, PacketsFromAnotherPortAreIgnored)
{
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    step(2);
    ASSERT_EQ(net_state, NET_CONTACTING);
    // The same welcome is sent twice, first from a foreign port and then from the server's own.
    // The second one works, so the first was refused for its sender and not for its contents.
    race_server_send_from_other_port(server, race_server_packet(2, {0, 99, 4}));
    step(3);
    EXPECT_EQ(net_state, NET_CONTACTING);
    send_raw(race_server_packet(2, {0, 99, 4}));
    step(2);
    EXPECT_EQ(net_state, NET_CLIENT_INFO);
    EXPECT_EQ(net_client_id, 99);
}

TEST_F(NetClient, SilentServerGetsTheStatePacketEverySecond)
{
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    step(128 * 5 + 2);
    RaceServerLog log = race_server_log(server);
    ASSERT_GE(log.state_packet_times.size(), 5u);
    // A packet can go out only on a step, so two neighbouring times may be off from one second by
    // about a tick.
    for (size_t i = 1; i < log.state_packet_times.size(); i++)
        EXPECT_NEAR(log.state_packet_times[i] - log.state_packet_times[i - 1], 1.0, 1.5 * SIM_STEP);
}

TEST_F(NetClient, LeaveResetsEveryValue)
{
    welcomed();
    // These lines move several values away from their resting state first; otherwise the checks
    // after net_leave could pass without anything having been reset.
    net_queue_reliable(NETR_TEXT, "hi", 2);
    net_rider_info_dirty = 1;
    net_no_arcade = 1;
    net_session = 9;
    net_leave();
    EXPECT_EQ(net_socket, -1);
    EXPECT_EQ(net_server_address, nullptr);
    EXPECT_EQ(net_client_slot, NET_NO_SLOT);
    EXPECT_EQ(net_race_position, NET_NO_SLOT);
    EXPECT_EQ(net_client_id, 0);
    EXPECT_EQ(net_state, 0);
    EXPECT_EQ(net_session, 0);
    EXPECT_EQ(net_send_seq, 0);
    EXPECT_EQ(net_recv_seq, 0);
    EXPECT_EQ(net_rider_info_dirty, 0);
    EXPECT_EQ(net_no_arcade, 0);
    EXPECT_EQ(net_out_queue, nullptr);
    EXPECT_EQ(net_in_queue, nullptr);
    // Gives the server time to read the leave packet. The address is null by now, so the steps do
    // not connect again.
    step(2);
    int leaves = 0;
    for (int k : race_server_log(server).kinds)
        leaves += k == 15;
    // Exactly one: leaving must tell the server, but must not keep repeating it.
    EXPECT_EQ(leaves, 1);
    // Offline, queueing only says so.
    msg_reset();
    net_queue_reliable(NETR_TEXT, "hi", 2);
    EXPECT_TRUE(shown("Not connected to server"));
    EXPECT_EQ(net_out_queue, nullptr);
}

TEST_F(NetClient, TheReliableHeadIsSentAgainEveryHalfSecond)
{
    welcomed();
    double queued = game_time;
    net_queue_reliable(NETR_TEXT, "hi", 2);
    // Two and a quarter seconds. The extra quarter puts the end midway between the fifth send and
    // a sixth, so a tick of drift cannot change the count.
    step(128 * 2 + 32);
    RaceServerLog log = race_server_log(server);
    std::vector<double> sent;
    for (size_t i = 0; i < log.kinds.size(); i++)
        if (log.kinds[i] == NETK_RELIABLE)
            sent.push_back(log.times[i]);
    // At the next step, then after 0.5, 1.0, 1.5 and 2.0 s: nobody acknowledges.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_NEAR(sent[0], queued + SIM_STEP, 1e-9);
    for (size_t i = 1; i < sent.size(); i++)
        EXPECT_NEAR(sent[i] - sent[i - 1], 0.5, 1.5 * SIM_STEP) << i;
    // The ack takes the head off; nothing more goes out.
    send_raw(race_server_packet(18, {0}));
    // A whole second, long enough for two more sends if the head were still queued.
    step(128);
    EXPECT_EQ(net_out_queue, nullptr);
    log = race_server_log(server);
    int more = 0;
    for (int k : log.kinds)
        more += k == NETK_RELIABLE;
    EXPECT_EQ(more, 5);
}

TEST_F(NetClient, ServerFullIsOnlySaid)
{
    welcomed();
    msg_reset();
    send_raw(race_server_packet(1, {}));
    step(1);
    // The message is the packet's whole effect: state, socket, slot and id stay as the welcome
    // left them.
    EXPECT_TRUE(shown("Server is full"));
    EXPECT_EQ(net_state, NET_CLIENT_INFO);
    EXPECT_NE(net_socket, -1);
    EXPECT_EQ(net_client_slot, 0);
    EXPECT_EQ(net_client_id, 99);
}

TEST_F(NetClient, TheRaceLengthIsShownWhenTheClockArrives)
{
    welcomed();
    struct Case {
        int32_t length_ticks;
        int32_t laps;
        const char *shown;
    };
    // Minutes are rounded to the nearest whole one.
    const int minute = (int)(60 / SIM_STEP);
    // Half a minute rounds up to 1 and one tick less rounds down to 0. A length of zero drops the
    // minutes from the text and zero laps drops the laps, so the two are joined by a plus sign
    // only when both are set.
    const Case cases[] = {
        {0, 3, "3 laps"},
        {minute * 27 / 4, 0, "7 minutes"},       // 6.75
        {minute * 25 / 4, 2, "6 minutes + 2 laps"}, // 6.25
        {minute / 2, 0, "1 minutes"},
        {minute / 2 - 1, 1, "0 minutes + 1 laps"},
        {minute * 10, 0, "10 minutes"},
    };
    for (const Case &k : cases) {
        // Put back to waiting in every round, because the length is announced on the change from
        // waiting to racing.
        net_state = NET_WAITING;
        net_session = 1;
        race_length_ticks = k.length_ticks;
        race_laps = k.laps;
        msg_reset();
        send_raw(race_server_packet(10, {1, 500, 0}));
        net_receive_all();
        EXPECT_EQ(net_state, NET_RACING) << k.shown;
        std::vector<std::string> m = messages();
        ASSERT_EQ(m.size(), 1u) << k.shown;
        EXPECT_EQ(m[0], k.shown);
    }
    // SetUp does not set these two itself, so they are put back here for the tests that follow.
    race_length_ticks = 0;
    race_laps = 0;
}

TEST_F(NetClient, StateRecordsMoveOnlyRemoteRidersWithNewerTicks)
{
    welcomed();
    // Rider records the client never touches while warming up (no state is
    // unpacked onto them): slot 0 is the own one, 1 a local human, 2 a robot, 3
    // driven remotely, 4 empty.
    static Rider riders[4];
    const int control[5] = {SLOT_HUMAN, SLOT_HUMAN, SLOT_ROBOT, SLOT_REPLAYED, SLOT_REPLAYED};
    for (int i = 0; i < 5; i++) {
        rider_slots[i] = i < 4 ? &riders[i] : nullptr;
        slot_control[i] = control[i];
    }
    net_state = NET_RACING;
    net_session = 1;
    // Without a race position the client is warming up: states go into the history and are not
    // applied to a rider. That is why the blank rider records above are enough.
    net_race_position = NET_NO_SLOT;
    race_tick = 1000;
    net_last_server_frame = 500;
    struct Rec {
        int32_t slot, ping, tick;
    };
    const Rec recs[] = {
        {0, 9, 50}, {1, 9, 50}, {2, 9, 50}, {3, 7, 50}, {4, 9, 50},
        {3, 11, 51},  // newer
        {3, 8, 51},   // not newer: ignored
        {3, 8, 40},   // older: ignored
        {63, 9, 60},  // no such slot
    };
    // The header holds the session, the server's frame 600, the echoed race tick 990 and the
    // number of records.
    std::vector<uint8_t> p = race_server_packet(11, {1, 600, 990, (int32_t)(sizeof recs / sizeof recs[0])});
    for (const Rec &r : recs) {
        // The slot takes the low six bits and the ping the bits above: slot 3 with ping 11 is 3 +
        // 11 x 64 = 707. race_server_packet is used here just to lay out the numbers, so its
        // leading kind byte is dropped.
        std::vector<uint8_t> rec = race_server_packet(0, {r.slot | r.ping << 6, r.tick});
        p.insert(p.end(), rec.begin() + 1, rec.end());
        // A record's state is 39 bytes. Filling them with the tick lets the checks below tell from
        // one byte which record was stored.
        p.insert(p.end(), 39, (uint8_t)r.tick);
    }
    send_raw(p);
    net_receive_all();
    // Slot 3 takes tick 50 and then 51. The second record for 51 and the one for 40 are not newer,
    // so its ping also stays at 11 and does not become 8.
    const int32_t last[5] = {0, 0, 0, 51, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(net_rider_info.last_tick[i], last[i]) << i;
    EXPECT_EQ(net_rider_info.ping[3], 11);
    for (int i : {1, 2, 4})
        EXPECT_EQ(net_rider_info.ping[i], 0) << i;
    // The own ping is the echo's age: race tick 1000 less the echo 990.
    EXPECT_EQ(net_rider_info.ping[0], 10);
    // The history holds the two new states of slot 3, nothing of the others.
    EXPECT_EQ(state_history.ticks[3][state_history.head[3]], 51);
    EXPECT_EQ(state_history.states[3][state_history.head[3]].bytes[0], 51);
    // The entry before the head; adding HIST_LENGTH - 1 steps back by one without going negative
    // when the head is 0.
    EXPECT_EQ(state_history.ticks[3][(state_history.head[3] + HIST_LENGTH - 1) % HIST_LENGTH], 50);
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(state_history.ticks[i][state_history.head[i]], -1) << i;
    // The server's frame moves the clock on; the race tick stays.
    EXPECT_EQ(net_last_server_frame, 600);
    EXPECT_EQ(net_server_tick, 600);
    EXPECT_EQ(race_tick, 1000);

    // An echo of 0 leaves the own ping; another echo sets it again.
    send_raw(race_server_packet(10, {1, 601, 0}));
    net_receive_all();
    EXPECT_EQ(net_rider_info.ping[0], 10);
    send_raw(race_server_packet(10, {1, 602, 996}));
    net_receive_all();
    // Race tick 1000 less the echo 996.
    EXPECT_EQ(net_rider_info.ping[0], 4);
    EXPECT_EQ(net_server_tick, 602);
}

TEST_F(NetClient, SimulatedLossAndLag)
{
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    step(2);
    net_fake_loss = 100;
    // A fixed seed makes the draws the same from run to run on one platform.
    std::srand(1);
    for (int i = 0; i < 200; i++)
        send_raw(reliable_text(1000 + i, "x"));
    step(3);
    // Counting acks counts the packets that got through, since a reliable message is acknowledged
    // in any state, even before the welcome.
    int acks = 0;
    for (int k : race_server_log(server).kinds)
        acks += k == 18;
    // Only draws of 32700 and above pass.
    EXPECT_LE(acks, 3);

    net_fake_loss = 0;
    net_fake_lag = 0.2f;
    send_raw(race_server_packet(2, {0, 99, 4}));
    double sent = game_time;
    // The limit of one second lets a welcome that never arrives fail the checks below instead of
    // looping for ever.
    while (net_state != NET_CLIENT_INFO && game_time < sent + 1)
        step(1);
    EXPECT_EQ(net_state, NET_CLIENT_INFO);
    EXPECT_GT(game_time - sent, 0.2);
    // The lag can end between two steps and the packet is read on a step, so the upper bound
    // allows two ticks more.
    EXPECT_LE(game_time - sent, 0.2 + 2 * SIM_STEP);
}

namespace {

// A full packet of each server kind, with session 1, slot 2 and a text where one goes.
std::vector<uint8_t> full_packet(int kind)
{
    switch (kind) {
    case 2:
        return race_server_packet(2, {0, 5, 4});
    case 4:
        return race_server_packet(4, {1, 0, 3, 1280, 1, 2, 3, 4, 5}, "oval");
    case 6:
        return race_server_packet(6, {1, 2}, "tx250(2009)|g|b|w|h\n123\nName");
    case 8:
        return race_server_packet(8, {77, 0}, "tx250(2009)\n1\nMe");  // another session: never starts one
    case 10:
        return race_server_packet(10, {1, 200, 100});
    case 11: {
        std::vector<uint8_t> p = race_server_packet(11, {1, 300, 100, 2});
        for (int r = 0; r < 2; r++) {
            // Both records are for slot 2 with ping 5, at ticks 300 and 301, so the second counts
            // as newer than the first.
            std::vector<uint8_t> rec = race_server_packet(0, {2 | (5 << 6), 300 + r});
            p.insert(p.end(), rec.begin() + 1, rec.end());
            p.insert(p.end(), 39, (uint8_t)(0x11 * (r + 1)));
        }
        return p;
    }
    case 14:
        return race_server_packet(14, {2});
    case 16:
        return race_server_packet(16, {}, "go away");
    case 17: {
        std::vector<uint8_t> p = race_server_packet(17, {0});
        p.push_back(21);
        std::vector<uint8_t> g = race_server_packet(0, {1, 3, 2, (int32_t)0x80000000, 400, 63, 1, 5, 2, -1, 9});
        p.insert(p.end(), g.begin() + 1, g.end());
        return p;
    }
    case 18:
        return race_server_packet(18, {0});
    default:
        // Kinds the client does not read still get a body of plausible size, so they are ignored
        // for their kind and not for being short.
        return race_server_packet(kind, {1, 2, 3, 4}, "text");
    }
}

} // namespace

namespace {

// Everything a server packet may change in the client.
struct NetSnapshot {
    int32_t values[20];
    uint8_t hash[20];
    const char *track;
    double last_sent;
    NetRiderInfo riders;
    int message_count;

    static int length(const ReliableNode *q)
    {
        int n = 0;
        for (; q; q = q->next)
            n++;
        return n;
    }
    static NetSnapshot take(void)
    {
        NetSnapshot s;
        std::memset(&s, 0, sizeof s);
        // The order does not matter, as two snapshots are compared place by place, but the 20 here
        // must match the size of values. Queues enter by their length, since their nodes come and
        // go.
        const int32_t v[20] = {net_socket, net_state, net_client_slot, net_client_id, net_session,
                               net_race_length_ticks, net_race_laps, net_countdown_ticks, net_race_position,
                               net_bike_ack, net_server_tick, net_last_server_frame, net_last_gate_reported,
                               net_send_seq, net_recv_seq, net_rider_info_dirty, net_no_arcade, race_tick,
                               length(net_in_queue), length(net_out_queue)};
        std::memcpy(s.values, v, sizeof v);
        std::memcpy(s.hash, net_track_hash, 20);
        s.track = net_track_dir;
        s.last_sent = net_last_sent;
        // Copied as raw bytes, padding included, because operator== compares the whole struct with
        // memcmp.
        std::memcpy(&s.riders, &net_rider_info, sizeof s.riders);
        // Counts lines in the ring, so it notices a new message only while the ring is not full.
        // The caller resets the ring before each snapshot.
        s.message_count = (int)messages().size();
        return s;
    }
    bool operator==(const NetSnapshot &o) const
    {
        return std::memcmp(values, o.values, sizeof values) == 0 && std::memcmp(hash, o.hash, 20) == 0 &&
               track == o.track && last_sent == o.last_sent &&
               std::memcmp(&riders, &o.riders, sizeof riders) == 0 && message_count == o.message_count;
    }
};

// The shortest packet of each kind the client reads, from the layout of its fixed
// fields; 0 for the kinds it never reads (13 is read by nobody).
int min_length(int kind)
{
    // One kind byte plus four bytes for each fixed number: kind 2 has three, so 1 + 12 = 13, and
    // kind 4 has nine, so 37. Kind 11 counts its four header numbers and no records. Kind 17 is
    // the kind byte, a number and a subtype byte, 6 in all. Texts may be empty and add nothing.
    switch (kind) {
    case 1: case 15: case 16: return 1;
    case 2: case 10: return 13;
    case 4: return 37;
    case 6: case 8: return 9;
    case 11: return 17;
    case 14: case 18: return 5;
    case 17: return 6;
    default: return 0;
    }
}

// Tells in which states a complete packet of a kind may change the client. The reliable messages,
// their acks and the packets that end a connection are read in any state.
bool accepted(int kind, int state)
{
    switch (kind) {
    case 2: return state == 0;
    case 4: return state == 3 || state == 14;
    case 6: case 8: return state == 5 || state == 7;
    case 10: case 11: case 14: return state == 9 || state == 11;
    case 15: case 16: case 17: case 18: return true;
    default: return false;  // 1 only speaks
    }
}

} // namespace

TEST_F(NetClient, EveryServerKindTruncatedAtEveryLengthInEveryState)
{
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    step(2);
    const int states[] = {0, 3, 5, 7, 9, 11, 14, 15};
    // Polls the server before counting, so acks already on their way are in the log. game_time
    // stands still, so nothing else falls due.
    auto acks_sent = [this] {
        race_server_poll(server, game_time);
        int n = 0;
        for (int k : race_server_log(server).kinds)
            n += k == NETK_ACK;
        return n;
    };
    for (int kind = 0; kind <= 20; kind++) {
        std::vector<uint8_t> full = full_packet(kind);
        for (size_t len = 1; len <= full.size(); len++) {
            for (int state : states) {
                // Sets these values afresh for each packet, because a packet accepted in the round
                // before may have changed them.
                net_state = state;
                net_client_slot = 0;
                net_session = 1;
                net_recv_seq = 0;
                net_bike_ack = NET_NO_SLOT;
                msg_reset();
                int acks = acks_sent();
                NetSnapshot before = NetSnapshot::take();
                std::vector<uint8_t> p(full.begin(), full.begin() + (long)len);
                send_raw(p);
                // Receives without a net_tick, so no timer runs and no clock counts on. Any
                // difference between the snapshots then comes from the packet.
                net_receive_all();
                // A packet must do nothing if it is too short, of a kind never read, or out of
                // place in this state. The others are only received here, to show that a cut-off
                // text or record list is got through; their effects are checked in other tests.
                bool inert = (int)len < min_length(kind) || min_length(kind) == 0 || !accepted(kind, state);
                if (inert) {
                    NetSnapshot after = NetSnapshot::take();
                    // Kind 1 shows a line and changes nothing else. The ring was empty before, so
                    // setting the count to 0 takes that line out of the comparison.
                    if (kind == 1 && len >= 1)
                        after.message_count = 0;
                    EXPECT_TRUE(after == before) << "kind " << kind << " length " << len << " state " << state;
                    EXPECT_EQ(acks_sent(), acks) << "kind " << kind << " length " << len << " state " << state;
                }
                if (net_socket == -1) {
                    // A disconnect took the client offline: join again.
                    net_server_address = address;
                    step(2);
                }
            }
        }
    }
    // Out-of-range slots in a welcome are refused.
    net_state = NET_CONTACTING;
    net_client_slot = NET_NO_SLOT;
    // One slot above the table and one below zero. The version 4 is right, so the slot is the one
    // thing wrong with these welcomes.
    send_raw(race_server_packet(2, {40, 5, 4}));
    send_raw(race_server_packet(2, {-3, 5, 4}));
    net_receive_all();
    EXPECT_EQ(net_client_slot, NET_NO_SLOT);
    EXPECT_EQ(net_state, NET_CONTACTING);
}

TEST_F(NetClient, TheWaitingQueueIsCapped)
{
    welcomed();
    for (int i = 0; i < 400; i++) {
        // The client still expects number 0, so nothing from 10 upwards can be delivered and all
        // of it has to wait.
        send_raw(reliable_text(10 + i, "later"));
        // Emptied after every hundred packets so that they do not pile up in the socket, where the
        // system could drop some.
        if (i % 100 == 99)
            net_receive_all();
    }
    net_receive_all();
    int queued = 0;
    for (ReliableNode *n = net_in_queue; n; n = n->next)
        queued++;
    // Messages beyond the cap are not kept, so a server that never fills the gap cannot make the
    // queue grow without end.
    EXPECT_EQ(queued, NET_IN_QUEUE_MAX);
    // Still in order by number.
    for (ReliableNode *n = net_in_queue; n && n->next; n = n->next)
        EXPECT_LT(n->seq, n->next->seq);
}

TEST_F(NetClient, RiderInfoFormsAndParsing)
{
    NetLocalRider local{"tx250(2009)", "gear-alt1", "", "wheels-alt2", "helmet-alt3", "42", "Kit Marlow"};
    // Static so that the hook's lambda can use it without a capture.
    static NetLocalRider chosen;
    chosen = local;
    net_hooks.local_rider = [](NetLocalRider *out) { *out = chosen; };
    char buf[NET_RIDER_INFO_MAX + 1];
    net_format_rider_info(buf, sizeof buf);
    // The empty third field still gets its bar, so the wheels and the helmet keep their places.
    EXPECT_STREQ(buf, "tx250(2009)|gear-alt1||wheels-alt2|helmet-alt3\n42\nKit Marlow");
    // Too long for the buffer: the short form.
    char small[40];
    // The long form is 60 characters and the short one 25. A buffer of 40 holds just the second,
    // so the variants are left out whole and the text is not cut in the middle.
    net_format_rider_info(small, sizeof small);
    EXPECT_STREQ(small, "tx250(2009)\n42\nKit Marlow");

    net_parse_rider_info(4, buf, (int)std::strlen(buf));
    EXPECT_STREQ(net_rider_info.bike[4], "tx250(2009)");
    EXPECT_STREQ(net_rider_info.body[4], "gear-alt1");
    EXPECT_STREQ(net_rider_info.bike_skin[4], "");
    EXPECT_STREQ(net_rider_info.wheel_skin[4], "wheels-alt2");
    EXPECT_STREQ(net_rider_info.head[4], "helmet-alt3");
    EXPECT_STREQ(net_rider_info.number[4], "42");
    EXPECT_STREQ(net_rider_info.name[4], "Kit Marlow");
    // The short form keeps the variants; the helmet field ends at a further bar; the
    // number is cut to three characters.
    net_parse_rider_info(4, "mx125\n12345\nNew Name\nextra", 26);
    EXPECT_STREQ(net_rider_info.bike[4], "mx125");
    // Still the value from the long form parsed before, since the short form says nothing about
    // variants.
    EXPECT_STREQ(net_rider_info.body[4], "gear-alt1");
    EXPECT_STREQ(net_rider_info.number[4], "123");
    EXPECT_STREQ(net_rider_info.name[4], "New Name");
    net_parse_rider_info(4, "b|g|k|w|h|more", 14);
    EXPECT_STREQ(net_rider_info.head[4], "h");
    net_hooks.local_rider = nullptr;
}

namespace {

// Counts over the server's whole log, so callers compare two counts and do not look at one alone.
int kinds_seen(RaceServer *server, int kind)
{
    int n = 0;
    for (int k : race_server_log(server).kinds)
        n += k == kind;
    return n;
}

} // namespace

TEST_F(NetClient, EnteringRestartOrDisconnectSendsItsPacketAtOnce)
{
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    const struct {
        const char *what;
        int from, from_kind;
        std::vector<uint8_t> trigger;
        int state, kind;
    } cases[] = {
        {"version mismatch", NET_CONTACTING, NETK_HELLO, race_server_packet(2, {0, 5, 3}), NET_DISCONNECTING,
         NETK_LEAVE},
        {"unknown track", NET_CLIENT_INFO, NETK_CLIENT_INFO,
         race_server_packet(4, {1, 0, 3, 1280, 0, 0, 0, 0, 0}, "nowhere"), NET_DISCONNECTING, NETK_LEAVE},
        {"new session", NET_WAITING, NETK_WAITING, race_server_packet(14, {2}), NET_RESTARTING, NETK_NEW_SESSION},
        {"kick text", NET_TRACK_ACK, NETK_TRACK_ACK, race_server_packet(16, {}, "bye"), NET_DISCONNECTING, NETK_LEAVE},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        net_reset();
        net_server_address = address;
        step();
        ASSERT_NE(net_socket, -1);
        // The state is forced, so the case need not play through the join up to it.
        net_state = k.from;
        net_client_slot = 0;
        net_session = 1;
        // Just after the state's own packet: its next one is a second away.
        int seen = kinds_seen(server, k.from_kind);
        for (int i = 0; i < 200 && kinds_seen(server, k.from_kind) == seen; i++)
            step();
        ASSERT_GT(kinds_seen(server, k.from_kind), seen);
        // Taken before the trigger, because a kind may already be in the log from an earlier case;
        // three of the four cases wait for a leave.
        int before = kinds_seen(server, k.kind);
        send_raw(k.trigger);
        int steps = 0;
        while (kinds_seen(server, k.kind) == before && steps < 200) {
            step();
            steps++;
        }
        EXPECT_EQ(net_state, k.state);
        // The packet has to go out in the very step that reads the trigger. If it waited for the
        // one-second timer, which has just started again, this would take over a hundred steps;
        // the limit of 200 leaves room to see that.
        EXPECT_LE(steps, 1);
    }
}

TEST_F(NetClient, ServerTicksAndFramesAtTheEndsOfTheirRange)
{
    // A real world and bike are needed here, because states received while racing are applied to
    // the rider's bodies.
    BikeWorld world;
    world.open("net-ticks", nullptr);
    Rider *remote = bike_create("tx125", 2, "2", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(remote, nullptr);
    race_state_reset();
    rider_slots[2] = remote;
    slot_control[2] = SLOT_REPLAYED;
    RaceServerConfig c;
    c.silent = 1;
    start(c);
    step(2);
    net_client_slot = 0;
    net_session = 1;
    net_race_position = 0;  // racing: states apply at once

    // A frame no race reaches is refused: the clocks would overflow counting on.
    net_state = NET_WAITING;
    send_raw(race_server_packet(10, {1, 0x7ffffffe, 0}));
    // Two counts on from 0x7ffffffe would already overflow, so four steps are enough to show that
    // the frame was never taken over.
    step(4);
    EXPECT_EQ(net_server_tick, 0);
    EXPECT_EQ(race_tick, 0);
    EXPECT_EQ(net_state, NET_WAITING);
    send_raw(race_server_packet(10, {1, -5, 0}));
    step(1);
    EXPECT_EQ(net_server_tick, 0);
    send_raw(race_server_packet(10, {1, NET_FRAME_MAX - 10, 0}));
    step(1);
    EXPECT_EQ(net_state, NET_RACING);
    EXPECT_EQ(race_tick, NET_FRAME_MAX - 10);
    EXPECT_EQ(net_server_tick, NET_FRAME_MAX - 10);
    // The bound applies to frames received, not to the client's own counting: from NET_FRAME_MAX -
    // 10, twenty steps lead to NET_FRAME_MAX + 10.
    step(20);  // counts on past the bound without trouble
    EXPECT_EQ(net_server_tick, NET_FRAME_MAX + 10);

    // States at tick 1 and then 0x80000000: later in unsigned arithmetic, as the test
    // for a newer state is.
    auto state_at = [](int32_t tick) {
        std::vector<uint8_t> p = race_server_packet(11, {1, 300, 0, 1, 2 | (5 << 6), tick});
        p.insert(p.end(), 39, 0x40);
        return p;
    };
    send_raw(state_at(1));
    step(1);
    EXPECT_EQ(net_rider_info.last_tick[2], 1);
    send_raw(state_at((int32_t)0x80000000));
    step(1);
    // As a signed number this tick is the lowest there is and would lose against 1, so the check
    // is made unsigned.
    EXPECT_EQ((uint32_t)net_rider_info.last_tick[2], 0x80000000u);
    EXPECT_EQ(net_rider_info.ping[2], 5);
    // The state bytes are an arbitrary fill, yet unpacking them must leave the body with finite
    // speeds.
    const dReal *v = dBodyGetLinearVel(rider_get_frame_body(remote));
    EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
    // The race reads that slot's age too: long silent.
    race_step();
    EXPECT_EQ(race_slot_silent(2), 1);

    // Taken down in reverse: the client first, then the bike, and last the world it was created
    // in.
    net_reset();
    bike_free(remote);
    race_state_reset();
    world.close();
}
