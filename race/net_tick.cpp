// One client step: open the socket when an address is set, record the own rider's
// state, take the server's packets, resend the reliable head, and send the packet of
// the connection state.
#include "race/net.h"
#include "race/net_internal.h"

#include "assets/msg.h"
#include "race/state_history.h"

#include <cstdio>
#include <cstring>

namespace {

// Byte 1 only tells whether a password is set; the proof follows later in net_send_client_info.
// The bytes between it and the version stay zero.
void send_hello(void)
{
    uint8_t p[13] = {};
    p[0] = NETK_HELLO;
    p[1] = net_password ? 1 : 0;
    net_put32(p + 9, NET_CLIENT_VERSION);
    net_send_noted(p, sizeof p, "Contacting server\n");
}

// The 13-byte packets of slot, id and one more integer.
void send_short(int kind, int32_t value, const char *note)
{
    uint8_t p[13];
    p[0] = (uint8_t)kind;
    net_put32(p + 1, net_client_slot);
    net_put32(p + 5, net_client_id);
    net_put32(p + 9, value);
    net_send_noted(p, sizeof p, note);
}

// Names the last slot on_rider_slot accepted, so repeating it tells the server again how far the
// client has got.
void send_bike_ack(void)
{
    uint8_t p[17];
    p[0] = NETK_BIKE_ACK;
    net_put32(p + 1, net_client_slot);
    net_put32(p + 5, net_client_id);
    net_put32(p + 9, net_session);
    net_put32(p + 13, net_bike_ack);
    char note[64];
    std::snprintf(note, sizeof note, "Sending bike acknowledgment %d\n", (int)net_bike_ack);
    net_send_noted(p, sizeof p, note);
}

// Repeats the packet of the current state at each resend interval until an answer changes the
// state, which makes up for lost packets in either direction.
void send_per_state(void)
{
    switch (net_state) {
    case NET_CONTACTING:
        send_hello();
        break;
    case NET_CLIENT_INFO:
        msg_print("Sending client info\n");
        net_send_client_info();
        break;
    case NET_TRACK_ACK:
        send_short(NETK_TRACK_ACK, net_session, "Sending track acknowledgment\n");
        break;
    case NET_BIKE_ACK:
        send_bike_ack();
        break;
    case NET_WAITING:
        send_short(NETK_WAITING, net_session, nullptr);
        break;
    case NET_RESTARTING:
        send_short(NETK_NEW_SESSION, net_session, "Sending restart\n");
        break;
    // Repeated until the server's disconnected packet arrives and handle_packet resets the client.
    case NET_DISCONNECTING: {
        uint8_t p[9];
        p[0] = NETK_LEAVE;
        net_put32(p + 1, net_client_slot);
        net_put32(p + 5, net_client_id);
        net_send_noted(p, sizeof p, "Disconnecting\n");
        break;
    }
    default:
        break;
    }
}

int own_slot(void)
{
    return net_client_slot >= 0 && net_client_slot < NET_SLOTS;
}

void racing_step(void)
{
    if (own_slot() && net_race_position != NET_NO_SLOT && net_slot_rider(net_client_slot)) {
        int n = net_own_gates_passed();
        // Reports only when the count has changed. The count is one past the last gate passed, so
        // going from 3 to 4 reports gate 3 and its time.
        if (n != net_last_gate_reported) {
            net_last_gate_reported = n;
            uint8_t payload[12];
            net_put32(payload, net_session);
            net_put32(payload + 4, n - 1);
            net_put32(payload + 8, net_own_gate_time(n - 1));
            net_queue_reliable(NETR_GATES, payload, sizeof payload);
        }
    }
    net_send_state();
    // While the menu is open the dirty flag stays set, so the info goes out once, after it closes.
    if (net_rider_info_dirty && !(net_hooks.rider_info_menu_open && net_hooks.rider_info_menu_open())) {
        char text[NET_RIDER_INFO_MAX + 1];
        net_format_rider_info(text, (int)sizeof text);
        net_queue_reliable(NETR_RIDER_INFO, text, (int)std::strlen(text));
        net_rider_info_dirty = 0;
    }
}

} // namespace

void net_send_client_info(void)
{
    // Kind, slot and id fill bytes 0 to 8, the password proof starts at 9 and the rider text at
    // 41. The extra byte holds the text's terminator, which is not sent.
    uint8_t p[41 + NET_CLIENT_INFO_TEXT + 1] = {};
    p[0] = NETK_CLIENT_INFO;
    net_put32(p + 1, net_client_slot);
    net_put32(p + 5, net_client_id);
    net_password_proof(net_password, net_client_id, p + 9);
    char *text = (char *)p + 41;
    net_format_rider_info(text, NET_CLIENT_INFO_TEXT + 1);
    net_send_noted(p, 41 + (int)std::strlen(text), nullptr);
}

void net_send_state(void)
{
    if (net_race_position == NET_NO_SLOT || !own_slot())
        return;
    // Every fourth tick, so 32 states a second at 128 ticks a second.
    if (net_race_tick() % 4 != 0)
        return;
    // 21 bytes of header fields and the 39 bytes that net_pack_own writes.
    uint8_t p[60];
    p[0] = NETK_STATES;
    net_put32(p + 1, net_client_slot);
    net_put32(p + 5, net_client_id);
    net_put32(p + 9, net_session);
    net_put32(p + 13, net_last_server_frame);
    net_put32(p + 17, net_race_tick());
    if (!net_pack_own(p + 21))
        return;
    net_send_noted(p, sizeof p, nullptr);
}

// Does nothing without an address. Receiving comes before sending, so what goes out below already
// reflects the state and sequence numbers the server's packets left.
void net_tick(void)
{
    if (!net_server_address)
        return;
    if (net_socket == -1) {
        if (!udp_resolve(&net_server_sockaddr, net_server_address, NET_PORT)) {
            msg_print("Can't resolve address\n");
            // Clearing the address stops the attempt from being repeated, with its message, at
            // every step.
            net_server_address = nullptr;
            return;
        }
        int s = udp_open();
        if (s == -1) {
            msg_print("Can't create socket\n");
            net_server_address = nullptr;
            return;
        }
        net_socket = s;
        net_state = NET_CONTACTING;
        // The hello goes out right here, so the interval starts now and send_per_state does not
        // repeat it in this step.
        net_last_sent = game_time;
        send_hello();
    }
    // Counts on by itself between server packets; take_clock corrects it with each newer frame.
    // Zero means no frame has come yet.
    if (net_server_tick > 0)
        net_server_tick++;
    // Fills the own slot of the history at each step, not just at every fourth one that is sent;
    // on_states fills slots from the network.
    if (net_race_position < NET_NO_SLOT && own_slot()) {
        uint8_t state[39];
        if (net_pack_own(state)) {
            PackedRiderState st;
            std::memcpy(&st, state, sizeof st);
            hist_store(net_client_slot, net_race_tick(), &st);
        }
    }
    net_receive_all();
    // A packet may have taken the client offline, and net_reset has then freed the queue and
    // closed the socket used below.
    if (net_socket == -1)
        return;
    // Only the head is sent, so a message waits until the one before it is acknowledged.
    if (net_out_queue && game_time > net_out_queue->next_send) {
        net_out_queue->next_send = game_time + NET_RELIABLE_RESEND;
        net_send_noted(net_out_queue->data, net_out_queue->length, nullptr);
    }
    // Racing has its own pace for states and gates and skips the resend interval.
    if (net_state == NET_RACING) {
        racing_step();
        return;
    }
    if (game_time >= net_last_sent + NET_RESEND_INTERVAL) {
        net_last_sent = game_time;
        send_per_state();
    }
}
