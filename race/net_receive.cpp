// Every waiting packet from the server, checked for sender, length, state and range
// before it changes anything.
#include "race/net.h"
#include "race/net_internal.h"

#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/strpool.h"
#include "race/state_history.h"
#include "sim/packed_state.h"
#include "terrain/race_clock.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Shortest packet of each server kind; 0 for kinds the client never reads.
const int server_min_length[19] = {
    0,  // 0
    1,  // 1 server full
    13, // 2 welcome
    0,  // 3
    37, // 4 race info
    0,  // 5
    9,  // 6 rider slot
    0,  // 7
    9,  // 8 start
    0,  // 9
    13, // 10 time sync
    17, // 11 states
    0,  // 12
    5,  // 13
    5,  // 14 new session
    1,  // 15 disconnected
    1,  // 16 kick text
    6,  // 17 reliable
    5,  // 18 ack
};

// Gate by connection state, so a handler runs only where its packet makes sense. A second start
// packet, for example, arrives in NET_WAITING and is dropped, so the session is not started twice.
int accepted_in_state(int kind, int state)
{
    switch (kind) {
    case NETK_SERVER_FULL:
    case NETK_DISCONNECTED:
    case NETK_KICK:
    case NETK_RELIABLE:
    case NETK_ACK:
        return 1;
    case NETK_WELCOME:
        // Once the client has moved on, a repeated welcome can no longer replace the slot and id
        // it already uses.
        return state == NET_CONTACTING;
    case NETK_RACE_INFO:
        return state == NET_CLIENT_INFO || state == NET_RESTARTING;
    case NETK_RIDER_SLOT:
    case NETK_START:
        return state == NET_TRACK_ACK || state == NET_BIKE_ACK;
    case 10:
    case NETK_STATES:
    case 13:
    case NETK_NEW_SESSION:
        return state == NET_WAITING || state == NET_RACING;
    default:
        return 0;
    }
}

// The remaining kinds belong to a joined client: on_start and take_clock index the rider tables
// with net_client_slot, so they must not run while it is still NET_NO_SLOT.
int needs_slot(int kind)
{
    return !(kind == NETK_SERVER_FULL || kind == NETK_WELCOME || kind == NETK_DISCONNECTED || kind == NETK_KICK ||
             kind == NETK_RELIABLE || kind == NETK_ACK);
}

// The text on the wire has no terminator; net_clean_text bounds and ends it. Printing through "%s"
// keeps percent signs in the text from acting as a format.
void show_text(const uint8_t *text, int length)
{
    char buf[MESSAGE_WIDTH];
    net_clean_text(buf, (int)sizeof buf, text, length);
    msg_printf("%s", buf);
}

// Empties what an earlier race left behind. The zero in last_tick matters most: on_states takes it
// to mean that the slot has had no state yet.
void clear_slot_tables(void)
{
    for (int s = 0; s < NET_SLOTS; s++) {
        net_rider_info.kind[s] = 0;
        net_rider_info.bike[s] = net_rider_info.name[s] = net_rider_info.body[s] = nullptr;
        net_rider_info.head[s] = net_rider_info.bike_skin[s] = net_rider_info.wheel_skin[s] = nullptr;
        net_rider_info.number[s][0] = '\0';
        net_rider_info.last_tick[s] = 0;
        net_rider_info.ping[s] = 0;
    }
}

void on_welcome(const uint8_t *p)
{
    int32_t slot = net_get32(p + 1);
    // The slot becomes an array index later, so a bad one is refused before it is stored. The
    // state stays NET_CONTACTING and net_tick goes on sending hellos.
    if (slot < 0 || slot >= NET_SLOTS)
        return;
    // Slot and id are kept even when the protocol differs, because the leave packet sent in
    // NET_DISCONNECTING carries both.
    net_client_slot = slot;
    net_client_id = net_get32(p + 5);
    if (net_get32(p + 9) == NET_SERVER_PROTOCOL) {
        net_enter_state(NET_CLIENT_INFO);
    } else {
        msg_print("Server version does not match client version\n");
        net_enter_state(NET_DISCONNECTING);
    }
}

void on_race_info(const uint8_t *p, int n)
{
    int32_t session = net_get32(p + 1);
    // Session 0 means none is known yet, so the first race info sets it. After a restart
    // on_new_session has set it already and only matching race info counts.
    if (net_session != 0 && net_session != session)
        return;
    net_session = session;
    net_race_length_ticks = net_get32(p + 5);
    net_race_laps = net_get32(p + 9);
    net_countdown_ticks = net_get32(p + 13);
    std::memcpy(net_track_hash, p + 17, 20);
    // A name that does not fit, or holds a NUL, can never be one of our track folders.
    char folder[256];
    // The folder name is the rest of the packet after 17 bytes of fields and the 20-byte hash. The
    // minimum length of 37 keeps this from going negative.
    int len = n - 37;
    const char *found = nullptr;
    if (len < (int)sizeof folder && !std::memchr(p + 37, '\0', (size_t)len)) {
        std::memcpy(folder, p + 37, (size_t)len);
        folder[len] = '\0';
        if (net_hooks.find_track)
            found = net_hooks.find_track(folder);
    }
    if (!found) {
        char shown[160];
        net_clean_text(shown, (int)sizeof shown, p + 37, n - 37);
        msg_printf("Can't find track '%.150s'\n", shown);
        net_enter_state(NET_DISCONNECTING);
        return;
    }
    net_track_dir = str_intern(found);
    net_enter_state(NET_TRACK_ACK);
    clear_slot_tables();
    net_race_position = NET_NO_SLOT;
    // NET_NO_SLOT here lets on_rider_slot take any slot as the first one of the race.
    net_bike_ack = NET_NO_SLOT;
    net_server_tick = 0;
    // Zero makes take_clock adopt the next server frame as the race tick.
    net_last_server_frame = 0;
    net_last_gate_reported = 0;
    hist_reset();
}

void on_rider_slot(const uint8_t *p, int n)
{
    if (net_get32(p + 1) != net_session)
        return;
    // As unsigned, a negative slot becomes a huge number and fails the range test. Slots must also
    // rise: after slot 3, a packet for 2 or 3 is ignored and one for 5 is taken.
    uint32_t s = (uint32_t)net_get32(p + 5);
    if (s >= NET_SLOTS || !(net_bike_ack == NET_NO_SLOT || (uint32_t)net_bike_ack < s))
        return;
    net_parse_rider_info((int)s, (const char *)p + 9, n - 9);
    net_rider_info.kind[s] = 5;
    net_bike_ack = (int32_t)s;
    net_enter_state(NET_BIKE_ACK);
}

void on_start(const uint8_t *p, int n)
{
    if (net_get32(p + 1) != net_session)
        return;
    net_rider_info.kind[net_client_slot] = 1;
    net_parse_rider_info(net_client_slot, (const char *)p + 9, n - 9);
    int32_t position = net_get32(p + 5);
    // Any position out of range becomes NET_NO_SLOT, with which net_send_state sends nothing.
    net_race_position = (position >= 0 && position <= NET_NO_SLOT) ? position : NET_NO_SLOT;
    net_start_session();
    net_enter_state(NET_WAITING);
    // The 20 bytes kept from the race info are compared with the hash of the loaded track. A
    // mismatch replaces the waiting state entered just above, so the client leaves instead of
    // racing.
    if (std::memcmp(net_loaded_track_hash(), net_track_hash, 20) != 0) {
        msg_printf("Client track modified - does not match server's track (%.100s)\n",
                   net_track_dir ? net_track_dir : "");
        net_enter_state(NET_DISCONNECTING);
    }
}

// The echo and the server frame of a time sync or of one state record. A frame no
// race reaches is refused whole: the clocks counting on from it would overflow.
void take_clock(const uint8_t *p)
{
    // Time syncs and state packets both hold the frame at byte 5 and the echo at byte 9; the
    // callers have already compared the session at byte 1.
    int32_t frame = net_get32(p + 5);
    int32_t echo = net_get32(p + 9);
    if (frame < 0 || frame > NET_FRAME_MAX)
        return;
    // The ping is in ticks: race tick 1000 with an echo of 990 gives 10. An echo of 0 measures
    // nothing and leaves the old value.
    if (echo != 0)
        net_rider_info.ping[net_client_slot] = (int32_t)((uint32_t)net_race_tick() - (uint32_t)echo);
    // This must come before the next test, which makes net_last_server_frame nonzero and so ends
    // the one-time setting of the race tick.
    if (net_last_server_frame == 0)
        net_set_race_tick(frame);
    // Only a newer frame moves the server clock, so packets that arrive late cannot turn it back.
    if ((uint32_t)net_last_server_frame < (uint32_t)frame)
        net_last_server_frame = net_server_tick = frame;
    // The first accepted clock ends the waiting. The race length is printed here because the
    // change to NET_RACING lets it happen only once per wait.
    if (net_state == NET_WAITING) {
        int32_t laps = net_race_laps_setting(), length = net_race_length_setting();
        if (length <= 0) {
            msg_printf("%d laps", laps);
        } else {
            // Ticks to whole minutes, rounded to the nearest: at 128 ticks a second, 12800 ticks
            // are 100 s or 1.67 minutes, shown as 2.
            int minutes = (int)(length * SIM_STEP / 60 + 0.5);
            if (laps > 0)
                msg_printf("%d minutes + %d laps", minutes, laps);
            else
                msg_printf("%d minutes", minutes);
        }
        net_state = NET_RACING;
    }
}

void on_states(const uint8_t *p, int n)
{
    if (net_get32(p + 1) != net_session)
        return;
    int32_t count = net_get32(p + 13);
    const uint8_t *rec = p + 17;
    for (int32_t i = 0; i < count; i++, rec += NET_STATE_RECORD) {
        // The count is only what the packet claims, so each record is measured against the
        // packet's end before it is read. Records before a short one stay applied.
        if (rec + NET_STATE_RECORD > p + n) {
            msg_print("State packet too small");
            return;
        }
        // The low 6 bits are the slot and the rest is that rider's ping: 645 is 10 * 64 + 5, so
        // slot 5 with ping 10.
        uint32_t word = (uint32_t)net_get32(rec);
        int slot = (int)(word & 63);
        int32_t tick = net_get32(rec + 4);
        Rider *r = slot < NET_SLOTS ? net_slot_rider(slot) : nullptr;
        // The tick must be newer than the slot's last one, which drops repeated and overtaken
        // records.
        if (r && net_slot_control(slot) == 1 && (uint32_t)tick > (uint32_t)net_rider_info.last_tick[slot]) {
            // Ticks since the last state, in the same unsigned arithmetic as the test.
            // A slot's first state has no earlier one to move from: the rider stood
            // parked off the track, and a velocity from there would fling it about
            // (and into the riders beside its grid spot), so it only takes the pose.
            uint32_t since = (uint32_t)tick - (uint32_t)net_rider_info.last_tick[slot];
            if (net_rider_info.last_tick[slot] == 0)
                since = 0;
            // Without a race position the pose is not applied, but ping, tick and history are
            // still kept. The clamp stops a huge gap from turning negative as an int.
            if (net_race_position != NET_NO_SLOT)
                bikestate_unpack(r, rec + 8, 5, since > INT32_MAX ? INT32_MAX : (int)since);
            net_rider_info.ping[slot] = (int32_t)(word >> 6);
            net_rider_info.last_tick[slot] = tick;
            PackedRiderState st;
            std::memcpy(&st, rec + 8, sizeof st);
            hist_store(slot, tick, &st);
        }
        // Inside the loop, so a packet without records leaves the clock alone.
        take_clock(p);
        if (net_socket == -1)
            return;
    }
}

void on_new_session(const uint8_t *p)
{
    int32_t s = net_get32(p + 1);
    // Only a higher session number restarts. Repeats of the current one fall through, so the
    // restart is not begun again.
    if ((uint32_t)s > (uint32_t)net_session) {
        net_session = s;
        net_enter_state(NET_RESTARTING);
    }
}

// on_reliable calls this once per sequence number and in order. An unknown subtype is skipped,
// though its number is used up and acknowledged like the others.
void handle_reliable(int subtype, const uint8_t *payload, int length)
{
    switch (subtype) {
    case NETR_TEXT:
        show_text(payload, length);
        break;
    case NETR_GATES:
        net_apply_gate_times(payload, length);
        break;
    case NETR_OPTIONS:
        // The option is compared as exactly 9 bytes, with no terminator.
        if (length == 9 && std::memcmp(payload, "no_arcade", 9) == 0) {
            net_no_arcade = 1;
            if (net_hooks.arcade_option && net_hooks.arcade_option())
                msg_print("Arcade physics disabled");
            net_forbid_arcade();
        }
        break;
    default:
        break;
    }
}

int in_queue_length(void)
{
    int n = 0;
    for (ReliableNode *q = net_in_queue; q; q = q->next)
        n++;
    return n;
}

// Delivers the server's numbered messages once and in order. With 4 expected, 6 and then 5 are
// queued as 5, 6; when 4 arrives it is handled, the queue is drained, and 7 is expected next.
// Numbers already handled are only acknowledged again.
void on_reliable(const uint8_t *p, int n)
{
    uint32_t seq = (uint32_t)net_get32(p + 1);
    uint32_t expected = (uint32_t)net_recv_seq;
    if (seq > expected) {
        ReliableNode **at = &net_in_queue;
        // The queue is kept ascending by sequence number, which the draining loop below relies on.
        while (*at && (uint32_t)(*at)->seq < seq)
            at = &(*at)->next;
        if (*at && (uint32_t)(*at)->seq == seq) {
            // Already waiting: the ack went missing, so answer again.
        } else {
            // A full queue takes nothing more and gives no ack, so the server sends it again.
            if (in_queue_length() >= NET_IN_QUEUE_MAX)
                return;
            // Sized by the packet rather than by the declared data array, but never smaller than
            // the struct itself.
            size_t room = offsetof(ReliableNode, data) + (size_t)n;
            if (room < sizeof(ReliableNode))
                room = sizeof(ReliableNode);
            ReliableNode *node = (ReliableNode *)mem_alloc(room);
            std::memset(node, 0, room);
            node->seq = (int32_t)seq;
            node->length = n;
            // The whole packet is copied, header included, so the subtype is at byte 5 and the
            // payload at byte 6 when it is drained.
            std::memcpy(node->data, p, (size_t)n);
            node->next = *at;
            *at = node;
        }
    }
    uint8_t ack[13];
    ack[0] = NETK_ACK;
    net_put32(ack + 1, net_client_slot);
    net_put32(ack + 5, net_client_id);
    net_put32(ack + 9, (int32_t)seq);
    net_send_noted(ack, sizeof ack, nullptr);
    // Queued messages and old ones end here; only the expected one goes on to be handled.
    if (seq != expected)
        return;
    net_recv_seq = (int32_t)(expected + 1);
    handle_reliable(p[5], p + 6, n - 6);
    while (net_in_queue && net_socket != -1 && (uint32_t)net_in_queue->seq <= (uint32_t)net_recv_seq) {
        ReliableNode *head = net_in_queue;
        // Unlinked before it is handled: if handling led to net_reset, which frees the queue, this
        // node would otherwise be freed twice.
        net_in_queue = head->next;
        if ((uint32_t)head->seq == (uint32_t)net_recv_seq) {
            net_recv_seq++;
            handle_reliable(head->data[5], head->data + 6, head->length - 6);
        }
        std::free(head);
    }
}

// net_tick sends only the head of the out-queue, so only the head's number can count. Removing it
// lets the next message go out.
void on_ack(const uint8_t *p)
{
    if (net_out_queue && net_out_queue->seq == net_get32(p + 1)) {
        ReliableNode *head = net_out_queue;
        net_out_queue = head->next;
        std::free(head);
    }
}

// One packet; 0 when it left the client offline.
int handle_packet(const uint8_t *p, int n)
{
    int kind = p[0];
    // The kind is bounded first because it indexes the table. A dropped packet still returns 1, so
    // the remaining packets are read.
    if (kind > NETK_ACK || n < server_min_length[kind] || server_min_length[kind] == 0)
        return 1;
    if (!accepted_in_state(kind, net_state))
        return 1;
    if (needs_slot(kind) && net_client_slot == NET_NO_SLOT)
        return 1;
    switch (kind) {
    case NETK_SERVER_FULL:
        msg_print("Server is full\n");
        break;
    case NETK_WELCOME:
        on_welcome(p);
        break;
    case NETK_RACE_INFO:
        on_race_info(p, n);
        break;
    case NETK_RIDER_SLOT:
        on_rider_slot(p, n);
        break;
    case NETK_START:
        on_start(p, n);
        break;
    case 10:
        if (net_get32(p + 1) == net_session)
            take_clock(p);
        break;
    case NETK_STATES:
        on_states(p, n);
        break;
    case NETK_NEW_SESSION:
        on_new_session(p);
        break;
    case NETK_DISCONNECTED:
        msg_print("Disconnected\n");
        net_reset();
        return 0;
    case NETK_KICK:
        show_text(p + 1, n - 1);
        net_enter_state(NET_DISCONNECTING);
        break;
    case NETK_RELIABLE:
        on_reliable(p, n);
        break;
    case NETK_ACK:
        on_ack(p);
        break;
    default:
        break;
    }
    return net_socket != -1;
}

} // namespace

// The payload is session, count, then 12-byte records of slot, gate and tick.
void net_apply_gate_times(const uint8_t *payload, int length)
{
    if (length < 8 || net_get32(payload) != net_session)
        return;
    int32_t count = net_get32(payload + 4);
    const uint8_t *rec = payload + 8;
    // Both the count and the payload's end limit the loop; a cut-off last record is ignored.
    for (int32_t i = 0; i < count && rec + 12 <= payload + length; i++, rec += 12) {
        int32_t slot = net_get32(rec), gate = net_get32(rec + 4), tick = net_get32(rec + 8);
        // The own rider's gates are counted locally and reported by racing_step, so the server's
        // copy is not applied.
        if (slot < 0 || slot >= NET_SLOTS || slot == net_client_slot)
            continue;
        Rider *r = net_slot_rider(slot);
        if (r)
            net_set_gate(r, gate, tick);
    }
    net_update_order();
}

void net_receive_all(void)
{
    uint8_t buf[NET_PACKET_MAX];
    while (net_socket != -1) {
        NetAddress from{};
        int n = net_recv(net_socket, buf, (int)sizeof buf, &from);
        // Any negative result ends this step's reading; a message appears only when there is an
        // error text.
        if (n < 0) {
            if (udp_last_error)
                msg_printf("%.100s", udp_last_error);
            return;
        }
        // Only the server speaks to the client.
        if (n < 1 || !udp_address_equal(&from, &net_server_sockaddr))
            continue;
        if (!handle_packet(buf, n))
            return;
    }
}
