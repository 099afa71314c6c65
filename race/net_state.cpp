// The client's globals, the reset that takes it offline, leaving, and the reliable
// out-queue.
#include "race/net.h"
#include "race/net_internal.h"

#include "assets/mem.h"
#include "assets/msg.h"

#include <cstdlib>
#include <cstring>

// Setting this address is what starts a connection: net_tick opens the socket while it is set, and
// net_reset clears it.
const char *net_server_address = nullptr;
NetAddress net_server_sockaddr;
int32_t net_socket = -1;
int32_t net_state = 0;
int32_t net_client_slot = NET_NO_SLOT;
int32_t net_client_id = 0;
int32_t net_session = 0;
int32_t net_race_length_ticks = 0, net_race_laps = 0, net_countdown_ticks = 0;
uint8_t net_track_hash[20];
const char *net_track_dir = nullptr;
int32_t net_race_position = NET_NO_SLOT;
int32_t net_bike_ack = NET_NO_SLOT;
int32_t net_server_tick = 0, net_last_server_frame = 0;
double net_last_sent = 0;
int32_t net_last_gate_reported = 0;
int32_t net_send_seq = 0, net_recv_seq = 0;
// Both queues own their nodes. The out-queue is in sending order, the in-queue ascending by
// sequence number.
ReliableNode *net_out_queue = nullptr, *net_in_queue = nullptr;
int32_t net_rider_info_dirty = 0;
int32_t net_no_arcade = 0;
const char *net_password = nullptr;
NetRiderInfo net_rider_info;
float net_fake_lag = 0;
int32_t net_fake_loss = 0;
NetHooks net_hooks;

namespace {

void free_queue(ReliableNode **q)
{
    while (*q) {
        ReliableNode *n = *q;
        *q = n->next;
        std::free(n);
    }
}

} // namespace

// Zeroing the send time lets net_tick send the new state's packet without waiting out the interval
// since the previous one.
void net_enter_state(int32_t state)
{
    net_state = state;
    net_last_sent = 0;
}

// Also usable when no socket is open. Both sequence counters return to 0 together with the emptied
// queues, so a new connection starts numbering afresh.
void net_reset(void)
{
    if (net_socket != -1)
        udp_close(net_socket);
    net_socket = -1;
    // Left set, the address would make the next net_tick connect again.
    net_server_address = nullptr;
    net_client_slot = NET_NO_SLOT;
    net_race_position = NET_NO_SLOT;
    net_client_id = 0;
    net_state = 0;
    net_server_tick = 0;
    net_last_server_frame = 0;
    net_last_gate_reported = 0;
    net_send_seq = 0;
    net_recv_seq = 0;
    net_last_sent = 0;
    net_session = 0;
    net_race_length_ticks = 0;
    net_race_laps = 0;
    net_countdown_ticks = 0;
    net_rider_info_dirty = 0;
    net_no_arcade = 0;
    free_queue(&net_out_queue);
    free_queue(&net_in_queue);
    net_lag_clear();
}

// The leave packet has to go first, since net_reset closes the socket and forgets the slot and id
// it carries.
void net_leave(void)
{
    if (net_socket != -1) {
        uint8_t p[9];
        p[0] = NETK_LEAVE;
        net_put32(p + 1, net_client_slot);
        net_put32(p + 5, net_client_id);
        net_send_noted(p, sizeof p, "Disconnecting\n");
    }
    net_reset();
}

// Only queues the message; net_tick sends it and repeats it until on_ack removes it.
void net_queue_reliable(int subtype, const void *payload, int length)
{
    if (net_socket == -1) {
        msg_print("Not connected to server");
        return;
    }
    if (length < 0)
        length = 0;
    // The header takes 14 bytes: kind, three 4-byte integers and the subtype. A longer payload is
    // cut to fit.
    if (length > NET_RELIABLE_ROOM - 14)
        length = NET_RELIABLE_ROOM - 14;
    ReliableNode *n = (ReliableNode *)mem_alloc(sizeof *n);
    // The zeroed next_send makes the message due as soon as it reaches the head.
    std::memset(n, 0, sizeof *n);
    n->seq = net_send_seq++;
    n->data[0] = NETK_RELIABLE;
    net_put32(n->data + 1, net_client_slot);
    net_put32(n->data + 5, net_client_id);
    net_put32(n->data + 9, n->seq);
    n->data[13] = (uint8_t)subtype;
    if (length)
        std::memcpy(n->data + 14, payload, (size_t)length);
    n->length = 14 + length;
    ReliableNode **tail = &net_out_queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = n;
}

int net_send(const void *data, int length)
{
    return udp_sendto(net_socket, data, length, &net_server_sockaddr);
}

void net_send_noted(const void *data, int length, const char *note)
{
    if (net_send(data, length) < 0) {
        if (udp_last_error)
            msg_printf("sendto error (%.100s)", udp_last_error);
        return;
    }
    if (note)
        msg_print(note);
}

// Drops control characters and keeps bytes from 128 up. A newline survives only as the very last
// input byte, so text cannot spread over several lines. The result is terminated whenever size is
// positive.
void net_clean_text(char *out, int size, const uint8_t *text, int length)
{
    if (size <= 0)
        return;
    int o = 0;
    for (int i = 0; i < length && o < size - 1; i++) {
        uint8_t c = text[i];
        if (c == '\n' && i == length - 1) {
            out[o++] = '\n';
            continue;
        }
        if (c < 32 || c == 127)
            continue;
        out[o++] = (char)c;
    }
    out[o] = '\0';
}
