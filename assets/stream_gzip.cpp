// gzip members: the header is parsed here, the deflate data inflated raw by zlib
// through a 16 KiB input buffer and a 1 KiB output window.
#include <climits>
#include <initializer_list>
#include <cstring>

#include "assets/msg.h"
#include "assets/stream.h"

enum { GZ_FHCRC = 2, GZ_FEXTRA = 4, GZ_FNAME = 8, GZ_FCOMMENT = 16 };

static void gzip_report(Stream *s, const char *what)
{
    if (s->reported)
        return;
    s->reported = 1;
    msg_printf("Warning: '%.900s': %s\n", s->name, what);
}

// Offset of the first deflate byte in block[0..n), or -1 for a bad or cut header.
static int gzip_header_length(const unsigned char *block, int n)
{
    if (n < 10 || block[0] != 0x1f || block[1] != 0x8b || block[2] != 8 || block[3] >= 32)
        return -1;
    int flags = block[3];
    int pos = 10; // time, extra flags, system skipped
    if (flags & GZ_FEXTRA) {
        if (n - pos < 2)
            return -1;
        int len = block[pos] | block[pos + 1] << 8;
        pos += 2;
        if (n - pos < len)
            return -1;
        pos += len;
    }
    for (int bit : {GZ_FNAME, GZ_FCOMMENT}) {
        if (!(flags & bit))
            continue;
        while (pos < n && block[pos] != 0)
            pos++;
        if (pos < n)
            pos++;
    }
    if (flags & GZ_FHCRC) {
        if (n - pos < 2)
            return -1;
        pos += 2;
    }
    return pos;
}

int fs_gzip_begin(Stream *s)
{
    s->compressed = 1;
    s->compressed_length = s->length_limit;
    s->length_limit = INT32_MAX;
    s->compressed_read = 0;
    s->ended = 0;
    z_stream *z = &s->inflate_state;
    memset(z, 0, sizeof *z);
    z->next_out = s->window;
    z->avail_out = FS_WINDOW_SIZE;
    s->window_read = s->window;

    int want = s->compressed_length < FS_INPUT_SIZE ? s->compressed_length : FS_INPUT_SIZE;
    int n = want > 0 ? (int)fread(s->input, 1, (size_t)want, s->file) : 0;
    s->compressed_read = n;
    int pos = gzip_header_length(s->input, n);
    if (pos < 0)
        return 0;
    z->next_in = s->input + pos;
    z->avail_in = (uInt)(n - pos);
    if (inflateInit2(z, -15) != Z_OK)
        return 0;
    s->inflate_open = 1;
    return 1;
}

int fs_inflate_read(Stream *s, unsigned char *buffer, int count)
{
    z_stream *z = &s->inflate_state;
    int total = 0;
    for (;;) {
        int ready = (int)(z->next_out - s->window_read);
        if (ready > count - total)
            ready = count - total;
        if (ready > 0) {
            memcpy(buffer + total, s->window_read, (size_t)ready);
            s->window_read += ready;
            total += ready;
        }
        if (total == count || s->ended)
            return total;
        if (z->avail_out == 0) { // window full and all of it delivered
            z->next_out = s->window;
            z->avail_out = FS_WINDOW_SIZE;
            s->window_read = s->window;
        }
        if (z->avail_in == 0) {
            int want = s->compressed_length - s->compressed_read;
            if (want > FS_INPUT_SIZE)
                want = FS_INPUT_SIZE;
            int n = want > 0 ? (int)fread(s->input, 1, (size_t)want, s->file) : 0;
            if (n > 0) {
                s->compressed_read += n;
                z->next_in = s->input;
                z->avail_in = (uInt)n;
            }
        }
        // Inflate even without new input: zlib may still hold output of data it has
        // taken in (a member that ends right after its deflate data). With no input and
        // nothing left to give it reports no progress, which ends the stream.
        int ret = inflate(z, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            s->ended = 1;
        } else if (ret == Z_BUF_ERROR && z->avail_in == 0) {
            s->ended = 1;
            gzip_report(s, "compressed data ends early");
        } else if (ret != Z_OK) {
            s->ended = 1;
            gzip_report(s, "bad compressed data");
        }
    }
}
