// The UDP socket layer of the multiplayer client: host names to IPv4 addresses, one
// non-blocking datagram socket, and the name of the last socket error in the words
// the player sees. No connection state: the client owns the socket and the address.
#pragma once
#include <cstdint>

// A socket address as the network client stores it: all zero until filled; for IPv4
// the length is 16 and the bytes are family, port (network order), address (network
// order) and eight zero bytes.
struct NetAddress {
    int32_t length;
    alignas(8) uint8_t address[32];  // room for any socket address
};

extern int32_t udp_started;          // 1 once the socket layer has been started
extern const char *udp_last_error;   // last failure's error name, NULL after success

// host[:port] into addr; a port must be 1..65535. 1 when the host was found.
int udp_resolve(NetAddress *addr, const char *text, int default_port);
// A non-blocking IPv4 datagram socket, or -1.
int udp_open(void);
// Bytes sent, or -1.
int udp_sendto(int socket, const void *data, int length, const NetAddress *addr);
// Bytes received, or -1 (also when nothing is waiting: then udp_last_error is
// NULL). A datagram larger than size fails with "WSAEMSGSIZE" and is dropped.
int udp_recvfrom(int socket, void *buffer, int size, NetAddress *from);
void udp_close(int socket);
// Stops the socket layer if it was started (once, at shutdown).
void udp_cleanup(void);

// The port (host order) and IPv4 address (host order, 127.0.0.1 = 0x7f000001) of a
// filled address; 0 for an empty one.
int udp_address_port(const NetAddress *addr);
uint32_t udp_address_ipv4(const NetAddress *addr);
// 1 when both name the same IPv4 address and port.
int udp_address_equal(const NetAddress *a, const NetAddress *b);

// Windows socket error codes, and their names as udp_last_error stores them (NULL
// for interrupted and would-block, "Programmer too lazy error" for codes not named).
enum {
    UDP_EINTR = 10004,
    UDP_EFAULT = 10014,
    UDP_EINVAL = 10022,
    UDP_EWOULDBLOCK = 10035,
    UDP_EINPROGRESS = 10036,
    UDP_ENOTSOCK = 10038,
    UDP_EMSGSIZE = 10040,
    UDP_EOPNOTSUPP = 10045,
    UDP_ENETDOWN = 10050,
    UDP_ENETRESET = 10052,
    UDP_ECONNRESET = 10054,
    UDP_EISCONN = 10056,
    UDP_ESHUTDOWN = 10058,
    UDP_ETIMEDOUT = 10060,
    UDP_NOTINITIALISED = 10093,
    UDP_EOTHER = 0,  // a system error with no Windows counterpart here
};
const char *udp_error_name(int code);
// The Windows code of a POSIX errno value.
int udp_code_of_errno(int err);
