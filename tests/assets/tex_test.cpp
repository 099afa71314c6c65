// The texture, image and animation caches over the recording backend: uploads, fitting and
// level dropping, one record per name, generations and purging, ".seq" files, text textures.
#include "assets/font.h"
#include "assets/img.h"
#include "assets/msg.h"
#include "assets/tex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Runs each test against the recording backend, which keeps uploads and texture settings for
// inspection. Caches, counters and limits are process-wide, so they are put back to known values
// around each test.
class Tex : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_temp_dir("tex");
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        msg_reset();
        texture_generation = 0;
        texture_bytes_total = 0;
        // One top level is dropped from large textures unless a test says otherwise; tests that
        // check the full fitted size set this to 0 first.
        model_texture_skip = 1;
        verbosity = 0;
    }
    void TearDown() override
    {
        // Freeing comes first, while the recorder is still the backend, because deleting a texture
        // is itself passed to the backend.
        tex_free_all();
        tex_record_reset();
        tex_set_backend(NULL);
        // The text test fills numbers_font, which is not part of the texture caches and so is
        // freed separately.
        font_free(&numbers_font);
        font_free(&numbers_condensed_font);
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    // A P6 file whose pixel (x, y) is (x, y, 7) (low bytes).
    std::string ppm(const std::string &name, int w, int h)
    {
        std::string body = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Coordinates wrap at 256, so pixel (300, 0) has red 44. Images wider than that
                // repeat their colours.
                body += (char)(x & 255);
                body += (char)(y & 255);
                body += (char)7;
            }
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns a string.
        EXPECT_TRUE(test_write_file(path(name), body));
        return path(name);
    }
};

// Uploads of one texture, in order.
std::vector<const TexRecordedUpload *> uploads_of(int32_t tex)
{
    std::vector<const TexRecordedUpload *> out;
    // The recorder's list mixes textures and holds later sub-image updates too. For a texture
    // uploaded once, element 0 is its largest level and the last element its smallest.
    for (int32_t i = 0; i < tex_record_upload_count(); i++)
        if (tex_record_upload(i)->texture == tex)
            out.push_back(tex_record_upload(i));
    return out;
}

// Counts ring lines that contain the text, not occurrences within a line. Old messages stay in the
// ring, so a loop that counts per case calls msg_reset first.
int messages_containing(const char *text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (message_ring[i][0] && strstr(message_ring[i], text))
            n++;
    return n;
}

TEST_F(Tex, UploadSendsEveryLevelFromItsOwnData)
{
    // A 4 x 1 RGBA chain has 4 + 2 + 1 pixels, 28 bytes. Each byte holds its own index, so a level
    // read from a wrong offset cannot match.
    std::vector<uint8_t> chain(img_mip_chain_size(4, 1, 4));
    for (size_t i = 0; i < chain.size(); i++)
        chain[i] = (uint8_t)i;
    int32_t tex = tex_upload(chain.data(), 4, 1, 4, 1, 0);
    ASSERT_NE(tex, 0);
    auto ups = uploads_of(tex);
    ASSERT_EQ(ups.size(), 3u);
    const int sides[3][2] = {{4, 1}, {2, 1}, {1, 1}};
    size_t offset = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ups[i]->level, i);
        EXPECT_EQ(ups[i]->width, sides[i][0]);
        EXPECT_EQ(ups[i]->height, sides[i][1]);
        EXPECT_EQ(memcmp(ups[i]->pixels, chain.data() + offset, (size_t)sides[i][0] * 4), 0);
        // Levels lie one behind the other without padding, at offsets 0, 16 and 24. The height
        // stays 1 while the width halves.
        offset += (size_t)sides[i][0] * 4;
    }
    EXPECT_EQ(texture_bytes_total, 28);
    const TexRecordedTexture *t = tex_record_find(tex);
    EXPECT_EQ(t->repeat_s, 1);
    EXPECT_EQ(t->repeat_t, 0);
    EXPECT_EQ(t->border[3], 0.0f);
}

TEST_F(Tex, BorderColourIsTheCommonestEdgeColour)
{
    // 4 x 4 RGB: the edge is mostly (255, 0, 128), the middle something else entirely.
    std::vector<uint8_t> chain(img_mip_chain_size(4, 4, 3));
    // Only the base level is filled; the smaller levels stay zero and must not influence the
    // border colour.
    for (int i = 0; i < 16; i++) {
        chain[i * 3] = 255;
        chain[i * 3 + 1] = 0;
        chain[i * 3 + 2] = 128;
    }
    // Of the twelve edge pixels eleven keep the common colour, so the odd corner is outvoted.
    for (int i : {5, 6, 9, 10, 0})
        chain[i * 3 + 1] = 250; // the four middle pixels and one corner
    int32_t tex = tex_upload(chain.data(), 4, 4, 3, 0, 0);
    const TexRecordedTexture *t = tex_record_find(tex);
    ASSERT_NE(t, nullptr);
    // Each channel is reduced to eight steps before it is used, which is why blue comes out as 3/7
    // and not 128/255. Alpha is 0 although the source has no alpha channel.
    EXPECT_FLOAT_EQ(t->border[0], 1.0f);
    EXPECT_FLOAT_EQ(t->border[1], 0.0f);
    EXPECT_FLOAT_EQ(t->border[2], 3.0f / 7.0f); // 128 * 7 / 255 = 3
    EXPECT_FLOAT_EQ(t->border[3], 0.0f);
}

TEST_F(Tex, SkipDropsTopLevelsOnlyAbove128)
{
    // A level is dropped only while both sides are above 128. Skip 5 on 512 x 512 therefore stops
    // after two levels, and 256 x 64 loses none because its height is already below the bound.
    const struct {
        int w, h, skip, first_w, first_h;
    } cases[] = {
        {512, 512, 2, 128, 128}, {512, 512, 5, 128, 128}, {256, 64, 2, 256, 64},
        {1024, 256, 1, 512, 128}, {256, 256, 0, 256, 256}, {128, 128, 3, 128, 128},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> chain(img_mip_chain_size(c.w, c.h, 3));
        for (size_t i = 0; i < chain.size(); i++)
            chain[i] = (uint8_t)(i * 31 >> 3);
        int32_t tex = tex_upload_fit(chain.data(), c.w, c.h, 3, c.skip);
        auto ups = uploads_of(tex);
        ASSERT_FALSE(ups.empty());
        EXPECT_EQ(ups[0]->width, c.first_w) << c.w << "x" << c.h << " skip " << c.skip;
        EXPECT_EQ(ups[0]->height, c.first_h) << c.w << "x" << c.h << " skip " << c.skip;
        int32_t lw, lh, level = 0;
        size_t offset;
        // Walks down the source chain to the level that should have become the first upload,
        // leaving its offset and sides behind. For 512 x 512 with skip 2 that is the third level,
        // at (512 * 512 + 256 * 256) * 3 = 983040.
        do
            offset = img_mip_level_offset(c.w, c.h, 3, level++, &lw, &lh);
        while (lw != c.first_w);
        EXPECT_EQ(memcmp(ups[0]->pixels, chain.data() + offset, (size_t)lw * lh * 3), 0);
        // Dropping levels at the top must not shorten the chain at the bottom: it still ends at 1
        // x 1.
        EXPECT_EQ(ups.back()->width, 1);
        EXPECT_EQ(ups.back()->height, 1);
    }
}

TEST_F(Tex, FitResamplesToPowersOfTwoByNearestNeighbour)
{
    int32_t w = 300, h = 200;
    // Sized for the whole chain although only the base is written here. The smaller levels are
    // left unset, as tex_fit_image has to build them from the resampled base.
    uint8_t *px = (uint8_t *)malloc(img_mip_chain_size(w, h, 3));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            px[(y * w + x) * 3] = (uint8_t)x;
            px[(y * w + x) * 3 + 1] = (uint8_t)y;
            // Red alone cannot tell column 299 from 43, so blue carries the high bits of x.
            px[(y * w + x) * 3 + 2] = (uint8_t)(x >> 8);
        }
    uint8_t *fit = tex_fit_image(px, &w, &h, 3, 0);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 256);
    for (int y : {0, 1, 100, 255})
        for (int x : {0, 1, 2, 300, 511}) {
            // Nearest neighbour rounds down: column 511 takes source column 511 * 300 / 512 = 299,
            // and row 100 takes row 78.
            int sx = x * 300 / 512, sy = y * 200 / 256;
            const uint8_t *p = fit + (y * 512 + x) * 3;
            EXPECT_EQ(p[0], (uint8_t)sx);
            EXPECT_EQ(p[1], (uint8_t)sy);
            EXPECT_EQ(p[2], (uint8_t)(sx >> 8));
        }
    // The chain was built anew from the resampled base.
    std::vector<uint8_t> chain(fit, fit + img_mip_chain_size(512, 256, 3));
    // Rebuilding the levels in a copy and comparing the whole buffer shows that the returned chain
    // agrees with its own base.
    img_build_mips_rgb(chain.data(), 512, 256);
    EXPECT_EQ(memcmp(chain.data(), fit, chain.size()), 0);
    free(fit);

    // Nothing to change: the same buffer comes back.
    int32_t w2 = 64, h2 = 32;
    uint8_t *same = (uint8_t *)malloc(img_mip_chain_size(w2, h2, 4));
    memset(same, 9, img_mip_chain_size(w2, h2, 4));
    // Both sides are powers of two and below the skip bound, so even skip 3 changes nothing. The
    // returned pointer is the input itself and must be freed once, not twice.
    EXPECT_EQ(tex_fit_image(same, &w2, &h2, 4, 3), same);
    free(same);
}

TEST_F(Tex, OneRecordPerNameAndCaseMismatchWarnsOnce)
{
    std::string name = ppm("Grass.ppm", 8, 8);
    int32_t a = tex_load(name.c_str());
    ASSERT_NE(a, 0);
    EXPECT_EQ(tex_load(name.c_str()), a);
    std::string other_case = dir + "/GRASS.ppm";
    // The cache compares names without regard to case, so this spelling finds the loaded record
    // and adds only a warning. The record keeps the spelling of its first load, as tex_name_by_id
    // shows.
    EXPECT_EQ(tex_load(other_case.c_str()), a);
    EXPECT_EQ(texture_cache.count, 1);
    EXPECT_EQ(tex_record_texture_count(), 1);
    EXPECT_EQ(messages_containing("Warning: case mismatch on"), 1);
    EXPECT_STREQ(tex_name_by_id(a), name.c_str());
    EXPECT_EQ(tex_name_by_id(a + 1000), nullptr);
}

TEST_F(Tex, SkipRulesThroughTheCache)
{
    model_texture_skip = 2;
    std::string big = ppm("big.ppm", 512, 512);
    std::string wide = ppm("wide.ppm", 256, 64);
    int32_t t1 = tex_load(big.c_str());
    EXPECT_EQ(uploads_of(t1)[0]->width, 128);
    // "!" asks for full size but is not part of the cached name. A texture already loaded with
    // dropped levels is returned as it is; the mark has an effect only when the file is really
    // loaded, as it is after tex_free_all.
    int32_t t2 = tex_load(("!" + big).c_str()); // same record: the name without "!"
    EXPECT_EQ(t2, t1);
    tex_free_all();
    int32_t t3 = tex_load(("!" + big).c_str());
    EXPECT_EQ(uploads_of(t3)[0]->width, 512);
    EXPECT_EQ(uploads_of(tex_load(wide.c_str()))[0]->width, 256);
}

TEST_F(Tex, NonPowerOfTwoIsWarnedAndResampled)
{
    // Without dropped levels the first upload shows the resampled size itself, each side rounded
    // up to the next power of two.
    model_texture_skip = 0;
    std::string name = ppm("odd.ppm", 300, 200);
    int32_t tex = tex_load(name.c_str());
    ASSERT_NE(tex, 0);
    auto ups = uploads_of(tex);
    EXPECT_EQ(ups[0]->width, 512);
    EXPECT_EQ(ups[0]->height, 256);
    EXPECT_EQ(messages_containing("Warning: Non power of 2 texture '"), 1);
    EXPECT_EQ(messages_containing("odd.ppm"), 1);
}

// No texture grows past the renderer's limit or 4096: a side that would is scaled
// down to the limit (with a warning), so a small file of 8193-pixel sides cannot cost
// gigabytes once resampled. The bytes uploaded stay within the capped chain.
TEST_F(Tex, TexturesNeverGrowPastTheLimit)
{
    model_texture_skip = 0;
    // A side is rounded up to a power of two and then held to the largest power of two within both
    // limits. With a renderer limit of 3000, 2100 would become 4096 and ends at 2048; a limit of
    // 16384 still gives way to 4096. A side of exactly 4096 gets no warning.
    const struct {
        const char *name;
        int renderer_limit;  // 0: none reported
        int w, h;
        int fit_w, fit_h;
        bool scaled;
    } cases[] = {
        {"odd.ppm", 0, 300, 200, 512, 256, false},
        {"wide.ppm", 0, 8193, 3, 4096, 4, true},
        {"just.ppm", 0, 4097, 2, 4096, 2, true},
        {"at.ppm", 0, 4096, 5, 4096, 8, false},
        {"pow2.ppm", 0, 8192, 2, 4096, 1, true},
        {"small-gpu.ppm", 1024, 1500, 3, 1024, 4, true},
        {"odd-gpu.ppm", 3000, 2100, 5, 2048, 8, true},
        {"big-gpu.ppm", 16384, 5000, 2, 4096, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        msg_reset();
        // Set before the load, since the fitting happens there. The byte total is cleared as well,
        // so that it covers just this texture.
        tex_set_max_side(c.renderer_limit);
        texture_bytes_total = 0;
        int32_t tex = tex_load(ppm(c.name, c.w, c.h).c_str());
        ASSERT_NE(tex, 0);
        auto ups = uploads_of(tex);
        ASSERT_FALSE(ups.empty());
        EXPECT_EQ(ups[0]->width, c.fit_w);
        EXPECT_EQ(ups[0]->height, c.fit_h);
        // Twice the base size bounds even a one-pixel-high chain: 4096 + 2048 + ... + 1 is 8191
        // pixels, just under 2 * 4096. Squarer images need less.
        EXPECT_LE(texture_bytes_total, (int64_t)c.fit_w * c.fit_h * 3 * 2);
        EXPECT_EQ(messages_containing("scaled down to"), c.scaled ? 1 : 0);
    }
    // The limit outlives the test, so it is put back; 0 means that the renderer reported none and
    // leaves the built-in one.
    tex_set_max_side(0);
    EXPECT_EQ(tex_max_side, TEX_SIDE_LIMIT);
}

TEST_F(Tex, RepeatFlagsFromTheName)
{
    // The mark has to stand directly before the extension: "-repeatx" sets nothing, and "-hrepeat"
    // and "-vrepeat" each set one direction.
    const struct {
        const char *name;
        int s, t;
    } cases[] = {{"a-hrepeat.ppm", 1, 0}, {"a-vrepeat.ppm", 0, 1}, {"a-repeat.ppm", 1, 1}, {"a-repeatx.ppm", 0, 0},
                 {"plain.ppm", 0, 0}};
    for (const auto &c : cases) {
        int32_t tex = tex_load(ppm(c.name, 4, 4).c_str());
        const TexRecordedTexture *t = tex_record_find(tex);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->repeat_s, c.s) << c.name;
        EXPECT_EQ(t->repeat_t, c.t) << c.name;
    }
}

TEST_F(Tex, MissingAndUnreadableFilesGiveZero)
{
    // A missing file is silent at verbosity 0 and is reported only from 1 on.
    EXPECT_EQ(tex_load(path("none.png").c_str()), 0);
    EXPECT_EQ(messages_containing("Can't open texture"), 0);
    verbosity = 1;
    EXPECT_EQ(tex_load(path("none.png").c_str()), 0);
    EXPECT_EQ(messages_containing("Can't open texture \""), 1);
    test_write_file(path("junk.png"), "not an image at all");
    // The header is valid and promises 4 * 4 * 3 = 48 bytes, but three follow.
    test_write_file(path("short.ppm"), "P6\n4 4\n255\nabc");
    test_write_file(path("empty.ppm"), "");
    EXPECT_EQ(tex_load(path("junk.png").c_str()), 0);
    EXPECT_EQ(tex_load(path("short.ppm").c_str()), 0);
    EXPECT_EQ(tex_load(path("empty.ppm").c_str()), 0);
    // A failed load leaves no record, so a later request for the same name tries the file again.
    EXPECT_EQ(texture_cache.count, 0);
}

TEST_F(Tex, GenerationPurgeKeepsGenerationZeroAndReusedTextures)
{
    // Loaded in generation 0, which SetUp selected; such textures are meant to outlast each purge.
    int32_t start = tex_load(ppm("start.ppm", 4, 4).c_str());
    texture_generation = 1;
    texture_bytes_total = 0;
    int32_t old_track = tex_load(ppm("old.ppm", 4, 4).c_str());
    int32_t shared = tex_load(ppm("shared.ppm", 4, 4).c_str());
    texture_generation = 2;
    texture_bytes_total = 0;
    EXPECT_EQ(tex_load(path("shared.ppm").c_str()), shared); // used again: counted again
    // A 4 x 4 RGB chain is (16 + 4 + 1) * 3 = 63 bytes. Using the texture again in a new
    // generation counts it once more and moves it to that generation, which is what saves it from
    // the purge below.
    EXPECT_EQ(texture_bytes_total, (4 * 4 + 2 * 2 + 1) * 3);
    EXPECT_EQ(tex_load(path("start.ppm").c_str()), start); // generation 0 adds nothing
    EXPECT_EQ(texture_bytes_total, (4 * 4 + 2 * 2 + 1) * 3);
    int32_t fresh = tex_load(ppm("new.ppm", 4, 4).c_str());
    verbosity = 1;
    tex_purge_stale();
    EXPECT_EQ(texture_cache.count, 3);
    EXPECT_EQ(tex_name_by_id(old_track), nullptr);
    // The recorder keeps deleted textures with a mark, so the lookup still works after the cache
    // has forgotten the name.
    EXPECT_TRUE(tex_record_find(old_track)->deleted);
    for (int32_t kept : {start, shared, fresh}) {
        EXPECT_NE(tex_name_by_id(kept), nullptr);
        EXPECT_FALSE(tex_record_find(kept)->deleted);
    }
    EXPECT_EQ(messages_containing("deleting tid "), 1);
    // Generation 0 survives any number of track changes.
    texture_generation = 9;
    // shared and fresh were last used in generation 2 and go now, which leaves just the texture
    // from generation 0.
    tex_purge_stale();
    EXPECT_EQ(texture_cache.count, 1);
    EXPECT_NE(tex_name_by_id(start), nullptr);
}

TEST_F(Tex, ImagesAreWidenedCachedAndPurged)
{
    std::string name = ppm("img.ppm", 4, 2);
    uint8_t *px;
    int32_t w, h;
    ASSERT_EQ(tex_load_image(name.c_str(), &px, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // The file has three channels, but the cache hands out four with alpha 255. The loop covers
    // the smaller levels too: 8 + 2 + 1 pixels.
    for (size_t i = 0; i < img_mip_chain_size(4, 2, 4); i += 4)
        EXPECT_EQ(px[i + 3], 255) << i;
    EXPECT_EQ(px[1 * 4 + 0], 1); // pixel (1, 0): red = x
    uint8_t *again;
    ASSERT_EQ(tex_load_image(name.c_str(), &again, &w, &h), 1);
    // The second request returns the same buffer. It belongs to the cache, so callers must not
    // free it.
    EXPECT_EQ(again, px);
    EXPECT_EQ(image_cache.count, 1);
    EXPECT_STREQ(tex_image_name_by_pixels(px), name.c_str());
    EXPECT_EQ(tex_record_texture_count(), 0); // never uploaded
    texture_generation = 1;
    uint8_t *track_px;
    ASSERT_EQ(tex_load_image(ppm("track.ppm", 2, 2).c_str(), &track_px, &w, &h), 1);
    texture_generation = 2;
    tex_purge_stale();
    EXPECT_EQ(image_cache.count, 1);
    // track_px serves only as an address to look up here; the pixels must not be read after the
    // purge.
    EXPECT_EQ(tex_image_name_by_pixels(track_px), nullptr);
}

// A K7 image of one colour: the first pixel's bytes, then zero differences.
std::string k7_solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::string s = "K7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // The length is given explicitly because the body is mostly zero bytes. It has to travel as a
    // std::string, since a C string would end at the first of them.
    std::string body((size_t)w * h * 4, '\0');
    body[0] = (char)r;
    body[1] = (char)g;
    body[2] = (char)b;
    body[3] = (char)a;
    return s + body;
}

// Fills the whole chain with one value, so the first byte of any level tells which frame was sent.
// The tests do not free the pixels themselves; they hand the frame to tex_anim_create.
TexFrame solid_frame(int w, int h, uint8_t value)
{
    TexFrame f;
    f.width = w;
    f.height = h;
    f.depth = 4;
    size_t size = img_mip_chain_size(w, h, 4);
    f.pixels = (uint8_t *)malloc(size);
    memset(f.pixels, value, size);
    return f;
}

// Frame shown at each tick, read back from the sub-image updates of level 0.
struct AnimWatch {
    int32_t tex;
    uint8_t shown;
    // Index of the first recorded upload not looked at yet. Starting at 0 makes the first call
    // take in the upload from the creation as well.
    int32_t seen = 0;
    // An update that does not change the frame may send nothing, so shown keeps its value from the
    // call before.
    uint8_t at(int32_t tick)
    {
        tex_anim_update(tick);
        for (; seen < tex_record_upload_count(); seen++) {
            const TexRecordedUpload *u = tex_record_upload(seen);
            if (u->texture == tex && u->level == 0)
                shown = u->pixels[0];
        }
        return shown;
    }
};

TEST_F(Tex, AnimationSteps)
{
    for (int loop : {1, 0}) {
        TexFrame frames[4] = {solid_frame(4, 4, 10), solid_frame(4, 4, 11), solid_frame(4, 4, 12),
                              solid_frame(4, 4, 13)};
        const int32_t seq[4] = {0, 1, 2, 3};
        // Four steps of 32 ticks each make a cycle of 128.
        TexAnim *a = tex_anim_create(frames, 4, seq, 4, 32, loop, 0, 0);
        ASSERT_NE(a, nullptr);
        AnimWatch w{a->texture, 0};
        EXPECT_EQ(w.at(0), 10);
        tex_anim_start(a->texture, 1000);
        EXPECT_EQ(w.at(1000 + 31), 10);
        EXPECT_EQ(w.at(1000 + 32), 11);
        EXPECT_EQ(w.at(1000 + 96), 13);
        // 128 ticks after the start is step 4: a loop wraps it to 0, a single run stays on the
        // last step. The next line is step 102, which is 2 within the loop.
        EXPECT_EQ(w.at(1000 + 128), loop ? 10 : 13);
        EXPECT_EQ(w.at(1000 + 32 * 100 + 64), loop ? 12 : 13);
        EXPECT_EQ(w.at(500), 10); // before the start: step 0
        // A paused animation shows step 0 whatever the tick: 1032 gave frame 11 while it was
        // running.
        EXPECT_EQ(tex_anim_pause(a->texture), a);
        EXPECT_EQ(w.at(1000 + 32), 10);
        EXPECT_EQ(w.at(-5), 10);
        tex_free_all();
    }
    EXPECT_EQ(tex_anim_pause(12345), nullptr);
}

TEST_F(Tex, AnimationUpdatesWriteEveryLevel)
{
    TexFrame frames[2] = {solid_frame(4, 2, 1), solid_frame(4, 2, 2)};
    // The sequence starts with frame 1, so current, which is a frame number and not a step, is 1
    // right after creation. Tick 1 with a period of 1 moves on to frame 0, whose bytes are 1.
    const int32_t seq[2] = {1, 0};
    TexAnim *a = tex_anim_create(frames, 2, seq, 2, 1, 1, 0, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->current, 1);
    int32_t before = tex_record_upload_count();
    tex_anim_update(1);
    ASSERT_EQ(tex_record_upload_count() - before, 3); // 4x2, 2x1, 1x1
    for (int i = 0; i < 3; i++) {
        const TexRecordedUpload *u = tex_record_upload(before + i);
        // Frames are written into the existing texture level by level; leaving out the smaller
        // levels would show the old frame at a distance.
        EXPECT_TRUE(u->sub_image);
        EXPECT_EQ(u->level, i);
        EXPECT_EQ(u->pixels[0], 1);
    }
    EXPECT_TRUE(tex_record_find(a->texture)->repeat_t);
}

TEST_F(Tex, SeqFileLoadsInlineAndPngFrames)
{
    // Frame 1 is a PNG file named on its line; frame 0 an inline K7.
    uint8_t png_px[4 * 4 * 4];
    for (int i = 0; i < 16; i++) {
        png_px[i * 4] = 200;
        png_px[i * 4 + 1] = png_px[i * 4 + 2] = 0;
        png_px[i * 4 + 3] = 255;
    }
    ImgPngWrite frame1 = {png_px, 4, 4, 4, 8, 0, NULL};
    ASSERT_EQ(img_write_png(path("frame1.png").c_str(), &frame1), 1);
    // The header holds sequence length, frame count, period and loop flag. The sequence 0 1 1 may
    // be split over lines, and the blanks around the PNG name must be trimmed before the file is
    // opened.
    std::string seq = "ANIM1\n3 2 4 1\n0 1\n1\n" + k7_solid(4, 4, 50, 60, 70, 80) + "\nPNG   " + path("frame1.png") +
                      "  \n";
    test_write_file(path("flag-repeat.seq"), seq);
    int32_t tex = tex_load(path("flag-repeat.seq").c_str());
    ASSERT_NE(tex, 0);
    // One file gives two records: the animation in its own cache, and the texture, under which the
    // name is found again.
    EXPECT_EQ(anim_cache.count, 1);
    EXPECT_EQ(texture_cache.count, 1);
    EXPECT_EQ(tex_load(path("flag-repeat.seq").c_str()), tex);
    const TexRecordedTexture *t = tex_record_find(tex);
    EXPECT_TRUE(t->repeat_s && t->repeat_t);
    AnimWatch w{tex, 0};
    EXPECT_EQ(uploads_of(tex)[0]->pixels[0], 50);
    // Nothing starts this animation, so it counts from tick 0: tick 4 is step 1, and tick 12 is
    // step 3, which wraps to 0.
    EXPECT_EQ(w.at(4), 200);
    EXPECT_EQ(w.at(8), 200); // sequence 0 1 1: no change
    EXPECT_EQ(w.at(12), 50);

    // The animation goes with its texture record.
    texture_generation = 3;
    tex_purge_stale();
    EXPECT_EQ(anim_cache.count, 1); // generation 0
    tex_free_all();
    texture_generation = 1;
    // Loaded in generation 1 this time, so the purge in generation 2 must remove the texture and
    // the animation together.
    ASSERT_NE(tex_load(path("flag-repeat.seq").c_str()), 0);
    texture_generation = 2;
    tex_purge_stale();
    EXPECT_EQ(anim_cache.count, 0);
    EXPECT_EQ(texture_cache.count, 0);
}

TEST_F(Tex, BadSeqFilesFailWithAMessage)
{
    std::string k7 = k7_solid(2, 2, 1, 2, 3, 4);
    std::string k7_wide = k7_solid(4, 2, 1, 2, 3, 4);
    test_write_file(path("rgb.png"), "");
    {
        // Three channels, so that this frame beside an inline K7 with four gives the depth
        // mismatch.
        uint8_t rgb[2 * 2 * 3] = {0};
        ImgPngWrite p = {rgb, 2, 2, 3, 8, 0, NULL};
        ASSERT_EQ(img_write_png(path("rgb.png").c_str(), &p), 1);
    }
    const struct {
        const char *what;
        std::string body;
        const char *message;
    } cases[] = {
        {"period 0", "ANIM1 2 1 0 1\n0 0\n" + k7, "Bad period 0 reading .seq"},
        {"negative period", "ANIM1 2 1 -3 1\n0 0\n" + k7, "Bad period -3 reading .seq"},
        {"frame number too big", "ANIM1 2 2 1 1\n0 2\n" + k7 + k7, "Bad frame number 2 reading .seq"},
        {"negative frame number", "ANIM1 2 2 1 1\n-1 0\n" + k7 + k7, "Bad frame number -1 reading .seq"},
        {"no frames", "ANIM1 1 0 1 1\n0\n", "Bad header reading .seq"},
        {"empty sequence", "ANIM1 0 1 1 1\n" + k7, "Bad header reading .seq"},
        {"huge counts", "ANIM1 2000000000 2000000000 1 1\n", "Bad header reading .seq"},
        {"short header", "ANIM1 2 1", "Bad header reading .seq"},
        {"sequence cut short", "ANIM1 3 1 1 1\n0 0", "EOF while reading .seq"},
        {"unknown frame token", "ANIM1 1 1 1 1\n0\nGIF x\n", "Error reading .seq frame 0"},
        {"frames cut short", "ANIM1 2 2 1 1\n0 1\n" + k7, "Error reading .seq frame 1"},
        {"broken inline frame", "ANIM1 1 1 1 1\n0\nK7 2 2\nab", "Error reading .seq frame 0"},
        {"PNG without a line", "ANIM1 1 1 1 1\n0\nPNG", "EOF while reading .seq"},
        {"PNG that cannot be read", "ANIM1 1 1 1 1\n0\nPNG nowhere.png\n", "Can't read nowhere.png"},
        {"size mismatch", "ANIM1 2 2 1 1\n0 1\n" + k7 + k7_wide, "Width/height mismatch reading .seq"},
        {"depth mismatch", "ANIM1 2 2 1 1\n0 1\n" + k7 + "PNG " + path("rgb.png") + "\n", "Depth mismatch reading .seq"},
    };
    for (const auto &c : cases) {
        msg_reset();
        // The same name is used for each body. That works only because a failed load leaves
        // nothing in the caches; otherwise the next case would get the earlier result.
        test_write_file(path("bad.seq"), c.body);
        EXPECT_EQ(tex_load(path("bad.seq").c_str()), 0) << c.what;
        EXPECT_EQ(messages_containing(c.message), 1) << c.what << ": " << message_ring[0];
        EXPECT_EQ(anim_cache.count, 0) << c.what;
        EXPECT_EQ(texture_cache.count, 0) << c.what;
    }

    // PNG frames may all name one small file: the decoded frames are capped in bytes.
    // rgb.png decodes to a 2 x 2 RGB chain of 15 bytes.
    const int64_t limit = tex_seq_max_bytes;
    // Three frames of 15 bytes meet the limit exactly and still load; the fourth would make 60 and
    // is refused.
    tex_seq_max_bytes = 3 * 15;
    std::string png_line = "PNG " + path("rgb.png") + "\n";
    test_write_file(path("three.seq"), "ANIM1 3 3 1 1\n0 1 2\n" + png_line + png_line + png_line);
    test_write_file(path("four.seq"), "ANIM1 4 4 1 1\n0 1 2 3\n" + png_line + png_line + png_line + png_line);
    msg_reset();
    EXPECT_NE(tex_load(path("three.seq").c_str()), 0);
    EXPECT_EQ(tex_load(path("four.seq").c_str()), 0);
    EXPECT_EQ(messages_containing("Frames too large reading .seq"), 1);
    EXPECT_EQ(anim_cache.count, 1);
    // The limit is global and must be restored for later tests. The checks above are EXPECTs,
    // which do not leave the function, so this line is reached even when one fails.
    tex_seq_max_bytes = limit;
}

// A digit font image: band of ten cells of width 2 + digit, each cell's glyph a solid block.
void make_digit_font(Font *font, int cell_extra)
{
    int widths[10], total = 0;
    // Stores the width first and then adds it. With cell_extra 3 each cell is 5 wide and the band
    // 50.
    for (int i = 0; i < 10; i++)
        total += widths[i] = 2 + cell_extra;
    int h = 6;
    uint8_t *px = (uint8_t *)malloc(img_mip_chain_size(total, h, 4));
    // Clears only the base level, the part that is drawn below.
    memset(px, 0, (size_t)total * h * 4);
    int x0 = 0;
    for (int i = 0; i < 10; i++) {
        // Starts at row 1, because the top row is kept for the separators. The gap column is white
        // as well and differs only in its alpha of 0.
        for (int y = 1; y < h; y++)
            for (int x = x0; x < x0 + widths[i]; x++) {
                uint8_t *p = px + (y * total + x) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = (x == x0) ? 0 : 255; // a transparent gap left of every glyph
            }
        // One magenta pixel in the top row marks where a cell begins; the rest of that row stays
        // transparent.
        uint8_t *mark = px + x0 * 4; // separator in the top row
        mark[0] = 255, mark[1] = 0, mark[2] = 255, mark[3] = 255;
        x0 += widths[i];
    }
    font_cut(font, px, total, h, "0123456789");
}

TEST_F(Tex, TextTextureHasTransparentEdgesAndOpaqueDigits)
{
    make_digit_font(&numbers_font, 3);
    // The repeat flag travels in the height argument and so sets repeat_t alone. The size without
    // it is 16, which gives the five levels 16, 8, 4, 2 and 1.
    int32_t tex = tex_create_text("42", 16, 16 | TEX_REPEAT_FLAG);
    ASSERT_NE(tex, 0);
    EXPECT_EQ(texture_cache.count, 0); // no record
    EXPECT_TRUE(tex_record_find(tex)->repeat_t);
    EXPECT_FALSE(tex_record_find(tex)->repeat_s);
    auto ups = uploads_of(tex);
    ASSERT_EQ(ups.size(), 5u);
    int opaque = 0;
    for (const TexRecordedUpload *u : ups)
        for (int y = 0; y < u->height; y++)
            for (int x = 0; x < u->width; x++) {
                const uint8_t *p = u->pixels + (y * u->width + x) * 4;
                // In the 2 x 2 and 1 x 1 levels each pixel is an edge pixel, so these are fully
                // transparent. Edge pixels stay white, so blending towards them changes the alpha
                // and not the red checked here.
                bool edge = x == 0 || y == 0 || x == u->width - 1 || y == u->height - 1;
                if (edge) {
                    EXPECT_EQ(p[3], 0);
                    EXPECT_EQ(p[0], 255);
                }
                // Counted in the base level alone. Each glyph has 5 - 1 columns beside the gap and
                // 6 - 1 rows below the marker, and the exact total shows that the digits were
                // neither scaled nor cut by the edge.
                if (u->level == 0 && p[3] == 255)
                    opaque++;
            }
    // Two glyphs of 4 x 5 opaque pixels each (the top row of each cell is the marker row).
    EXPECT_EQ(opaque, 2 * 4 * 5);
}

} // namespace
