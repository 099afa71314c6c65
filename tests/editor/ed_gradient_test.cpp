// Gradients: profile values, Line and Curve segments, linear and radial values,
// painting and adding, placement and profile editing.
#include "tests/editor/ed_fixture.h"

namespace {

using Gradient = EditorFixture;

EditorGradient *make(float sx, float sz, float ex, float ez, std::initializer_list<GradientPoint> pts,
                     std::initializer_list<int> types)
{
    ed_gradient_new();
    EditorGradient *g = ed_selected_gradient();
    g->start_x = sx;
    g->start_z = sz;
    g->end_x = ex;
    g->end_z = ez;
    g->points.count = g->segment_types.count = 0;
    auto t = types.begin();
    for (const GradientPoint &p : pts)
        ed_gradient_append_point(g, p.distance, p.height, *t++);
    return g;
}

TEST_F(Gradient, NewGradientStartsAtTheViewCentreWithAFlatProfile)
{
    ASSERT_EQ(ed_gradient_new(), 0);
    EditorGradient *g = ed_selected_gradient();
    EXPECT_FLOAT_EQ(g->start_x, 128.0f);
    EXPECT_FLOAT_EQ(g->end_x, 178.0f);
    ASSERT_EQ(g->points.count, 2);
    EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].distance, 50.0f);
    EXPECT_TRUE(ed_gradient_is_flat(g));
}

TEST_F(Gradient, LineThenCurveProfile)
{
    make(0, 0, 40, 0, {{0, 0}, {20, 5}, {40, 5}}, {ED_SEGMENT_LINE, ED_SEGMENT_CURVE, ED_SEGMENT_LINE});
    EXPECT_FLOAT_EQ(ed_gradient_profile_at(-5), 0.0f);
    EXPECT_FLOAT_EQ(ed_gradient_profile_at(10), 2.5f);
    EXPECT_FLOAT_EQ(ed_gradient_slope(1), 0.25f);  // the Line segment before
    EXPECT_FLOAT_EQ(ed_gradient_slope(2), 0.0f);   // the last segment's own
    // Hermite from 5 with tangent 0.25 x 20 = 5 to 5 with tangent 0.
    for (float t : {0.25f, 0.5f, 0.75f}) {
        float expect = 5 + 5 * t + (0 - 10 - 0) * t * t + (0 + 5 + 0) * t * t * t;
        EXPECT_NEAR(ed_gradient_profile_at(20 + 20 * t), expect, 1e-5f) << t;
    }
    EXPECT_FLOAT_EQ(ed_gradient_profile_at(40), 5.0f);
    EXPECT_FLOAT_EQ(ed_gradient_profile_at(400), 5.0f);
    // Two Curve segments meet with the mean slope.
    make(0, 0, 40, 0, {{0, 0}, {20, 5}, {40, 15}}, {ED_SEGMENT_CURVE, ED_SEGMENT_CURVE, ED_SEGMENT_LINE});
    EXPECT_FLOAT_EQ(ed_gradient_slope(1), (0.25f + 0.5f) / 2);
}

TEST_F(Gradient, LinearAndRadialValues)
{
    make(100, 100, 100, 140, {{0, 0}, {40, 8}}, {ED_SEGMENT_LINE, ED_SEGMENT_LINE});
    // Lines across the axis are level.
    EXPECT_FLOAT_EQ(ed_gradient_linear_value(100, 120), 4.0f);
    EXPECT_FLOAT_EQ(ed_gradient_linear_value(170, 120), 4.0f);
    EXPECT_FLOAT_EQ(ed_gradient_linear_value(100, 50), 0.0f);
    // Radial: ahead of the start the distance from it, behind it the distance from the axis line.
    EXPECT_FLOAT_EQ(ed_gradient_radial_value(120, 100), 4.0f);
    EXPECT_FLOAT_EQ(ed_gradient_radial_value(100, 120), 4.0f);
    EXPECT_FLOAT_EQ(ed_gradient_radial_value(110, 70), 2.0f);  // 10 ft from the axis, 30 behind
    // Nothing selected: 0.
    ed.gradient = -1;
    EXPECT_EQ(ed_gradient_linear_value(100, 120), 0.0f);
}

TEST_F(Gradient, ZeroLengthAxisStaysFinite)
{
    make(50, 50, 50, 50, {{0, 3}, {0, 7}}, {ED_SEGMENT_CURVE, ED_SEGMENT_LINE});
    for (float x : {0.0f, 50.0f, 90.0f}) {
        EXPECT_TRUE(std::isfinite(ed_gradient_linear_value(x, 10)));
        EXPECT_TRUE(std::isfinite(ed_gradient_radial_value(x, 10)));
    }
    EXPECT_TRUE(std::isfinite(ed_gradient_slope(0)));
    EXPECT_TRUE(std::isfinite(ed_gradient_curve_eval(0, 0.5f)));
    // Painting with it writes only finite heights; so do placement drags, copies and Set From Terrain.
    ed_set_mode(ED_GRADIENT_RADIAL_ADD);
    ed_strength.value = 1.0;
    stroke_at(100, 100, 1);
    ed_gradient_copy();
    ed_gradient_set_from_terrain();
    ed_set_mode(ED_GRADIENT_PLACEMENT);
    stroke_at(50, 50, 3);
    for (int k = 0; k < 129 * 129; k++)
        ASSERT_TRUE(std::isfinite(terrain->heights[k]));
    EditorGradient *all = (EditorGradient *)ed.gradients.items;
    for (int i = 0; i < ed.gradients.count; i++) {
        EXPECT_TRUE(std::isfinite(all[i].start_x) && std::isfinite(all[i].end_z));
        const GradientPoint *p = (const GradientPoint *)all[i].points.items;
        for (int k = 0; k < all[i].points.count; k++)
            EXPECT_TRUE(std::isfinite(p[k].distance) && std::isfinite(p[k].height));
    }
}

TEST_F(Gradient, PaintSetsHeightsAndAddLaysTheProfileOnceOverTheSnapshot)
{
    for (int k = 0; k < 129 * 129; k++)
        terrain->heights[k] = 2.0f;
    ed_init(nullptr, terrain);
    make(60, 128, 200, 128, {{0, 0}, {140, 14}}, {ED_SEGMENT_LINE, ED_SEGMENT_LINE});
    ed_focus.value = 1.0;
    ed_strength.value = 1.0;
    ed_set_mode(ED_GRADIENT_LINEAR_PAINT);
    stroke_at(128, 128, 1);
    EXPECT_NEAR(height(64, 64), 6.8f, 1e-5f);  // (128 - 60) / 10
    // Add: twice over one snapshot adds once.
    ed_set_mode(ED_GRADIENT_LINEAR_ADD);  // the mode change checkpoints
    stroke_at(128, 128, 1);
    stroke_at(128, 128, 1);
    EXPECT_NEAR(height(64, 64), 13.6f, 1e-4f);
    // Strength 0.25 fades in a quarter of the change per dab.
    ed_set_mode(ED_GRADIENT_LINEAR_PAINT);
    ed_strength.value = 0.25;
    for (int k = 0; k < 129 * 129; k++)
        terrain->heights[k] = 0.0f;
    ed.dirty = 1;
    ed_checkpoint();
    aim(128, 128);
    press(TK_MOUSE_LEFT);
    steps(1);
    EXPECT_NEAR(height(64, 64), 6.8f * 0.25f, 1e-5f);
    steps(32);
    EXPECT_NEAR(height(64, 64), 6.8f * 0.5f, 1e-5f);
    release(TK_MOUSE_LEFT);
}

// The four paint modes over ground at 2 ft, with the axis from (128, 128) towards +z
// and a profile rising 1 ft in 5: each vertex gets the linear or the radial value,
// alone or over the snapshot.
TEST_F(Gradient, EachPaintModeUsesItsValue)
{
    make(128, 128, 128, 168, {{0, 0}, {40, 8}}, {ED_SEGMENT_LINE, ED_SEGMENT_LINE});
    ed_focus.value = 1.0;
    ed_strength.value = 1.0;
    // Vertices 20 ft beside the start, 22 ft behind and beside it, 20 ft along the axis.
    const int probe[3][2] = {{74, 64}, {69, 54}, {64, 74}};
    struct Case {
        int mode;
        float want[3];
    } cases[] = {
        {ED_GRADIENT_LINEAR_PAINT, {0, 0, 4}},
        {ED_GRADIENT_LINEAR_ADD, {2, 2, 6}},
        {ED_GRADIENT_RADIAL_PAINT, {4, 2, 4}},
        {ED_GRADIENT_RADIAL_ADD, {6, 4, 6}},
    };
    std::vector<std::vector<float>> painted;
    for (const Case &c : cases) {
        ed_set_mode(c.mode);
        for (int k = 0; k < 129 * 129; k++)
            terrain->heights[k] = 2.0f;
        ed.dirty = 1;
        ed_checkpoint();
        stroke_at(128, 128, 1);
        for (int p = 0; p < 3; p++)
            EXPECT_NEAR(height(probe[p][0], probe[p][1]), c.want[p], 1e-5f) << "mode " << c.mode << " probe " << p;
        painted.emplace_back(terrain->heights, terrain->heights + 129 * 129);
    }
    write_heights_png("editor_gradient_paint_modes.png", painted, 129);
}

TEST_F(Gradient, PlacementDragsReshapeFlatGradientsAndMoveShapedOnes)
{
    ed_zoom.value = 1.0;  // handle size max(1, 1.28) = 1.28 ft
    ed_set_mode(ED_GRADIENT_PLACEMENT);
    ed_gradient_new();  // (128, 128) to (178, 128)
    // Drag the end of a flat one: its length changes, then a fresh flat profile spans it.
    aim(178, 128);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.drag, 2);
    aim(128, 188);
    steps(2);
    release(TK_MOUSE_LEFT);
    EditorGradient *g = ed_selected_gradient();
    EXPECT_FLOAT_EQ(g->end_z, 188.0f);
    EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].distance, 60.0f);
    // A gradient with height keeps its length when its end is dragged, and moves whole by its start.
    ((GradientPoint *)g->points.items)[1].height = 3.0f;
    aim(128, 188);
    press(TK_MOUSE_LEFT);
    aim(188, 128);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_FLOAT_EQ(g->end_x, 188.0f);
    EXPECT_FLOAT_EQ(g->end_z, 128.0f);
    aim(128, 128);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.drag, 1);
    aim(100, 110);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_FLOAT_EQ(g->start_x, 100.0f);
    EXPECT_FLOAT_EQ(g->end_x, 160.0f);
    EXPECT_FLOAT_EQ(g->end_z, 110.0f);
    // A press on another gradient's end selects it; an empty spot keeps the selection.
    ed_gradient_new();  // the second one, at the view centre
    aim(160, 110);
    press(TK_MOUSE_LEFT);
    release(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.gradient, 0);
    aim(20, 20);
    press(TK_MOUSE_LEFT);
    release(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.gradient, 0);
}

TEST_F(Gradient, EditingTheProfileGraph)
{
    make(100, 150, 140, 150, {{0, 0}, {40, 0}}, {ED_SEGMENT_CURVE, ED_SEGMENT_LINE});
    ed_set_mode(ED_GRADIENT_EDIT);
    ed_granularity.value = 0.25;
    // A press between the points on the graph adds a point of the split segment's type.
    aim(120, 140);  // distance 20, height 10
    press(TK_MOUSE_LEFT);
    EditorGradient *g = ed_selected_gradient();
    ASSERT_EQ(g->points.count, 3);
    EXPECT_EQ(ed.point, 1);
    EXPECT_EQ(ed_segment_type.index, ED_SEGMENT_CURVE);
    // Dragged points land on multiples of the granularity.
    mouse_x += 1;  // half a foot on: 20.5
    mouse_y += 1;
    steps(1);
    GradientPoint *p = (GradientPoint *)g->points.items;
    EXPECT_FLOAT_EQ(p[1].distance, 20.5f);
    EXPECT_FLOAT_EQ(p[1].height, 9.5f);
    ed_granularity.value = 2.0;  // 20.5 and 9.5 snap to 20 and 10
    steps(1);
    EXPECT_FLOAT_EQ(p[1].distance, 20.0f);
    EXPECT_FLOAT_EQ(p[1].height, 10.0f);
    ed_granularity.value = 0.0;
    // Past the next point: deleted and the drag ends.
    aim(145, 140);
    steps(1);
    EXPECT_EQ(g->points.count, 2);
    EXPECT_EQ(ed.point, -1);
    EXPECT_EQ(ed.drag, 0);
    release(TK_MOUSE_LEFT);
    // End points move only up and down.
    aim(140, 150);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.point, 1);
    aim(150, 145);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_FLOAT_EQ(p[1].distance, 40.0f);
    EXPECT_FLOAT_EQ(p[1].height, 5.0f);
}

TEST_F(Gradient, CopyFlattenAndSetFromTerrain)
{
    ed_gradient_copy();
    EXPECT_STREQ(ed.status, "No gradient selected");
    make(20, 64, 60, 64, {{0, 1}, {10, 4}, {40, 2}}, {ED_SEGMENT_LINE, ED_SEGMENT_CURVE, ED_SEGMENT_LINE});
    ed_gradient_copy();
    EXPECT_EQ(ed.gradient, 1);
    EditorGradient *c = ed_selected_gradient();
    EXPECT_FLOAT_EQ(c->start_x, 20.0f);
    EXPECT_FLOAT_EQ(c->start_z, 54.0f);  // 10 ft to the side: 10 x (a.z, -a.x)
    ASSERT_EQ(c->points.count, 3);
    EXPECT_EQ(((uint8_t *)c->segment_types.items)[1], ED_SEGMENT_CURVE);
    // Set From Terrain over flat ground: two points joined by a Line.
    ed_gradient_set_from_terrain();
    ASSERT_EQ(c->points.count, 2);
    EXPECT_EQ(((uint8_t *)c->segment_types.items)[0], ED_SEGMENT_LINE);
    EXPECT_FLOAT_EQ(((GradientPoint *)c->points.items)[1].distance, 40.0f);
    // Over a ramp and a bump: the straight run thins to a Line, the bump keeps Curve points.
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++) {
            float x = i * 2.0f;
            set_height(i, j, x < 40 ? 0.0f : 10.0f * std::sin((x - 40) / 40.0f * 3.14159f) * (x < 80));
        }
    ed.dirty = 1;
    ed_checkpoint();
    EditorGradient *r = make(0, 64, 100, 64, {}, {});
    ed_gradient_set_from_terrain();
    ASSERT_GE(r->points.count, 4);
    const GradientPoint *p = (const GradientPoint *)r->points.items;
    const uint8_t *t = (const uint8_t *)r->segment_types.items;
    EXPECT_FLOAT_EQ(p[0].distance, 0.0f);
    EXPECT_FLOAT_EQ(p[r->points.count - 1].distance, 100.0f);
    EXPECT_EQ(t[0], ED_SEGMENT_LINE);     // 0 to 40 ft flat
    EXPECT_FLOAT_EQ(p[1].distance, 40.0f);
    bool curve = false;
    for (int k = 1; k < r->points.count - 1; k++)
        curve |= t[k] == ED_SEGMENT_CURVE;
    EXPECT_TRUE(curve);
    // Close to the ground except next to the kinks, where a Curve meets a Line with the Line's slope.
    for (float d = 0; d <= 100; d += 1) {
        float ground = d < 40 || d > 80 ? 0.0f : 10.0f * std::sin((d - 40) / 40 * 3.14159f);
        bool kink = std::fabs(d - 40) < 4 || std::fabs(d - 80) < 4;
        EXPECT_NEAR(ed_gradient_profile_at(d), ground, kink ? 1.0f : 0.35f) << d;
    }
    ed_handle_input('f', 1);
    EXPECT_EQ(r->points.count, 2);
    EXPECT_TRUE(ed_gradient_is_flat(r));
}

} // namespace
