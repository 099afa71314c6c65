// Mip chains, halving, and the PPM/PGM and K6/K7 readers over in-memory bytes.
#include "assets/img.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Px {
    uint8_t r, g, b, a;
};

// Halves a 2 x 2 or n x 1 RGBA level and returns the first new pixel.
Px halve_rgba(const std::vector<Px> &src, int w, int h, int flags)
{
    std::vector<uint8_t> buf(img_mip_chain_size(w, h, 4), 0xcd);
    memcpy(buf.data(), src.data(), src.size() * 4);
    img_mip_halve(buf.data(), w, h, 4, flags);
    Px out;
    memcpy(&out, buf.data() + (size_t)w * h * 4, 4);
    return out;
}

struct HalveCase {
    const char *what;
    std::vector<Px> src;
    int w, h, flags;
    Px want;
};

TEST(ImgMip, HalvingTable)
{
    const HalveCase cases[] = {
        {"one opaque of four, alpha max", {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {200, 100, 50, 255}}, 2, 2,
         IMG_MIP_MAX_ALPHA, {200, 100, 50, 255}},
        {"one opaque of four, alpha mean", {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {200, 100, 50, 255}}, 2,
         2, 0, {200, 100, 50, 63}},
        {"fully transparent: plain mean", {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 200, 0, 0}, {3, 0, 255, 0}}, 2, 2, 0,
         {25, 50, 63, 0}},
        {"fully opaque: plain mean", {{1, 2, 3, 255}, {5, 6, 7, 255}, {9, 10, 11, 255}, {13, 14, 15, 255}}, 2, 2, 0,
         {7, 8, 9, 255}},
        // S = 340: red (200*255 + 100*85) / 340 = 175
        {"alpha weighted", {{200, 0, 0, 255}, {100, 0, 0, 85}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 2, 2, 0, {175, 0, 0, 85}},
        {"line, weighted pair", {{200, 0, 0, 255}, {100, 0, 0, 85}}, 2, 1, 0, {175, 0, 0, 170}},
        {"line, transparent pair", {{200, 0, 0, 0}, {101, 0, 0, 0}}, 2, 1, 0, {150, 0, 0, 0}},
        {"line, opaque pair", {{200, 9, 0, 255}, {101, 0, 0, 255}}, 1, 2, 0, {150, 4, 0, 255}},
        {"line, alpha max", {{0, 0, 0, 10}, {0, 0, 0, 200}}, 2, 1, IMG_MIP_MAX_ALPHA, {0, 0, 0, 200}},
    };
    for (const HalveCase &c : cases) {
        Px got = halve_rgba(c.src, c.w, c.h, c.flags);
        EXPECT_EQ(got.r, c.want.r) << c.what;
        EXPECT_EQ(got.g, c.want.g) << c.what;
        EXPECT_EQ(got.b, c.want.b) << c.what;
        EXPECT_EQ(got.a, c.want.a) << c.what;
    }
}

TEST(ImgMip, ChainSizesAndLevels)
{
    EXPECT_EQ(img_mip_chain_size(1, 1, 4), 4u);
    EXPECT_EQ(img_mip_chain_size(4, 2, 1), 8u + 2u + 1u);
    EXPECT_EQ(img_mip_chain_size(1, 4, 3), 3u * (4 + 2 + 1));
    EXPECT_EQ(img_mip_chain_size(5, 3, 1), 15u + 2u + 1u); // 5x3, 2x1, 1x1
    EXPECT_EQ(img_mip_chain_size(256, 256, 4), 4u * 87381u); // (4^9 - 1) / 3 pixels
    int32_t w, h;
    EXPECT_EQ(img_mip_level_offset(4, 2, 1, 2, &w, &h), 10u);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(img_mip_level_offset(8, 2, 4, 1, &w, &h), 64u);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
}

TEST(ImgMip, OneByOneIsItsOwnChain)
{
    uint8_t px[8] = {1, 2, 3, 4, 0xee, 0xee, 0xee, 0xee};
    img_build_mips_rgba(px, 1, 1);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[3], 4);
    EXPECT_EQ(px[4], 0xee); // nothing written behind it
}

TEST(ImgMip, OddSidesDropTheLastRowAndColumn)
{
    // 3 x 3 grey: the new 1 x 1 comes from the top-left 2 x 2 block only.
    std::vector<uint8_t> buf(img_mip_chain_size(3, 3, 1), 0);
    const uint8_t base[9] = {10, 20, 250, 30, 40, 250, 250, 250, 250};
    memcpy(buf.data(), base, 9);
    img_build_mips(buf.data(), 3, 3, 1, 0);
    EXPECT_EQ(buf[9], 25);
    EXPECT_EQ(buf.size(), 10u);

    // 5 x 2 RGB: 2 x 1 from blocks at columns 0 and 2, then 1 x 1 from that pair.
    std::vector<uint8_t> rgb(img_mip_chain_size(5, 2, 3), 0);
    for (int i = 0; i < 10; i++)
        rgb[(size_t)i * 3] = (uint8_t)(i * 10); // red = 0,10,20,30,40 / 50,60,70,80,90
    img_build_mips_rgb(rgb.data(), 5, 2);
    EXPECT_EQ(rgb[30], (0 + 10 + 50 + 60) / 4);
    EXPECT_EQ(rgb[33], (20 + 30 + 70 + 80) / 4);
    EXPECT_EQ(rgb[36], (rgb[30] + rgb[33]) / 2);
}

// A reader over a text of bytes.
struct Src {
    ImgSource src;
    ImgMemory mem;
    Bytes bytes;
    explicit Src(const Bytes &b) : bytes(b) { img_source_memory(&src, &mem, bytes.data(), bytes.size()); }
    explicit Src(const std::string &s) : Src(Bytes(s.begin(), s.end())) {}
};

Bytes cat(const std::string &head, const Bytes &body)
{
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Image {
    uint8_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    ~Image() { free(pixels); }
};

int read_any(Src &s, Image &img, int bytes_out)
{
    char magic[16];
    if (!img_read_token(&s.src, magic))
        return 0;
    if (magic[0] == 'K')
        return img_read_predicted_src(magic, &s.src, &img.pixels, &img.w, &img.h, bytes_out);
    return img_read_pnm_src(magic, &s.src, &img.pixels, &img.w, &img.h);
}

TEST(ImgPredicted, AllZeroK6IsBlack)
{
    Src s(cat("K6\n3 2\n", Bytes(18, 0)));
    Image img;
    ASSERT_EQ(read_any(s, img, 3), 1);
    EXPECT_EQ(img.w, 3);
    EXPECT_EQ(img.h, 2);
    for (size_t i = 0; i < img_mip_chain_size(3, 2, 3); i++)
        ASSERT_EQ(img.pixels[i], 0) << i;
}

TEST(ImgPredicted, K7PredictsFromTheLeft)
{
    Src s(cat("K7 # comment\n2\n# another\n 1\n", {10, 20, 30, 40, 1, 1, 1, 1}));
    Image img;
    ASSERT_EQ(read_any(s, img, 4), 1);
    const uint8_t want[8] = {10, 20, 30, 40, 11, 21, 31, 41};
    EXPECT_EQ(memcmp(img.pixels, want, 8), 0);
    // The chain behind: 1 x 1, alpha-weighted mean of the pair.
    EXPECT_EQ(img.pixels[11], (40 + 41) / 2);
}

TEST(ImgPredicted, PlanePredictionIsClampedAndWraps)
{
    // 2 x 2, one channel of interest: values 200 100 / 250 ?; prediction of (1,1) =
    // 100 + 250 - 200 = 150; a byte of 120 gives 270 mod 256 = 14.
    // Below (0,1) the value 250 comes from 200 + 50; (1,0) 100 = 200 + 156 mod 256.
    Bytes body = {200, 0, 0, 156, 0, 0, 50, 0, 0, 120, 0, 0};
    Src s(cat("K6\n2 2\n", body));
    Image img;
    ASSERT_EQ(read_any(s, img, 3), 1);
    EXPECT_EQ(img.pixels[0], 200);
    EXPECT_EQ(img.pixels[3], 100);
    EXPECT_EQ(img.pixels[6], 250);
    EXPECT_EQ(img.pixels[9], 14);
    // Clamp: left 250 + above 250 - corner 0 = 500 -> 255.
    Bytes clamp = {0, 0, 0, 250, 0, 0, 250, 0, 0, 1, 0, 0};
    Src s2(cat("K6\n2 2\n", clamp));
    Image img2;
    ASSERT_EQ(read_any(s2, img2, 3), 1);
    EXPECT_EQ(img2.pixels[9], 0); // 255 + 1 wraps
}

TEST(ImgPredicted, ChannelCountsConvert)
{
    Src s(cat("K7\n1 1\n", {1, 2, 3, 4}));
    Image a;
    ASSERT_EQ(read_any(s, a, 3), 1);
    EXPECT_EQ(a.pixels[2], 3);
    Src s2(cat("K6\n2 1\n", {1, 2, 3, 1, 1, 1}));
    Image b;
    ASSERT_EQ(read_any(s2, b, 4), 1);
    const uint8_t want[8] = {1, 2, 3, 0, 2, 3, 4, 0};
    EXPECT_EQ(memcmp(b.pixels, want, 8), 0);
}

TEST(ImgPnm, BinaryAndTextScaleByTheMaximum)
{
    Src s(cat("P6\n# made by hand\n2 1\n15\n", {15, 7, 0, 1, 2, 3}));
    Image img;
    ASSERT_EQ(read_any(s, img, 3), 1);
    EXPECT_EQ(img.pixels[0], 255);
    EXPECT_EQ(img.pixels[1], 119);
    EXPECT_EQ(img.pixels[2], 0);
    EXPECT_EQ(img.pixels[5], 51);

    Src t(std::string("P3 2 1 15\n15 7 0\n# mid-body comment\n1 2 3\n"));
    Image txt;
    ASSERT_EQ(read_any(t, txt, 3), 1);
    EXPECT_EQ(memcmp(txt.pixels, img.pixels, 6), 0);
    // The chain is built: the 1 x 1 level is the mean of the pair.
    EXPECT_EQ(txt.pixels[6], (255 + 17) / 2);
}

TEST(ImgPnm, GreyIsBaseLevelOnly)
{
    Src s(cat("P5\n3 1\n255\n", {9, 8, 7}));
    Image img;
    ASSERT_EQ(read_any(s, img, 3), 1);
    EXPECT_EQ(img.w, 3);
    EXPECT_EQ(img.pixels[2], 7);
    Src t(std::string("P2\n2 2\n255\n1 2\n3 4"));
    Image txt;
    ASSERT_EQ(read_any(t, txt, 3), 1);
    EXPECT_EQ(txt.pixels[3], 4);
}

// Bad headers and bodies: each fails without a crash (run under the sanitizers too).
TEST(ImgMalformed, HeadersAndBodies)
{
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"magic only", cat("P6", {})},
        {"maximum 0", cat("P6\n2 2\n0\n", Bytes(12, 1))},
        {"negative maximum", cat("P5\n2 2\n-5\n", Bytes(4, 1))},
        {"zero width", cat("P6\n0 4\n255\n", Bytes(12, 1))},
        {"negative height", cat("P6\n4 -1\n255\n", Bytes(12, 1))},
        {"missing height", cat("P6\n4\n", {})},
        {"huge sides", cat("P6\n100000 100000\n255\n", Bytes(64, 1))},
        {"one past the largest side", cat("P5\n8194 2\n255\n", Bytes(16388, 1))},
        {"overflowing side", cat("P6\n99999999999999999999 1\n255\n", Bytes(64, 1))},
        {"largest sides, short body", cat("P5\n8193 8193\n255\n", Bytes(64, 1))},
        {"short binary body", cat("P6\n4 4\n255\n", Bytes(47, 1))},
        {"short text body", cat("P3\n2 1\n255\n1 2 3 4 5", {})},
        {"letters in a text body", cat("P2\n2 1\n255\n1 x", {})},
        {"K6 short body", cat("K6\n4 4\n", Bytes(47, 1))},
        {"K7 zero side", cat("K7\n0 3\n", Bytes(16, 1))},
        {"K7 huge side", cat("K7\n9000 2\n", Bytes(16, 1))},
        {"K6 no height", cat("K6\n4 #\n", {})},
        {"unknown magic", cat("Q6\n1 1\n", {1, 2, 3})},
    };
    for (const auto &c : cases) {
        for (int out : {3, 4}) {
            Src s(c.bytes);
            Image img;
            EXPECT_EQ(read_any(s, img, out), 0) << c.what;
            EXPECT_EQ(img.pixels, nullptr) << c.what;
        }
    }
}

} // namespace
