// Image readers and writers (PPM, PGM, K6/K7, PNG) and the mip chains every texture uses.
//
// A colour buffer returned by a reader is a MipChain: the base level followed directly by each
// halved level down to 1 x 1. Readers return 1 with a new buffer (the caller frees it with free),
// or 0 with nothing to free.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;

// Halving flag bit 0: alpha of a smaller level is the maximum of its sources, not the mean.
enum { IMG_MIP_MAX_ALPHA = 1 };

// Limits on what a reader accepts from a file: either side, and the base level's pixel count.
enum { IMG_MAX_SIDE = 8193, IMG_MAX_PIXELS = 1 << 27 };

// Bytes of a whole chain with a base of width x height.
size_t img_mip_chain_size(int32_t width, int32_t height, int32_t bytes_per_pixel);
// Offset of level `level` (0 = base) inside a chain; sets its sides when asked.
size_t img_mip_level_offset(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t level,
                            int32_t *level_width, int32_t *level_height);

// Writes the next level directly behind the level at pixels.
void img_mip_halve(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t flags);
// The halving of a level one pixel wide or high (n pixels, 4 bytes each).
void img_mip_halve_line(uint8_t *pixels, int32_t n, int32_t flags);
// The whole chain behind a base level.
void img_build_mips(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t flags);
void img_build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height);
void img_build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height);

// Where the readers get their bytes: a Stream, a block of memory, or anything with these two calls.
// peek holds one byte taken and not yet consumed (-1 none); readers leave it empty after a body.
struct ImgSource {
    int (*get)(void *ctx);                                  // 0..255, -1 at the end
    int32_t (*read)(void *ctx, void *buffer, int32_t count); // bytes delivered
    void *ctx;
    int peek;
};
struct ImgMemory {
    const uint8_t *data;
    size_t size;
    size_t pos;
};
void img_source_memory(ImgSource *src, ImgMemory *mem, const void *data, size_t size);
void img_source_stream(ImgSource *src, Stream *stream);

// Where the PNG writers put their bytes.
struct ImgSink {
    int32_t (*write)(void *ctx, const void *data, int32_t count); // bytes written
    int (*flush)(void *ctx);                                       // 0 on success
    void *ctx;
};
void img_sink_stream(ImgSink *sink, Stream *stream);

// Cores over a source. The first token (magic) is already consumed and given as text.
int img_read_pnm_src(const char *magic, ImgSource *src, uint8_t **pixels, int32_t *width, int32_t *height);
int img_read_predicted_src(const char *magic, ImgSource *src, uint8_t **pixels, int32_t *width, int32_t *height,
                           int32_t bytes_out);
// Reads a token of at most 15 characters after blanks, as "%15s" does; 1 or 0 at the end.
int img_read_token(ImgSource *src, char token[16]);

// PNG cores. name is only used in messages.
int img_png_read_mips_src(ImgSource *src, const char *name, uint8_t **pixels, int32_t *width, int32_t *height,
                          int32_t *bytes_per_pixel);
int img_png_read_gray16_src(ImgSource *src, uint16_t **samples, int32_t *width, int32_t *height);

// A PNG of 8-bit grey (1 channel), grey-alpha (2), RGB (3) or RGBA (4) rows, or 16-bit grey
// (channels 1, bit_depth 16, host-order samples). bottom_up takes the buffer's last row first.
// text, when not NULL, goes into one tEXt chunk with the key "Comment".
struct ImgPngWrite {
    const void *pixels;
    int32_t width;
    int32_t height;
    int32_t channels;
    int32_t bit_depth;
    int32_t bottom_up;
    const char *text;
};
int img_png_write_sink(ImgSink *sink, const ImgPngWrite *image);

// Readers by stream or data name.
int img_read_ppm(const char *first_token, Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height);
int img_read_pgm(Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height);
int img_read_predicted(const char *first_token, Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height,
                       int32_t bytes_out);
int img_read_rgb_stream(Stream *stream, uint8_t **pixels, int32_t *width, int32_t *height);
// The sides from the header of an image img_read_rgb_stream reads, without decoding its
// body: 1 when that reader takes the header and the data holds at least as many bytes
// as the body the header claims, else 0. The stream's position is left anywhere.
int img_read_rgb_size(Stream *stream, int32_t *width, int32_t *height);
int img_read_png_mips(const char *name, uint8_t **pixels, int32_t *width, int32_t *height, int32_t *bytes_per_pixel);
int img_read_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);
int img_read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height);

// Writers by data name (fs_fopen "wb"); 1 or 0.
int img_write_png_gray16(const char *name, const uint16_t *samples, int32_t width, int32_t height);
int img_write_png_rgb(const char *name, const uint8_t *pixels, int32_t width, int32_t height);
// The general form, used by the data builder.
int img_write_png(const char *name, const ImgPngWrite *image);
