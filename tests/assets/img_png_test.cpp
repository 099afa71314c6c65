// PNG reading (every colour type and depth, transparency, interlacing, the mip markers),
// 16-bit grey for height maps, the writers, and damaged files. Fixtures are written here
// with libpng itself.
#include "assets/img.h"
#include "assets/msg.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Describes one PNG by its raw sample values. make_png turns it into file bytes and expected_rgba
// works out the pixels a reader should deliver, so both start from the same numbers. Tests then
// decode the bytes through read_mips or read_gray16 and compare. The samples must number w * h *
// channels and fit the depth; for a palette image they are indexes into `palette`.
struct PngFixture {
    int w = 1, h = 1, depth = 8, type = PNG_COLOR_TYPE_RGB, interlace = PNG_INTERLACE_NONE;
    std::vector<uint32_t> samples; // one value per channel per pixel, row-major
    std::vector<png_color> palette;
    std::vector<uint8_t> trns_alpha; // palette alphas
    // A value of -1 means no key, as 0 is a valid one.
    int trns_key = -1;               // grey key, or the red=green=blue key of RGB
    const char *text_before = nullptr;
    const char *text_after = nullptr;
};

// A palette image has a single channel, the index; its colours come from the palette. The default
// case stands for RGB with alpha.
int channels_of(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

void append_cb(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}
// Memory needs no flushing, but libpng has to be given a function: with NULL it would fall back to
// its own flush, which treats the io pointer as a FILE.
void no_flush(png_structp) {}

// Packs rows (MSB first below 8 bits, big-endian at 16) and writes them with libpng.
Bytes make_png(const PngFixture &s)
{
    int ch = channels_of(s.type);
    // Rows are rounded up to whole bytes: 9 pixels of 1-bit grey need (9 + 7) / 8 = 2 bytes.
    size_t row_bytes = ((size_t)s.w * ch * s.depth + 7) / 8;
    std::vector<uint8_t> data(row_bytes * s.h, 0);
    for (int y = 0; y < s.h; y++)
        for (int i = 0; i < s.w * ch; i++) {
            uint32_t v = s.samples[(size_t)y * s.w * ch + i];
            uint8_t *row = data.data() + y * row_bytes;
            if (s.depth == 16) {
                row[i * 2] = (uint8_t)(v >> 8);
                row[i * 2 + 1] = (uint8_t)v;
            } else if (s.depth == 8) {
                row[i] = (uint8_t)v;
            } else {
                int bit = i * s.depth;
                // The leftmost sample takes the highest bits. At depth 2 the second sample has bit
                // = 2 and is shifted left by 8 - 2 - 2 = 4. The OR relies on the buffer having
                // started out as zeros.
                row[bit / 8] |= (uint8_t)(v << (8 - s.depth - bit % 8));
            }
        }
    std::vector<png_bytep> rows(s.h);
    for (int y = 0; y < s.h; y++)
        rows[y] = data.data() + y * row_bytes;

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The vectors are constructed before this point,
    // so the jump skips no destructors; keep objects that need one out of the code below. The
    // error path returns a new empty Bytes instead of the partly written `out`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return Bytes();
    }
    png_set_write_fn(png, &out, append_cb, no_flush);
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    if (!s.trns_alpha.empty())
        png_set_tRNS(png, info, s.trns_alpha.data(), (int)s.trns_alpha.size(), NULL);
    if (s.trns_key >= 0) {
        png_color_16 key;
        memset(&key, 0, sizeof key);
        // One value fills both forms of the key: grey images use `gray`, RGB images use the three
        // colour fields.
        key.gray = key.red = key.green = key.blue = (png_uint_16)s.trns_key;
        png_set_tRNS(png, info, NULL, 0, &key);
    }
    png_text text;
    memset(&text, 0, sizeof text);
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp) "Comment";
    if (s.text_before) {
        text.text = (png_charp)s.text_before;
        // Text set before png_write_info is stored ahead of the image data. Text set after
        // png_write_image goes out with png_write_end, behind the image. This lets a test choose
        // on which side a marker lies.
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    if (s.interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    if (s.text_after) {
        text.text = (png_charp)s.text_after;
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Owns the buffers that the readers hand out and releases them with free. The pointers start as
// NULL, so a failed read leaves nothing to release. Use a new object for each read and do not copy
// one, as two copies would free the same buffer.
struct Decoded {
    uint8_t *pixels = nullptr;
    uint16_t *samples = nullptr;
    int32_t w = 0, h = 0, bpp = 0;
    ~Decoded()
    {
        free(pixels);
        free(samples);
    }
};

// `name` is the file name that the reader's warnings quote. The result is 1 on success and 0 on
// failure.
int read_mips(const Bytes &file, Decoded &d, const char *name = "test.png")
{
    ImgSource src;
    ImgMemory mem;
    img_source_memory(&src, &mem, file.data(), file.size());
    return img_png_read_mips_src(&src, name, &d.pixels, &d.w, &d.h, &d.bpp);
}

int read_gray16(const Bytes &file, Decoded &d)
{
    ImgSource src;
    ImgMemory mem;
    img_source_memory(&src, &mem, file.data(), file.size());
    return img_png_read_gray16_src(&src, &d.samples, &d.w, &d.h);
}

// Repeating values i * step modulo `mod`. With step 7 and mod 256 they run 0, 7, 14, 21, so
// neighbours differ and a shifted or swapped sample shows up.
std::vector<uint32_t> ramp(size_t n, uint32_t mod, uint32_t step = 1)
{
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint32_t)(i * step) % mod;
    return v;
}

// Expected 8-bit RGBA of each pixel, computed from the PNG rules, independently of libpng.
std::vector<uint8_t> expected_rgba(const PngFixture &s)
{
    int ch = channels_of(s.type);
    uint32_t max = (1u << s.depth) - 1;
    // At 16 bits the low byte is dropped, so 0xabcd becomes 0xab. Smaller depths are stretched to
    // the full range: at depth 2 the value 2 becomes 2 * 255 / 3 = 170. The division is exact for
    // depths 1, 2, 4 and 8.
    auto to8 = [&](uint32_t v) -> uint8_t { return s.depth == 16 ? (uint8_t)(v >> 8) : (uint8_t)(v * 255 / max); };
    std::vector<uint8_t> out;
    for (int i = 0; i < s.w * s.h; i++) {
        const uint32_t *p = &s.samples[(size_t)i * ch];
        uint8_t r, g, b, a = 255;
        if (s.type == PNG_COLOR_TYPE_PALETTE) {
            r = s.palette[p[0]].red;
            g = s.palette[p[0]].green;
            b = s.palette[p[0]].blue;
            // The alpha list may be shorter than the palette; entries beyond its end stay opaque.
            if (p[0] < s.trns_alpha.size())
                a = s.trns_alpha[p[0]];
        } else if (ch <= 2) {
            r = g = b = to8(p[0]);
            if (ch == 2)
                a = to8(p[1]);
            // The key is compared with the raw sample, before scaling, since tRNS stores it at the
            // depth of the image.
            if (s.trns_key >= 0 && p[0] == (uint32_t)s.trns_key)
                a = 0;
        } else {
            r = to8(p[0]);
            g = to8(p[1]);
            b = to8(p[2]);
            if (ch == 4)
                a = to8(p[3]);
            if (s.trns_key >= 0 && p[0] == (uint32_t)s.trns_key && p[1] == (uint32_t)s.trns_key &&
                p[2] == (uint32_t)s.trns_key)
                a = 0;
        }
        // Four bytes go out for each pixel, also for images without alpha. The comparison in
        // Matrix steps by 4 here and by bpp in the decoded pixels.
        out.insert(out.end(), {r, g, b, a});
    }
    return out;
}

PngFixture fixture(int w, int h, int depth, int type, int interlace = PNG_INTERLACE_NONE)
{
    PngFixture s;
    s.w = w;
    s.h = h;
    s.depth = depth;
    s.type = type;
    s.interlace = interlace;
    // Palette samples stay below 4 because the palette set below has four entries. Other types use
    // the whole range of their depth.
    uint32_t mod = type == PNG_COLOR_TYPE_PALETTE ? 4 : (1u << depth);
    // At 16 bits the step of 4099 (0x1003) changes both bytes from one sample to the next: 0,
    // 0x1003, 0x2006. A reader that took the wrong byte would give different pixels.
    s.samples = ramp((size_t)w * h * channels_of(type), mod, depth == 16 ? 4099 : 7);
    if (type == PNG_COLOR_TYPE_PALETTE)
        s.palette = {{10, 20, 30}, {200, 100, 0}, {0, 255, 128}, {77, 77, 77}};
    return s;
}

TEST(ImgPng, Matrix)
{
    struct Case {
        const char *what;
        PngFixture fixture;
        // Images with an alpha channel or a tRNS chunk come out as 4 bytes per pixel and the
        // others as 3, grey included.
        int bpp;
    };
    std::vector<Case> cases = {
        {"palette 8", fixture(5, 3, 8, PNG_COLOR_TYPE_PALETTE), 3},
        {"palette 2 + tRNS", fixture(7, 2, 2, PNG_COLOR_TYPE_PALETTE), 4},
        {"grey 1", fixture(9, 3, 1, PNG_COLOR_TYPE_GRAY), 3},
        {"grey 2", fixture(5, 3, 2, PNG_COLOR_TYPE_GRAY), 3},
        {"grey 4", fixture(5, 3, 4, PNG_COLOR_TYPE_GRAY), 3},
        {"grey 8", fixture(5, 3, 8, PNG_COLOR_TYPE_GRAY), 3},
        {"grey 16", fixture(5, 3, 16, PNG_COLOR_TYPE_GRAY), 3},
        {"grey 8 + tRNS key", fixture(5, 3, 8, PNG_COLOR_TYPE_GRAY), 4},
        {"grey-alpha 8", fixture(4, 4, 8, PNG_COLOR_TYPE_GRAY_ALPHA), 4},
        {"grey-alpha 16", fixture(3, 2, 16, PNG_COLOR_TYPE_GRAY_ALPHA), 4},
        {"RGB 8", fixture(6, 5, 8, PNG_COLOR_TYPE_RGB), 3},
        {"RGB 16", fixture(6, 5, 16, PNG_COLOR_TYPE_RGB), 3},
        {"RGBA 8", fixture(4, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA), 4},
        {"RGBA 16", fixture(4, 3, 16, PNG_COLOR_TYPE_RGB_ALPHA), 4},
        {"RGB 8 interlaced", fixture(13, 11, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7), 3},
        {"grey 4 interlaced", fixture(13, 11, 4, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7), 3},
        {"palette 8 interlaced + tRNS", fixture(9, 9, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7), 4},
    };
    // These indexes follow the order of the table above, so a case inserted earlier means changing
    // them.
    cases[1].fixture.trns_alpha = {0, 128, 255}; // entry 3 stays opaque
    // The ramp reaches 14 at pixel 2 (2 * 7) and at no other of the 15 pixels, so exactly one
    // becomes transparent.
    cases[7].fixture.trns_key = 14;
    cases[16].fixture.trns_alpha = {64};
    for (const Case &c : cases) {
        Decoded d;
        ASSERT_EQ(read_mips(make_png(c.fixture), d), 1) << c.what;
        EXPECT_EQ(d.w, c.fixture.w) << c.what;
        EXPECT_EQ(d.h, c.fixture.h) << c.what;
        ASSERT_EQ(d.bpp, c.bpp) << c.what;
        std::vector<uint8_t> want = expected_rgba(c.fixture);
        int bad = 0;
        // Comparison stops after the pixel that brings the count to 3, so a wholly wrong image
        // does not flood the output.
        for (int i = 0; i < d.w * d.h && bad < 3; i++)
            for (int k = 0; k < d.bpp; k++)
                if (d.pixels[(size_t)i * d.bpp + k] != want[(size_t)i * 4 + k]) {
                    ADD_FAILURE() << c.what << ": pixel " << i << " channel " << k << " is "
                                  << (int)d.pixels[(size_t)i * d.bpp + k] << ", want " << (int)want[(size_t)i * 4 + k];
                    bad++;
                }
        // The levels behind the base are its halvings with flags 0.
        size_t size = img_mip_chain_size(d.w, d.h, d.bpp);
        // The copy keeps the decoded base, and its smaller levels are then rebuilt from it.
        // Comparing the entire chain afterwards checks the levels the reader made.
        std::vector<uint8_t> chain(d.pixels, d.pixels + size);
        img_build_mips(chain.data(), d.w, d.h, d.bpp, 0);
        EXPECT_EQ(memcmp(chain.data(), d.pixels, size), 0) << c.what;
    }
}

// Two pixels, one opaque, whose halving shows whether alpha took the maximum.
uint8_t halved_alpha(const char *before, const char *after)
{
    PngFixture s;
    s.w = 2;
    s.h = 1;
    s.type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.samples = {9, 9, 9, 255, 9, 9, 9, 0};
    s.text_before = before;
    s.text_after = after;
    Decoded d;
    EXPECT_EQ(read_mips(make_png(s), d), 1);
    // The base takes 2 * 4 = 8 bytes, so byte 8 + 3 is the alpha of the one-pixel level. Averaging
    // 255 and 0 gives 127 and the maximum gives 255. A failed read gives 0, which no caller
    // expects.
    return d.pixels ? d.pixels[8 + 3] : 0;
}

TEST(ImgPng, MaxAlphaMarkerBeforeOrAfterTheImage)
{
    EXPECT_EQ(halved_alpha(nullptr, nullptr), 127);
    // The marker may stand anywhere inside the text.
    EXPECT_EQ(halved_alpha("made with [mip_max_alpha] on", nullptr), 255);
    // Here the marker follows the pixels, so the reader has to take in the chunks after the image
    // before it builds the levels.
    EXPECT_EQ(halved_alpha(nullptr, "[mip_max_alpha]"), 255);
    // Without the closing bracket this is no marker, so plain averaging applies.
    EXPECT_EQ(halved_alpha("[mip_custom", nullptr), 127);
}

// An image whose pixel values name the region they lie in.
PngFixture custom_mip_image(int w, int h)
{
    PngFixture s;
    s.w = w;
    s.h = h;
    s.type = PNG_COLOR_TYPE_GRAY;
    s.samples.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            s.samples[(size_t)y * w + x] = (uint32_t)(y * 16 + x);
    s.text_before = "[mip_custom]";
    return s;
}

// The pointer leads into the message ring, so use it before further messages can overwrite that
// slot.
const char *last_message()
{
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

TEST(ImgPng, CustomMipsAreCopiedFromBelowTheBase)
{
    // Custom levels sit in a strip half as high as the base: 12 rows are 8 of base plus 4 below,
    // so the decoded height is 8.
    PngFixture s = custom_mip_image(8, 12);
    Decoded d;
    ASSERT_EQ(read_mips(make_png(s), d), 1);
    EXPECT_EQ(d.w, 8);
    EXPECT_EQ(d.h, 8);
    // Grey comes out as three equal bytes, so one byte per pixel is enough to compare. Counted in
    // pixels, the base fills 0 to 63, the 4 x 4 level 64 to 79, the 2 x 2 level 80 to 83, and the
    // last level is pixel 84.
    auto at = [&](size_t pixel) { return d.pixels[pixel * 3]; };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(63), 7 * 16 + 7);
    // 4 x 4 from (0, 8); 2 x 2 from (4, 8); 1 x 1 from (4, 10).
    EXPECT_EQ(at(64), 8 * 16 + 0);
    EXPECT_EQ(at(64 + 15), 11 * 16 + 3);
    EXPECT_EQ(at(80), 8 * 16 + 4);
    EXPECT_EQ(at(83), 9 * 16 + 5);
    EXPECT_EQ(at(84), 10 * 16 + 4);
}

TEST(ImgPng, BadCustomMipsFallBackToHalving)
{
    msg_reset();
    Decoded bad_height;
    // Ten rows cannot be split into a base and a strip of half its height. The read still
    // succeeds, and the image keeps its full height.
    ASSERT_EQ(read_mips(make_png(custom_mip_image(8, 10)), bad_height, "odd.png"), 1);
    EXPECT_STREQ(last_message(), "Warning: Invalid height for custom MIP map in 'odd.png'");
    EXPECT_EQ(bad_height.w, 8);
    EXPECT_EQ(bad_height.h, 10);

    // 1 x 12: the 1 x 2 level would lie right of the image.
    Decoded outside;
    ASSERT_EQ(read_mips(make_png(custom_mip_image(1, 12)), outside, "thin.png"), 1);
    EXPECT_NE(strstr(last_message(), "thin.png"), nullptr);
    EXPECT_EQ(outside.w, 1);
    // The height alone is valid, so the strip is still cut off and the base is 8 rows. Its levels
    // then come from halving, as the chain comparison below shows.
    EXPECT_EQ(outside.h, 8);
    std::vector<uint8_t> chain(outside.pixels, outside.pixels + img_mip_chain_size(1, 8, 3));
    img_build_mips(chain.data(), 1, 8, 3, 0);
    EXPECT_EQ(memcmp(chain.data(), outside.pixels, chain.size()), 0);
    EXPECT_EQ(outside.pixels[0], 0);
    EXPECT_EQ(outside.pixels[7 * 3], 7 * 16);
}

TEST(ImgPng, Gray16)
{
    PngFixture g16 = fixture(3, 2, 16, PNG_COLOR_TYPE_GRAY);
    // Values such as 0x1234 and 0xfedc have two different bytes, so swapped byte order would be
    // noticed.
    g16.samples = {0, 1, 0x1234, 0x8000, 0xfedc, 0xffff};
    Decoded a;
    ASSERT_EQ(read_gray16(make_png(g16), a), 1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a.samples[i], g16.samples[i]);

    PngFixture g8 = fixture(2, 1, 8, PNG_COLOR_TYPE_GRAY);
    g8.samples = {128, 255};
    Decoded b;
    ASSERT_EQ(read_gray16(make_png(g8), b), 1);
    // Eight bits widen to sixteen by a factor of 257, which maps 255 to 65535 exactly; 128 * 257 =
    // 32896.
    EXPECT_EQ(b.samples[0], 32896);
    EXPECT_EQ(b.samples[1], 65535);

    PngFixture g1 = fixture(3, 1, 1, PNG_COLOR_TYPE_GRAY);
    g1.samples = {1, 0, 1};
    Decoded c;
    ASSERT_EQ(read_gray16(make_png(g1), c), 1);
    EXPECT_EQ(c.samples[0], 65535);
    EXPECT_EQ(c.samples[1], 0);

    // Colour becomes grey: equal channels keep their value, green weighs more than red.
    PngFixture rgb = fixture(3, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA);
    // The first pixel has an alpha of 7, yet its grey is the full 50 * 257: alpha does not affect
    // the height value. The other two are pure red and pure green.
    rgb.samples = {50, 50, 50, 7, 255, 0, 0, 255, 0, 255, 0, 255};
    Decoded d;
    ASSERT_EQ(read_gray16(make_png(rgb), d), 1);
    EXPECT_EQ(d.samples[0], 50 * 257);
    EXPECT_LT(d.samples[1], d.samples[2]);

    PngFixture pal = fixture(4, 1, 8, PNG_COLOR_TYPE_PALETTE);
    pal.samples = {3, 3, 3, 3};
    // Even fully transparent palette entries keep their colour, here grey 77.
    pal.trns_alpha = {0, 0, 0, 0};
    Decoded e;
    ASSERT_EQ(read_gray16(make_png(pal), e), 1);
    EXPECT_EQ(e.samples[2], 77 * 257);

    PngFixture inter = fixture(9, 7, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7);
    Decoded f;
    ASSERT_EQ(read_gray16(make_png(inter), f), 1);
    for (int i = 0; i < 63; i++)
        ASSERT_EQ(f.samples[i], inter.samples[i]) << i;
}

// Returns the number of bytes taken; a result below `n` would mean a failed write.
int32_t vec_write(void *ctx, const void *data, int32_t n)
{
    Bytes *b = (Bytes *)ctx;
    b->insert(b->end(), (const uint8_t *)data, (const uint8_t *)data + n);
    return n;
}
int vec_flush(void *) { return 0; }

// Imitates a full disk: it accepts bytes until `left` is used up, then returns less than it was
// asked to write, and in the end 0.
int32_t full_disk_write(void *ctx, const void *, int32_t n)
{
    int *left = (int *)ctx;
    int32_t took = n < *left ? n : *left;
    *left -= took;
    return took;
}

TEST(ImgPng, WritersRoundTrip)
{
    const uint16_t samples[6] = {0, 0x00ff, 0x0100, 0x7fff, 0xabcd, 0xffff};
    Bytes file;
    ImgSink sink = {vec_write, vec_flush, &file};
    ImgPngWrite g = {samples, 3, 2, 1, 16, 0, NULL};
    ASSERT_EQ(img_png_write_sink(&sink, &g), 1);
    ASSERT_GT(file.size(), 26u);
    // The header fields start at byte 16, after the 8-byte signature and the chunk's length and
    // type. Width and height take 8 bytes, so the depth is at 24, the colour type at 25 and the
    // interlace method at 28.
    EXPECT_EQ(file[24], 16); // bit depth
    EXPECT_EQ(file[25], 0);  // colour type grey
    EXPECT_EQ(file[28], 0);  // no interlace
    Decoded back;
    ASSERT_EQ(read_gray16(file, back), 1);
    EXPECT_EQ(memcmp(back.samples, samples, sizeof samples), 0);

    // Screenshots: the buffer's last row becomes the image's first.
    const uint8_t rows[2 * 3 * 3] = {1, 1, 1, 2, 2, 2, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    Bytes shot;
    ImgSink shot_sink = {vec_write, vec_flush, &shot};
    // The 1 after the bit depth asks for the rows in reverse order. In the decoded image the third
    // row starts at byte 2 * 2 * 3 = 12 and holds the buffer's first row.
    ImgPngWrite rgb = {rows, 2, 3, 3, 8, 1, NULL};
    ASSERT_EQ(img_png_write_sink(&shot_sink, &rgb), 1);
    EXPECT_EQ(shot[25], 2);
    Decoded img;
    ASSERT_EQ(read_mips(shot, img), 1);
    EXPECT_EQ(img.pixels[0], 30);
    EXPECT_EQ(img.pixels[3], 40);
    EXPECT_EQ(img.pixels[12], 1);

    // A text chunk written by the builder's form carries the markers.
    const uint8_t two[8] = {9, 9, 9, 255, 9, 9, 9, 0};
    Bytes marked;
    ImgSink marked_sink = {vec_write, vec_flush, &marked};
    ImgPngWrite m = {two, 2, 1, 4, 8, 0, "[mip_max_alpha]"};
    ASSERT_EQ(img_png_write_sink(&marked_sink, &m), 1);
    Decoded md;
    ASSERT_EQ(read_mips(marked, md), 1);
    // Byte 11 is the alpha of the one-pixel level behind the 8-byte base. Averaging would have
    // given 127.
    EXPECT_EQ(md.pixels[11], 255);
}

TEST(ImgPng, ShortWriteFails)
{
    // Noise that hardly compresses keeps the file far larger than the largest `room` below.
    std::vector<uint8_t> big(64 * 64 * 3);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (uint8_t)(i * 2654435761u >> 24);
    // The write fails at different points: at once, right after the 8-byte signature, 7 bytes past
    // the 33 that signature and IHDR take, and further on.
    for (int room : {0, 8, 40, 200}) {
        int left = room;
        ImgSink sink = {full_disk_write, NULL, &left};
        ImgPngWrite rgb = {big.data(), 64, 64, 3, 8, 0, NULL};
        EXPECT_EQ(img_png_write_sink(&sink, &rgb), 0) << room;
    }
}

// Rewrites the IHDR's width and fixes its CRC, so only the limit can refuse it.
Bytes with_width(Bytes file, uint32_t width)
{
    file[16] = (uint8_t)(width >> 24);
    file[17] = (uint8_t)(width >> 16);
    file[18] = (uint8_t)(width >> 8);
    file[19] = (uint8_t)width;
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    // It is stored big-endian right behind them, at 29 to 32.
    uint32_t crc = (uint32_t)crc32(0, file.data() + 12, 17);
    file[29] = (uint8_t)(crc >> 24);
    file[30] = (uint8_t)(crc >> 16);
    file[31] = (uint8_t)(crc >> 8);
    file[32] = (uint8_t)crc;
    return file;
}

TEST(ImgMalformed, DamagedPngs)
{
    Bytes good = make_png(fixture(16, 16, 8, PNG_COLOR_TYPE_RGB));
    Bytes bad_crc = good;
    // Byte 20 belongs to the height. The stored CRC is left alone, so it no longer matches.
    bad_crc[20] ^= 1;
    Bytes bad_sig = good;
    bad_sig[1] = 'Q';
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"wrong signature", bad_sig},
        {"cut after IHDR", Bytes(good.begin(), good.begin() + 33)},
        {"cut inside IDAT", Bytes(good.begin(), good.begin() + (long)good.size() / 2)},
        {"cut before IEND", Bytes(good.begin(), good.end() - 12)},
        {"IHDR CRC wrong", bad_crc},
        {"width over the limit", with_width(good, 100000)},
        {"width zero", with_width(good, 0)},
        {"width 2^31", with_width(good, 0x80000000u)},
    };
    for (const auto &c : cases) {
        Decoded a, b;
        EXPECT_EQ(read_mips(c.bytes, a), 0) << c.what;
        // After a failure the output pointer must still be NULL, so a caller gets no half-decoded
        // buffer.
        EXPECT_EQ(a.pixels, nullptr) << c.what;
        EXPECT_EQ(read_gray16(c.bytes, b), 0) << c.what;
        EXPECT_EQ(b.samples, nullptr) << c.what;
    }
}

} // namespace
