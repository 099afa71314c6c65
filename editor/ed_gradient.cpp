// Gradients: an axis on the ground and a height profile of Line and Curve
// segments; their values for the paint modes, placement and profile editing.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/ui_window.h"
#include "terrain/terrain.h"

namespace {

// The pointer goes stale once points grows, so fetch it again after an insert.
GradientPoint *points_of(EditorGradient *g) { return (GradientPoint *)g->points.items; }
uint8_t *types_of(EditorGradient *g) { return (uint8_t *)g->segment_types.items; }

float axis_length(const EditorGradient *g)
{
    float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
    return std::sqrt(dx * dx + dz * dz);
}

// Entry i is the type of the segment from point i to point i + 1. An index out of range and any
// byte other than Curve read as Line.
int type_at(EditorGradient *g, int i)
{
    if (i < 0 || i >= g->segment_types.count)
        return ED_SEGMENT_LINE;
    return types_of(g)[i] == ED_SEGMENT_CURVE ? ED_SEGMENT_CURVE : ED_SEGMENT_LINE;
}

// Height difference over distance difference; 0 for points at one distance.
float segment_slope(const GradientPoint *p, int i)
{
    // For points (10, 2) and (20, 7) the slope is 5 / 10 = 0.5. The paired comparisons below also
    // catch a NaN difference, which fails both.
    float dd = p[i + 1].distance - p[i].distance;
    if (!(dd > 0.0f) && !(dd < 0.0f))
        return 0.0f;
    float s = (p[i + 1].height - p[i].height) / dd;
    return std::isfinite(s) ? s : 0.0f;
}

// Drops the point together with the type of the segment that starts at it. The segment before
// keeps its type and now reaches the next point: types A B C D without point 1 become A C D, and A
// spans old points 0 to 2.
void remove_point(EditorGradient *g, int i)
{
    int n = g->points.count;
    if (i < 0 || i >= n)
        return;
    GradientPoint *p = points_of(g);
    std::memmove(p + i, p + i + 1, (size_t)(n - i - 1) * sizeof *p);
    g->points.count--;
    if (i < g->segment_types.count) {
        uint8_t *t = types_of(g);
        std::memmove(t + i, t + i + 1, (size_t)(g->segment_types.count - i - 1));
        g->segment_types.count--;
    }
}

// Expects i between 0 and the current count. Each array first grows by one slot at its end, then
// the tail shifts up to open slot i.
void insert_point(EditorGradient *g, int i, float distance, float height, int type)
{
    if (!kobl_array_append(&g->points, nullptr))
        return;
    // Takes back the slot added to points, so that a failed append leaves both arrays with the
    // counts they had.
    if (!kobl_array_append(&g->segment_types, nullptr)) {
        g->points.count--;
        return;
    }
    int n = g->points.count;
    GradientPoint *p = points_of(g);
    // n already includes the new slot: inserting at 2 among 4 points gives n = 5 and moves 5 - 1 -
    // 2 = 2 points.
    std::memmove(p + i + 1, p + i, (size_t)(n - 1 - i) * sizeof *p);
    p[i] = GradientPoint{distance, height};
    uint8_t *t = types_of(g);
    int tn = g->segment_types.count;
    std::memmove(t + i + 1, t + i, (size_t)(tn - 1 - i));
    t[i] = (uint8_t)type;
}

// Scales the vector to length 1 in place and returns its old length. A zero or non-finite length
// gives the vector (0, 0) instead of a division by zero.
float unit(float *x, float *z)
{
    float len = std::sqrt(*x * *x + *z * *z);
    if (len > 0.0f && std::isfinite(len)) {
        *x /= len;
        *z /= len;
    } else {
        *x = *z = 0.0f;
    }
    return len;
}

// Shared by the mouse handlers below; each calls cursor() before reading them.
float cursor_x, cursor_z;
void cursor(void) { ed_cursor_world(&cursor_x, &cursor_z); }

} // namespace

// The result points into ed.gradients, so it must be looked up again after a gradient is added.
EditorGradient *ed_selected_gradient(void)
{
    if (ed.gradient < 0 || ed.gradient >= ed.gradients.count)
        return nullptr;
    return (EditorGradient *)ed.gradients.items + ed.gradient;
}

void ed_gradient_append_point(EditorGradient *g, float distance, float height, int type)
{
    if (g->points.count >= ED_MAX_POINTS)
        return;
    insert_point(g, g->points.count, distance, height, type);
}

// Flat means at most two points, all at height 0; an empty profile counts too. Placement uses this
// to decide whether a drag may change the axis length.
int ed_gradient_is_flat(const EditorGradient *g)
{
    if (g->points.count > 2)
        return 0;
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    for (int i = 0; i < g->points.count; i++)
        if (p[i].height != 0.0f)
            return 0;
    return 1;
}

// Starts the axis at the middle of the window, 50 units long toward +x, and selects the new
// gradient. Returns its index, or -1 with the selection unchanged when the limit is reached or the
// append fails.
int ed_gradient_new(void)
{
    if (ed.gradients.count >= ED_MAX_GRADIENTS)
        return -1;
    EditorGradient g{};
    ed_screen_to_world((float)(window_width / 2), (float)(window_height / 2), &g.start_x,
                       &g.start_z);
    g.end_x = g.start_x + 50.0f;
    g.end_z = g.start_z;
    // The last value is the element size: a whole GradientPoint here, one byte per type below.
    g.points = GrowArray{nullptr, 0, 0, (int32_t)sizeof(GradientPoint)};
    g.segment_types = GrowArray{nullptr, 0, 0, 1};
    if (!kobl_array_append(&ed.gradients, &g))
        return -1;
    ed.gradient = ed.gradients.count - 1;
    ed_gradient_reset_profile();
    return ed.gradient;
}

// Leaves a flat Line from distance 0 to the axis length, so it must run after the axis is set. A
// new gradient gets points at 0 and 50.
void ed_gradient_reset_profile(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g)
        return;
    g->points.count = 0;
    g->segment_types.count = 0;
    ed_gradient_append_point(g, 0.0f, 0.0f, ED_SEGMENT_LINE);
    ed_gradient_append_point(g, axis_length(g), 0.0f, ED_SEGMENT_LINE);
    ed.point = -1;
}

void ed_gradient_copy(void)
{
    EditorGradient *src = ed_selected_gradient();
    if (!src) {
        ed.status = "No gradient selected";
        return;
    }
    // ed_gradient_new moves the selection to the new gradient, so the source index is kept first.
    int source = ed.gradient;
    if (ed_gradient_new() < 0)
        return;
    // The array may have moved: look both up again.
    src = (EditorGradient *)ed.gradients.items + source;
    EditorGradient *g = ed_selected_gradient();
    // The copy is shifted 10 units sideways from the axis. An axis along +x gives the unit vector
    // (1, 0), so both ends move by -10 in z.
    float ax = src->end_x - src->start_x, az = src->end_z - src->start_z;
    unit(&ax, &az);
    g->start_x = src->start_x + 10.0f * az;
    g->start_z = src->start_z - 10.0f * ax;
    g->end_x = src->end_x + 10.0f * az;
    g->end_z = src->end_z - 10.0f * ax;
    g->points.count = 0;
    g->segment_types.count = 0;
    for (int i = 0; i < src->points.count; i++)
        ed_gradient_append_point(g, points_of(src)[i].distance, points_of(src)[i].height, type_at(src, i));
}

// Slope of the profile at point i, used as the tangent of Curve segments. An end point takes its
// only neighbouring segment. An inner point beside a Line takes that Line's slope, so the curve
// joins it without a kink; between two Curves it takes the mean, 0.2 and 0.6 giving 0.4.
float ed_gradient_slope(int i)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count < 2)
        return 0.0f;
    const GradientPoint *p = points_of(g);
    int n = g->points.count;
    if (i < 1)
        return segment_slope(p, 0);
    if (i >= n - 1)
        return segment_slope(p, n - 2);
    if (type_at(g, i - 1) != ED_SEGMENT_CURVE)
        return segment_slope(p, i - 1);
    if (type_at(g, i) != ED_SEGMENT_CURVE)
        return segment_slope(p, i);
    return (segment_slope(p, i - 1) + segment_slope(p, i)) / 2.0f;
}

// Cubic Hermite height within segment i, with t running from 0 to 1. An index at or past the last
// point gives the last height, which also covers a profile of one point.
float ed_gradient_curve_eval(int i, float t)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    const GradientPoint *p = points_of(g);
    int n = g->points.count;
    if (i < 0)
        i = 0;
    if (i >= n - 1)
        return p[n - 1].height;
    float h0 = p[i].height, h1 = p[i + 1].height;
    float d = p[i + 1].distance - p[i].distance;
    // Slopes are per unit of distance while t spans the whole segment, so they are scaled by its
    // length. With h0 = 0, h1 = 4 and both slopes 0, t = 0.5 gives 12 * 0.25 - 8 * 0.125 = 2.
    float m0 = ed_gradient_slope(i) * d;
    float m1 = ed_gradient_slope(i + 1) * d;
    return h0 + m0 * t + (3.0f * (h1 - h0) - 2.0f * m0 - m1) * t * t + (2.0f * (h0 - h1) + m0 + m1) * t * t * t;
}

// Height at distance d along the profile, held at the first height before the start and at the
// last height past the end. A Line from (0, 0) to (50, 10) at d = 20 gives t = 0.4 and height 4.
float ed_gradient_profile_at(float d)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    const GradientPoint *p = points_of(g);
    int n = g->points.count;
    if (!(d >= p[0].distance))
        return p[0].height;  // also a NaN distance
    for (int i = 0; i + 1 < n; i++) {
        // The half-open range gives a shared point to the segment that starts there. It also skips
        // segments of zero length, so the division below has a positive divisor.
        if (p[i].distance <= d && d < p[i + 1].distance) {
            float t = (d - p[i].distance) / (p[i + 1].distance - p[i].distance);
            if (type_at(g, i) == ED_SEGMENT_CURVE)
                return ed_gradient_curve_eval(i, t);
            return p[i].height + (p[i + 1].height - p[i].height) * t;
        }
    }
    return p[n - 1].height;
}

float ed_gradient_linear_value(float x, float z)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    unit(&ax, &az);  // a zero-length axis gives distance 0 everywhere
    // Projects the position onto the axis, so all positions on a line across it share one height.
    // With the axis from (10, 0) to (60, 0), the position (30, 7) gives d = 20.
    float d = (x - g->start_x) * ax + (z - g->start_z) * az;
    return ed_gradient_profile_at(d);
}

float ed_gradient_radial_value(float x, float z)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    float vx = x - g->start_x, vz = z - g->start_z;
    float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    float d;
    // Ahead of the start, d is the distance from the start point; behind it, the distance from the
    // axis line. With the start at (0, 0) and the axis along +x, (3, 4) gives 5 and (-3, 4) gives
    // 4. Both agree where the dot product is 0, so there is no step.
    if (vx * ax + vz * az >= 0.0f) {
        d = std::sqrt(vx * vx + vz * vz);
    } else {
        unit(&ax, &az);
        float along = vx * ax + vz * az;
        float cx = vx - ax * along, cz = vz - az * along;
        d = std::sqrt(cx * cx + cz * cz);
    }
    return ed_gradient_profile_at(d);
}

// Replaces the profile with terrain heights sampled along the axis, then thins it in two passes:
// nearly straight runs become Lines first, then Curve points that add little are removed.
void ed_gradient_set_from_terrain(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || !ed.track)
        return;
    g->points.count = 0;
    g->segment_types.count = 0;
    float len = axis_length(g);
    float step = ed.track->spacing;
    int level = ed.track->depth;
    // A hostile or huge axis is sampled at most ED_MAX_POINTS - 1 times.
    if (len > 0.0f && std::isfinite(len)) {
        // Widens the step for a long axis. The margin of 2 leaves room for the end point and for
        // one extra sample from rounding.
        if (len / step > (float)(ED_MAX_POINTS - 2))
            step = len / (float)(ED_MAX_POINTS - 2);
        for (int k = 0;; k++) {
            // Multiplying by k avoids the rounding error that repeated addition would build up.
            float t = (float)k * step;
            if (!(t < len))
                break;
            float x = g->start_x + (g->end_x - g->start_x) * t / len;
            float z = g->start_z + (g->end_z - g->start_z) * t / len;
            ed_gradient_append_point(g, t, ed_coarse_height(level, x, z), ED_SEGMENT_CURVE);
        }
    }
    // The end is sampled separately so that the last point lies exactly at the axis length. For a
    // zero-length axis it is the only point.
    ed_gradient_append_point(g, len, ed_coarse_height(level, g->end_x, g->end_z), ED_SEGMENT_CURVE);
    for (int i = 0; i < g->segment_types.count; i++)
        types_of(g)[i] = ED_SEGMENT_CURVE;

    // Height gap between point i and the straight line through its neighbours, so i must be an
    // inner point. For (5, 3) between (0, 0) and (10, 4) the line is at 2 and the gap is 1.
    auto off_line = [&](int i) {
        const GradientPoint *p = points_of(g);
        float dd = p[i + 1].distance - p[i - 1].distance;
        float t = dd > 0.0f ? (p[i].distance - p[i - 1].distance) / dd : 0.0f;
        float line = p[i - 1].height + (p[i + 1].height - p[i - 1].height) * t;
        return std::fabs(p[i].height - line);
    };
    // Going backwards, a removal only shifts points already visited. The joined segment, at index
    // i - 1, becomes a Line.
    for (int i = g->points.count - 2; i >= 1; i--) {
        if (off_line(i) <= 1.0f / 1024.0f) {
            remove_point(g, i);
            types_of(g)[i - 1] = ED_SEGMENT_LINE;
        }
    }
    for (int i = g->points.count - 2; i >= 1; i--) {
        // Uses the looser limit of 1/16 and only where Curves meet on both sides, so the end
        // points of the Lines found above stay in place.
        if (type_at(g, i - 1) == ED_SEGMENT_CURVE && type_at(g, i) == ED_SEGMENT_CURVE && off_line(i) <= 0.0625f)
            remove_point(g, i);
    }
    ed.point = -1;
}

// Frees the two arrays each gradient owns. The outer array keeps its storage, with count 0, for
// later appends.
void ed_gradient_free_all(void)
{
    EditorGradient *g = (EditorGradient *)ed.gradients.items;
    for (int i = 0; i < ed.gradients.count; i++) {
        std::free(g[i].points.items);
        std::free(g[i].segment_types.items);
    }
    ed.gradients.count = 0;
    ed.gradient = ed.point = -1;
}

// Placement (mode 9).

void ed_gradient_placement_press(void)
{
    cursor();
    float reach = ed_handle_size() / 2.0f;
    auto near = [&](float x, float z) { return std::hypot(x - cursor_x, z - cursor_z) < reach; };
    // The selected gradient's handles are tested first, so they can be dragged even under another
    // gradient's. ed.drag becomes 1 for the start and 2 for the end.
    if (EditorGradient *g = ed_selected_gradient()) {
        if (near(g->start_x, g->start_z)) {
            ed.drag = 1;
            return;
        }
        if (near(g->end_x, g->end_z)) {
            ed.drag = 2;
            return;
        }
    }
    ed.drag = 0;
    EditorGradient *all = (EditorGradient *)ed.gradients.items;
    // A press on another gradient only selects it, and dragging takes a second press. Where
    // handles overlap, the highest index wins.
    for (int i = 0; i < ed.gradients.count; i++) {
        if (near(all[i].start_x, all[i].start_z) || near(all[i].end_x, all[i].end_z)) {
            ed.gradient = i;
            ed.point = -1;
        }
    }
}

// A flat gradient's ends move freely, since its profile is rebuilt on release. Otherwise the axis
// length must keep matching the profile: dragging the start moves the whole axis, and dragging the
// end only turns it.
void ed_gradient_placement_drag(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || ed.drag == 0)
        return;
    cursor();
    int flat = ed_gradient_is_flat(g);
    if (ed.drag == 1) {
        if (flat) {
            g->start_x = cursor_x;
            g->start_z = cursor_z;
        } else {
            float dx = cursor_x - g->start_x, dz = cursor_z - g->start_z;
            g->start_x += dx;
            g->start_z += dz;
            g->end_x += dx;
            g->end_z += dz;
        }
    } else if (ed.drag == 2) {
        if (flat) {
            g->end_x = cursor_x;
            g->end_z = cursor_z;
        } else {
            float ux = cursor_x - g->start_x, uz = cursor_z - g->start_z;
            unit(&ux, &uz);
            // A profile that is not flat has at least one point, so the index is valid. With the
            // last point at 50, the end stays 50 units from the start in the cursor's direction.
            float last = points_of(g)[g->points.count - 1].distance;
            g->end_x = g->start_x + ux * last;
            g->end_z = g->start_z + uz * last;
        }
    }
}

void ed_gradient_placement_release(void)
{
    EditorGradient *g = ed_selected_gradient();
    // The axis length may have changed, so the flat profile is rebuilt to reach the new end.
    if (g && ed.drag != 0 && ed_gradient_is_flat(g))
        ed_gradient_reset_profile();
}

// Profile editing (mode 10): the graph lies on the ground from the start point,
// distance toward +x and height toward -z.

void ed_gradient_edit_click(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g)
        return;
    cursor();
    float reach = ed_handle_size() / 2.0f;
    GradientPoint *p = points_of(g);
    for (int i = 0; i < g->points.count; i++) {
        // With the start at (100, 100), a point at distance 20 and height 5 is drawn at (120, 95).
        float gx = g->start_x + p[i].distance, gz = g->start_z - p[i].height;
        if (std::hypot(gx - cursor_x, gz - cursor_z) < reach) {
            ed.point = i;
            ed.drag = 1;
            ed_segment_type.index = type_at(g, i);
            return;
        }
    }
    ed.drag = 0;
    if (g->points.count < 2)
        return;
    // Away from the handles, a click between two points in x splits that segment. The new point
    // takes the cursor's height, and both halves keep the old type.
    for (int i = 1; i < g->points.count; i++) {
        if (g->start_x + p[i - 1].distance < cursor_x && cursor_x < g->start_x + p[i].distance) {
            int type = type_at(g, i - 1);
            insert_point(g, i, cursor_x - g->start_x, g->start_z - cursor_z, type);
            ed.point = i;
            ed.drag = 1;
            ed_segment_type.index = type;
            return;
        }
    }
}

void ed_gradient_edit_drag(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || ed.drag != 1 || ed.point < 0 || ed.point >= g->points.count)
        return;
    cursor();
    float d = cursor_x - g->start_x, h = g->start_z - cursor_z;
    float step = (float)ed_granularity.value;
    if (step != 0.0f) {
        // Rounds to the nearest multiple: with step 5, 12 becomes 10 and 13 becomes 15. A step of
        // 0 turns snapping off.
        d = std::floor(d / step + 0.5f) * step;
        h = std::floor(h / step + 0.5f) * step;
    }
    GradientPoint *p = points_of(g);
    int i = ed.point, n = g->points.count;
    // The end points change only in height, so the profile keeps its start distance and its
    // length.
    if (i == 0 || i == n - 1) {
        p[i].height = h;
        return;
    }
    // Dragging an inner point onto or past a neighbour deletes it and ends the drag, which keeps
    // the distances in rising order for ed_gradient_profile_at.
    if (d <= p[i - 1].distance || d >= p[i + 1].distance) {
        remove_point(g, i);
        ed.drag = 0;
        ed.point = -1;
        return;
    }
    p[i] = GradientPoint{d, h};
}
