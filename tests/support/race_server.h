// A small race server for tests, on loopback only: it speaks the server side of the
// game's client protocol (welcome, race info with a track hash, rider slots, the start,
// time sync and the states of remote riders; it takes the client's reliable messages
// (chat, rider info, gate reports) once each, in order, and keeps a reliable channel of
// its own, one message or a window of several in flight), opens a new session on request (the restart cycle),
// and can be told to drop, delay, reorder, duplicate or corrupt what it sends.
//
// Driven either by the test's own loop (race_server_poll with the test's clock) or by a
// thread of its own (race_server_start_thread) for a game running as a subprocess. The
// thread ends by itself after its time limit.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RaceServerConfig {
    std::string track_dir = "oval";
    uint8_t track_hash[20] = {};
    int32_t session = 1;
    int32_t race_length_ticks = 0;
    int32_t laps = 3;
    int32_t countdown_ticks = 1280;
    int32_t protocol = 4;
    std::string password;  // empty: none; else the proof must match or the kick text goes out
    std::string kick_text = "Wrong password";
    int32_t client_slot = 0;
    int32_t client_id = 4242;
    int32_t grid_position = 0;
    // Remote riders the server describes and moves: slot and description text.
    struct Remote {
        int32_t slot;
        std::string info;
        int sends_states = 1;  // 0: described, but never a state (a rider that never moves off)
    };
    std::vector<Remote> remotes;
    // A remote rider's 39-byte packed state at a server frame; zero bytes without one.
    std::function<void(int slot, int32_t frame, uint8_t out[39])> remote_state;
    // Faults on what the server sends, in percent, and the extra delay in seconds.
    int drop = 0, duplicate = 0, reorder = 0, corrupt = 0;
    double delay = 0;
    uint32_t seed = 1;
    // Reliable messages of the server's own channel out at once, each sent again every
    // 0.5 s until its ack comes (1: strictly one at a time).
    int reliable_window = 1;
    int silent = 0;  // answers nothing (a server that went away)
};

struct RaceServer;

// A reliable message from the client as it came: its header and payload.
struct RaceServerReliable {
    int32_t slot, id, seq;
    int subtype;
    std::string payload;
};

// Binds 127.0.0.1 on port (0: any free one). NULL on failure.
RaceServer *race_server_open(const RaceServerConfig &config, int port);
void race_server_close(RaceServer *server);
int race_server_port(const RaceServer *server);
// Reads every waiting packet and sends what is due at time now (seconds).
void race_server_poll(RaceServer *server, double now);
// Runs the server on its own thread with the wall clock, for at most seconds.
void race_server_start_thread(RaceServer *server, double seconds);
void race_server_stop_thread(RaceServer *server);

// Opens the next session: the race ends, the client is told (kind 14, every second
// until it answers with its restart ack) and joins the new one as at the start.
void race_server_new_session(RaceServer *server);

// Sends a reliable message to the client (text 19, gate times 21, options 24).
void race_server_send_reliable(RaceServer *server, int subtype, const std::vector<uint8_t> &payload);
// The server's reliable messages not yet acknowledged.
int race_server_reliables_waiting(RaceServer *server);
// Sends any raw packet to the client, as it stands, from the server's socket.
void race_server_send_raw(RaceServer *server, const std::vector<uint8_t> &packet);

// The same from a socket of its own, on another port (the client must ignore it).
void race_server_send_from_other_port(RaceServer *server, const std::vector<uint8_t> &packet);
// A raw packet: the kind byte, each number in 4 bytes, low byte first, then text.
std::vector<uint8_t> race_server_packet(int kind, std::initializer_list<int32_t> ints, const std::string &text = "");

// What the server saw. Safe to read while its thread runs.
struct RaceServerLog {
    std::vector<int> kinds;                 // kind of every packet received, in order
    std::vector<double> times;              // and when it came
    int hellos = 0, client_infos = 0, leaves = 0, states = 0;
    int password_ok = -1;                   // -1 not checked, 0 wrong, 1 right
    int hello_password = -1;                // byte 1 of the last hello
    int restart_acks = 0;                   // restart acks of the current session
    std::string client_info;                // the last rider info text
    // The client's reliable channel: every reliable packet received (repeats
    // included), the messages taken (each number once, in order, as a server takes
    // them), how many came ahead of the next number (never, from a client that waits
    // for each ack), and the numbers the client acknowledged.
    std::vector<RaceServerReliable> reliables_received;
    std::vector<RaceServerReliable> reliables;
    int reliables_ahead = 0;
    std::vector<int32_t> acks;
    std::vector<std::string> rider_infos;   // rider info messages taken
    std::vector<std::string> chat;          // chat texts taken
    std::vector<std::vector<int32_t>> gate_reports;  // {session, gate, tick}
    int32_t last_client_tick = -1;
    std::vector<int32_t> client_ticks;      // race tick of every state packet
    std::vector<std::array<uint8_t, 39>> client_states;  // and the own rider's packed state in it
    std::vector<int32_t> state_sessions;    // and its session
    std::vector<double> state_packet_times; // receive time of each per-state packet (kinds 0..9, 14, 15)
    int racing = 0;                         // the client sent a state packet
};
RaceServerLog race_server_log(RaceServer *server);
// The server's frame (128 per second since the start message).
int32_t race_server_frame(RaceServer *server);
