// The test race server: one client, loopback only, the server side of the protocol.
#include "tests/support/race_server.h"

#include "assets/ripemd160.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes the low byte first whatever the host's byte order: 258 goes out as 2, 1, 0, 0.
void put32(std::vector<uint8_t> &p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++)
        p.push_back((uint8_t)(u >> (8 * i)));
}

// Reads four bytes unconditionally, so callers check the packet's length first.
int32_t get32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

double wall_now(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Faults have already been applied to this packet; once due, it goes out as it is.
struct Pending {
    double due;
    std::vector<uint8_t> data;
};

// A next_send of 0 makes the message go out at the first poll that finds it within the window.
struct OutReliable {
    int32_t seq;
    std::vector<uint8_t> data;
    double next_send;
};

} // namespace

// The lock guards the state that polling shares with the test's calls, including config, whose
// session number changes. The descriptor and port are fixed once the server is open, and stop is
// atomic so the thread can read it without the lock.
struct RaceServer {
    RaceServerConfig config;
    int fd = -1;
    int port = 0;
    std::mutex lock;
    RaceServerLog log;
    // Seeded from the config, so the same packets in the same order meet the same faults.
    std::mt19937 rng;
    sockaddr_in client{};
    int have_client = 0;
    int started = 0;       // the start message went out
    // Negative while no race clock runs; the client's first kind 9 packet starts it.
    double frame_zero = -1;  // time of server frame 1
    int32_t frame = 0;
    // The frame from which the next batch of rider states is due.
    int32_t next_states = 0;
    std::vector<Pending> delayed;
    std::vector<uint8_t> held;  // a packet held back to go out after the next one
    int have_held = 0;
    std::vector<OutReliable> out;
    int32_t out_seq = 0;
    int32_t in_seq = 0;  // the client's next reliable number
    double now = 0;
    int restarting = 0;       // kind 14 goes out until the client answers
    double next_restart = 0;
    std::thread thread;
    std::atomic<int> stop{0};
};

namespace {

// A fault set to 0 draws no random number, so it does not disturb the sequence seen by the others.
// At 25, draws of 0 to 24 succeed.
int chance(RaceServer *s, int percent)
{
    return percent > 0 && (int)(s->rng() % 100) < percent;
}

// Bypasses the configured faults, and quietly drops the packet while there is no client to
// address.
void send_now(RaceServer *s, const std::vector<uint8_t> &p)
{
    if (!s->have_client || p.empty())
        return;
    sendto(s->fd, p.data(), p.size(), 0, (const sockaddr *)&s->client, sizeof s->client);
}

// Sends through the configured faults.
void send(RaceServer *s, std::vector<uint8_t> p)
{
    // The order matters: a dropped packet goes no further, and damage is done before copying, so
    // both copies of a duplicate carry the same damage.
    const RaceServerConfig &c = s->config;
    if (c.silent || chance(s, c.drop))
        return;
    if (chance(s, c.corrupt) && !p.empty()) {
        size_t at = s->rng() % p.size();
        // The mask is 1 to 255, never 0, so the chosen byte is sure to change.
        p[at] ^= (uint8_t)(1 + s->rng() % 255);
    }
    int copies = chance(s, c.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        // A delay takes precedence over reordering: delayed packets are queued and never held
        // back.
        if (c.delay > 0) {
            s->delayed.push_back({s->now + c.delay, p});
        } else if (!s->have_held && chance(s, c.reorder)) {
            // Stays here until another packet is sent directly: with A held, B goes out first and
            // A right after it. The second copy of a duplicate can also release the first.
            s->held = p;
            s->have_held = 1;
        } else {
            send_now(s, p);
            if (s->have_held) {
                send_now(s, s->held);
                s->have_held = 0;
            }
        }
    }
}

std::vector<uint8_t> header(int kind)
{
    return std::vector<uint8_t>(1, (uint8_t)kind);
}

void send_race_info(RaceServer *s)
{
    const RaceServerConfig &c = s->config;
    std::vector<uint8_t> p = header(4);
    put32(p, c.session);
    put32(p, c.race_length_ticks);
    put32(p, c.laps);
    put32(p, c.countdown_ticks);
    // The hash is 20 raw bytes without a length, and the track folder takes the rest of the
    // packet.
    p.insert(p.end(), c.track_hash, c.track_hash + 20);
    p.insert(p.end(), c.track_dir.begin(), c.track_dir.end());
    send(s, p);
}

void send_start(RaceServer *s)
{
    std::vector<uint8_t> p = header(8);
    put32(p, s->config.session);
    put32(p, s->config.grid_position);
    // The client gets its own rider info back just as it last sent it.
    p.insert(p.end(), s->log.client_info.begin(), s->log.client_info.end());
    s->started = 1;
    send(s, p);
}

// The description of the first remote rider above slot after, or the start.
void describe_next(RaceServer *s, int32_t after)
{
    // Picks the lowest slot above after, so the order in the config does not matter. Remotes in
    // slots 5, 2 and 9 are described as 2, 5 and 9 as the client names each slot in turn; then
    // comes the start.
    const RaceServerConfig::Remote *best = nullptr;
    for (const auto &r : s->config.remotes)
        if (r.slot > after && (!best || r.slot < best->slot))
            best = &r;
    if (!best) {
        send_start(s);
        return;
    }
    std::vector<uint8_t> p = header(6);
    put32(p, s->config.session);
    put32(p, best->slot);
    p.insert(p.end(), best->info.begin(), best->info.end());
    send(s, p);
}

// The proof is the first four bytes of a RIPEMD-160 digest over the password followed by the
// client id, low byte first. They are compared in reverse: proof byte 0 against digest byte 3.
int proof_matches(const RaceServerConfig &c, const uint8_t *proof)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, c.password.data(), c.password.size());
    uint8_t id[4] = {(uint8_t)c.client_id, (uint8_t)(c.client_id >> 8), (uint8_t)(c.client_id >> 16),
                     (uint8_t)(c.client_id >> 24)};
    ripemd160_update(&ctx, id, 4);
    ripemd160_final(&ctx);
    return proof[0] == ctx.digest[3] && proof[1] == ctx.digest[2] && proof[2] == ctx.digest[1] &&
           proof[3] == ctx.digest[0];
}

void send_time_sync(RaceServer *s)
{
    std::vector<uint8_t> p = header(10);
    put32(p, s->config.session);
    // The first sync is sent before the poll has worked out a frame, and numbering begins at 1, so
    // 0 is sent as 1.
    put32(p, s->frame > 0 ? s->frame : 1);
    put32(p, 0);
    send(s, p);
}

// Logs each arrival before the sender or the order is checked, and in silent mode too. The caller
// guarantees at least one byte.
void note_kind(RaceServer *s, const uint8_t *p, int n)
{
    int kind = p[0];
    if (kind == 0 && n >= 2)
        s->log.hello_password = p[1];
    if (kind == 17 && n >= 14)
        s->log.reliables_received.push_back(
            {get32(p + 1), get32(p + 5), get32(p + 9), p[13], std::string((const char *)p + 14, (size_t)(n - 14))});
    if (kind == 18 && n >= 13)
        s->log.acks.push_back(get32(p + 9));
    s->log.kinds.push_back(kind);
    s->log.times.push_back(s->now);
    if ((kind <= 9 && kind != 11) || kind == 14 || kind == 15)
        s->log.state_packet_times.push_back(s->now);
}

// The race of the session is over: the next one starts from the race info.
void end_race(RaceServer *s)
{
    // Only the race clock is reset; the client and the reliable numbering in both directions carry
    // on into the next session.
    s->started = 0;
    s->frame_zero = -1;
    s->frame = 0;
    s->next_states = 0;
}

void handle(RaceServer *s, const uint8_t *p, int n, const sockaddr_in &from)
{
    int kind = p[0];
    if (kind == 0) {
        s->log.hellos++;
        // The latest hello decides who the client is, and the client's reliable numbers are
        // expected from 0 again.
        s->client = from;
        s->have_client = 1;
        s->in_seq = 0;
        std::vector<uint8_t> w = header(2);
        put32(w, s->config.client_slot);
        put32(w, s->config.client_id);
        put32(w, s->config.protocol);
        send(s, w);
        return;
    }
    // Apart from a hello, packets from a port other than the client's get no answer, though
    // note_kind has logged them.
    if (!s->have_client || from.sin_port != s->client.sin_port)
        return;
    switch (kind) {
    case 3:
        // The fixed part takes 41 bytes, with the password proof at offset 9; the rider info is
        // whatever follows and may be empty.
        if (n < 41)
            return;
        s->log.client_infos++;
        s->log.client_info.assign((const char *)p + 41, (size_t)(n - 41));
        if (!s->config.password.empty()) {
            s->log.password_ok = proof_matches(s->config, p + 9);
            if (!s->log.password_ok) {
                // A wrong proof is answered with the kick text in place of the race info.
                std::vector<uint8_t> k = header(16);
                k.insert(k.end(), s->config.kick_text.begin(), s->config.kick_text.end());
                send(s, k);
                return;
            }
        }
        send_race_info(s);
        break;
    case 5:
        describe_next(s, -1);
        break;
    case 7:
        if (n >= 17)
            describe_next(s, get32(p + 13));
        break;
    case 9:
        // A repeated kind 9 gets another sync but leaves the clock running from the first one.
        if (s->frame_zero < 0)
            s->frame_zero = s->now;
        send_time_sync(s);
        break;
    case 11:
        // The 39 state bytes start at offset 21, and 21 + 39 = 60.
        if (n >= 60) {
            s->log.states++;
            s->log.racing = 1;
            s->log.last_client_tick = get32(p + 17);
            s->log.client_ticks.push_back(get32(p + 17));
            std::array<uint8_t, 39> st;
            std::memcpy(st.data(), p + 21, st.size());
            s->log.client_states.push_back(st);
            s->log.state_sessions.push_back(get32(p + 9));
        }
        break;
    case 14:
        // An answer naming an earlier session does not stop the restart messages, but it still
        // gets the current race info.
        if (n >= 13 && get32(p + 9) == s->config.session) {
            s->restarting = 0;
            s->log.restart_acks++;
        }
        send_race_info(s);
        break;
    case 15:
        s->log.leaves++;
        // Has to precede clearing have_client, since send_now drops packets without one.
        send(s, header(15));
        s->have_client = 0;
        end_race(s);
        break;
    case 17: {
        if (n < 14)
            return;
        // Acknowledged before the number is looked at, because the client may be repeating a
        // message whose acknowledgement was lost.
        std::vector<uint8_t> a = header(18);
        put32(a, get32(p + 9));
        send(s, a);
        // Taken once, in order: a repeat is only acknowledged again.
        int32_t seq = get32(p + 9);
        // With 3 expected, 3 is taken, 2 is a repeat, and 5 is counted as ahead and not taken.
        if (seq != s->in_seq) {
            if ((uint32_t)seq > (uint32_t)s->in_seq)
                s->log.reliables_ahead++;
            return;
        }
        s->in_seq++;
        // The last entry is this very packet: note_kind added it just before, under the same
        // length check.
        s->log.reliables.push_back(s->log.reliables_received.back());
        int sub = p[13];
        if (sub == 19) {
            std::string text((const char *)p + 14, (size_t)(n - 14));
            s->log.chat.push_back(text);
        } else if (sub == 21 && n >= 26) {
            s->log.gate_reports.push_back({get32(p + 14), get32(p + 18), get32(p + 22)});
        } else if (sub == 3) {
            s->log.client_info.assign((const char *)p + 14, (size_t)(n - 14));
            s->log.rider_infos.push_back(s->log.client_info);
        }
        break;
    }
    case 18:
        // Any message in flight may be acknowledged.
        if (n >= 13) {
            // A configured window of 0 or 1 both mean one message at a time. Messages beyond the
            // window have not been sent yet, so they cannot be acknowledged.
            size_t window = s->config.reliable_window > 1 ? (size_t)s->config.reliable_window : 1;
            for (size_t i = 0; i < s->out.size() && i < window; i++) {
                if (s->out[i].seq == get32(p + 9)) {
                    s->out.erase(s->out.begin() + (long)i);
                    break;
                }
            }
        }
        break;
    default:
        break;
    }
}

void send_states(RaceServer *s)
{
    std::vector<uint8_t> p = header(11);
    put32(p, s->config.session);
    put32(p, s->frame);
    put32(p, s->log.last_client_tick > 0 ? s->log.last_client_tick : 0);
    // The count precedes the entries in the packet, so it is taken in a pass of its own with the
    // same test as the loop below.
    int32_t count = 0;
    for (const auto &r : s->config.remotes)
        count += r.sends_states != 0;
    put32(p, count);
    for (const auto &r : s->config.remotes) {
        if (!r.sends_states)
            continue;
        // The slot fills the low six bits and 3 sits above them: slot 5 becomes 5 + 192 = 197.
        put32(p, (r.slot & 63) | (3 << 6));
        put32(p, s->frame);
        // Stays all zero when no remote_state callback is configured.
        uint8_t st[39] = {};
        if (s->config.remote_state)
            s->config.remote_state(r.slot, s->frame, st);
        p.insert(p.end(), st, st + 39);
    }
    send(s, p);
}

// The caller must hold the lock. Arrivals are handled first, so what they change, such as an
// acknowledgement or a started clock, already counts for the resends and states of the same poll.
void poll_locked(RaceServer *s, double now)
{
    s->now = now;
    uint8_t buf[2048];
    // Drains the socket until nothing is waiting; an empty datagram also ends this pass.
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(s->fd, buf, sizeof buf, 0, (sockaddr *)&from, &len);
        if (n <= 0)
            break;
        note_kind(s, buf, (int)n);
        // The client's address is still remembered, so race_server_send_raw can reach it even from
        // a silent server.
        if (s->config.silent) {
            if (buf[0] == 0) {
                s->client = from;
                s->have_client = 1;
            }
            continue;
        }
        handle(s, buf, (int)n, from);
    }
    if (s->restarting && now >= s->next_restart) {
        // Repeats once a second until the client answers for the current session.
        s->next_restart = now + 1.0;
        std::vector<uint8_t> p = header(14);
        put32(p, s->config.session);
        send(s, p);
    }
    // The index moves on only when nothing was erased, as erasing shifts the next packet into its
    // place.
    for (size_t i = 0; i < s->delayed.size();) {
        if (s->delayed[i].due <= now) {
            send_now(s, s->delayed[i].data);
            s->delayed.erase(s->delayed.begin() + (long)i);
        } else {
            i++;
        }
    }
    size_t window = s->config.reliable_window > 1 ? (size_t)s->config.reliable_window : 1;
    // Messages within the window are sent again every half second until acknowledged; the rest
    // wait for a place.
    for (size_t i = 0; i < s->out.size() && i < window; i++) {
        if (now >= s->out[i].next_send) {
            s->out[i].next_send = now + 0.5;
            send(s, s->out[i].data);
        }
    }
    if (s->frame_zero >= 0 && s->have_client) {
        // 128 frames a second, counted from 1: half a second after the start it is frame 65.
        s->frame = 1 + (int32_t)((now - s->frame_zero) * 128);
        if (s->frame >= s->next_states) {
            send_states(s);
            // At most one batch per four frames; after a late poll the missed batches are skipped,
            // not made up.
            s->next_states = s->frame + 4;
        }
    }
}

} // namespace

// With port 0 the system picks a free one, and getsockname finds out which. Returns null when the
// socket cannot be made or bound.
RaceServer *race_server_open(const RaceServerConfig &config, int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (const sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return nullptr;
    }
    // Without this, the receive loop would block on an empty socket while holding the lock.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    RaceServer *s = new RaceServer;
    s->config = config;
    s->fd = fd;
    s->port = ntohs(a.sin_port);
    s->rng.seed(config.seed);
    return s;
}

// The thread is joined first, since it uses both the socket and the server until it ends. Null is
// accepted.
void race_server_close(RaceServer *s)
{
    if (!s)
        return;
    race_server_stop_thread(s);
    close(s->fd);
    delete s;
}

int race_server_port(const RaceServer *s)
{
    return s->port;
}

void race_server_poll(RaceServer *s, double now)
{
    std::lock_guard<std::mutex> g(s->lock);
    poll_locked(s, now);
}

// Stop an earlier thread before starting another, even if its time has run out: assigning over a
// joinable std::thread terminates the program. The pause between polls is outside the lock, which
// lets the test's calls in.
void race_server_start_thread(RaceServer *s, double seconds)
{
    s->stop = 0;
    s->thread = std::thread([s, seconds] {
        double end = wall_now() + seconds;
        while (!s->stop && wall_now() < end) {
            race_server_poll(s, wall_now());
            usleep(1000);
        }
    });
}

// Don't call this with the lock held, as the thread may need it to finish its poll. Without a
// running thread it does nothing but set the flag.
void race_server_stop_thread(RaceServer *s)
{
    s->stop = 1;
    if (s->thread.joinable())
        s->thread.join();
}

void race_server_new_session(RaceServer *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    s->config.session++;
    end_race(s);
    s->log.restart_acks = 0;
    s->restarting = 1;
    // Makes the first kind 14 packet go out at the next poll.
    s->next_restart = 0;
}

// Only queues the message; polling sends it. The number is fixed here, so each resend carries the
// same one.
void race_server_send_reliable(RaceServer *s, int subtype, const std::vector<uint8_t> &payload)
{
    std::lock_guard<std::mutex> g(s->lock);
    std::vector<uint8_t> p = header(17);
    put32(p, s->out_seq);
    p.push_back((uint8_t)subtype);
    p.insert(p.end(), payload.begin(), payload.end());
    s->out.push_back({s->out_seq++, p, 0});
}

// Goes out at once, past the faults, the delay and silent mode.
void race_server_send_raw(RaceServer *s, const std::vector<uint8_t> &packet)
{
    std::lock_guard<std::mutex> g(s->lock);
    send_now(s, packet);
}

// The temporary socket gets a port of its own, so the client sees a sender that is not its server.
void race_server_send_from_other_port(RaceServer *s, const std::vector<uint8_t> &packet)
{
    std::lock_guard<std::mutex> g(s->lock);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (const sockaddr *)&a, sizeof a) == 0 && s->have_client)
        sendto(fd, packet.data(), packet.size(), 0, (const sockaddr *)&s->client, sizeof s->client);
    close(fd);
}

// Kind, integers, then the text without a length: two integers and "ab" make 1 + 8 + 2 = 11 bytes.
std::vector<uint8_t> race_server_packet(int kind, std::initializer_list<int32_t> ints, const std::string &text)
{
    std::vector<uint8_t> p(1, (uint8_t)kind);
    for (int32_t v : ints)
        put32(p, v);
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

int race_server_reliables_waiting(RaceServer *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    return (int)s->out.size();
}

// Returns a copy taken under the lock, so the test can read it while the thread keeps logging.
RaceServerLog race_server_log(RaceServer *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    return s->log;
}

// The frame as of the last poll; 0 before a race clock starts and after the race ends.
int32_t race_server_frame(RaceServer *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    return s->frame;
}
