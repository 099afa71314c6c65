// Stream: the one file object of the game. A loose file or an archive member,
// plain or gzip (inflated on the fly), read with fs_scanf and written with fs_printf.
// Names are resolved by fs_open (fs.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <zlib.h>

enum {
    FS_INPUT_SIZE = 16384,  // compressed input held at a time
    FS_WINDOW_SIZE = 1024,  // inflated output held at a time
    FS_STREAM_NAME = 256,   // name kept for messages
};

struct Stream {
    FILE *file;
    int32_t member_base;        // file offset of the member's first byte
    int32_t length_limit;       // bytes that may be delivered (INT32_MAX when unbounded)
    int32_t delivered;          // read position within the member; the look-ahead counts
    int32_t lookahead;          // one character taken and not consumed, or -1
    int32_t compressed;         // gzip member
    int32_t compressed_length;  // stored size of a gzip member
    int32_t compressed_read;    // stored bytes read so far
    int32_t ended;              // deflate stream done (or broken)
    z_stream inflate_state;     // raw inflate
    unsigned char input[FS_INPUT_SIZE];
    unsigned char window[FS_WINDOW_SIZE];
    unsigned char *window_read; // next undelivered byte of the window
    int32_t inflate_open;       // inflate_state needs inflateEnd
    int32_t reported;           // a broken gzip member was reported once
    char name[FS_STREAM_NAME];  // for messages
};

// Open by data name or path (fs.h resolves it); NULL when nothing could be opened.
Stream *fs_fopen(const char *name, const char *mode);
// Ends inflate, closes the file, frees the stream. 0, or -1 when the close (or an
// earlier write) failed; a failed write is reported.
int fs_fclose(Stream *stream);

// Prepares a freshly opened stream: member base, limit, no look-ahead. The file must
// already be positioned at the base. Used by the openers in fs_open.cpp.
void fs_stream_start(Stream *stream, FILE *file, int32_t base, int32_t limit, const char *name);
// Reads the gzip header of the stream's member and starts raw inflate. 1 or 0.
int fs_gzip_begin(Stream *stream);
// Delivers up to count inflated bytes; fewer only at the end of the deflate data.
int fs_inflate_read(Stream *stream, unsigned char *buffer, int count);

// Reading. Every reader takes the look-ahead first and stops at the length limit.
int fs_getc(Stream *stream);                               // 0..255 or -1
char *fs_gets(Stream *stream, char *buffer, int size);     // fgets semantics
int fs_read(Stream *stream, void *buffer, int count);      // bytes read
int fs_seek(Stream *stream, int32_t position);             // stored members only; 1 or 0
// Moves to position only when the span of bytes from there lies inside the data (a
// loose file by its real size, a member by its own, a gzip member by inflating; a
// gzip seek inflates again from the start). 1, or 0 with the position unchanged.
int fs_seek_within(Stream *stream, int64_t position, int64_t span);
// The read position in the data, a held look-ahead character not counted as read.
int64_t fs_tell(const Stream *stream);
// The game's formatted reading: the number of stored fields, or -1 when the input ends
// before the first field or a literal of the pattern does not match.
int fs_scanf(Stream *stream, const char *pattern, ...);

// Writing (write-mode streams go straight to the file).
int fs_putc(Stream *stream, int byte);                     // 1 or 0
int fs_puts(Stream *stream, const char *text);             // fputs result
int fs_write(Stream *stream, const void *data, int count); // bytes written
int fs_printf(Stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int fs_flush(Stream *stream);                              // fflush result
