// Server packets to the network client: each input is a state byte and one datagram,
// sent from a loopback socket that stands for the server, to a client with an own
// rider and three remote ones.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "race/net.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int server_fd = -1;
sockaddr_in client{};
char address[64];

const char *find_track(const char *folder)
{
    return std::strcmp(folder, "fztrack") == 0 ? "fztrack" : nullptr;
}

void drain_server(void)
{
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    while (recvfrom(server_fd, buf, sizeof buf, MSG_DONTWAIT, (sockaddr *)&from, &len) > 0) {
        client = from;
        len = sizeof from;
    }
}

// Opens the client's socket towards the stand-in server; 1 when it is open.
int connect_client(void)
{
    if (server_fd < 0) {
        server_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server_fd < 0 || bind(server_fd, (const sockaddr *)&a, sizeof a) != 0)
            return 0;
        socklen_t len = sizeof a;
        getsockname(server_fd, (sockaddr *)&a, &len);
        std::snprintf(address, sizeof address, "127.0.0.1:%d", ntohs(a.sin_port));
    }
    if (net_socket == -1) {
        net_hooks = NetHooks{};
        net_hooks.find_track = find_track;
        net_server_address = address;
        net_tick();
        usleep(0);
        drain_server();
    }
    return net_socket != -1;
}

// The riders the packets reach: the own one in slot 0, remote ones in slots 1 to 3,
// in a world of their own (no models), put back before every input.
enum { FUZZ_RIDERS = 4 };
Rider *riders[FUZZ_RIDERS];

int make_riders(void)
{
    static int world = 0;
    if (!world) {
        dInitODE2(0);
        bike_set_world(dWorldCreate());
        bike_set_contact_group(dJointGroupCreate(0));
        world = 1;
    }
    BikeModelLoader saved = bike_model_loader;
    bike_model_loader = BikeModelLoader{};
    int ok = 1;
    for (int i = 0; i < FUZZ_RIDERS; i++) {
        if (!riders[i])
            riders[i] = bike_create("tx125", i, "7", nullptr, nullptr, nullptr, nullptr);
        ok &= riders[i] != nullptr;
    }
    bike_model_loader = saved;
    return ok;
}

// A start message that gets through starts a session, which frees every slot's rider
// (a slot is emptied only by freeing its rider): forget the riders the game freed and
// free any it made, so the next input gets riders of its own.
void take_back_riders(void)
{
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (i < FUZZ_RIDERS && rider_slots[i] == riders[i])
            continue;
        if (i < FUZZ_RIDERS)
            riders[i] = nullptr;
        if (rider_slots[i])
            bike_free(rider_slots[i]);
        rider_slots[i] = nullptr;
    }
}

void seat_riders(void)
{
    race_state_reset();
    for (int i = 0; i < FUZZ_RIDERS; i++) {
        bike_reset(riders[i]);
        timing_set_gates_passed(riders[i], 0);
        rider_slots[i] = riders[i];
        slot_control[i] = i == 0 ? SLOT_HUMAN : SLOT_REPLAYED;
        net_rider_info.last_tick[i] = 0;
    }
}

} // namespace

int fuzz_packets(const uint8_t *data, size_t size)
{
    if (size < 1 || !connect_client() || !make_riders())
        return 0;
    seat_riders();
    static const int states[8] = {0, 3, 5, 7, 9, 11, 14, 15};
    net_state = states[data[0] & 7];
    net_client_slot = (data[0] & 0x80) ? NET_NO_SLOT : 0;
    // Bit 6: the own rider races, so states apply to the riders at once.
    net_race_position = (data[0] & 0x40) ? 0 : NET_NO_SLOT;
    net_session = 1;
    // A start message would build a whole session, which needs a physics world: the
    // fuzzer keeps it in another session (its text is read by the rider-slot packet).
    if (size > 1 && data[1] == NETK_START)
        net_session = 0x7fff0001;
    sendto(server_fd, data + 1, size - 1, 0, (const sockaddr *)&client, sizeof client);
    net_receive_all();
    drain_server();
    take_back_riders();
    // Back to a known start for the next input.
    net_recv_seq = 0;
    net_bike_ack = NET_NO_SLOT;
    net_server_tick = net_last_server_frame = 0;
    net_no_arcade = 0;
    if (net_socket == -1)
        net_reset();
    race_state_reset();
    fuzz_reset_caches();
    return 0;
}
