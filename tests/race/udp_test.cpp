/*
 * Runs the UDP layer against real loopback sockets and the system resolver: text to address
 * record, record layout, sending and receiving, and the mapping of errno values to error names.
 * The tests share the layer's globals: udp_last_error is null after a call that worked or found
 * nothing waiting and holds a name after a failed send or receive, while udp_started tells whether
 * the layer is running. Tests that exchange data create a Peer as the receiving end and send from
 * a second, unbound socket. The receive helper polls because the sockets do not block.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "race/udp.h"

namespace {

const uint32_t LOOPBACK = 0x7f000001;

// A socket of the layer bound to a free loopback port, standing in for the server.
struct Peer {
    int fd = -1;
    int port = 0;
    NetAddress addr{};

    Peer()
    {
        // EXPECT is used throughout because the ASSERT macros return from the function, which a
        // constructor does not allow. A failed step is recorded and construction goes on.
        fd = udp_open();
        EXPECT_GE(fd, 0);
        sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(LOOPBACK);
        EXPECT_EQ(bind(fd, (sockaddr *)&sin, sizeof sin), 0);
        // sin_port was left 0, so bind picked a free port; getsockname is the way to learn which
        // one.
        socklen_t len = sizeof sin;
        EXPECT_EQ(getsockname(fd, (sockaddr *)&sin, &len), 0);
        port = ntohs(sin.sin_port);
        std::string text = "127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(udp_resolve(&addr, text.c_str(), 19800), 1);
    }
    ~Peer() { udp_close(fd); }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
};

// Receives with retries: loopback delivery is quick but not promised to be instant.
int receive(int fd, void *buf, int size, NetAddress *from)
{
    // With 1 ms between tries this waits about two seconds at least before giving up.
    for (int i = 0; i < 2000; i++) {
        int n = udp_recvfrom(fd, buf, size, from);
        // A length of 0 is an empty datagram and ends the wait too. Running out of tries also
        // returns -1, but with udp_last_error null, so callers expecting a failure must check the
        // error text as well.
        if (n >= 0 || udp_last_error)
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

TEST(Udp, ResolveHostAndPort)
{
    struct Case {
        const char *text;
        int default_port;
        int ok;
        int port;
        uint32_t ip;
    } cases[] = {
        {"localhost", 19800, 1, 19800, LOOPBACK},
        {"localhost:1234", 19800, 1, 1234, LOOPBACK},
        {"127.0.0.1:1234", 19800, 1, 1234, LOOPBACK},
        {"1.2.3.4:5", 19800, 1, 5, 0x01020304},
        {"10.0.0.7", 4000, 1, 4000, 0x0a000007},
        {"127.0.0.1: 77", 19800, 1, 77, LOOPBACK},    // "%d" skips blanks
        {"127.0.0.1:80x", 19800, 1, 80, LOOPBACK},    // and stops at the digits' end
        {"localhost:65535", 19800, 1, 65535, LOOPBACK},
        {"localhost:1", 19800, 1, 1, LOOPBACK},
        // Letters after the colon: the whole text is the host, which does not resolve.
        {"localhost:abc", 19800, 0, 0, 0},
        // An IPv6 literal splits at its last colon.
        {"::1", 19800, 0, 0, 0},
        {"fe80::1:2", 19800, 0, 0, 0},
        {"no.such.host.invalid", 19800, 0, 0, 0},
        {"no.such.host.invalid:1234", 19800, 0, 0, 0},
        {"", 19800, 0, 0, 0},
        {":1234", 19800, 0, 0, 0},
        // Ports outside 1..65535 are refused, given or default.
        {"localhost:0", 19800, 0, 0, 0},
        {"localhost:65536", 19800, 0, 0, 0},
        {"localhost:-5", 19800, 0, 0, 0},
        {"localhost:99999999999999999999", 19800, 0, 0, 0},
        {"localhost", 0, 0, 0, 0},
        {"localhost", 70000, 0, 0, 0},
        {"localhost", -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        NetAddress a;
        // The filler makes a failed call prove that it zeroes the address bytes itself rather than
        // leaving them untouched.
        memset(&a, 0x5a, sizeof a);
        // A resolve that fails reports it by its return value alone; the error text is cleared
        // either way.
        udp_last_error = "stale";
        EXPECT_EQ(udp_resolve(&a, c.text, c.default_port), c.ok) << c.text;
        EXPECT_EQ(udp_last_error, nullptr) << c.text;
        // 16 is the size of a sockaddr_in, and it is set even when the name does not resolve.
        EXPECT_EQ(a.length, 16) << c.text;
        if (c.ok) {
            EXPECT_EQ(udp_address_port(&a), c.port) << c.text;
            EXPECT_EQ(udp_address_ipv4(&a), c.ip) << c.text;
        } else {
            for (uint8_t b : a.address)
                EXPECT_EQ(b, 0) << c.text;
        }
    }
    EXPECT_EQ(udp_started, 1);
    NetAddress a;
    EXPECT_EQ(udp_resolve(&a, nullptr, 19800), 0);
}

TEST(Udp, AddressRecordLayout)
{
    NetAddress a;
    ASSERT_EQ(udp_resolve(&a, "127.0.0.1:1234", 19800), 1);
    sockaddr_in sin;
    memcpy(&sin, a.address, sizeof sin);
    EXPECT_EQ(sin.sin_family, AF_INET);
    // Port 1234 is 0x04D2, hence the bytes 04 D2. The first two bytes are placeholders: the family
    // is stored in host order and is checked through sockaddr_in above.
    const uint8_t want[16] = {0, 0, 0x04, 0xD2, 0x7F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(a.address + 2, want + 2, 14), 0);  // port and address in network order
    for (size_t i = 16; i < sizeof a.address; i++)
        EXPECT_EQ(a.address[i], 0);
    EXPECT_EQ(sizeof a.address, 32u);

    NetAddress b, c;
    // The default port 1 goes unused because the text has its own, so the name and the dotted form
    // give equal records.
    ASSERT_EQ(udp_resolve(&b, "localhost:1234", 1), 1);
    ASSERT_EQ(udp_resolve(&c, "localhost:1235", 1), 1);
    EXPECT_EQ(udp_address_equal(&a, &b), 1);
    EXPECT_EQ(udp_address_equal(&a, &c), 0);
    NetAddress empty{};
    // A record of length 0 does not equal even itself, so equality cannot be used to find unset
    // addresses.
    EXPECT_EQ(udp_address_equal(&empty, &empty), 0);
    EXPECT_EQ(udp_address_port(&empty), 0);
}

TEST(Udp, OpenGivesANonBlockingSocket)
{
    udp_last_error = "stale";
    int fd = udp_open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(udp_last_error, nullptr);
    // O_NONBLOCK is a file status flag and FD_CLOEXEC a descriptor flag, so they need different
    // fcntl queries.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    int type = 0;
    socklen_t len = sizeof type;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
    EXPECT_EQ(type, SOCK_DGRAM);
    // Nothing waiting: -1 at once, and no error to show.
    char buf[64];
    udp_last_error = "stale";
    EXPECT_EQ(udp_recvfrom(fd, buf, sizeof buf, nullptr), -1);
    EXPECT_EQ(udp_last_error, nullptr);
    udp_close(fd);
}

TEST(Udp, LoopbackSendAndReceive)
{
    Peer server;
    int client = udp_open();
    ASSERT_GE(client, 0);
    char msg[100];
    // Since 7 is odd, the products stay distinct modulo 256 for all 100 bytes, so a shifted or
    // repeated byte would show.
    for (int i = 0; i < 100; i++)
        msg[i] = (char)(i * 7);
    EXPECT_EQ(udp_sendto(client, msg, sizeof msg, &server.addr), 100);
    EXPECT_EQ(udp_last_error, nullptr);

    char buf[1024];
    NetAddress from;
    memset(&from, 0x11, sizeof from);
    ASSERT_EQ(receive(server.fd, buf, sizeof buf, &from), 100);
    EXPECT_EQ(memcmp(buf, msg, 100), 0);
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(udp_address_ipv4(&from), LOOPBACK);
    // The client was not bound; its first send made the system assign it a port, which the answer
    // below relies on.
    EXPECT_NE(udp_address_port(&from), 0);

    // The answer to the sender's address comes back from the server's address.
    EXPECT_EQ(udp_sendto(server.fd, "pong", 4, &from), 4);
    NetAddress reply;
    ASSERT_EQ(receive(client, buf, sizeof buf, &reply), 4);
    EXPECT_EQ(memcmp(buf, "pong", 4), 0);
    EXPECT_EQ(udp_address_equal(&reply, &server.addr), 1);

    // An empty datagram is a datagram of length 0, not "nothing waiting".
    EXPECT_EQ(udp_sendto(client, msg, 0, &server.addr), 0);
    EXPECT_EQ(receive(server.fd, buf, sizeof buf, &from), 0);
    EXPECT_EQ(udp_last_error, nullptr);
    // Drained: -1 without an error.
    EXPECT_EQ(udp_recvfrom(server.fd, buf, sizeof buf, &from), -1);
    EXPECT_EQ(udp_last_error, nullptr);
    udp_close(client);
}

TEST(Udp, OversizedDatagramIsReportedAndDropped)
{
    Peer server;
    int client = udp_open();
    ASSERT_GE(client, 0);
    char big[600];
    memset(big, 'b', sizeof big);
    ASSERT_EQ(udp_sendto(client, big, sizeof big, &server.addr), 600);
    ASSERT_EQ(udp_sendto(client, big, 100, &server.addr), 100);
    char buf[100];
    // The 600 bytes do not fit in 100. The helper returns at once because the error text is set,
    // and the datagram is consumed whole, so its remaining 500 bytes do not turn up in the next
    // read.
    EXPECT_EQ(receive(server.fd, buf, sizeof buf, nullptr), -1);
    EXPECT_STREQ(udp_last_error, "WSAEMSGSIZE");
    // The next datagram fits exactly.
    NetAddress from;
    EXPECT_EQ(receive(server.fd, buf, sizeof buf, &from), 100);
    EXPECT_EQ(udp_last_error, nullptr);
    EXPECT_EQ(udp_recvfrom(server.fd, buf, sizeof buf, &from), -1);
    EXPECT_EQ(udp_last_error, nullptr);
    udp_close(client);
}

TEST(Udp, FailedCallsNameTheirError)
{
    Peer server;
    int client = udp_open();
    ASSERT_GE(client, 0);
    // A family the socket cannot send to: an error the table does not name.
    NetAddress v6 = server.addr;
    // The family sits in the first two bytes, low byte first on a little-endian machine; length,
    // port and address stay as they were.
    v6.address[0] = AF_INET6;
    v6.address[1] = 0;
    EXPECT_EQ(udp_sendto(client, "x", 1, &v6), -1);
    EXPECT_STREQ(udp_last_error, "Programmer too lazy error");
    // The next call that works clears it.
    EXPECT_EQ(udp_sendto(client, "x", 1, &server.addr), 1);
    EXPECT_EQ(udp_last_error, nullptr);
    // An empty record is too short for an address.
    NetAddress empty{};
    EXPECT_EQ(udp_sendto(client, "x", 1, &empty), -1);
    EXPECT_STREQ(udp_last_error, "WSAEINVAL");
    // A handle that is not a socket.
    int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    EXPECT_EQ(udp_sendto(file, "x", 1, &server.addr), -1);
    EXPECT_STREQ(udp_last_error, "WSAENOTSOCK");
    char buf[8];
    EXPECT_EQ(udp_recvfrom(file, buf, sizeof buf, nullptr), -1);
    EXPECT_STREQ(udp_last_error, "WSAENOTSOCK");
    close(file);
    // Lengths the caller got wrong.
    EXPECT_EQ(udp_sendto(client, "x", -1, &server.addr), -1);
    EXPECT_STREQ(udp_last_error, "WSAEINVAL");
    EXPECT_EQ(udp_recvfrom(client, buf, -4, nullptr), -1);
    EXPECT_STREQ(udp_last_error, "WSAEINVAL");
    NetAddress huge = server.addr;
    // The length far exceeds the 32 bytes of the address array, yet the send still succeeds.
    huge.length = 1 << 30;  // capped to the record's room
    EXPECT_EQ(udp_sendto(client, "x", 1, &huge), 1);
    udp_close(client);
}

TEST(Udp, ErrorNames)
{
    // A null name marks a code that is no failure to show, which is why an idle receive leaves
    // udp_last_error null.
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        {UDP_EINTR, nullptr},
        {UDP_EWOULDBLOCK, nullptr},
        {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"},
        {10036, "WSAEINPROGRESS"},
        {10038, "WSAENOTSOCK"},
        {10040, "WSAEMSGSIZE"},
        {10045, "WSAEOPNOTSUPP"},
        {10050, "WSAENETDOWN"},
        {10052, "WSAENETRESET"},
        {10054, "WSAECONNRESET"},
        {10056, "WSAEISCONN"},
        {10058, "WSAESHUTDOWN"},
        {10060, "WSAETIMEDOUT"},
        {10093, "WSANOTINITIALISED"},
        {10037, "Programmer too lazy error"},
        {0, "Programmer too lazy error"},
        {-1, "Programmer too lazy error"},
    };
    for (const Case &c : cases) {
        const char *got = udp_error_name(c.code);
        if (c.name)
            EXPECT_STREQ(got, c.name) << c.code;
        else
            EXPECT_EQ(got, nullptr) << c.code;
    }
    // Several errno values share one code: EBADF counts as not a socket, ECONNREFUSED as a reset,
    // EPIPE as a shutdown. An errno of 0 maps to UDP_EOTHER, not to success, so the mapping only
    // makes sense after a failed call.
    struct Map {
        int err, code;
    } maps[] = {
        {EINTR, UDP_EINTR},         {EAGAIN, UDP_EWOULDBLOCK},  {EWOULDBLOCK, UDP_EWOULDBLOCK},
        {EFAULT, UDP_EFAULT},       {EINVAL, UDP_EINVAL},       {EINPROGRESS, UDP_EINPROGRESS},
        {ENOTSOCK, UDP_ENOTSOCK},   {EBADF, UDP_ENOTSOCK},      {EMSGSIZE, UDP_EMSGSIZE},
        {EOPNOTSUPP, UDP_EOPNOTSUPP}, {ENETDOWN, UDP_ENETDOWN}, {ENETRESET, UDP_ENETRESET},
        {ECONNRESET, UDP_ECONNRESET}, {ECONNREFUSED, UDP_ECONNRESET}, {EISCONN, UDP_EISCONN},
        {ESHUTDOWN, UDP_ESHUTDOWN}, {EPIPE, UDP_ESHUTDOWN},     {ETIMEDOUT, UDP_ETIMEDOUT},
        {EAFNOSUPPORT, UDP_EOTHER}, {ENOMEM, UDP_EOTHER},       {0, UDP_EOTHER},
    };
    for (const Map &m : maps)
        EXPECT_EQ(udp_code_of_errno(m.err), m.code) << strerror(m.err);
}

TEST(Udp, StartedOnceAndCleanedUp)
{
    NetAddress a;
    udp_resolve(&a, "localhost", 19800);
    EXPECT_EQ(udp_started, 1);
    udp_cleanup();
    EXPECT_EQ(udp_started, 0);
    // A second cleanup leaves the value at 0 instead of counting below it.
    udp_cleanup();
    EXPECT_EQ(udp_started, 0);
    // Opening a socket starts the layer again by itself, so no separate start call is needed after
    // a cleanup.
    int fd = udp_open();
    EXPECT_EQ(udp_started, 1);
    udp_close(fd);
    udp_close(-1);  // nothing to close
    udp_cleanup();
}

}  // namespace
