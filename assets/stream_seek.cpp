// Seeking to a span that must lie inside the data: stored members and loose files by
// their real size, gzip members by inflating again from the start.
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>

#include "assets/stream.h"

namespace {

// Bytes a stored member or loose file really holds from its base.
int64_t stored_size(Stream *s)
{
    int64_t size = s->length_limit;
    struct stat st;
    if (fstat(fileno(s->file), &st) == 0 && S_ISREG(st.st_mode)) {
        int64_t in_file = (int64_t)st.st_size - s->member_base;
        if (in_file < size)
            size = in_file < 0 ? 0 : in_file;
    }
    return size;
}

// Reads and drops count bytes; the number dropped.
int64_t skip(Stream *s, int64_t count)
{
    unsigned char scratch[4096];
    int64_t done = 0;
    while (done < count) {
        int want = count - done < (int64_t)sizeof scratch ? (int)(count - done) : (int)sizeof scratch;
        int got = fs_read(s, scratch, want);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Inflates the member again from its first byte. 1 or 0.
int gzip_restart(Stream *s)
{
    if (s->inflate_open) {
        inflateEnd(&s->inflate_state);
        s->inflate_open = 0;
    }
    if (fseeko(s->file, (off_t)s->member_base, SEEK_SET) != 0)
        return 0;
    s->length_limit = s->compressed_length;
    s->delivered = 0;
    s->lookahead = -1;
    int reported = s->reported;
    int ok = fs_gzip_begin(s);
    s->reported = reported;
    return ok;
}

// position..position+span inside the inflated data, found by inflating up to its end.
int gzip_seek_within(Stream *s, int64_t position, int64_t span)
{
    int64_t was = fs_tell(s);
    int64_t end = position + span;
    bool present;
    if (end <= was) {
        present = true;
    } else {
        // Reading takes a look-ahead byte first, so this counts from the logical position.
        present = skip(s, end - was) == end - was;
    }
    int64_t target = present ? position : was;
    if (!gzip_restart(s) || skip(s, target) != target)
        return 0;
    return present ? 1 : 0;
}

} // namespace

int64_t fs_tell(const Stream *s)
{
    return (int64_t)s->delivered - (s->lookahead >= 0 ? 1 : 0);
}

int fs_seek_within(Stream *s, int64_t position, int64_t span)
{
    if (!s || !s->file || position < 0 || span < 0 || position > INT32_MAX - span)
        return 0;
    if (s->compressed)
        return gzip_seek_within(s, position, span);
    if (position + span > stored_size(s))
        return 0;
    if (position == s->length_limit)
        return span == 0 && fs_tell(s) == position;
    return fs_seek(s, (int32_t)position);
}
