// The ground texture windows without a window: which slots a frame composes as the
// camera moves and decals change, the level-6 grid, the low-detail layout and its
// budgeted re-upload, and the placeholder checkerboard's texels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "assets/img.h"
#include "assets/tex.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"

namespace {

// One request to compose: the target texture, the area's low corner in leaves (x0, z0), and its
// side k in leaves.
struct Composed {
    int texture, x0, z0, k;
};
// Shared by record_compose and the tests, so SetUp empties it. settle() also clears it before each
// frame and leaves it empty once a frame composes nothing.
std::vector<Composed> composed;

void record_compose(TerrainField *, int texture, int x0, int z0, int k) { composed.push_back({texture, x0, z0, k}); }

// Depth 8 gives 256 x 256 leaves: six window levels of 4 x 4 slots around the camera, plus a fixed
// 4 x 4 grid of level-6 textures of 64 leaves each. Composition goes to the recorder, so nothing
// is drawn and the made-up texture names are enough.
struct Windows : ::testing::Test {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    void SetUp() override
    {
        terrain_reset(t.get());
        ASSERT_EQ(terrain_create(t.get(), 8, 1.0f), 1);
        // Distinct texture names so a test can follow the objects as windows move.
        for (int l = 0; l < 6; l++)
            for (int s = 0; s < 16; s++)
                t->window_textures[l][s] = 1000 + 16 * l + s;
        t->level6_textures = (int *)malloc(16 * sizeof(int));
        for (int k = 0; k < 16; k++)
            t->level6_textures[k] = 5000 + k;
        // Two bytes hold 16 bits, one for each level-6 texture; all start clean.
        memset(t->level6_dirty, 0, 2);
        // A cell far from any position the tests use, so the first update cannot take the camera
        // for unmoved.
        t->camera_cell_x = -1000000;
        ati_x1270_workaround = 0;
        ground_texture_skip = 0;
        groundtex_compose = record_compose;
        composed.clear();
    }
    void TearDown() override
    {
        // The hook and ground_texture_skip are globals that outlive the fixture, so they go back
        // to their normal values for later tests.
        groundtex_compose = groundtex_render_area;
        ground_texture_skip = 0;
        for (auto &row : t->window_textures)
            for (int &tex : row)
                tex = 0;
        // SetUp took this array from malloc, so it is released here, and the pointer is cleared so
        // that terrain_free is not handed a dangling one.
        free(t->level6_textures);
        t->level6_textures = nullptr;
        terrain_free(t.get());
    }
    void camera(float x, float z)
    {
        t->camera[0] = x;
        t->camera[2] = z;
    }
    // Runs frames until nothing is composed; returns how many slots were composed.
    int settle()
    {
        int n = 0;
        // At one slot per frame the 6 * 16 = 96 slots need 96 frames, so 200 leaves room and still
        // ends the loop if composing never stops.
        for (int frame = 0; frame < 200; frame++) {
            composed.clear();
            groundtex_update(t.get());
            if (composed.empty())
                return n;
            n += (int)composed.size();
        }
        // No expected count is negative, so a run that never goes idle fails the caller's
        // comparison.
        return -1;
    }
    int invalid(int level) const
    {
        int n = 0;
        for (int s = 0; s < 16; s++)
            n += !t->window_valid[level][s];
        return n;
    }
};

TEST_F(Windows, FillCoarsestFirstOnePerFrameThenStop)
{
    camera(200, 200);
    groundtex_update(t.get());
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].k, 32);  // level 5 first
    // The frame above already took one of the 96 slots. Exactly 95 more means that no slot is
    // composed twice.
    EXPECT_EQ(settle(), 6 * 16 - 1);
    for (int l = 0; l < 6; l++)
        EXPECT_EQ(invalid(l), 0) << l;
    // Each slot was composed with its own area: 2^L leaves at the window's place.
    int ox = terrain_window_origin(t.get(), 2, t->camera_cell_x), oz = terrain_window_origin(t.get(), 2, t->camera_cell_z);
    composed.clear();
    // Slots are numbered row * 4 + column, so slot 6 is column 2 of row 1. The origin counts whole
    // slots; shifting by the level turns it into leaves, hence (ox + 2) << 2 and (oz + 1) << 2
    // below.
    t->window_valid[2][6] = 0;
    groundtex_update(t.get());
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].texture, t->window_textures[2][6]);
    EXPECT_EQ(composed[0].x0, (ox + 2) << 2);
    EXPECT_EQ(composed[0].z0, (oz + 1) << 2);
    EXPECT_EQ(composed[0].k, 4);
}

TEST_F(Windows, MovingOneSlotInvalidatesOneColumnAndReusesTextures)
{
    camera(200, 200);
    settle();
    for (int level : {0, 2, 4}) {
        int ox = terrain_window_origin(t.get(), level, t->camera_cell_x);
        int before[16];
        memcpy(before, t->window_textures[level], sizeof before);
        // A slot spans 2^level leaves and a leaf is 2 * spacing wide, so at spacing 1 level 2
        // moves the camera by 8 ft, exactly one slot.
        float slot_width = (float)(2 << level) * t->spacing;
        camera(t->camera[0] + slot_width, t->camera[2]);
        // Only this frame's bookkeeping: no composition yet of the new column.
        groundtex_compose = [](TerrainField *, int, int, int, int) {};
        groundtex_update(t.get());
        groundtex_compose = record_compose;
        int nx = terrain_window_origin(t.get(), level, t->camera_cell_x);
        ASSERT_EQ(nx, ox + 1) << level;
        // Other levels may also have moved; this one lost exactly its new column
        // (less the one slot the frame composed when it was the coarsest invalid).
        int lost = 0;
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(t->window_valid[level][r * 4 + c], 1) << level << " " << c << " " << r;
            lost += !t->window_valid[level][r * 4 + 3];
            // The window turns its textures round instead of making new ones: column c now holds
            // what column c + 1 held, and column 3 takes over the texture that left at column 0.
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(t->window_textures[level][r * 4 + c], before[r * 4 + (c + 1) % 4]);
        }
        EXPECT_GE(lost, 3) << level;
        // Fills the new columns again, so the next level in the loop also starts with every slot
        // valid.
        settle();
    }
}

TEST_F(Windows, StaleSlotsComposeOldestFirstAndKeepTheirFirstStamp)
{
    camera(200, 200);
    settle();
    // Marks stamp slots with the current frame. It has to be nonzero here, because a stamp of 0
    // means that the slot is not stale.
    t->frame_count = 10;
    groundtex_mark_cells(t.get(), 0, 0, 1000, 1000);  // everything in every window
    EXPECT_EQ(t->window_stale[3][5], 10);
    t->frame_count = 20;
    groundtex_mark_cells(t.get(), 0, 0, 1000, 1000);
    // Marking again at frame 20 must keep the 10; otherwise a slot that changes all the time would
    // keep losing its place in the oldest-first order.
    EXPECT_EQ(t->window_stale[3][5], 10);
    t->window_stale[1][7] = 4;  // the oldest change
    composed.clear();
    groundtex_update(t.get());
    // First the level-6 textures the marks made dirty (all 16), then one window slot.
    ASSERT_EQ(composed.size(), 17u);
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(composed[k].k, 64);
        EXPECT_EQ(composed[k].x0, 64 * (k % 4));
        EXPECT_EQ(composed[k].z0, 64 * (k / 4));
    }
    EXPECT_EQ(composed[16].texture, t->window_textures[1][7]);
    EXPECT_EQ(t->window_stale[1][7], 0);
    EXPECT_EQ(settle(), 6 * 16 - 1);
}

TEST_F(Windows, SkipSixUsesOnlyTheLevelSixGrid)
{
    ground_texture_skip = 6;
    camera(200, 200);
    // Bits 0 and 2 are set, so only textures 5000 and 5002 are due, both in the same frame.
    t->level6_dirty[0] = 0x05;
    groundtex_update(t.get());
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(composed[0].texture, 5000);
    EXPECT_EQ(composed[1].texture, 5002);
    // The window slots were never filled, yet none is composed, and the two dirty bits do not come
    // up again.
    EXPECT_EQ(settle(), 0);
    groundtex_mark_cells(t.get(), 0, 0, 1000, 1000);
    for (int l = 0; l < 6; l++)
        for (int s = 0; s < 16; s++)
            EXPECT_EQ(t->window_stale[l][s], 0);
}

TEST_F(Windows, RefreshFullInvalidatesEverySlot)
{
    camera(200, 200);
    settle();
    terrain_refresh_full(t.get());
    composed.clear();
    groundtex_update(t.get());
    for (int l = 0; l < 5; l++)
        EXPECT_EQ(invalid(l), 16) << l;
    // The single update composed one slot, and the coarsest level goes first, so level 5 has one
    // fewer invalid than the others.
    EXPECT_EQ(invalid(5), 15);
}

TEST(GroundLowDetail, LayoutForTheFieldSize)
{
    // n = 10: 2048 cells, five textures per side, the last 2048 - 1792 + 64 = 320 -> 512.
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    ASSERT_EQ(terrain_create(t.get(), 10, 1.0f), 1);
    EXPECT_EQ(t->lowdetail_count, 5);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 0), 512);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 4), 512);
    terrain_free(t.get());
    terrain_reset(t.get());
    ASSERT_EQ(terrain_create(t.get(), 8, 1.0f), 1);  // 512 cells: 448 + 64 + 64 -> 512; then 128
    // Textures start 448 cells apart, so the second one has 512 - 448 + 64 = 128 left to cover,
    // already a power of two.
    EXPECT_EQ(t->lowdetail_count, 2);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 0), 512);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 1), 128);
    terrain_free(t.get());
}

TEST(GroundLowDetail, TexelsClampAtTheFieldAndUploadsHonourTheLimit)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    ASSERT_EQ(terrain_create(t.get(), 8, 1.0f), 1);
    for (int j = 0; j < t->side; j++)
        for (int i = 0; i < t->side; i++) {
            // Each vertex stores its own coordinates modulo 256, so a texel tells which vertex it
            // came from: 416 reads as 160. Without the clamp, column 127 would be vertex 543 and
            // read 31, not the 0 of vertex 512.
            uint8_t *p = t->shading + ((size_t)j * t->side + i) * 3;
            p[0] = (uint8_t)i;
            p[1] = (uint8_t)j;
            p[2] = (uint8_t)(i + j);
        }
    std::vector<uint8_t> px(512 * 512 * 3);
    int w = 0, h = 0;
    terrain_lowdetail_texels(t.get(), 1, 0, px.data(), &w, &h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 512);
    // Texel 0 of column 1 is vertex 448 - 32 = 416; past vertex 512 the edge repeats.
    EXPECT_EQ(px[0], (uint8_t)416);
    EXPECT_EQ(px[(10 * 128 + 127) * 3], (uint8_t)512);
    EXPECT_EQ(px[(10 * 128 + 127) * 3 + 1], (uint8_t)0);  // row 10 -> vertex -22 clamps to 0

    tex_set_backend(&tex_backend_record);
    tex_record_reset();
    t->render_method = 2;
    terrain_build_lowdetail(t.get());
    ASSERT_NE(t->lowdetail_textures, nullptr);
    EXPECT_FLOAT_EQ(t->lowdetail_inv_size, 1.0f / 128);
    int made = tex_record_texture_count();
    EXPECT_EQ(made, 4);
    memset(t->lowdetail_dirty, 0xff, 1);
    // Building may have uploaded already, so the checks count from here.
    int before = tex_record_upload_count();
    terrain_upload_lowdetail(t.get(), 1);
    int first = tex_record_upload_count() - before;
    EXPECT_EQ(first, 10);  // 512 x 512 down to 1 x 1
    EXPECT_EQ(t->lowdetail_cursor, 1);
    // A limit of 0 means no limit, so one call finishes what the limited call left.
    terrain_upload_lowdetail(t.get(), 0);  // the other three
    // Setting the whole byte also set four bits that belong to no texture; only the low four are
    // checked.
    EXPECT_EQ(t->lowdetail_dirty[0] & 0x0f, 0);
    // The uploaded level 0 of texture (1, 0) holds the texels above.
    bool found = false;
    for (int k = before; k < tex_record_upload_count(); k++) {
        const TexRecordedUpload *u = tex_record_upload(k);
        if (u->texture == t->lowdetail_textures[1] && u->level == 0) {
            EXPECT_EQ(u->sub_image, 1);
            EXPECT_EQ(memcmp(u->pixels, px.data(), (size_t)w * h * 3), 0);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // Method 1 uploads nothing.
    memset(t->lowdetail_dirty, 0xff, 1);
    // The limit stays 0, so it is the method alone that stops the uploads.
    t->render_method = 1;
    before = tex_record_upload_count();
    terrain_upload_lowdetail(t.get(), 0);
    EXPECT_EQ(tex_record_upload_count(), before);
    free(t->lowdetail_textures);
    t->lowdetail_textures = nullptr;
    terrain_free(t.get());
    tex_record_reset();
    tex_set_backend(nullptr);
}

TEST(GroundChecker, PeriodAndBrightness)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    t->ground_tex_size = 16;
    t->render_method = 1;
    tex_set_backend(&tex_backend_record);
    tex_record_reset();
    // Squares of 4 texels alternate between 0 and 170, black where i / 4 + j / 4 is even: (3, 7)
    // gives 0 + 1, so 170.
    int tex = groundtex_make_checker(t.get(), 4, 170);
    ASSERT_GT(tex, 0);
    const TexRecordedUpload *u = tex_record_upload(0);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->width, 16);
    auto at = [&](int i, int j) { return u->pixels[(j * 16 + i) * 3]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(4, 0), 170);
    EXPECT_EQ(at(4, 4), 0);
    EXPECT_EQ(at(3, 7), 170);
    EXPECT_EQ(tex_record_upload_count(), 5);  // 16 .. 1
    // A period of 0 yields no texture, reported as name 0.
    EXPECT_EQ(groundtex_make_checker(t.get(), 0, 255), 0);
    tex_record_reset();
    tex_set_backend(nullptr);
}

}  // namespace
