// PNG through libpng's classic interface. The functions that call setjmp hold no objects with
// destructors; what they change after setjmp and use after the jump is volatile.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "assets/img_source.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "platform/kobl_log.h"

// Decodes PNGs into mip chains or 16-bit grey samples, and encodes PNGs, moving bytes through an
// ImgSource or ImgSink by way of libpng callbacks. A failure in a callback or in libpng goes
// through img_png_error_cb, which jumps to the setjmp block of the running reader or writer; that
// block frees what was allocated and returns 0. For mip images, read_png_rgb delivers the base and
// these marker bits, and img_png_read_mips_src then either copies levels stored in the image or
// computes them by halving.
enum { TEXT_MAX_ALPHA = 1, TEXT_CUSTOM = 2 };

// libpng requires that an error handler does not return, so this one leaves by the jump. Each user
// must therefore have called setjmp before anything that can fail this way.
static void img_png_error_cb(png_structp png, png_const_charp text)
{
    kobl_log("libpng error: %s\n", text);
    png_longjmp(png, 1);
}

static void img_png_warning_cb(png_structp, png_const_charp text) { kobl_log("libpng warning: %s\n", text); }

// libpng gives a read callback no return value, so a short read can only be reported through
// png_error. The length test keeps the cast to the source's 32-bit count from changing the value.
void img_png_read_cb(png_structp png, png_bytep data, png_size_t length)
{
    ImgSource *src = (ImgSource *)png_get_io_ptr(png);
    if (length > 0x7fffffff || img_src_read(src, data, (int32_t)length) != (int32_t)length)
        png_error(png, "short read");
}

void img_png_write_cb(png_structp png, png_bytep data, png_size_t length)
{
    ImgSink *sink = (ImgSink *)png_get_io_ptr(png);
    if (length > 0x7fffffff || sink->write(sink->ctx, data, (int32_t)length) != (int32_t)length)
        png_error(png, "short write");
}

void img_png_flush_cb(png_structp png)
{
    ImgSink *sink = (ImgSink *)png_get_io_ptr(png);
    // The flush call is optional: a sink may leave it NULL.
    if (sink->flush && sink->flush(sink->ctx) != 0)
        png_error(png, "flush failed");
}

// Consumes the 8 signature bytes from the source, which is why both readers then call
// png_set_sig_bytes with 8. Without that libpng would look for the signature again in the bytes
// that follow.
static int check_signature(ImgSource *src)
{
    png_byte sig[8];
    return img_src_read(src, sig, 8) == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

// Finds the markers anywhere inside a text, whatever its key, and combines those of several texts.
// The reader calls it for both info structs, because text chunks may stand before or after the
// image data.
static int scan_text(png_structp png, png_infop info)
{
    png_textp text = NULL;
    int count = 0, found = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; i++) {
        if (!text[i].text)
            continue;
        if (strstr(text[i].text, "[mip_max_alpha]"))
            found |= TEXT_MAX_ALPHA;
        if (strstr(text[i].text, "[mip_custom]"))
            found |= TEXT_CUSTOM;
    }
    return found;
}

// Decodes the file's image as 8-bit RGB or RGBA into the base of a buffer with room for its
// chain; *markers gets the text markers found.
static int read_png_rgb(ImgSource *src, uint8_t **pixels, int32_t *width, int32_t *height, int32_t *bpp_out,
                        int *markers)
{
    if (!check_signature(src))
        return 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, img_png_error_cb, img_png_warning_cb);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    // Created only when info exists, so the one test of end covers both failures.
    png_infop end = info ? png_create_info_struct(png) : NULL;
    if (!end) {
        png_destroy_read_struct(&png, info ? &info : NULL, NULL);
        return 0;
    }
    // Both start as NULL so the error block can free them however far decoding got.
    uint8_t *volatile buf = NULL;
    png_bytep *volatile rows = NULL;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        free(buf);
        free(rows);
        return 0;
    }
    png_set_read_fn(png, src, img_png_read_cb);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    if (!img_sides_ok((int32_t)w, (int32_t)h))
        png_error(png, "image too large");
    // bpp has to follow the transformations requested below. Palette and grey images become RGB at
    // 3 bytes, and a tRNS chunk adds alpha and makes it 4, so an 8-bit grey image with tRNS ends
    // as RGBA.
    int32_t bpp = (type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        bpp = 4;
    }
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced by w * bpp. If libpng were to deliver longer rows, they
    // would run into each other and past the base level.
    if (png_get_rowbytes(png, info) != (size_t)w * (size_t)bpp)
        png_error(png, "unexpected row size");

    // Allocates the whole chain now, so the smaller levels can later be written behind the base
    // without moving it.
    buf = (uint8_t *)mem_alloc(img_mip_chain_size((int32_t)w, (int32_t)h, bpp));
    rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = buf + (size_t)y * w * (size_t)bpp;
    png_read_image(png, rows);
    png_read_end(png, end);
    *markers = scan_text(png, info) | scan_text(png, end);
    // From here on no libpng call can jump back, so the buffer can pass to the caller.
    png_destroy_read_struct(&png, &info, &end);
    free(rows);
    *pixels = buf;
    *width = (int32_t)w;
    *height = (int32_t)h;
    *bpp_out = bpp;
    return 1;
}

// Copies the levels of a "[mip_custom]" image (the base on top, each smaller level below the
// previous one, or right of it when it would not fit) into a chain. 0 when a level leaves the image.
static int copy_custom_levels(const uint8_t *image, int32_t w, int32_t h, int32_t bpp, uint8_t *chain)
{
    // The base takes the upper two thirds. In a 64 x 96 image it is 64 x 64, the 32 x 32 level
    // lies at (0, 64), the 16 x 16 level at (32, 64) and the 8 x 8 level at (32, 80).
    int32_t lw = w, lh = h * 2 / 3, x = 0, y = 0;
    uint8_t *out = chain;
    for (;;) {
        // The base passes this test, since it is as wide as the image and no taller. So the chain
        // holds a complete base even when a later level makes this return 0, and the caller relies
        // on that.
        if (x + lw > w || y + lh > h)
            return 0;
        for (int32_t r = 0; r < lh; r++) {
            memcpy(out, image + ((size_t)(y + r) * w + x) * bpp, (size_t)lw * bpp);
            out += (size_t)lw * bpp;
        }
        if (lw == 1 && lh == 1)
            return 1;
        // Steps by the size of the level just copied, so the position must change before the sides
        // are halved.
        if (y + lh < h)
            y += lh;
        else
            x += lw;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
}

int img_png_read_mips_src(ImgSource *src, const char *name, uint8_t **pixels, int32_t *width, int32_t *height,
                          int32_t *bytes_per_pixel)
{
    uint8_t *buf;
    int32_t w, h, bpp;
    int markers = 0;
    if (!read_png_rgb(src, &buf, &w, &h, &bpp, &markers))
        return 0;
    int32_t flags = (markers & TEXT_MAX_ALPHA) ? IMG_MIP_MAX_ALPHA : 0;
    if (markers & TEXT_CUSTOM) {
        // Two thirds of the height must be a whole number. A height of 100 fails, and the full
        // image then serves as the base of an ordinary chain.
        if ((h * 2) % 3 != 0 || h * 2 / 3 < 1) {
            msg_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        } else {
            int32_t bh = h * 2 / 3;
            uint8_t *chain = (uint8_t *)mem_alloc(img_mip_chain_size(w, bh, bpp));
            if (copy_custom_levels(buf, w, h, bpp, chain)) {
                free(buf);
                *pixels = chain;
                *width = w;
                *height = bh;
                *bytes_per_pixel = bpp;
                return 1;
            }
            // The base went in first; halve from it instead.
            msg_printf("Warning: Custom MIP level outside the image in '%.950s'", name);
            free(buf);
            // The chain was sized for the shorter base, so h must change along with the buffer
            // before the levels are built.
            buf = chain;
            h = bh;
        }
    }
    // Reached by ordinary images and by both custom fallbacks. The maximum-alpha flag affects only
    // 4-byte pixels, and stored custom levels never get here.
    img_build_mips(buf, w, h, bpp, flags);
    *pixels = buf;
    *width = w;
    *height = h;
    *bytes_per_pixel = bpp;
    return 1;
}

int img_png_read_gray16_src(ImgSource *src, uint16_t **samples, int32_t *width, int32_t *height)
{
    if (!check_signature(src))
        return 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, img_png_error_cb, img_png_warning_cb);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        return 0;
    }
    uint16_t *volatile buf = NULL;
    png_bytep *volatile rows = NULL;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        free(buf);
        free(rows);
        return 0;
    }
    png_set_read_fn(png, src, img_png_read_cb);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    if (!img_sides_ok((int32_t)w, (int32_t)h))
        png_error(png, "image too large");
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // PNG stores 16-bit samples high byte first, while callers get host order.
    if (depth == 16)
        png_set_swap(png);
#endif
    // Palette images are included because expanding them can bring in alpha from a tRNS chunk,
    // which would make the rows longer than one sample per pixel.
    if ((type & PNG_COLOR_MASK_ALPHA) || type == PNG_COLOR_TYPE_PALETTE)
        png_set_strip_alpha(png);
    // The palette type carries the colour bit too. The 1 asks for conversion without a warning or
    // error, and the negative weights select libpng's defaults.
    if (type & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t sample_bytes = depth == 16 ? 2 : 1;
    if (png_get_rowbytes(png, info) != (size_t)w * sample_bytes)
        png_error(png, "unexpected row size");

    // Two bytes per sample even for 8-bit images, which are widened in place below.
    buf = (uint16_t *)mem_alloc((size_t)w * h * 2);
    rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = (png_bytep)(buf + (size_t)y * w);
    png_read_image(png, rows);
    png_read_end(png, NULL);
    png_destroy_read_struct(&png, &info, NULL);
    free(rows);
    // Each 8-bit row fills the front half of its 16-bit row. Going from right to left, row[x]
    // overwrites bytes 2x and 2x + 1, which are already used; the other direction would destroy
    // unread samples. The factor 257 maps 255 to 65535 and 128 to 32896.
    if (sample_bytes == 1) {
        for (png_uint_32 y = 0; y < h; y++) {
            uint16_t *row = buf + (size_t)y * w;
            const uint8_t *bytes = (const uint8_t *)row;
            for (png_uint_32 x = w; x-- > 0;)
                row[x] = (uint16_t)(bytes[x] * 257);
        }
    }
    *samples = buf;
    *width = (int32_t)w;
    *height = (int32_t)h;
    return 1;
}

int img_png_write_sink(ImgSink *sink, const ImgPngWrite *image)
{
    // Indexed by channel count; the check below rejects 0, so the first entry is never used.
    static const int types[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    int32_t w = image->width, h = image->height, ch = image->channels, depth = image->bit_depth;
    if (w < 1 || h < 1 || ch < 1 || ch > 4 || (depth != 8 && depth != 16) || (depth == 16 && ch != 1))
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, img_png_error_cb, img_png_warning_cb);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, NULL);
        return 0;
    }
    png_bytep *volatile rows = NULL;
    // Frees only the row table, as the pixels stay the caller's. The sink may already have
    // received part of the file when this returns 0.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(rows);
        return 0;
    }
    png_set_write_fn(png, sink, img_png_write_cb, img_png_flush_cb);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, types[ch], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image->text) {
        png_text text;
        memset(&text, 0, sizeof text);
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = (png_charp) "Comment";
        text.text = (png_charp)image->text;
        text.text_length = strlen(image->text);
        // libpng copies the key and text, so the local struct may go out of scope before
        // png_write_info puts the chunk ahead of the image data.
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (depth == 16)
        png_set_swap(png);
#endif
    // Rows are taken as tightly packed, with no padding between them.
    size_t row_bytes = (size_t)w * ch * (depth / 8);
    rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (int32_t y = 0; y < h; y++) {
        // With bottom_up and h = 3, file rows 0, 1, 2 come from buffer rows 2, 1, 0.
        int32_t from = image->bottom_up ? h - 1 - y : y;
        rows[y] = (png_bytep)image->pixels + (size_t)from * row_bytes;
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(rows);
    return 1;
}
