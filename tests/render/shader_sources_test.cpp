// The built-in GLSL programs are assembled from shared pieces: each program's
// text stays byte for byte what it was when the programs were five literal texts
// (its length and RIPEMD-160 digest).
#include "render/shaders.h"

#include "assets/ripemd160.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Hashes the text up to its terminating NUL, which is left out, and returns lowercase hex, the
// form the table's digests are written in.
std::string digest_hex(const char *text)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, text, std::strlen(text));
    ripemd160_final(&ctx);
    std::string hex;
    // Two digits and the NUL; the zero padding in the format keeps a byte of 7 as "07", so the
    // string's length stays fixed.
    char two[3];
    for (uint8_t byte : ctx.digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

struct ProgramText {
    int slot;
    const char *name;
    size_t vertex_length, fragment_length;
    const char *vertex_digest, *fragment_digest;
};

// Lengths are in bytes without the NUL. norm_lit and norm_spec_lit carry the same vertex length
// and digest, so an edit to that vertex text changes both rows.
const ProgramText programs[] = {
    {SHADER_LIT, "lit", 617, 789, "6a25d1657a33e967fe3580df82c72299cd049ab8", "1572e64abdf788fd46e76398f6545c36e02f0be8"},
    {SHADER_ENV, "env", 264, 309, "2fb844645c5c1c7b6d3c45d3df528176239672e8", "bccb70187ec1e80da4573846cabdbc56560e60cc"},
    {SHADER_NORM_LIT, "norm_lit", 705, 1019, "29604af65eab6879a6343c3556bb37a04a2b4946", "17f7e47104724af8fe880507c251784447e8fd25"},
    {SHADER_NORM_ENV, "norm_env", 366, 555, "1c1c1dfd3f8da727704f5211cfadca770b0e6fd7", "1e1dc1c2837a2f55cb28d5dbeec26b0728e956cd"},
    {SHADER_NORM_SPEC_LIT, "norm_spec_lit", 705, 1153, "29604af65eab6879a6343c3556bb37a04a2b4946", "5a9b3a97cd6929e309c3537efbbecfba1c1e797c"},
};

TEST(ShaderSources, EveryProgramKeepsItsText)
{
    for (const ProgramText &p : programs) {
        const ShaderSource &s = shader_sources[p.slot];
        // A wrong name ends the test here, before another program's text is compared with this
        // row.
        ASSERT_STREQ(s.name, p.name);
        EXPECT_EQ(std::strlen(s.vertex), p.vertex_length) << p.name;
        EXPECT_EQ(std::strlen(s.fragment), p.fragment_length) << p.name;
        // digest_hex returns a std::string, so this compares characters, not pointers.
        EXPECT_EQ(digest_hex(s.vertex), p.vertex_digest) << p.name;
        EXPECT_EQ(digest_hex(s.fragment), p.fragment_digest) << p.name;
    }
    // The fixed-function slot has no table row; EXPECT_STREQ would also fail on a null pointer.
    EXPECT_STREQ(shader_sources[SHADER_FIXED].vertex, "");
    EXPECT_STREQ(shader_sources[SHADER_FIXED].fragment, "");
}

} // namespace
