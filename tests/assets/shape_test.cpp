// ".shp" collision shapes: templates in a cache, instances in their own blocks, bad files.
#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/shape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Writes small ".shp" files into a temporary data directory and loads them through shape_load,
// which returns a cached template, and shape_instance, which returns a separate copy linked to
// that template. The environment variables point the file lookup at this directory, and the fs and
// message state is reset for every test. Ownership is split: TearDown releases the templates with
// shape_free_all, while a test frees the instances it made.
class Shapes : public ::testing::Test {
protected:
    std::string root, data;
    void SetUp() override
    {
        root = test_temp_dir("shape");
        data = root + "/data/";
        std::filesystem::create_directories(data);
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
    }
    void TearDown() override
    {
        shape_free_all();
        fs_reset_for_test();
    }
    // Returns the name with the "@" prefix that the loads below use for files in the data
    // directory.
    std::string put(const std::string &name, const std::string &text)
    {
        EXPECT_TRUE(test_write_file(data + name, text));
        return "@" + name;
    }
};

TEST_F(Shapes, OneSphereExample)
{
    // After the count, a sphere is read as x, y, z, radius, mu, k, c. The shape's radius is
    // measured from the origin: centre distance 1.5 plus sphere radius 0.5 gives 2.0.
    std::string name = put("statue.shp", "1 0 1.5 0 0.5 1.0 2500 250");
    Shape *s = shape_load(name.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->template_shape, nullptr);
    EXPECT_FLOAT_EQ(s->spheres[0].x, 0.0f);
    EXPECT_FLOAT_EQ(s->spheres[0].y, 1.5f);
    EXPECT_FLOAT_EQ(s->spheres[0].radius, 0.5f);
    EXPECT_FLOAT_EQ(s->spheres[0].mu, 1.0f);
    EXPECT_FLOAT_EQ(s->spheres[0].k, 2500.0f);
    EXPECT_FLOAT_EQ(s->spheres[0].c, 250.0f);
    EXPECT_FLOAT_EQ(shape_get_radius(s), 2.0f);
    EXPECT_STREQ(shape_get_name(s), name.c_str());
}

TEST_F(Shapes, TemplatesAreReadOncePerExactName)
{
    // The second sphere reaches only 1 + 0.25 = 1.25, so the first decides the radius. Line breaks
    // and repeated spaces separate numbers alike.
    std::string name = put("bike/frame.shp", "2\n3 4 0  1 0.8 10 1\n-1 0 0\n0.25 0.5 20 2\n");
    Shape *a = shape_load(name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->radius, 6.0f); // |(3, 4, 0)| + 1
    std::filesystem::remove(data + "bike/frame.shp");
    EXPECT_EQ(shape_load(name.c_str()), a); // from the cache, not the file
    put("bike/frame.shp", "0");
    // Only the lower-case file exists, so the file lookup ignores case, but the cache key does
    // not: this name gets its own template with the new content. A count of 0 is a valid, empty
    // shape.
    Shape *other_case = shape_load("@bike/FRAME.shp");
    ASSERT_NE(other_case, nullptr);
    EXPECT_NE(other_case, a);
    EXPECT_EQ(other_case->count, 0);
    EXPECT_FLOAT_EQ(other_case->radius, 0.0f);
}

TEST_F(Shapes, BadFilesGiveNull)
{
    const struct {
        const char *what;
        const char *text;
        // True where the load must also post a notice: counts out of range do, truncated or
        // unreadable text fails silently.
        bool message;
    } cases[] = {
        {"empty", "", false},
        {"no count", "x 1 2 3", false},
        {"cut mid-sphere", "2  0 0 0 1 1 1 1  5 5 5 1 1", false},
        {"cut inside the centre", "1  0 0", false},
        {"letters for a field", "1  0 0 0 r 1 1 1", false},
        {"negative count", "-1", true},
        {"huge count", "2147483647 0 0 0 1 1 1 1", true},
        {"count just over the cap", "4097", true},
    };
    for (const auto &c : cases) {
        // Emptying the ring first means that text in slot 0 can only come from this case.
        msg_reset();
        std::string name = put("bad.shp", c.text);
        EXPECT_EQ(shape_load(name.c_str()), nullptr) << c.what;
        EXPECT_EQ(shape_instance(name.c_str()), nullptr) << c.what;
        EXPECT_EQ(message_ring[0][0] != 0, c.message) << c.what << ": " << message_ring[0];
    }
    EXPECT_EQ(shape_load("@missing.shp"), nullptr);
    // Failures are not cached: a fixed file loads at the next request.
    std::string name = put("bad.shp", "1 0 0 0 1 1 1 1");
    EXPECT_NE(shape_load(name.c_str()), nullptr);
}

TEST_F(Shapes, InstancesOwnTheirSpheresAndName)
{
    std::string name = put("rider.shp", "2  0 1 0 0.5 1 2500 250  0 2 0 0.25 0.7 100 10");
    Shape *inst = shape_instance(name.c_str());
    ASSERT_NE(inst, nullptr);
    Shape *t = shape_load(name.c_str());
    EXPECT_EQ(inst->template_shape, t);
    // The spheres start right behind the header in the same allocation, so a single free of the
    // instance releases both.
    EXPECT_EQ((void *)inst->spheres, (void *)(inst + 1));
    EXPECT_NE(inst->spheres, t->spheres);
    EXPECT_NE(inst->name, t->name);
    EXPECT_STREQ(inst->name, name.c_str());
    EXPECT_EQ(inst->count, 2);
    EXPECT_FLOAT_EQ(inst->radius, t->radius);
    // The contact code writes world positions into the instance.
    inst->spheres[0].x = 100.0f;
    inst->spheres[1].y = -7.0f;
    EXPECT_FLOAT_EQ(t->spheres[0].x, 0.0f);
    EXPECT_FLOAT_EQ(t->spheres[1].y, 2.0f);
    // Made after the writes above, this copy still starts at 0, so instances are filled from the
    // template and not from one another.
    Shape *second = shape_instance(name.c_str());
    EXPECT_FLOAT_EQ(second->spheres[0].x, 0.0f);
    free(inst); // one block each
    free(second);
}

} // namespace
