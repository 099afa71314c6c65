// The decal buckets against a brute-force scan, their edge cases, the ground
// textures a decal marks out of date, and loading filling the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

struct Field {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    explicit Field(int depth = 7, float spacing = 1.5f)
    {
        terrain_reset(t.get());
        EXPECT_EQ(terrain_create(t.get(), depth, spacing), 1);
        EXPECT_EQ(decal_index_create(t.get()), 1);
    }
    ~Field() { terrain_free(t.get()); }
    TerrainField *operator->() { return t.get(); }
    TerrainField *get() { return t.get(); }
    Decal *decal(int k) { return (Decal *)t->decals.items + k; }
    int push(float x, float z, float angle, float size, float aspect)
    {
        Decal d{};
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        d.sin = std::sin(angle);
        d.cos = std::cos(angle);
        EXPECT_EQ(kobl_array_append(&t->decals, &d), 1);
        return t->decals.count - 1;
    }
    int add(float x, float z, float angle, float size, float aspect)
    {
        int k = push(x, z, angle, size, aspect);
        decal_index_add(t.get(), k);
        return k;
    }
    std::vector<int> bucket(int bz, int bx)
    {
        const GrowArray &b = t->decal_buckets[bz][bx];
        return std::vector<int>((const int *)b.items, (const int *)b.items + b.count);
    }
    std::vector<int> query(float x0, float z0, float x1, float z1)
    {
        GrowArray *a = decal_query_rect(t.get(), x0, z0, x1, z1);
        if (!a)
            return {};
        return std::vector<int>((const int *)a->items, (const int *)a->items + a->count);
    }
};

// Brute force: the buckets a decal's box touches, from the box itself.
struct Box {
    float x0, z0, x1, z1;
};
Box brute_box(const Decal &d)
{
    double s = d.size, a = d.aspect, c = std::cos((double)d.angle), n = std::sin((double)d.angle);
    double hx = std::fabs(a * s * c / 2) + std::fabs(s * n / 2);
    double hz = std::fabs(s * c / 2) + std::fabs(a * s * n / 2);
    return {(float)(d.x - hx), (float)(d.z - hz), (float)(d.x + hx), (float)(d.z + hz)};
}
int brute_bucket(float c, float extent)
{
    int b = (int)std::floor(c / extent * 8);
    return b < 0 ? 0 : b > 7 ? 7 : b;
}

TEST(DecalIndex, BucketsAndQueriesMatchABruteForceScan)
{
    Field f;
    float ext = f->extent;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-40, ext + 40), ang(-3.2f, 3.2f), size(0.5f, 120), asp(0.1f, 3);
    for (int k = 0; k < 300; k++)
        f.add(pos(rng), pos(rng), ang(rng), size(rng), asp(rng));
    // Remove a third of them again, some twice.
    std::set<int> removed;
    for (int k = 0; k < 300; k += 3) {
        decal_index_remove(f.get(), k);
        if (k % 2)
            decal_index_remove(f.get(), k);
        removed.insert(k);
    }
    auto expect_bucket = [&](int bz, int bx) {
        std::vector<int> want;
        for (int k = 0; k < f->decals.count; k++) {
            if (removed.count(k))
                continue;
            Box b = brute_box(*f.decal(k));
            if (brute_bucket(b.x0, ext) <= bx && bx <= brute_bucket(b.x1, ext) && brute_bucket(b.z0, ext) <= bz &&
                bz <= brute_bucket(b.z1, ext))
                want.push_back(k);
        }
        return want;
    };
    for (int bz = 0; bz < 8; bz++)
        for (int bx = 0; bx < 8; bx++)
            EXPECT_EQ(f.bucket(bz, bx), expect_bucket(bz, bx)) << bz << "," << bx;

    std::uniform_real_distribution<float> q(-20, ext + 20);
    for (int n = 0; n < 200; n++) {
        float x0 = q(rng), z0 = q(rng);
        float x1 = x0 + std::fabs(q(rng)) / 3, z1 = z0 + std::fabs(q(rng)) / 3;
        std::set<int> want;
        for (int bz = brute_bucket(z0, ext); bz <= brute_bucket(z1, ext); bz++)
            for (int bx = brute_bucket(x0, ext); bx <= brute_bucket(x1, ext); bx++)
                for (int k : expect_bucket(bz, bx))
                    want.insert(k);
        // Ascending without repeats: the drawing order.
        EXPECT_EQ(f.query(x0, z0, x1, z1), std::vector<int>(want.begin(), want.end())) << x0 << " " << z0;
    }
}

TEST(DecalIndex, EdgeCases)
{
    Field f;
    float b = f->extent / 8;  // 48 ft
    float mid = f->extent / 2;

    // Straddling the middle line on x: found from both sides, once across both.
    int s = f.add(mid, 10, 0, 4, 1);
    EXPECT_EQ(f.query(mid - 10, 5, mid - 5, 6), std::vector<int>{s});
    EXPECT_EQ(f.query(mid + 5, 5, mid + 10, 6), std::vector<int>{s});
    EXPECT_EQ(f.query(mid - 10, 5, mid + 10, 6), std::vector<int>{s});
    EXPECT_EQ(f.bucket(0, 3), std::vector<int>{s});
    EXPECT_EQ(f.bucket(0, 4), std::vector<int>{s});

    // Partly outside the field: clamped into the edge buckets.
    int o = f.add(-5, f->extent + 3, 0, 20, 1);
    EXPECT_EQ(f.bucket(7, 0), std::vector<int>{o});
    EXPECT_EQ(f.query(-100, f->extent - 1, 1, f->extent + 100), std::vector<int>{o});

    // Removing a decal that a bucket does not hold leaves it alone.
    int far = f.push(7 * b + 5, 7 * b + 5, 0, 2, 1);
    decal_index_remove(f.get(), far);
    EXPECT_EQ(f.bucket(0, 3), std::vector<int>{s});
    EXPECT_TRUE(f.bucket(7, 7).empty());

    // Indices outside the list are ignored.
    decal_index_add(f.get(), -1);
    decal_index_add(f.get(), f->decals.count);
    decal_index_remove(f.get(), 1000);

    // Added twice: held twice, returned once, removed one at a time.
    decal_index_add(f.get(), s);
    EXPECT_EQ(f.bucket(0, 3), (std::vector<int>{s, s}));
    EXPECT_EQ(f.query(mid - 10, 5, mid + 10, 6), std::vector<int>{s});
    decal_index_remove(f.get(), s);
    EXPECT_EQ(f.bucket(0, 3), std::vector<int>{s});

    // A query inside one bucket returns the bucket itself.
    EXPECT_EQ(decal_query_rect(f.get(), mid + 1, 1, mid + 2, 2), &f->decal_buckets[0][4]);

    // The bucket of a coordinate, NaN and infinities included.
    struct {
        float c;
        int bucket;
    } cases[] = {{-1, 0}, {0, 0}, {b - 0.01f, 0}, {b, 1}, {f->extent - 0.01f, 7}, {f->extent, 7},
                 {1e30f, 7}, {-INFINITY, 0}, {INFINITY, 7}, {NAN, 0}};
    for (auto &c : cases)
        EXPECT_EQ(decal_bucket_of(f.get(), c.c), c.bucket) << c.c;
}

TEST(DecalIndex, RebuildAfterDeletingRenumbers)
{
    Field f;
    float b = f->extent / 8;
    for (int k = 0; k < 10; k++)
        f.add((float)k * b + b / 2, b / 2 + (float)(k % 2) * b, 0, 3, 1);
    // Delete decal 3 the way the editor does: out of the index, out of the list, rebuild.
    decal_index_remove(f.get(), 3);
    Decal *d = f.decal(0);
    for (int k = 3; k < 9; k++)
        d[k] = d[k + 1];
    f->decals.count = 9;
    decal_index_rebuild(f.get());
    // Old decal k (4..9) sits in column min(k, 7) and is now index k - 1.
    for (int k = 4; k < 10; k++) {
        int col = k < 8 ? k : 7;
        std::vector<int> got = f.query((float)col * b + 1, (float)(k % 2) * b + 1, (float)col * b + 2,
                                       (float)(k % 2) * b + 2);
        EXPECT_NE(std::find(got.begin(), got.end(), k - 1), got.end()) << k;
        EXPECT_EQ(std::find(got.begin(), got.end(), k), got.end()) << k;
    }
    // Wide query: every decal once, in list order.
    std::vector<int> all = f.query(0, 0, f->extent, f->extent);
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DecalIndex, WithoutAListThereIsNoIndex)
{
    std::unique_ptr<TerrainField> t{new TerrainField()};
    terrain_reset(t.get());
    ASSERT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
    EXPECT_EQ(decal_query_rect(t.get(), 0, 0, 10, 10), nullptr);
    decal_index_add(t.get(), 0);
    decal_index_rebuild(t.get());
    decal_set_dirty(t.get(), 0);
    terrain_free(t.get());
}

bool level6_bit(TerrainField *t, int tx, int tz)
{
    int bit = tz * (1 << (t->depth - 6)) + tx;
    return (t->level6_dirty[bit >> 3] >> (bit & 7)) & 1;
}

TEST(DecalIndex, DirtyMarksLevel6TexturesAndWindowSlots)
{
    // Depth 8: 4 x 4 level-6 textures of 128 cells each, cells of 1 ft.
    Field f(8, 1.0f);
    int saved_skip = ground_texture_skip;
    ground_texture_skip = 1;
    f->camera_cell_x = 200;
    f->camera_cell_z = 300;
    f->frame_count = 77;
    // Box x 126..130 and z 250..254 (cells): level-6 textures (0,1) and (1,1).
    int k = f.add(128, 252, 0, 4, 1);
    for (int tz = 0; tz < 4; tz++)
        for (int tx = 0; tx < 4; tx++)
            EXPECT_EQ(level6_bit(f.get(), tx, tz), tz == 1 && tx <= 1) << tx << "," << tz;
    for (int level = 0; level <= 5; level++) {
        int ox = terrain_window_origin(f.get(), level, 200), oz = terrain_window_origin(f.get(), level, 300);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                int span = 2 << level;
                bool meets = (ox + c) * span <= 130 && (ox + c + 1) * span >= 126 && (oz + r) * span <= 254 &&
                             (oz + r + 1) * span >= 250;
                int want = level >= 1 && meets ? 77 : 0;
                EXPECT_EQ(f->window_stale[level][c + 4 * r], want) << level << " " << c << " " << r;
            }
    }
    // An already stale slot keeps its older stamp, so the oldest change goes first.
    int marked = 0;
    for (int s = 0; s < 16; s++)
        marked += f->window_stale[5][s] == 77;
    EXPECT_GT(marked, 0);
    f->frame_count = 90;
    decal_index_remove(f.get(), k);
    for (int s = 0; s < 16; s++)
        EXPECT_NE(f->window_stale[5][s], 90);

    // With the skip above 5 no window slot is marked; a box off the field clamps
    // to the edge textures.
    memset(f->window_stale, 0, sizeof f->window_stale);
    memset(f->level6_dirty, 0, (size_t)(16 + 7) / 8);
    ground_texture_skip = 6;
    f.add(-50, 1000, 0.3f, 10, 2);
    for (int level = 0; level <= 5; level++)
        for (int s = 0; s < 16; s++)
            EXPECT_EQ(f->window_stale[level][s], 0);
    EXPECT_TRUE(level6_bit(f.get(), 0, 3));
    EXPECT_FALSE(level6_bit(f.get(), 1, 3));
    ground_texture_skip = saved_skip;
}

void write_file(const std::string &path, const std::string &bytes)
{
    ASSERT_TRUE(test_write_file(path, bytes)) << path;
}

TEST(DecalIndex, LoadingFillsTheIndex)
{
    std::string root = test_temp_dir("decal-index");
    std::string data = root + "/data";
    std::filesystem::create_directories(root + "/home");
    setenv("QL_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    // Depth 6, spacing 2: extent 256, buckets of 32 ft.
    std::string hf = "6 2.0 0 1\n:" + std::string(129 * 129 * 2, '\0');
    write_file(data + "/dtrack/terrain.hf", hf);
    write_file(data + "/dtrack/shadingx2.ppm", "P6\n129 129\n255\n" + std::string(129 * 129 * 3, '\x80'));
    write_file(data + "/dtrack/tilemap", std::string(64 * 64, '\0'));
    write_file(data + "/dtrack/tileinfo", "texture @dtrack/dirt.png\naddtile\n");
    write_file(data + "/dtrack/decals",
               "[ 16 16 ] 0 4 1 @dtrack/none.png\n[ 128 16 ] 0 4 1 @dtrack/none.png\n[ 20 20 ] 0 4 1 "
               "@dtrack/none.png\n");
    std::unique_ptr<TerrainField> t{new TerrainField()};
    terrain_reset(t.get());
    ASSERT_EQ(terrain_load(t.get(), "@dtrack", 1), 1);
    ASSERT_EQ(t->decals.count, 3);
    const GrowArray &b = t->decal_buckets[0][0];
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(((int *)b.items)[0], 0);
    EXPECT_EQ(((int *)b.items)[1], 2);
    EXPECT_EQ(t->decal_buckets[0][3].count, 1);
    EXPECT_EQ(t->decal_buckets[0][4].count, 1);
    terrain_free(t.get());
    tex_free_all();
    tex_record_reset();
}

}  // namespace
