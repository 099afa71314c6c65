// Stream objects: opening, closing, byte and block reading, seeking, writing.
#include "assets/stream.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/msg.h"

// Creates, reads, writes and closes the game's streams. A stream starts zeroed with an empty
// look-ahead, and fs_open then attaches the data. Reads hand out the held look-ahead character
// first, then take bytes from the file or from inflate until delivered reaches length_limit. The
// write functions go straight to the FILE and leave those read counters alone.
Stream *fs_fopen(const char *name, const char *mode)
{
    if (!name || !mode)
        return NULL;
    Stream *s = (Stream *)mem_alloc(sizeof(Stream));
    memset(s, 0, sizeof(Stream));
    s->lookahead = -1;
    if (!fs_open(s, name, mode)) {
        free(s);
        return NULL;
    }
    return s;
}

int fs_fclose(Stream *s)
{
    if (!s)
        return -1;
    int result = 0;
    if (s->inflate_open)
        inflateEnd(&s->inflate_state);
    if (s->file) {
        // The error flag has to be read before fclose, which ends the life of the FILE. It catches
        // earlier failed writes even when the close itself succeeds.
        int failed = ferror(s->file);
        if (fclose(s->file) != 0 || failed) {
            result = -1;
            msg_printf("Error writing '%.900s'\n", s->name);
        }
    }
    free(s);
    return result;
}

// Resets the read state to that of a plain stored stream. fs_gzip_begin has to come after this,
// because it turns the limit set here into the compressed size and sets the compressed flag.
void fs_stream_start(Stream *s, FILE *file, int32_t base, int32_t limit, const char *name)
{
    s->file = file;
    s->member_base = base;
    s->length_limit = limit;
    s->delivered = 0;
    s->lookahead = -1;
    s->compressed = 0;
    s->compressed_length = 0;
    s->compressed_read = 0;
    s->ended = 0;
    s->inflate_open = 0;
    s->reported = 0;
    s->window_read = s->window;
    snprintf(s->name, sizeof s->name, "%s", name ? name : "");
}

int fs_getc(Stream *s)
{
    int c = s->lookahead;
    // The look-ahead was counted in delivered when it was first taken, so handing it out again
    // leaves the counter alone. It also comes before the limit check, since it may be the last
    // byte of the member.
    if (c >= 0) {
        s->lookahead = -1;
        return c;
    }
    if (s->delivered >= s->length_limit)
        return -1;
    if (s->compressed) {
        // Takes a byte straight from the inflated window while one is waiting. fs_inflate_read is
        // called only when the window is used up.
        if (s->window_read < s->inflate_state.next_out) {
            c = *s->window_read++;
        } else {
            unsigned char b;
            if (fs_inflate_read(s, &b, 1) != 1)
                return -1;
            c = b;
        }
    } else {
        c = getc_unlocked(s->file); // streams belong to the game thread
        if (c == EOF)
            return -1;
    }
    s->delivered++;
    return c;
}

char *fs_gets(Stream *s, char *buffer, int size)
{
    if (size <= 0)
        return NULL;
    int n = 0;
    while (n < size - 1) {
        int c = fs_getc(s);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    // NULL means the input ended before any character. With size 1 there is no room for one, so
    // the result is an empty string and nothing is read.
    if (n == 0 && size > 1)
        return NULL;
    return buffer;
}

int fs_read(Stream *s, void *buffer, int count)
{
    if (count <= 0)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    int got = 0;
    if (s->lookahead >= 0) {
        out[got++] = (unsigned char)s->lookahead;
        s->lookahead = -1;
    }
    // The look-ahead does not use up room. With limit 100, delivered 98, a held character and
    // count 10, the result is 1 + 2 = 3 bytes.
    int room = s->length_limit - s->delivered;
    int want = count - got;
    if (want > room)
        want = room;
    if (want <= 0)
        return got;
    int n;
    if (s->compressed)
        n = fs_inflate_read(s, out + got, want);
    else
        n = (int)fread(out + got, 1, (size_t)want, s->file);
    s->delivered += n;
    return got + n;
}

int fs_seek(Stream *s, int32_t position)
{
    // A position in inflated data has no matching file offset, so gzip streams are refused. The
    // limit itself is refused too.
    if (s->compressed || position < 0 || position >= s->length_limit)
        return 0;
    if (fseeko(s->file, (off_t)s->member_base + position, SEEK_SET) != 0)
        return 0;
    // Changed only after the file has moved, so a failed seek keeps the look-ahead and the
    // position.
    s->lookahead = -1;
    s->delivered = position;
    return 1;
}

int fs_putc(Stream *s, int byte)
{
    return putc(byte, s->file) == EOF ? 0 : 1;
}

int fs_puts(Stream *s, const char *text)
{
    return fputs(text, s->file);
}

int fs_write(Stream *s, const void *data, int count)
{
    if (count <= 0)
        return 0;
    return (int)fwrite(data, 1, (size_t)count, s->file);
}

int fs_printf(Stream *s, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(s->file, format, ap);
    va_end(ap);
    return n;
}

int fs_flush(Stream *s)
{
    return fflush(s->file);
}
