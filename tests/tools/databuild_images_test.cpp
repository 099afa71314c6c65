// The builder's images: K6/K7 through its encoder and the game's decoder, the font images in
// the layout the game's loader cuts, the HUD sheets, ".shp" text, and the built archive.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_images.h"

namespace {

// Owns the buffer a decoder hands back and releases it with free, so a test can stop at a failed
// assertion without leaking. It is passed by pointer throughout: a copy would free the same pixels
// twice.
struct Decoded {
    uint8_t *pixels = nullptr;
    int32_t w = 0, h = 0, bpp = 0;
    ~Decoded() { free(pixels); }
};

// Decodes a whole K6/K7 file from memory into out channels per pixel, which need not be the count
// stored in the file. The token must be read first, since the body decoder is told the format
// through magic. The && makes any success exactly 1, which the callers compare against.
int decode_predicted(const std::vector<uint8_t> &file, int out, Decoded *d)
{
    ImgSource src;
    ImgMemory mem;
    img_source_memory(&src, &mem, file.data(), file.size());
    char magic[16];
    d->bpp = out;
    return img_read_token(&src, magic) && img_read_predicted_src(magic, &src, &d->pixels, &d->w, &d->h, out);
}

TEST(DbPredicted, RoundTripThroughTheGamesDecoder)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shift drops the low bits, which repeat quickly in
    // this kind of generator.
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // The one-wide and one-high sizes matter most: there a pixel has no left or no upper
    // neighbour.
    const int sizes[][2] = {{1, 1}, {7, 3}, {1, 9}, {64, 33}, {5, 1}};
    for (const auto &s : sizes)
        for (int ch : {3, 4}) {
            int w = s[0], h = s[1];
            // Noise with smooth areas, so both clamps and wrap-around occur.
            std::vector<uint8_t> px((size_t)w * h * ch);
            // i / ch is the pixel index, so every fifth pixel is noise in all its channels. The
            // rest is a ramp that wraps at 256: byte 85 holds 255 and byte 86 holds 258 - 256 = 2.
            for (size_t i = 0; i < px.size(); i++)
                px[i] = (i / ch) % 5 == 0 ? (uint8_t)next() : (uint8_t)(i * 3);
            std::vector<uint8_t> file;
            ASSERT_EQ(db_encode_predicted(px.data(), w, h, ch, &file), 1);
            EXPECT_EQ(file[0], 'K');
            EXPECT_EQ(file[1], ch == 3 ? '6' : '7');
            Decoded d;
            ASSERT_EQ(decode_predicted(file, ch, &d), 1) << w << "x" << h << "x" << ch;
            EXPECT_EQ(d.w, w);
            EXPECT_EQ(d.h, h);
            EXPECT_EQ(memcmp(d.pixels, px.data(), px.size()), 0) << w << "x" << h << "x" << ch;
            // The other channel count: alpha dropped, or alpha 0.
            Decoded other;
            // Swaps the two channel counts: 3 gives 4, and 4 gives 3.
            int out = 7 - ch;
            ASSERT_EQ(decode_predicted(file, out, &other), 1);
            for (int i = 0; i < w * h; i++)
                for (int c = 0; c < out; c++) {
                    uint8_t want = c < ch ? px[(size_t)i * ch + c] : 0;
                    ASSERT_EQ(other.pixels[(size_t)i * out + c], want) << i;
                }
            // One byte short of the body fails.
            file.pop_back();
            Decoded cut;
            EXPECT_EQ(decode_predicted(file, ch, &cut), 0);
        }
}

// Finds an archive member by exact name. The result points into the context's vector, so it holds
// only until members are added or the context goes; null means the step built no such member.
const DbMember *member(const DbContext &ctx, const char *name)
{
    for (const DbMember &m : ctx.global.members)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Takes member's result directly: a null gives 0, so a missing image fails the caller's assertion
// rather than crashing. Unlike decode_predicted, the channel count comes from the file.
int decode_png(const DbMember *m, Decoded *d)
{
    if (!m)
        return 0;
    ImgSource src;
    ImgMemory mem;
    img_source_memory(&src, &mem, m->bytes.data(), m->bytes.size());
    return img_png_read_mips_src(&src, m->name.c_str(), &d->pixels, &d->w, &d->h, &d->bpp);
}

// Cuts a built font image with the game's loader.
void cut(const DbContext &ctx, const char *name, const char *chars, Font *font)
{
    Decoded d;
    // A failed assertion returns from this helper only, and the calling test runs on with a zeroed
    // font.
    ASSERT_EQ(decode_png(member(ctx, name), &d), 1) << name;
    ASSERT_EQ(d.bpp, 4) << name;
    font_cut(font, d.pixels, d.w, d.h, chars);
    d.pixels = nullptr; // the font owns it now
}

// Opaque pixels inside a glyph's cell (below its marker row).
int ink(const Font &f, unsigned char c)
{
    // Glyph corners are stored as fractions of the image, left, top, right, bottom; a left edge of
    // 0.25 in an image 256 wide is column 64.
    int x0 = (int)(f.glyph[c][0] * f.width), y0 = (int)(f.glyph[c][1] * f.height);
    int x1 = (int)(f.glyph[c][2] * f.width), y1 = (int)(f.glyph[c][3] * f.height);
    int n = 0;
    for (int y = y0 + 1; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += f.pixels[((size_t)y * f.width + x) * 4 + 3] > 128;
    return n;
}

// Builds the font images afresh for each test. The fonts start zeroed because TearDown frees all
// three, even those a test never cut.
class DbFonts : public ::testing::Test {
protected:
    DbContext ctx;
    Font main{}, digits{}, condensed{};
    void SetUp() override { ASSERT_EQ(db_step_fonts(&ctx), 1); }
    void TearDown() override
    {
        font_free(&main);
        font_free(&digits);
        font_free(&condensed);
    }
};

TEST_F(DbFonts, MainFontCutsIntoTheNinetyFourCharacters)
{
    std::string printable;
    for (int c = 33; c <= 126; c++)
        printable += (char)c;
    cut(ctx, "font.png", printable.c_str(), &main);
    ASSERT_NE(main.pixels, nullptr);
    // A power of two has a single bit set, so removing the lowest leaves nothing: 256 & 255 is 0,
    // while 192 & 191 is 128.
    EXPECT_EQ(main.width & (main.width - 1), 0);
    EXPECT_EQ(main.height & (main.height - 1), 0);
    float line = main.glyph['A'][3] - main.glyph['A'][1];
    for (int c = 33; c <= 126; c++) {
        EXPECT_GT(ink(main, (unsigned char)c), 3) << (char)c;
        EXPECT_FLOAT_EQ(main.glyph[c][3] - main.glyph[c][1], line) << (char)c;
        EXPECT_GT(main.advance[c], 0.1f) << (char)c;
        EXPECT_LT(main.advance[c], 1.2f) << (char)c;
    }
    // Reading order: a line of text keeps its letters left to right within a band.
    EXPECT_LT(main.glyph['a'][0], main.glyph['b'][0]);
    EXPECT_GT(main.advance['W'], main.advance['i']);
    // The space is not among the characters cut, so it has no cell of its own to measure; it must
    // advance as far as the hyphen.
    EXPECT_FLOAT_EQ(main.advance[' '], main.advance['-']);
    // Twelve characters, so the bounds allow a mean advance between a third and three quarters of
    // a unit.
    float w = font_text_width(&main, "Quellix 0123");
    EXPECT_GT(w, 4.0f);
    EXPECT_LT(w, 9.0f);
}

TEST_F(DbFonts, DigitFontsAndNumberPlates)
{
    cut(ctx, "numbers.png", "0123456789", &digits);
    cut(ctx, "numbers-condensed.png", "0123456789", &condensed);
    for (char c = '0'; c <= '9'; c++) {
        EXPECT_GT(ink(digits, (unsigned char)c), 100) << c;
        EXPECT_GT(ink(condensed, (unsigned char)c), 50) << c;
        EXPECT_LT(condensed.advance[(unsigned char)c], digits.advance[(unsigned char)c]) << c;
    }
    // Painted the way the game paints number plates: two digits with the wide font, four
    // condensed, each centred and inside the plate.
    numbers_font = digits;
    numbers_condensed_font = condensed;
    for (const char *text : {"7", "42", "1234"}) {
        // White but fully transparent, so any opaque pixel found afterwards was painted by the
        // text.
        std::vector<uint8_t> plate(128 * 128 * 4, 255);
        for (size_t i = 3; i < plate.size(); i += 4)
            plate[i] = 0;
        text_render_to_image(plate.data(), 128, 128, 1, 1, 1, 1, text);
        // The extents start inside out, so the first opaque pixel sets both.
        int x0 = 128, x1 = -1, opaque = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                if (plate[(y * 128 + x) * 4 + 3] > 128) {
                    opaque++;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
        EXPECT_GT(opaque, 300) << text;
        EXPECT_GT(x0, 0) << text;
        EXPECT_LT(x1, 127) << text;
        // Columns 0 to 127 have their centre at 63.5, so centred text has x0 + x1 near 127.
        // Extents 40 and 90 give 130, which is 1.5 pixels off centre; the limit of 12 allows 6.
        EXPECT_LE(std::abs((x0 + x1) - 127), 12) << text;
    }
    // These globals are plain copies sharing pixel buffers with the fixture's fonts. They are
    // zeroed, not freed, because TearDown frees those buffers and would otherwise leave the
    // globals dangling.
    memset(&numbers_font, 0, sizeof numbers_font);
    memset(&numbers_condensed_font, 0, sizeof numbers_condensed_font);
}

TEST(DbHud, SheetsDecodeAndShowTheirParts)
{
    DbContext ctx;
    ASSERT_EQ(db_step_hud_images(&ctx), 1);
    for (const char *name : {"tach.png", "shifter.png", "pitboard.png"}) {
        Decoded d;
        ASSERT_EQ(decode_png(member(ctx, name), &d), 1) << name;
        EXPECT_EQ(d.bpp, 4) << name;
        EXPECT_EQ(d.w, 256) << name;
        EXPECT_EQ(d.h, 256) << name;
    }
    // Shifter: gears 1..6 in the first six cells of the 3 x 3 sheet, the rest empty.
    Decoded s;
    ASSERT_EQ(decode_png(member(ctx, "shifter.png"), &s), 1);
    for (int cell = 0; cell < 9; cell++) {
        int cx = (int)((cell % 3 + 0.5) * 256 / 3), cy = (int)((cell / 3 + 0.5) * 256 / 3);
        // Samples alpha 28 rows below the cell's centre, still inside a cell about 85 rows high:
        // cell 0 is read at column 42, row 70.
        int a = s.pixels[((size_t)(cy + 28) * 256 + cx) * 4 + 3];
        if (cell < 6)
            EXPECT_GT(a, 100) << cell;
        else
            EXPECT_EQ(a, 0) << cell;
    }
    // Pit board: opaque where the HUD writes (x 0.37, y 0.68 of the texture counted from the
    // bottom in GL, i.e. rows 0.1875 .. 0.875 from the top), clear above and below the board.
    Decoded p;
    ASSERT_EQ(decode_png(member(ctx, "pitboard.png"), &p), 1);
    // Row 100 lies within the written rows, 48 to 224 of 256; rows 20 and 240 lie outside them.
    EXPECT_EQ(p.pixels[((size_t)100 * 256 + 100) * 4 + 3], 255);
    EXPECT_EQ(p.pixels[((size_t)20 * 256 + 100) * 4 + 3], 0);
    EXPECT_EQ(p.pixels[((size_t)240 * 256 + 100) * 4 + 3], 0);
    // The title is a gzip PPM member.
    ASSERT_NE(member(ctx, "title.ppm.gz"), nullptr);
}

TEST(DbShapes, TextReadsBackWithTheGamesReader)
{
    // Zeros, negatives and small fractions check the number formatting: the text must keep enough
    // digits for each value to come back within float rounding.
    const ShapeSphere spheres[3] = {{0, 1.5f, 0, 0.5f, 1, 2500, 250},
                                    {-0.25f, 0.125f, 3.75f, 0.3f, 0.8f, 100, 10},
                                    {1e-3f, -2, 0.5f, 1, 0, 0, 0}};
    std::string dir = test_temp_dir("dbshape");
    ASSERT_TRUE(test_write_file(dir + "/part.shp", db_shape_text(spheres, 3)));
    Shape *s = shape_load((dir + "/part.shp").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(s->spheres[i].x, spheres[i].x);
        EXPECT_FLOAT_EQ(s->spheres[i].y, spheres[i].y);
        EXPECT_FLOAT_EQ(s->spheres[i].z, spheres[i].z);
        EXPECT_FLOAT_EQ(s->spheres[i].radius, spheres[i].radius);
        EXPECT_FLOAT_EQ(s->spheres[i].mu, spheres[i].mu);
        EXPECT_FLOAT_EQ(s->spheres[i].k, spheres[i].k);
        EXPECT_FLOAT_EQ(s->spheres[i].c, spheres[i].c);
    }
    shape_free_all();
}

// Two contexts are filled by the same steps in the same order, so members can be compared by index
// once the counts agree. Anything varying between runs, such as uninitialised bytes, could show up
// here.
TEST(DbImages, SameBytesOnEveryRun)
{
    DbContext a, b;
    ASSERT_EQ(db_step_fonts(&a), 1);
    ASSERT_EQ(db_step_hud_images(&a), 1);
    ASSERT_EQ(db_step_fonts(&b), 1);
    ASSERT_EQ(db_step_hud_images(&b), 1);
    ASSERT_EQ(a.global.members.size(), b.global.members.size());
    for (size_t i = 0; i < a.global.members.size(); i++)
        EXPECT_TRUE(a.global.members[i].bytes == b.global.members[i].bytes) << a.global.members[i].name;
}

// The built game data: the images load by their "@" names as the game loads them.
TEST(DbImages, BuiltDataLoadsThroughTheCaches)
{
    std::string root = test_temp_dir("dbimages");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    fs_reset_for_test();
    // No GL context exists in this test, so the recording backend takes the textures and a load
    // need only give a nonzero handle.
    tex_set_backend(&tex_backend_record);
    for (const char *name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.ppm"})
        EXPECT_NE(tex_load(name), 0) << name;
    uint8_t *px;
    int32_t w, h;
    EXPECT_EQ(img_read_rgba("@font.png", &px, &w, &h), 1);
    free(px);
    // The builder names this member title.ppm.gz, yet it is opened without the suffix and read as
    // plain PPM, so the file layer has to find and unpack it.
    Stream *s = fs_fopen("@title.ppm", "rb");
    ASSERT_NE(s, nullptr);
    uint8_t *rgb;
    ASSERT_EQ(img_read_rgb_stream(s, &rgb, &w, &h), 1);
    fs_fclose(s);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    free(rgb);
    // The textures are freed while the backend that made them is still set; only then are its
    // records cleared and the backend removed, leaving nothing for later tests.
    tex_free_all();
    tex_record_reset();
    tex_set_backend(NULL);
    fs_reset_for_test();
}

} // namespace
