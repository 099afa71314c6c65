// UDP over POSIX sockets, reporting errors by the Windows socket names the game
// shows. The only file of the game besides the platform layer with socket headers.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "race/udp.h"

// Sockets travel as plain file descriptors and addresses as NetAddress bytes holding a
// sockaddr_in, so memcpy moves them both ways. udp_resolve fills such an address, udp_open makes
// the descriptor, and udp_sendto and udp_recvfrom use both without waiting. These four clear
// udp_last_error on entry; a failed socket call then passes its errno through udp_code_of_errno
// and udp_error_name to set it again. The asserts keep the 16-byte copies within the 32-byte
// field.
static_assert(sizeof(sockaddr_in) == 16, "IPv4 socket addresses are 16 bytes");
static_assert(sizeof(sockaddr_in) <= sizeof(NetAddress::address), "room for the address");

int32_t udp_started;
// Points at string literals, so it is not to be freed.
const char *udp_last_error;

namespace {

// Nothing to start on this system; the flag keeps the Windows bookkeeping.
void udp_start(void)
{
    if (!udp_started)
        udp_started = 1;
}

void store_error(int err)
{
    // Would-block and interrupted have a null name, so polling an empty socket gives -1 with no
    // error to show.
    udp_last_error = udp_error_name(udp_code_of_errno(err));
}

// A decimal integer as "%d" reads it: optional blanks and sign, then digits.
// Values past the port range saturate, so they stay out of range.
int read_int(const char *s, long *out)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    int sign = 1;
    if (*s == '+' || *s == '-') {
        if (*s == '-')
            sign = -1;
        s++;
    }
    // *out is written on success only.
    if (*s < '0' || *s > '9')
        return 0;
    long v = 0;
    // Digits stop counting once v reaches 1000000, so v peaks at 9999999 and cannot overflow. Text
    // after the digits is ignored.
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 1000000)
            v = v * 10 + (*s - '0');
    *out = sign * v;
    return 1;
}

void to_sockaddr(sockaddr_in *out, const NetAddress *addr)
{
    // Copying into a real sockaddr_in avoids reading the byte array through a pointer of another
    // type.
    memcpy(out, addr->address, sizeof *out);
}

}  // namespace

const char *udp_error_name(int code)
{
    switch (code) {
    case UDP_EINTR:
    case UDP_EWOULDBLOCK:
        return nullptr;
    case UDP_EFAULT:
        return "WSAEFAULT";
    case UDP_EINVAL:
        return "WSAEINVAL";
    case UDP_EINPROGRESS:
        return "WSAEINPROGRESS";
    case UDP_ENOTSOCK:
        return "WSAENOTSOCK";
    case UDP_EMSGSIZE:
        return "WSAEMSGSIZE";
    case UDP_EOPNOTSUPP:
        return "WSAEOPNOTSUPP";
    case UDP_ENETDOWN:
        return "WSAENETDOWN";
    case UDP_ENETRESET:
        return "WSAENETRESET";
    case UDP_ECONNRESET:
        return "WSAECONNRESET";
    case UDP_EISCONN:
        return "WSAEISCONN";
    case UDP_ESHUTDOWN:
        return "WSAESHUTDOWN";
    case UDP_ETIMEDOUT:
        return "WSAETIMEDOUT";
    case UDP_NOTINITIALISED:
        return "WSANOTINITIALISED";
    default:
        return "Programmer too lazy error";
    }
}

int udp_code_of_errno(int err)
{
    // Tested outside the switch because the two names share one value on Linux and would be
    // duplicate case labels.
    if (err == EAGAIN || err == EWOULDBLOCK)
        return UDP_EWOULDBLOCK;
    switch (err) {
    case EINTR:
        return UDP_EINTR;
    case EFAULT:
        return UDP_EFAULT;
    case EINVAL:
        return UDP_EINVAL;
    case EINPROGRESS:
        return UDP_EINPROGRESS;
    case ENOTSOCK:
    case EBADF:  // what Windows reports for a handle that is no socket
        return UDP_ENOTSOCK;
    case EMSGSIZE:
        return UDP_EMSGSIZE;
    case EOPNOTSUPP:
        return UDP_EOPNOTSUPP;
    case ENETDOWN:
        return UDP_ENETDOWN;
    case ENETRESET:
        return UDP_ENETRESET;
    case ECONNRESET:
    case ECONNREFUSED:  // the port-unreachable answer Windows reports as a reset
        return UDP_ECONNRESET;
    case EISCONN:
        return UDP_EISCONN;
    case ESHUTDOWN:
    case EPIPE:
        return UDP_ESHUTDOWN;
    case ETIMEDOUT:
        return UDP_ETIMEDOUT;
    default:
        return UDP_EOTHER;
    }
}

// A failed lookup shows in the return value alone; udp_last_error stays NULL. addr is then zero
// apart from its length of 16.
int udp_resolve(NetAddress *addr, const char *text, int default_port)
{
    udp_start();
    udp_last_error = nullptr;
    memset(addr, 0, sizeof *addr);
    addr->length = (int32_t)sizeof(sockaddr_in);
    if (!text)
        return 0;

    // A private copy, as the colon is overwritten below to cut off the port.
    char *host = strdup(text);
    if (!host)
        return 0;
    long port = default_port;
    // The last colon splits the text: "track:7000" gives host "track" and port 7000. In
    // "track:abc" read_int finds no digits, so the whole text is looked up with default_port.
    char *colon = strrchr(host, ':');
    if (colon && read_int(colon + 1, &port))
        *colon = 0;
    else
        port = default_port;
    // Checked before the cast to uint16_t, which would wrap 70000 to 4464.
    if (port < 1 || port > 65535) {
        free(host);
        return 0;
    }

    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    // An empty host, as in ":7000", counts as not found without a lookup.
    int rc = host[0] ? getaddrinfo(host, nullptr, &hints, &found) : EAI_NONAME;
    free(host);
    if (rc != 0 || !found)
        return 0;
    int ok = 0;
    // The first IPv4 result wins. Only its address is taken, into a zeroed sockaddr_in, so the
    // padding bytes are zero.
    for (addrinfo *a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin;
            memcpy(&sin, a->ai_addr, sizeof sin);
            sockaddr_in out = {};
            out.sin_family = AF_INET;
            out.sin_port = htons((uint16_t)port);
            out.sin_addr = sin.sin_addr;
            memcpy(addr->address, &out, sizeof out);
            ok = 1;
            break;
        }
    freeaddrinfo(found);
    return ok;
}

int udp_open(void)
{
    udp_start();
    udp_last_error = nullptr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        store_error(errno);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Stored before close, which may change errno.
        store_error(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int udp_sendto(int socket, const void *data, int length, const NetAddress *addr)
{
    udp_last_error = nullptr;
    if (length < 0 || !addr || (!data && length > 0)) {
        store_error(!addr || !data ? EFAULT : EINVAL);
        return -1;
    }
    // Keeps the length given to the kernel within 0..32, the size of the field.
    socklen_t alen = addr->length < 0 ? 0 : (socklen_t)addr->length;
    if (alen > sizeof addr->address)
        alen = sizeof addr->address;
    // MSG_NOSIGNAL makes a broken pipe an EPIPE error instead of a signal that would end the
    // process.
    ssize_t n = sendto(socket, data, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)addr->address, alen);
    if (n < 0) {
        store_error(errno);
        return -1;
    }
    return (int)n;
}

int udp_recvfrom(int socket, void *buffer, int size, NetAddress *from)
{
    udp_last_error = nullptr;
    if (size < 0 || (!buffer && size > 0)) {
        store_error(!buffer ? EFAULT : EINVAL);
        return -1;
    }
    NetAddress scratch;
    NetAddress *into = from ? from : &scratch;
    socklen_t alen = (socklen_t)sizeof(sockaddr_in);
    // MSG_TRUNC reports the datagram's whole length, so an oversized one fails as
    // it does on Windows instead of arriving cut short.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (sockaddr *)into->address, &alen);
    if (n < 0) {
        store_error(errno);
        return -1;
    }
    // The datagram has left the queue by now, and from->address may already hold its sender.
    if (n > size) {
        udp_last_error = udp_error_name(UDP_EMSGSIZE);
        return -1;
    }
    into->length = (int32_t)alen;
    // 0 means an empty datagram; an empty queue gives -1.
    return (int)n;
}

void udp_close(int socket)
{
    // Lets the -1 of a failed udp_open be passed in.
    if (socket >= 0)
        close(socket);
}

void udp_cleanup(void)
{
    if (udp_started)
        udp_started = 0;
}

int udp_address_port(const NetAddress *addr)
{
    sockaddr_in sin;
    to_sockaddr(&sin, addr);
    // A zeroed address has family 0, which is not AF_INET, and so yields 0.
    return sin.sin_family == AF_INET ? ntohs(sin.sin_port) : 0;
}

uint32_t udp_address_ipv4(const NetAddress *addr)
{
    sockaddr_in sin;
    to_sockaddr(&sin, addr);
    return sin.sin_family == AF_INET ? ntohl(sin.sin_addr.s_addr) : 0;
}

int udp_address_equal(const NetAddress *a, const NetAddress *b)
{
    sockaddr_in x, y;
    to_sockaddr(&x, a);
    to_sockaddr(&y, b);
    // The family tests make two empty addresses unequal.
    return x.sin_family == AF_INET && y.sin_family == AF_INET && x.sin_port == y.sin_port &&
           x.sin_addr.s_addr == y.sin_addr.s_addr;
}
