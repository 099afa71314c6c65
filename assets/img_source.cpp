/*
 * Gives the image parsers one way to take bytes, whatever lies behind the get and read callbacks.
 * A single held byte, peek, sits in front of the callbacks, and both img_src_get and img_src_read
 * hand it out first, so a parser can return the byte that ended a number or token.
 * img_source_memory sets up a source over a block of memory; it copies neither the data nor the
 * ImgMemory, so both must outlive the source.
 */
#include "assets/img_source.h"

#include <cstring>

static int is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int img_src_get(ImgSource *src)
{
    if (src->peek >= 0) {
        int c = src->peek;
        src->peek = -1;
        return c;
    }
    return src->get(src->ctx);
}

// There is room for one byte only, so a second unget before a get or read replaces the first.
void img_src_unget(ImgSource *src, int c) { src->peek = c; }

int32_t img_src_read(ImgSource *src, void *buffer, int32_t count)
{
    uint8_t *out = (uint8_t *)buffer;
    int32_t done = 0;
    if (count <= 0)
        return 0;
    if (src->peek >= 0) {
        out[0] = (uint8_t)src->peek;
        src->peek = -1;
        done = 1;
    }
    // The callback may deliver less than asked, so it is called again until the count is met or it
    // returns 0 or less.
    while (done < count) {
        int32_t got = src->read(src->ctx, out + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

static int skip_blanks(ImgSource *src)
{
    int c;
    do
        c = img_src_get(src);
    while (c >= 0 && is_blank(c));
    return c;
}

int img_src_header_number(ImgSource *src, int32_t *value)
{
    int c = skip_blanks(src);
    while (c == '#') {
        do
            c = img_src_get(src);
        while (c >= 0 && c != '\n');
        c = skip_blanks(src);
    }
    int negative = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = img_src_get(src);
    }
    if (c < '0' || c > '9') {
        if (c >= 0)
            img_src_unget(src, c);
        return 0;
    }
    int64_t acc = 0;
    while (c >= '0' && c <= '9') {
        acc = acc * 10 + (c - '0');
        // Clamping after each digit keeps acc times 10 within 64 bits however long the number is.
        if (acc > INT32_MAX)
            acc = INT32_MAX;
        c = img_src_get(src);
    }
    if (c >= 0)
        img_src_unget(src, c);
    *value = (int32_t)(negative ? -acc : acc);
    return 1;
}

int img_read_token(ImgSource *src, char token[16])
{
    int c = skip_blanks(src);
    int n = 0;
    // Fifteen characters leave room for the terminator; a sixteenth is held and starts the next
    // read.
    while (c >= 0 && !is_blank(c) && n < 15) {
        token[n++] = (char)c;
        c = img_src_get(src);
    }
    token[n] = '\0';
    if (c >= 0)
        img_src_unget(src, c);
    return n > 0;
}

int img_sides_ok(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
           (int64_t)width * height <= IMG_MAX_PIXELS;
}

static int memory_get(void *ctx)
{
    ImgMemory *m = (ImgMemory *)ctx;
    return m->pos < m->size ? m->data[m->pos++] : -1;
}

static int32_t memory_read(void *ctx, void *buffer, int32_t count)
{
    ImgMemory *m = (ImgMemory *)ctx;
    size_t left = m->size - m->pos;
    size_t n = (size_t)count < left ? (size_t)count : left;
    if (n == 0)
        return 0;
    memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return (int32_t)n;
}

void img_source_memory(ImgSource *src, ImgMemory *mem, const void *data, size_t size)
{
    mem->data = (const uint8_t *)data;
    mem->size = size;
    mem->pos = 0;
    src->get = memory_get;
    src->read = memory_read;
    src->ctx = mem;
    src->peek = -1;
}
