// Rider descriptions as they travel ("bike|gear|graphics|wheels|helmet\nnumber\nname",
// or the short "bike\nnumber\nname"), and the join password's proof.
#include "race/net.h"
#include "race/net_internal.h"

#include "assets/ripemd160.h"
#include "assets/strpool.h"
#include "sim/rider_settings.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the own rider's setup into the text sent to the server, and splits such a text from the
// network into the per-slot tables of net_rider_info. Writing takes the long form with all parts
// if it fits and otherwise the short one; reading accepts both, since missing parts leave their
// table entries alone. Received text passes through net_clean_text before it is stored. The join
// proof is separate from this and hashes the password together with the client id.
const char *or_empty(const char *s)
{
    return s ? s : "";
}

// A field of a peer's text, cleaned and interned.
const char *intern_field(const char *begin, const char *end)
{
    // The buffer limits a stored field to 255 bytes plus the terminator; the text itself is not
    // terminated, hence the end pointer.
    char buf[256];
    net_clean_text(buf, (int)sizeof buf, (const uint8_t *)begin, (int)(end - begin));
    return str_intern(buf);
}

} // namespace

void net_format_rider_info(char *buffer, int size)
{
    if (size <= 0)
        return;
    // Zeroed so that parts the hook leaves unset, or all of them without a hook, are NULL and read
    // as empty text through or_empty.
    NetLocalRider r{};
    if (net_hooks.local_rider)
        net_hooks.local_rider(&r);
    if (!r.bike) {
        Rider *own = net_slot_rider(net_client_slot);
        r.bike = own ? rider_get_bike_name(own) : "";
    }
    const char *bike = or_empty(r.bike), *number = or_empty(r.number), *name = or_empty(r.name);
    size_t total = std::strlen(bike) + std::strlen(or_empty(r.gear)) + std::strlen(or_empty(r.graphics)) +
                   std::strlen(or_empty(r.wheels)) + std::strlen(or_empty(r.helmet)) + std::strlen(number) +
                   std::strlen(name);
    // The 6 stands for four bars and two line breaks, and the strict comparison leaves a byte for
    // the terminator: parts totalling 100 bytes need a size of at least 107.
    if (total + 6 < (size_t)size)
        std::snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", bike, or_empty(r.gear), or_empty(r.graphics),
                      or_empty(r.wheels), or_empty(r.helmet), number, name);
    else
        std::snprintf(buffer, (size_t)size, "%s\n%s\n%s", bike, number, name);
}

void net_parse_rider_info(int slot, const char *text, int length)
{
    if (slot < 0 || slot >= NET_SLOTS || !text || length < 0)
        return;
    const char *end = text + length;
    const char *nl1 = (const char *)std::memchr(text, '\n', (size_t)length);
    const char *line1_end = nl1 ? nl1 : end;

    // First line: bike|gear|graphics|wheels|helmet; fields the text lacks stay.
    const char **fields[5] = {&net_rider_info.bike[slot], &net_rider_info.body[slot],
                              &net_rider_info.bike_skin[slot], &net_rider_info.wheel_skin[slot],
                              &net_rider_info.head[slot]};
    const char *p = text;
    // Equality is allowed so that a bar at the very end of the line still stores an empty field
    // after it.
    for (int f = 0; f < 5 && p <= line1_end; f++) {
        const char *bar = (const char *)std::memchr(p, '|', (size_t)(line1_end - p));
        const char *fend = bar ? bar : line1_end;
        *fields[f] = intern_field(p, fend);
        // The short form has no bars, so it ends here after the bike and the slot's other four
        // entries keep their values.
        if (!bar)
            break;
        p = bar + 1;
    }
    if (!nl1)
        return;
    // Second line: the number's first three characters.
    const char *line2 = nl1 + 1;
    const char *nl2 = (const char *)std::memchr(line2, '\n', (size_t)(end - line2));
    const char *line2_end = nl2 ? nl2 : end;
    int number_length = (int)(line2_end - line2);
    // Cut before cleaning, so dropped control characters count towards the three and later
    // characters do not move up.
    if (number_length > (int)NET_NUMBER_MAX)
        number_length = NET_NUMBER_MAX;
    net_clean_text(net_rider_info.number[slot], NET_NUMBER_MAX + 1, (const uint8_t *)line2, number_length);
    if (!nl2)
        return;
    // Third line: the name.
    const char *line3 = nl2 + 1;
    const char *nl3 = (const char *)std::memchr(line3, '\n', (size_t)(end - line3));
    // Anything after a third line break is ignored.
    net_rider_info.name[slot] = intern_field(line3, nl3 ? nl3 : end);
}

void net_password_proof(const char *password, int32_t client_id, uint8_t out[4])
{
    if (!password) {
        std::memset(out, 0, 4);
        return;
    }
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    // The terminator is not hashed; the four id bytes follow the password directly.
    ripemd160_update(&ctx, password, std::strlen(password));
    uint8_t id[4];
    net_put32(id, client_id);
    ripemd160_update(&ctx, id, 4);
    ripemd160_final(&ctx);
    // A digest starting 01 02 03 04 is sent as 04 03 02 01.
    out[0] = ctx.digest[3];
    out[1] = ctx.digest[2];
    out[2] = ctx.digest[1];
    out[3] = ctx.digest[0];
}
