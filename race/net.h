// The multiplayer client: joins one race server over UDP and keeps the local race in
// step with it. A fixed walk of connection states, one packet kind per state repeated
// every second until the server moves it on; while racing the own rider's packed state
// goes out every 4th tick, every other rider's state comes in to the state history,
// and chat, gate times, rider descriptions and server options travel over a small
// reliable, ordered channel.
//
// Wire: a one-byte kind first; integers 32-bit little-endian, byte by byte; texts run
// to the end of the packet without a terminator. Everything here runs on the game
// thread; the socket is non-blocking.
//
// Outside data is checked: only datagrams from the server's address are read, every
// kind has a minimum length, slots, indices and counts are range-checked, texts are
// bounded, terminated and stripped of control characters before they are shown, the
// reliable in-queue is capped. The password is never logged.
#pragma once
#include <cstdint>

#include "race/udp.h"

enum {
    NET_PORT = 19800,
    NET_CLIENT_VERSION = 10,
    NET_SERVER_PROTOCOL = 4,
    NET_SLOTS = 40,
    NET_NO_SLOT = 40,             // no slot / not racing / no bike described yet
    NET_PACKET_MAX = 1023,        // receive buffer
    NET_RELIABLE_ROOM = 484,      // packet bytes a queued reliable message holds
    NET_RIDER_INFO_MAX = 465,     // rider info text in a reliable message
    NET_CLIENT_INFO_TEXT = 982,   // rider info text in the client-info packet
    NET_IN_QUEUE_MAX = 256,       // reliable messages waiting for an earlier one
    NET_LAG_ENTRIES = 1024,       // packets the simulated lag holds
    NET_NUMBER_MAX = 3,
    NET_STATE_RECORD = 47,        // one rider in a states packet
    NET_FRAME_MAX = 1 << 30,      // latest server frame taken: 97 days at 128 per second
};

constexpr double NET_RESEND_INTERVAL = 1.0;   // per-state packets
constexpr double NET_RELIABLE_RESEND = 0.5;   // head of the reliable queue

// Connection states.
enum {
    NET_CONTACTING = 0,
    NET_CLIENT_INFO = 3,
    NET_TRACK_ACK = 5,
    NET_BIKE_ACK = 7,
    NET_WAITING = 9,
    NET_RACING = 11,
    NET_RESTARTING = 14,
    NET_DISCONNECTING = 15,
};

// Packet kinds.
enum {
    NETK_HELLO = 0,
    NETK_SERVER_FULL = 1,
    NETK_WELCOME = 2,
    NETK_CLIENT_INFO = 3,
    NETK_RACE_INFO = 4,
    NETK_TRACK_ACK = 5,
    NETK_RIDER_SLOT = 6,
    NETK_BIKE_ACK = 7,
    NETK_START = 8,
    NETK_WAITING = 9,
    NETK_TIME_SYNC = 10,
    NETK_STATES = 11,
    NETK_RESTART_REQUEST = 13,
    NETK_NEW_SESSION = 14,
    NETK_LEAVE = 15,
    NETK_DISCONNECTED = 15,
    NETK_KICK = 16,
    NETK_RELIABLE = 17,
    NETK_ACK = 18,
};

// Reliable subtypes.
enum {
    NETR_RIDER_INFO = 3,
    NETR_TEXT = 19,  // chat from the client, a message from the server
    NETR_GATES = 21,
    NETR_OPTIONS = 24,
};

struct ReliableNode {
    double next_send;  // game_time of the next send; 0 = at the next step
    ReliableNode *next;
    int32_t seq;
    int32_t length;  // bytes of data
    uint8_t data[NET_RELIABLE_ROOM];
};

// Client state.
extern const char *net_server_address;  // host[:port], NULL = offline
extern NetAddress net_server_sockaddr;
extern int32_t net_socket;  // -1 = offline
extern int32_t net_state;
extern int32_t net_client_slot;  // 40 = none
extern int32_t net_client_id;
extern int32_t net_session;
extern int32_t net_race_length_ticks, net_race_laps, net_countdown_ticks;
extern uint8_t net_track_hash[20];
extern const char *net_track_dir;  // interned
extern int32_t net_race_position;  // 40 = warm-up or spectating
extern int32_t net_bike_ack;       // highest slot described, 40 = none
extern int32_t net_server_tick, net_last_server_frame;
extern double net_last_sent;
extern int32_t net_last_gate_reported;
extern int32_t net_send_seq, net_recv_seq;
extern ReliableNode *net_out_queue, *net_in_queue;
extern int32_t net_rider_info_dirty;
extern int32_t net_no_arcade;
extern const char *net_password;  // NULL = none

// Per-slot descriptions of the riders.
struct NetRiderInfo {
    int32_t kind[NET_SLOTS];  // 0 none, 1 own, 5 remote
    const char *bike[NET_SLOTS];
    const char *name[NET_SLOTS];
    const char *body[NET_SLOTS];
    const char *head[NET_SLOTS];
    const char *bike_skin[NET_SLOTS];
    const char *wheel_skin[NET_SLOTS];
    char number[NET_SLOTS][NET_NUMBER_MAX + 1];
    int32_t last_tick[NET_SLOTS];
    int32_t ping[NET_SLOTS];  // ticks
};
extern NetRiderInfo net_rider_info;

// The simulated delay (seconds) and loss (percent) in front of the receive path.
extern float net_fake_lag;
extern int32_t net_fake_loss;

// What the client needs from the front end: the own rider's description as the setup
// menus hold it, the "Record Demo" and "Arcade Physics" options, whether a menu that
// edits the description is open, and the discovered track folders.
struct NetLocalRider {
    const char *bike;
    const char *gear;      // data names of the chosen variants, "" for the default
    const char *graphics;
    const char *wheels;
    const char *helmet;
    const char *number;
    const char *name;
};
struct NetHooks {
    void (*local_rider)(NetLocalRider *out);
    int (*record_demo)(void);
    int (*arcade_option)(void);
    int (*rider_info_menu_open)(void);  // Bike Setup or the list chooser
    // The interned name of a discovered track folder equal to folder, or NULL.
    const char *(*find_track)(const char *folder);
};
extern NetHooks net_hooks;

// One client step; the frame loop calls it on every fixed step, before the race step.
void net_tick(void);
// Handles every waiting packet.
void net_receive_all(void);
// Receives through the lag and loss simulation: the length, or -1.
int net_recv(int socket, void *buffer, int size, NetAddress *from);
void net_send_client_info(void);
void net_send_state(void);
// The own rider's description (long form, or the short one when it would not fit).
void net_format_rider_info(char *buffer, int size);
// Stores a rider description for slot (0..39).
void net_parse_rider_info(int slot, const char *text, int length);
// A reliable gates payload: each record's gate time to its rider.
void net_apply_gate_times(const uint8_t *payload, int length);
// Leaves the server (leave packet when connected) and resets every client value.
void net_leave(void);
// Appends a reliable message; offline only the message "Not connected to server".
void net_queue_reliable(int subtype, const void *payload, int length);
// Enters a connection state: its packet goes out at the next step.
void net_enter_state(int32_t state);
// Closes the socket and resets every client value, both queues freed.
void net_reset(void);

// The password proof of the client-info packet: 0 without a password, else the first
// four bytes of RIPEMD-160(password bytes, client id as 4 little-endian bytes) in
// reverse order, as a little-endian integer's bytes 9..12.
void net_password_proof(const char *password, int32_t client_id, uint8_t out[4]);
// A text from a packet made safe to show: at most size - 1 bytes, control characters
// dropped (a final line break kept), terminated.
void net_clean_text(char *out, int size, const uint8_t *text, int length);

// Little-endian integers in packets.
inline void net_put32(uint8_t *p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}
inline int32_t net_get32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
