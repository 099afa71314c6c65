// The receive path: straight from the socket, or through a queue that delays packets
// by a fixed game time and drops a share of them, for testing a bad connection.
#include "race/net.h"
#include "race/net_internal.h"

#include "assets/mem.h"
#include "assets/msg.h"

#include <cstdlib>
#include <cstring>

namespace {

struct LagEntry {
    double arrival;
    uint8_t data[1024];
    int length;
    NetAddress from;
};

// A ring of entries, allocated once on first use.
LagEntry *lag_ring = nullptr;
int lag_head = 0, lag_count = 0;

} // namespace

void net_lag_clear(void)
{
    lag_head = lag_count = 0;
}

int net_recv(int socket, void *buffer, int size, NetAddress *from)
{
    if (net_fake_lag <= 0 && net_fake_loss <= 0)
        return udp_recvfrom(socket, buffer, size, from);
    if (!lag_ring)
        lag_ring = (LagEntry *)mem_alloc(sizeof(LagEntry) * NET_LAG_ENTRIES);
    while (lag_count < NET_LAG_ENTRIES) {
        LagEntry *e = &lag_ring[(lag_head + lag_count) % NET_LAG_ENTRIES];
        int n = udp_recvfrom(socket, e->data, (int)sizeof e->data, &e->from);
        if (n < 0)
            break;
        // glibc's RAND_MAX is far above 32767: draw over 0..32767 as the loss figure means.
        if (std::rand() % 32768 < net_fake_loss * 327)
            continue;
        e->arrival = game_time;
        e->length = n;
        lag_count++;
    }
    if (lag_count == 0)
        return -1;
    LagEntry *e = &lag_ring[lag_head];
    if (e->arrival + net_fake_lag >= game_time)
        return -1;
    int n = e->length < size ? e->length : size;
    if (n > 0)
        std::memcpy(buffer, e->data, (size_t)n);
    if (from)
        *from = e->from;
    lag_head = (lag_head + 1) % NET_LAG_ENTRIES;
    lag_count--;
    return n;
}
