// The image readers and writers over a Stream or a data name.
#include <cstdlib>
#include <cstring>

#include "assets/img.h"
#include "assets/img_source.h"
#include "assets/mem.h"
#include "assets/stream.h"

// Joins the image codecs to Stream objects by wrapping the fs_ calls as source and sink callbacks,
// and opens and closes the file for the functions that take a name. A source can hold one byte
// already taken from the stream, so the readers that leave the caller's stream open pass it to
// give_back before they return. The functions with a first_token parameter expect that token to be
// consumed already, while img_read_pgm, img_read_rgb_size and img_read_rgb_stream read it
// themselves.
static int stream_get(void *ctx) { return fs_getc((Stream *)ctx); }

static int32_t stream_read(void *ctx, void *buffer, int32_t count) { return fs_read((Stream *)ctx, buffer, count); }

void img_source_stream(ImgSource *src, Stream *stream)
{
    src->get = stream_get;
    src->read = stream_read;
    src->ctx = stream;
    src->peek = -1;
}

static int32_t stream_write(void *ctx, const void *data, int32_t count) { return fs_write((Stream *)ctx, data, count); }

static int stream_flush(void *ctx) { return fs_flush((Stream *)ctx); }

void img_sink_stream(ImgSink *sink, Stream *stream)
{
    sink->write = stream_write;
    sink->flush = stream_flush;
    sink->ctx = stream;
}

// A byte the reader took and did not use goes back to the stream as its look-ahead.
static void give_back(ImgSource *src, Stream *stream)
{
    // A negative value marks an empty slot on both sides; a look-ahead the stream already has is
    // not overwritten.
    if (src->peek >= 0 && stream->lookahead < 0) {
        stream->lookahead = src->peek;
        src->peek = -1;
    }
}

int img_read_ppm(const char *first_token, Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height)
{
    // strcmp gives 0 on a match, so this refuses the token only when it equals neither name.
    if (strcmp(first_token, "P6") && strcmp(first_token, "P3"))
        return 0;
    ImgSource src;
    img_source_stream(&src, stream);
    int ok = img_read_pnm_src(first_token, &src, pixels, width, height);
    give_back(&src, stream);
    return ok;
}

int img_read_pgm(Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height)
{
    char token[16];
    // The width 15 in the format must stay one below the size of token, for the terminator.
    if (fs_scanf(stream, "%15s", token) != 1 || (strcmp(token, "P5") && strcmp(token, "P2")))
        return 0;
    ImgSource src;
    img_source_stream(&src, stream);
    int ok = img_read_pnm_src(token, &src, pixels, width, height);
    // Done on failure as well, so the stream does not lose the byte at which parsing stopped.
    give_back(&src, stream);
    return ok;
}

int img_read_predicted(const char *first_token, Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height,
                       int32_t bytes_out)
{
    ImgSource src;
    img_source_stream(&src, stream);
    int ok = img_read_predicted_src(first_token, &src, pixels, width, height, bytes_out);
    give_back(&src, stream);
    return ok;
}

int img_read_rgb_size(Stream *stream, int32_t *width, int32_t *height)
{
    char token[16];
    if (fs_scanf(stream, "%15s", token) != 1)
        return 0;
    int channels;
    if (!strcmp(token, "P3") || !strcmp(token, "P6") || !strcmp(token, "K6"))
        channels = 3;
    else if (!strcmp(token, "K7"))
        channels = 4;
    else
        return 0;
    // Only the P formats carry a maximum value after the sides; for K6 and K7 max keeps its 255
    // and passes the test below.
    int has_max = token[0] == 'P';
    ImgSource src;
    img_source_stream(&src, stream);
    int32_t w = 0, h = 0, max = 255;
    int ok = img_src_header_number(&src, &w) && img_src_header_number(&src, &h) &&
             (!has_max || img_src_header_number(&src, &max)) && img_sides_ok(w, h) && max > 0;
    // The byte that ended the last number must be back before fs_tell, because the body size below
    // counts it as the separator.
    give_back(&src, stream);
    if (!ok)
        return 0;
    // The body must be there before anyone allocates for it. A binary body is one
    // separator byte and a byte per channel; in a text body every value takes at least
    // a byte that ends the number before it and a digit.
    int64_t values = (int64_t)w * h * channels;
    // For a 2 by 2 image, P6 has 12 values and needs 13 bytes, P3 needs 24, and K7 with 16 values
    // needs 17. The product is 64-bit, so it cannot overflow for sides that passed img_sides_ok.
    int64_t body = token[1] == '3' ? 2 * values : 1 + values;
    if (!fs_seek_within(stream, fs_tell(stream), body))
        return 0;
    *width = w;
    *height = h;
    return 1;
}

int img_read_rgb_stream(Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height)
{
    char token[16];
    if (fs_scanf(stream, "%15s", token) != 1)
        return 0;
    if (!strcmp(token, "P3") || !strcmp(token, "P6"))
        return img_read_ppm(token, stream, pixels, width, height);
    // Callers of this function get three bytes per pixel, so the fourth channel of a K7 file is
    // dropped.
    if (!strcmp(token, "K6") || !strcmp(token, "K7"))
        return img_read_predicted(token, stream, pixels, width, height, 3);
    return 0;
}

int img_read_png_mips(const char *name, uint8_t **pixels, int32_t *width, int32_t *height, int32_t *bytes_per_pixel)
{
    Stream *stream = fs_fopen(name, "rb");
    if (!stream)
        return 0;
    ImgSource src;
    img_source_stream(&src, stream);
    int ok = img_png_read_mips_src(&src, name, pixels, width, height, bytes_per_pixel);
    // The stream is closed whether or not decoding worked, so a held byte need not be given back.
    fs_fclose(stream);
    return ok;
}

int img_read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height)
{
    Stream *stream = fs_fopen(name, "rb");
    if (!stream)
        return 0;
    ImgSource src;
    img_source_stream(&src, stream);
    int ok = img_png_read_gray16_src(&src, samples, width, height);
    fs_fclose(stream);
    return ok;
}

int img_read_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height)
{
    uint8_t *px;
    int32_t w, h, bpp;
    if (img_read_png_mips(name, &px, &w, &h, &bpp)) {
        if (bpp == 4) {
            *pixels = px;
        } else {
            uint8_t *rgba = (uint8_t *)mem_alloc(img_mip_chain_size(w, h, 4));
            // Only the full-size level is widened, pixel 2 going from byte 6 to byte 8;
            // img_build_mips then makes the smaller levels again from the four-byte pixels.
            for (size_t i = 0, n = (size_t)w * h; i < n; i++) {
                memcpy(rgba + i * 4, px + i * 3, 3);
                rgba[i * 4 + 3] = 255;
            }
            free(px);
            img_build_mips(rgba, w, h, 4, 0);
            *pixels = rgba;
        }
        *width = w;
        *height = h;
        return 1;
    }
    // The PNG attempt closed its own stream, so the file is opened again and the token is read
    // from its beginning.
    Stream *stream = fs_fopen(name, "rb");
    if (!stream)
        return 0;
    char token[16];
    int ok = fs_scanf(stream, "%15s", token) == 1 && img_read_predicted(token, stream, pixels, width, height, 4);
    fs_fclose(stream);
    return ok;
}

int img_write_png(const char *name, const ImgPngWrite *image)
{
    Stream *stream = fs_fopen(name, "wb");
    if (!stream)
        return 0;
    ImgSink sink;
    img_sink_stream(&sink, stream);
    int ok = img_png_write_sink(&sink, image);
    // Closing can be the point where buffered bytes fail to reach the file, so its result decides
    // too. The call stands outside any test of ok so that the stream is closed after a failed
    // write as well.
    if (fs_fclose(stream) != 0)
        ok = 0;
    return ok;
}

int img_write_png_gray16(const char *name, const uint16_t *samples, int32_t width, int32_t height)
{
    // The values are matched to the fields by position, so this list must follow the order of
    // ImgPngWrite.
    ImgPngWrite image = {samples, width, height, 1, 16, 0, NULL};
    return img_write_png(name, &image);
}

int img_write_png_rgb(const char *name, const uint8_t *pixels, int32_t width, int32_t height)
{
    ImgPngWrite image = {pixels, width, height, 3, 8, 1, NULL};
    return img_write_png(name, &image);
}
