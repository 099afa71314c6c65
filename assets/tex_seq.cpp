// ".seq" animation descriptions: "ANIM1", then N F period loop, N frame numbers, F frames
// (inline "K7" images or "PNG" and a data name).
#include <cstdlib>
#include <cstring>

#include "assets/img.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/tex_internal.h"

// Reads an animation description whose "ANIM1" token has already been consumed, and hands the
// result to tex_anim_create. The header, the sequence and the frames are read strictly in that
// order from one stream, and the first error shows a message and ends the read. Every frame must
// match the first in size and depth, and together they may not pass the byte limit held here,
// 536870912 by default.
int64_t tex_seq_max_bytes = (int64_t)1 << 29;

// Cuts the tail first, then moves the rest down with its terminator: "  a.png\n" is cut to 7
// characters, and 6 bytes move to the front. Text of blanks only becomes empty.
static void trim(char *text)
{
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
    size_t lead = strspn(text, " \t");
    memmove(text, text + lead, n - lead + 1);
}

// Reads frame i into f; 1 or 0 (with the message shown).
static int read_frame(Stream *stream, int32_t i, TexFrame *f)
{
    char token[16];
    if (fs_scanf(stream, "%15s", token) != 1) {
        msg_printf("Error reading .seq frame %d", i);
        return 0;
    }
    if (!strcmp(token, "K7")) {
        // Inline frames have four bytes per pixel by definition; for a PNG the reader fills in the
        // depth.
        f->depth = 4;
        if (!img_read_predicted(token, stream, &f->pixels, &f->width, &f->height, 4)) {
            msg_printf("Error reading .seq frame %d", i);
            return 0;
        }
        return 1;
    }
    if (!strcmp(token, "PNG")) {
        char line[1024];
        // Takes the rest of the line and not a token, so a data name may contain spaces. The blank
        // after "PNG" and the line end come along and are trimmed off.
        if (!fs_gets(stream, line, (int)sizeof line)) {
            msg_print("EOF while reading .seq");
            return 0;
        }
        trim(line);
        if (!img_read_png_mips(line, &f->pixels, &f->width, &f->height, &f->depth)) {
            msg_printf("Can't read %.900s", line);
            return 0;
        }
        return 1;
    }
    msg_printf("Error reading .seq frame %d", i);
    return 0;
}

// Returns the texture, or 0 on failure. The stream stays open for the caller in either case.
int32_t tex_anim_load(Stream *stream, const char *name, int32_t repeat_s, int32_t repeat_t)
{
    int32_t n, count, period, loop;
    // The values are looked at only once all four were read, since a short read leaves some of
    // them unset. The upper bounds also limit the two allocations below.
    if (fs_scanf(stream, "%d %d %d %d", &n, &count, &period, &loop) != 4 || n < 1 || count < 1 ||
        n > TEX_SEQ_MAX_LENGTH || count > TEX_SEQ_MAX_FRAMES) {
        msg_printf("Bad header reading .seq '%.900s'", name);
        return 0;
    }
    if (period < 1) {
        msg_printf("Bad period %d reading .seq '%.900s'", period, name);
        return 0;
    }
    int32_t *sequence = (int32_t *)mem_alloc(sizeof(int32_t) * (size_t)n);
    for (int32_t i = 0; i < n; i++) {
        if (fs_scanf(stream, "%d ", &sequence[i]) != 1) {
            msg_print("EOF while reading .seq");
            free(sequence);
            return 0;
        }
        // The numbers index the frames array, so with 4 frames only 0 to 3 pass.
        if (sequence[i] < 0 || sequence[i] >= count) {
            msg_printf("Bad frame number %d reading .seq '%.900s'", sequence[i], name);
            free(sequence);
            return 0;
        }
    }
    TexFrame *frames = (TexFrame *)mem_alloc(sizeof(TexFrame) * (size_t)count);
    memset(frames, 0, sizeof(TexFrame) * (size_t)count);
    int ok = 1;
    int64_t total = 0;
    for (int32_t i = 0; ok && i < count; i++) {
        TexFrame *f = &frames[i];
        if (!read_frame(stream, i, f)) {
            // Sums whole mip chains, not base levels. A 512x512 frame of depth 4 takes 1398100
            // bytes, so 384 of them stay under the default limit and one more passes it. The sum
            // is checked after each frame, which stops the loop before the next one is decoded.
            ok = 0;
        } else if ((total += (int64_t)img_mip_chain_size(f->width, f->height, f->depth)) > tex_seq_max_bytes) {
            // PNG frames can name one small, highly compressed file many times.
            msg_printf("Frames too large reading .seq '%.900s'", name);
            ok = 0;
        } else if (i > 0 && (f->width != frames[0].width || f->height != frames[0].height)) {
            msg_print("Width/height mismatch reading .seq");
            ok = 0;
        } else if (i > 0 && f->depth != frames[0].depth) {
            msg_print("Depth mismatch reading .seq");
            ok = 0;
        }
    }
    TexAnim *anim = NULL;
    if (ok) {
        // The frames' pixels are handed over here; this function frees them itself only when a
        // read failed. The two arrays are freed either way.
        anim = tex_anim_create(frames, count, sequence, n, period, loop, repeat_s, repeat_t);
    } else {
        for (int32_t i = 0; i < count; i++) // unread frames are still zero
            free(frames[i].pixels);
    }
    free(frames);
    free(sequence);
    return anim ? anim->texture : 0;
}
