// Fonts cut by the separator colour, text widths, and digits painted into pixels.
#include "assets/font.h"
#include "assets/img.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

const uint8_t MAGENTA[4] = {255, 0, 255, 255};

// An RGBA chain of w x h filled with grey (100, 100, 100, 255).
uint8_t *grey_image(int w, int h)
{
    uint8_t *px = (uint8_t *)malloc(img_mip_chain_size(w, h, 4));
    for (int i = 0; i < w * h; i++) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 100;
        px[i * 4 + 3] = 255;
    }
    return px;
}

void mark(uint8_t *px, int w, int x, int y) { memcpy(px + (y * w + x) * 4, MAGENTA, 4); }

const uint8_t *pixel(const Font &f, int x, int y) { return f.pixels + (y * f.width + x) * 4; }

class FontCut : public ::testing::Test {
protected:
    Font font{};
    void TearDown() override { font_free(&font); }
};

TEST_F(FontCut, CellsFromTheTopRowMarks)
{
    // 32 x 8, one band: marks at columns 8 and 20 of row 0.
    uint8_t *px = grey_image(32, 8);
    mark(px, 32, 0, 0);
    mark(px, 32, 8, 0);
    mark(px, 32, 20, 0);
    font_cut(&font, px, 32, 8, "ab-");
    EXPECT_FLOAT_EQ(font.glyph['a'][0], 0.0f);
    EXPECT_FLOAT_EQ(font.glyph['a'][2], 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.glyph['b'][0], 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.glyph['b'][2], 20.0f / 32.0f);
    EXPECT_FLOAT_EQ(font.glyph['-'][2], 1.0f);
    EXPECT_FLOAT_EQ(font.glyph['b'][1], 0.0f);
    EXPECT_FLOAT_EQ(font.glyph['b'][3], 1.0f);
    EXPECT_FLOAT_EQ(font.advance['a'], 1.0f);
    EXPECT_FLOAT_EQ(font.advance['b'], 12.0f / 8.0f);
    EXPECT_FLOAT_EQ(font.advance[' '], 12.0f / 8.0f); // the '-' advance
    // Not in the list: empty rectangle, width 2/3.
    EXPECT_FLOAT_EQ(font.glyph['z'][2], 0.0f);
    EXPECT_FLOAT_EQ(font.advance['z'], 2.0f / 3.0f);
    // The marks became transparent white; the rest is untouched.
    for (int x : {0, 8, 20}) {
        EXPECT_EQ(pixel(font, x, 0)[3], 0) << x;
        EXPECT_EQ(pixel(font, x, 0)[0], 255) << x;
    }
    EXPECT_EQ(pixel(font, 1, 0)[0], 100);
    EXPECT_EQ(pixel(font, 8, 1)[3], 255);
    // The chain was rebuilt from the changed base.
    std::vector<uint8_t> chain(font.pixels, font.pixels + img_mip_chain_size(32, 8, 4));
    img_build_mips_rgba(chain.data(), 32, 8);
    EXPECT_EQ(memcmp(chain.data(), font.pixels, chain.size()), 0);
}

TEST_F(FontCut, BandsAndWrapping)
{
    // 16 x 12: band 0 rows 0..3 with cells 0..6, 6..16; band 1 rows 4..11 with one cell.
    uint8_t *px = grey_image(16, 12);
    mark(px, 16, 0, 0);
    mark(px, 16, 6, 0);
    mark(px, 16, 0, 4);
    mark(px, 16, 5, 6); // not a band row: its first pixel is not the separator
    font_cut(&font, px, 16, 12, "ABCD\xe9");
    EXPECT_FLOAT_EQ(font.glyph['C'][0], 0.0f);
    EXPECT_FLOAT_EQ(font.glyph['C'][1], 4.0f / 12.0f);
    EXPECT_FLOAT_EQ(font.glyph['C'][2], 1.0f);
    EXPECT_FLOAT_EQ(font.glyph['C'][3], 1.0f);
    EXPECT_FLOAT_EQ(font.advance['C'], 16.0f / 8.0f);
    EXPECT_FLOAT_EQ(font.glyph['B'][3], 4.0f / 12.0f);
    // After the last band the layout starts over at the top.
    EXPECT_FLOAT_EQ(font.glyph['D'][0], 0.0f);
    EXPECT_FLOAT_EQ(font.glyph['D'][2], 6.0f / 16.0f);
    EXPECT_FLOAT_EQ(font.glyph[0xe9][0], 6.0f / 16.0f); // a byte above 127 is its own slot
    EXPECT_EQ(pixel(font, 0, 4)[3], 0);
    EXPECT_EQ(pixel(font, 5, 6)[3], 255); // inside a band: left alone
}

TEST_F(FontCut, TextWidth)
{
    uint8_t *px = grey_image(24, 4);
    mark(px, 24, 0, 0);
    mark(px, 24, 4, 0);
    mark(px, 24, 12, 0);
    font_cut(&font, px, 24, 4, "-ab"); // '-' and ' ' 1, 'a' 2, 'b' 3
    const struct {
        const char *text;
        float width;
    } cases[] = {
        {"", 0.0f},         {"ab", 5.0f},           {"a b", 6.0f},     {"\t", 8.0f},       {"a\t", 8.0f},
        {"\t\t", 16.0f},    {"bbb\tb", 19.0f},      {"aaaa\t", 16.0f}, {"ab\nb", 3.0f},    {"abab\ra", 2.0f},
        {"\xe9", 2.0f / 3}, {"a\xff\x80", 2.0f + 4.0f / 3},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(font_text_width(&font, c.text), c.width) << c.text;
}

class FontRender : public ::testing::Test {
protected:
    void TearDown() override
    {
        font_free(&numbers_font);
        font_free(&numbers_condensed_font);
    }
};

// Ten digit cells of the given width and height 5 (+ the marker row); every glyph pixel is
// white with the given alpha.
void digit_font(Font *font, int cell, uint8_t alpha)
{
    int w = cell * 10, h = 6;
    uint8_t *px = (uint8_t *)malloc(img_mip_chain_size(w, h, 4));
    for (int i = 0; i < w * h; i++) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 255;
        px[i * 4 + 3] = alpha;
    }
    for (int i = 0; i < 10; i++)
        mark(px, w, i * cell, 0);
    font_cut(font, px, w, h, "0123456789");
}

// Columns of the image whose alpha is not 0 in the given row.
std::string row_mask(const std::vector<uint8_t> &img, int w, int y)
{
    std::string s;
    for (int x = 0; x < w; x++)
        s += img[(y * w + x) * 4 + 3] ? '#' : '.';
    return s;
}

std::vector<uint8_t> transparent_white(int w, int h)
{
    std::vector<uint8_t> img((size_t)w * h * 4, 255);
    for (int i = 0; i < w * h; i++)
        img[i * 4 + 3] = 0;
    return img;
}

TEST_F(FontRender, CentredAndBlended)
{
    digit_font(&numbers_font, 3, 255);
    std::vector<uint8_t> img = transparent_white(12, 10);
    text_render_to_image(img.data(), 12, 10, 1, 1, 1, 1, "12");
    // 6 pixels wide, 6 high: from (3, 2).
    EXPECT_EQ(row_mask(img, 12, 1), "............");
    EXPECT_EQ(row_mask(img, 12, 3), "...######...");
    EXPECT_EQ(row_mask(img, 12, 7), "...######...");
    EXPECT_EQ(row_mask(img, 12, 8), "............");
    EXPECT_EQ(img[(3 * 12 + 3) * 4 + 3], 255);

    // Alpha 0.5 onto transparent white gives alpha 0.25 (alpha times alpha).
    font_free(&numbers_font);
    digit_font(&numbers_font, 3, 128);
    std::vector<uint8_t> half = transparent_white(12, 10);
    text_render_to_image(half.data(), 12, 10, 1, 0, 0, 1, "1");
    const uint8_t *p = &half[(4 * 12 + 5) * 4];
    float a = 128.0f / 255.0f;
    EXPECT_EQ(p[3], (uint8_t)(a * a * 255.0f));
    EXPECT_EQ(p[0], (uint8_t)((1.0f - a + a) * 255.0f));
    EXPECT_EQ(p[1], (uint8_t)((1.0f - a) * 255.0f));
}

TEST_F(FontRender, CondensedDigitsWhenTooWide)
{
    digit_font(&numbers_font, 4, 255);
    digit_font(&numbers_condensed_font, 2, 255);
    std::vector<uint8_t> img = transparent_white(8, 8);
    // "123" is 12 pixels of the wide font: above 8 * 9 / 8 = 9, so 6 pixels condensed.
    text_render_to_image(img.data(), 8, 8, 1, 1, 1, 1, "123");
    EXPECT_EQ(row_mask(img, 8, 4), ".######.");
    std::vector<uint8_t> two = transparent_white(8, 8);
    text_render_to_image(two.data(), 8, 8, 1, 1, 1, 1, "12"); // exactly 8: the wide font
    EXPECT_EQ(row_mask(two, 8, 4), "########");
}

TEST_F(FontRender, ClipsAtEveryEdge)
{
    digit_font(&numbers_font, 5, 255);
    for (int side : {1, 2, 3, 7}) {
        std::vector<uint8_t> img = transparent_white(side, side);
        text_render_to_image(img.data(), side, side, 1, 1, 1, 1, "8888888888\xff");
        EXPECT_EQ(img[3], 255) << side; // something painted, nothing outside (checked by ASan)
    }
    std::vector<uint8_t> img = transparent_white(4, 4);
    font_free(&numbers_font);
    text_render_to_image(img.data(), 4, 4, 1, 1, 1, 1, "1"); // no font: nothing happens
    EXPECT_EQ(img[3], 0);
}

TEST(FontLoad, FromFilesOrNothing)
{
    std::string dir = test_temp_dir("font");
    // A K7 font image: top-left magenta, a mark at column 2; font_load reads it when no PNG.
    const uint8_t M[4] = {255, 0, 255, 255}, A[4] = {9, 9, 9, 255};
    const uint8_t *image[8] = {M, A, M, A, A, A, A, A};
    std::string k7 = "K7\n4 2\n";
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            for (int c = 0; c < 4; c++) {
                auto v = [&](int px, int py) { return (int)image[py * 4 + px][c]; };
                int pred = y == 0 ? (x == 0 ? 0 : v(x - 1, 0)) : x == 0 ? v(0, y - 1)
                                                                      : v(x - 1, y) + v(x, y - 1) - v(x - 1, y - 1);
                pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                k7 += (char)(uint8_t)(v(x, y) - pred);
            }
    ASSERT_TRUE(test_write_file(dir + "/font.k7", k7));
    Font f{};
    font_load(&f, (dir + "/font.k7").c_str(), "xy");
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, 4);
    EXPECT_FLOAT_EQ(f.glyph['x'][2], 0.5f);
    EXPECT_FLOAT_EQ(f.glyph['y'][0], 0.5f);
    font_free(&f);

    // A PNG (RGB, widened to RGBA).
    uint8_t rgb[4 * 2 * 3] = {255, 0, 255, 9, 9, 9, 9, 9, 9, 255, 0, 255};
    ImgPngWrite png = {rgb, 4, 2, 3, 8, 0, NULL};
    ASSERT_EQ(img_write_png((dir + "/font.png").c_str(), &png), 1);
    font_load(&f, (dir + "/font.png").c_str(), "xy");
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.glyph['x'][2], 0.75f);
    EXPECT_EQ(f.pixels[4 + 3], 255);
    font_free(&f);

    font_load(&f, (dir + "/missing.png").c_str(), "xy");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.texture, 0);
    EXPECT_FLOAT_EQ(f.advance['x'], 2.0f / 3.0f);
}

} // namespace
