// Bike part, wheel and rider models and the bikes' collision shapes, shaped around the
// build-pose geometry of the bike table (every bike shares it).
#include "tools/databuild/databuild_bike.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/bikeinfo.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_atlas.h"
#include "tools/databuild/databuild_images.h"
#include "tools/databuild/databuild_meshkit.h"

namespace {

// Generates the bike, wheel and rider meshes and the collision spheres from one shared geometry
// entry plus fixed measurements, and adds them to the global archive. Most pieces are given in
// build-pose coordinates, shifted into their part's own frame, gathered into a mesh by material
// and snapped once the model is complete. The shapes read the same table as the meshes, so what is
// drawn and what collides move together when the table changes. db_step_bikes drives it all:
// full-detail models first, then coarser ones under a lowered db_mesh_detail, then the shapes. In
// these coordinates x runs to the right, y up and z backwards.
const double PI = 3.14159265358979323846;

const BikeInfo &geo() { return *bike_table[0]; }

DbVec v3(const float p[3]) { return {p[0], p[1], p[2]}; }

// A rectangle pulled in by two texels of a 256 texture, so mip levels do not bleed.
DbUvRect in(DbUvRect r)
{
    // ATLAS_ENGINE's u range of 0.75 to 1.0 becomes about 0.758 to 0.992. The inset is a fixed
    // fraction of the image, so on the 128-texel helmet texture it comes to one texel.
    const float e = 2.0f / 256.0f;
    return {r.u0 + e, r.v0 + e, r.u1 - e, r.v1 - e};
}

DbVec axis_up()  // along the steering axis, bottom to top
{
    return db_unit(v3(geo().fork_top) - v3(geo().fork_bottom));
}

// The angle whose cosine and sine are the axis's y and z, measured from upright toward the rear.
// An axis of (0, 0.8, 0.6) gives about 0.64 radians. Boxes that should lean with the fork take
// this as their turn about x.
double rake() { return std::atan2(axis_up().z, axis_up().y); }

// A box between lo and hi turned about x by angle (about its own centre), then placed
// with its centre at c.
void tilted_box(DbMesh *m, DbVec half, double angle, DbVec c, DbUvRect uv)
{
    // Remembering the vertex count lets the turn and the move touch this box alone and leave
    // earlier pieces of the mesh where they are. The turn must come before the move: the box is
    // still centred on the origin then, so it spins in place instead of swinging around the
    // origin.
    size_t first = m->vertices.size();
    db_mesh_box_uv(m, half * -1, half, uv);
    db_mesh_rotate_x(m, first, angle);
    db_mesh_move(m, first, c);
}

DbMesh plastic_mesh()
{
    DbMesh m;
    m.shininess = 40.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.45f;
    return m;
}

// Derives the shine layer from the base mesh's present geometry. Call it after the last piece has
// gone into the base, because pieces added later would have no layer over them.
DbMesh chrome_layer(const DbMesh &base)
{
    DbMesh r = db_mesh_shell(base, 0.004);
    r.shininess = -1.0f;
    r.intensity = 0.55f;
    r.specular[0] = r.specular[1] = r.specular[2] = 1.0f;
    return r;
}

// Runs as the last step of each model builder, since moving vertices after the snap would take
// them off their snapped values.
void finish(DbModel *model)
{
    for (DbMesh &m : model->meshes)
        db_mesh_snap(&m);
}

// ---- frame -----------------------------------------------------------------------

DbModel frame_model(const DbBikeStyle *st)
{
    // The frame's own origin in the build pose. The coordinates below are build-pose positions and
    // have to lose this offset exactly once: the two lambdas subtract it, and boxes added directly
    // are moved by it afterwards. With an origin of (0, 2, 4), a point at (0, 2.5, 4.2) would end
    // up at (0, 0.5, 0.2).
    const DbVec o = v3(geo().frame_pos);
    DbMesh m = plastic_mesh(), pipe;
    pipe.shininess = 60.0f;
    auto tube = [&](DbMesh *mesh, DbVec a, DbVec b, double ra, double rb, int sides, DbUvRect uv) {
        db_mesh_tube(mesh, a - o, b - o, ra, rb, sides, in(uv));
    };
    // The points come in by value, so the shift changes a private copy and not the caller's list.
    auto bent = [&](DbMesh *mesh, std::vector<DbVec> pts, double r, int sides, DbUvRect uv) {
        for (DbVec &p : pts)
            p = p - o;
        db_mesh_bent_tube(mesh, pts.data(), (int)pts.size(), r, sides, in(uv));
    };
    DbVec up = axis_up();
    // The axis is a unit vector, so these factors are plain lengths: the head tube starts 0.15
    // above the fork's lower end and stops 0.2 short of its top.
    DbVec head0 = v3(geo().fork_bottom) + up * 0.15, head1 = v3(geo().fork_top) - up * 0.2;
    // head tube and the two main spars down to the swingarm pivot
    tube(&m, head0, head1, 0.13, 0.13, 8, ATLAS_FRAME);
    for (double sx : {-1.0, 1.0}) {
        bent(&m, {{sx * 0.1, 2.55, 2.0}, {sx * 0.33, 2.5, 2.7}, {sx * 0.36, 2.15, 3.85}, {sx * 0.34, 1.65, 4.17}}, 0.09, 6,
             ATLAS_FRAME);
        // cradle under the engine, subframe up to the seat
        bent(&m, {{sx * 0.05, 0.9, 2.68}, {sx * 0.2, 0.78, 3.3}, {sx * 0.3, 1.25, 4.12}}, 0.06, 5, ATLAS_FRAME);
        bent(&m, {{sx * 0.34, 2.25, 3.95}, {sx * 0.3, 2.72, 5.6}}, 0.055, 5, ATLAS_FRAME);
        bent(&m, {{sx * 0.33, 1.72, 4.3}, {sx * 0.3, 2.7, 5.35}}, 0.05, 5, ATLAS_FRAME);
        // foot pegs
        DbVec peg = {sx * 0.55, geo().frame_pos[1] + geo().peg_left[1], geo().frame_pos[2] + geo().peg_left[2]};
        // peg_left is already relative to the frame. The frame position added to y and z above
        // cancels out when o is subtracted here, leaving the table's own peg height and depth. The
        // left peg's values serve both sides, with only x mirrored.
        size_t first = m.vertices.size();
        db_mesh_box_uv(&m, {-0.18, -0.045, -0.1}, {0.18, 0.045, 0.1}, in(ATLAS_DARK));
        db_mesh_move(&m, first, peg - o);
    }
    tube(&m, {0, 2.0, 1.85}, {0, 0.9, 2.68}, 0.08, 0.07, 6, ATLAS_FRAME);  // down tube
    // engine: cases and the cylinder with its head
    {
        // The box is built at build-pose coordinates and then shifted. Starting the move at first
        // matters because the tubes before it are already in the frame's coordinates and would
        // otherwise be shifted twice.
        size_t first = m.vertices.size();
        db_mesh_box_uv(&m, {-0.34, 0.86, 2.85}, {0.34, 1.68, 3.95}, in(ATLAS_ENGINE));
        db_mesh_move(&m, first, o * -1);
        // The cylinder's top is 0.75 above its foot, so the tangent turns the lean into a forward
        // offset: about 0.09 for a two-stroke (z 3.01) and 0.15 for a four-stroke (z 2.95).
        double tilt = st->two_stroke ? 0.12 : 0.2;
        DbVec c0 = {0, 1.55, 3.1}, c1 = {0, 2.3, 3.1 - 0.75 * std::tan(tilt)};
        tube(&m, c0, c1, 0.26, 0.3, 8, ATLAS_ENGINE);
        tube(&m, {-0.36, 1.3, 3.55}, {0.36, 1.3, 3.55}, 0.24, 0.24, 8, ATLAS_ENGINE);  // crank and clutch covers
    }
    // tank and radiator shrouds, seat, rear fender, side panels with the plate backings
    double tk = st->tank;
    // The style's factor scales the tank about a fixed centre, so a larger tank grows in all
    // directions. At 1.05 the 0.62 along the bike becomes 0.651. The shrouds below scale in height
    // and length but keep their thickness and position.
    db_mesh_ellipsoid(&m, DbVec{0, 2.88, 3.05} - o, {0.4 * tk, 0.27 * tk, 0.62 * tk}, 6, 10, in(ATLAS_PLASTIC));
    for (double sx : {-1.0, 1.0})
        tilted_box(&m, {0.03, 0.4 * tk, 0.42 * tk}, -0.55, DbVec{sx * 0.47, 2.45, 2.62} - o, ATLAS_SHROUD);
    {
        size_t first = m.vertices.size();
        db_mesh_box_uv(&m, {-0.3, 2.86, 3.35}, {0.3, 3.08, 5.35}, in(ATLAS_SEAT));
        db_mesh_move(&m, first, o * -1);
    }
    tilted_box(&m, {0.34, 0.05, 0.7}, -0.12, DbVec{0, 3.0, 5.95} - o, ATLAS_FENDER);
    for (double sx : {-1.0, 1.0}) {
        // side panel: the plate's background; the number sits just outside it
        size_t first = m.vertices.size();
        // The ends are picked by side so that the low x stays below the high x; multiplying both
        // by sx would swap them on the left. The number quad of side_plates_model lies at x 0.445,
        // 0.005 outside this panel, and leaves a margin of 0.05 along the bike and 0.01 in height.
        // Move the two together.
        db_mesh_box_uv(&m, {sx > 0 ? 0.38 : -0.44, 2.36, 4.55}, {sx > 0 ? 0.44 : -0.38, 3.0, 5.65}, in(ATLAS_BACKING));
        db_mesh_move(&m, first, o * -1);
    }
    // the exhaust: header or expansion chamber (under a chrome layer) and silencer
    if (st->two_stroke) {
        const std::vector<DbVec> path = {{0.1, 2.05, 2.95}, {0.22, 1.85, 2.5}, {0.36, 1.3, 2.6},
                                         {0.42, 1.2, 3.3},  {0.44, 1.55, 3.9},  {0.44, 1.8, 4.4}};
        // One radius for each path point. Segment k runs from swell[k] to swell[k + 1], so
        // neighbouring segments meet at the same width and the chamber is widest, 0.24, at the
        // fourth point. A point added to the path needs a radius here too, or the loop reads past
        // the end.
        const double swell[] = {0.09, 0.12, 0.2, 0.24, 0.17, 0.1};
        for (size_t k = 0; k + 1 < path.size(); k++)
            tube(&pipe, path[k], path[k + 1], swell[k], swell[k + 1], 8, ATLAS_CHROME);
    } else {
        bent(&pipe, {{0.08, 2.1, 2.85}, {0.25, 1.75, 2.55}, {0.4, 1.3, 2.85}, {0.44, 1.5, 3.85}, {0.44, 1.8, 4.4}},
             0.085, 8, ATLAS_CHROME);
    }
    // Starts at (0.44, 1.8, 4.4), the point where both exhaust paths end. Changing either path's
    // last point means changing this one as well.
    tube(&m, {0.44, 1.8, 4.4}, {0.44, 2.2, 6.0}, 0.16, 0.13, 8, ATLAS_BAR);
    // rear shock body
    tube(&m, {0, 2.45, 4.0}, {0, 1.7, 4.38}, 0.12, 0.1, 6, ATLAS_ENGINE);
    DbModel model;
    model.meshes.push_back(m);
    model.meshes.push_back(pipe);
    model.meshes.push_back(chrome_layer(pipe));
    finish(&model);
    return model;
}

// ---- forks -----------------------------------------------------------------------

DbModel fork_upper_model()
{
    // Nothing is subtracted in this part: its pieces are given directly in its own frame, with the
    // origin on the steering axis at the top clamp. The table's grip points are used as they stand
    // for the same reason.
    const BikeInfo &g = geo();
    DbVec up = axis_up();
    double w = g.fork_width / 2;
    DbMesh m = plastic_mesh(), tubes;
    tubes.shininess = 80.0f;
    for (double d : {0.0, -0.38})
        tilted_box(&m, {w + 0.14, 0.06, 0.16}, rake(), up * d, ATLAS_ALLOY);  // top and bottom clamps
    for (double sx : {-1.0, 1.0}) {
        DbVec x = {sx * w, 0, 0};
        db_mesh_tube(&tubes, x + up * 0.08, x - up * 1.75, 0.085, 0.085, 8, in(ATLAS_CHROME));
        // risers up the steering axis to the bar
        db_mesh_tube(&m, DbVec{sx * 0.2, 0, 0} + up * 0.05, DbVec{sx * 0.22, 0.93, 0.5}, 0.055, 0.05, 6, in(ATLAS_ALLOY));
        // grips at the table's grip points
        DbVec grip = {sx * g.grip_right[0], g.grip_right[1], g.grip_right[2]};
        // The grip reaches 0.2 inward and 0.08 outward from the table's point. Because sx
        // multiplies both offsets, inward stays toward the middle on either side.
        db_mesh_tube(&m, grip - DbVec{sx * 0.2, 0, 0}, grip + DbVec{sx * 0.08, 0, 0}, 0.07, 0.07, 8, in(ATLAS_DARK));
    }
    DbVec gl = v3(g.grip_left), gr = v3(g.grip_right);
    // The ends and the bends at 0.72 follow the table's grips, while the middle stretch is fixed
    // just above the risers' tops at (0.22, 0.93, 0.5). If the grips move in the table, the outer
    // bar follows and the clamped part stays on its risers.
    std::vector<DbVec> bar = {gl, {-0.72, gl.y + 0.02, gl.z - 0.05}, {-0.4, 0.99, 0.56}, {0.4, 0.99, 0.56},
                              {0.72, gr.y + 0.02, gr.z - 0.05}, gr};
    db_mesh_bent_tube(&m, bar.data(), (int)bar.size(), 0.045, 6, in(ATLAS_BAR));
    tilted_box(&m, {0.22, 0.05, 0.06}, 0, {0, 1.02, 0.56}, ATLAS_DARK);  // bar pad
    // front number plate background, leaning with the fork
    DbVec fwd = db_cross(up, db_vec(1, 0, 0));  // square to the axis, toward the front
    // The backing is centred 0.33 ahead of the axis and is 0.025 deep to each side, so its front
    // face lies at 0.355. front_plate_model puts the digits at 0.36, just clear of it, and makes
    // them 0.04 smaller on each edge.
    tilted_box(&m, {0.42, 0.36, 0.025}, rake(), up * 0.05 + fwd * 0.33, ATLAS_BACKING);
    DbModel model;
    model.meshes.push_back(m);
    model.meshes.push_back(tubes);
    model.meshes.push_back(chrome_layer(tubes));
    finish(&model);
    return model;
}

DbModel fork_lower_model()
{
    const BikeInfo &g = geo();
    const DbVec o = v3(g.fork_bottom);
    DbVec up = axis_up();
    // The lower fork's frame has its origin at the fork's bottom end, so the axle is worked out as
    // an offset from there and the rest of the part is placed around it.
    DbVec axle = v3(g.front_wheel.pos) - o;
    double w = g.fork_width / 2;
    DbMesh m = plastic_mesh();
    for (double sx : {-1.0, 1.0}) {
        DbVec x = {sx * w, 0, 0};
        db_mesh_tube(&m, axle + x - up * 0.12, axle + x + up * 1.0, 0.12, 0.13, 8, in(ATLAS_ALLOY));
        tilted_box(&m, {0.06, 0.11, 0.12}, rake(), axle + x, ATLAS_DARK);  // axle lug
    }
    db_mesh_tube(&m, axle - DbVec{w + 0.08, 0, 0}, axle + DbVec{w + 0.08, 0, 0}, 0.045, 0.045, 6, in(ATLAS_ALLOY));
    // the fender follows the wheel: pieces along an arc over the tyre
    double r = g.front_wheel.ring_radius + g.front_wheel.tube_radius + 0.16;
    for (int k = 0; k < 6; k++) {
        // Zero is straight ahead of the axle and a quarter turn is straight above it. The six
        // pieces go from 54 to 130.5 degrees in steps of 15.3. The first sits 0.59 r ahead and
        // 0.81 r up, the last 0.65 r behind and 0.76 r up.
        double a = PI * (0.3 + 0.085 * k);  // from the wheel's front, up and over
        DbVec c = axle + DbVec{0, std::sin(a) * r, -std::cos(a) * r};
        // Taking off a quarter turn lays each piece along the arc: one at the very top would be
        // level, and the first, at 54 degrees, is turned by -36.
        tilted_box(&m, {0.27, 0.03, 0.2}, a - PI / 2, c, ATLAS_FENDER);
    }
    DbModel model;
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

// ---- swingarm --------------------------------------------------------------------

DbModel swingarm_model()
{
    const BikeInfo &g = geo();
    const DbVec o = v3(g.swingarm_pos);
    DbVec pivot = v3(g.pivot) - o, axle = v3(g.rear_wheel.pos) - o;
    double w = g.frame_box[0] / 2;
    DbMesh m = plastic_mesh();
    for (double sx : {-1.0, 1.0}) {
        // The arm tapers toward the axle, and its pivot end sits 0.06 further in than its axle
        // end.
        db_mesh_tube(&m, pivot + DbVec{sx * (w - 0.06), 0, 0}, axle + DbVec{sx * w, 0, 0}, 0.11, 0.075, 6,
                     in(ATLAS_ALLOY));
        tilted_box(&m, {0.05, 0.1, 0.14}, 0, axle + DbVec{sx * w, 0, 0.05}, ATLAS_DARK);  // chain adjuster
    }
    db_mesh_tube(&m, pivot + DbVec{-w, 0, 0.35}, pivot + DbVec{w, 0, 0.35}, 0.07, 0.07, 6, in(ATLAS_ALLOY));
    db_mesh_tube(&m, pivot - DbVec{w + 0.05, 0, 0}, pivot + DbVec{w + 0.05, 0, 0}, 0.1, 0.1, 8, in(ATLAS_ALLOY));
    db_mesh_tube(&m, axle - DbVec{w + 0.08, 0, 0}, axle + DbVec{w + 0.08, 0, 0}, 0.045, 0.045, 6, in(ATLAS_ALLOY));
    // chain runs along the left arm
    db_mesh_tube(&m, pivot + DbVec{-w - 0.08, 0.12, 0}, axle + DbVec{-w - 0.08, 0.3, 0}, 0.025, 0.025, 4,
                 in(ATLAS_DARK));
    // The lower run mirrors the upper one: the two are 0.22 apart at the pivot and spread to 0.6
    // at the axle.
    db_mesh_tube(&m, pivot + DbVec{-w - 0.08, -0.1, 0}, axle + DbVec{-w - 0.08, -0.3, 0}, 0.025, 0.025, 4,
                 in(ATLAS_DARK));
    DbModel model;
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

// ---- plates: the number texture's digits over the plate backgrounds ---------------

void plate_quad(DbMesh *m, DbVec c, DbVec right, DbVec upv, double hw, double hh)
{
    // The corners go bottom left, bottom right, top right, top left as the reader sees them, so
    // right crossed with upv has to point at the reader. On the bike's right side, (0, 0, -1)
    // crossed with (0, 1, 0) gives +x, which is outward. Reversing right alone would turn the quad
    // inward and mirror the digits when read from outside.
    db_mesh_quad(m, c - right * hw - upv * hh, c + right * hw - upv * hh, c + right * hw + upv * hh,
                 c - right * hw + upv * hh, PLATE_FULL, 0);
}

DbModel side_plates_model()
{
    const DbVec o = v3(geo().frame_pos);
    DbMesh m = plastic_mesh();
    // read from outside: on the right the text runs toward the front (-z), on the left toward the back
    plate_quad(&m, DbVec{0.445, 2.68, 5.1} - o, {0, 0, -1}, {0, 1, 0}, 0.5, 0.31);
    plate_quad(&m, DbVec{-0.445, 2.68, 5.1} - o, {0, 0, 1}, {0, 1, 0}, 0.5, 0.31);
    DbModel model;
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

DbModel front_plate_model()
{
    DbVec up = axis_up();
    DbVec fwd = db_cross(up, db_vec(1, 0, 0));
    DbMesh m = plastic_mesh();
    // Passing the steering axis as the plate's upward direction makes the digits lean with the
    // backing behind them.
    plate_quad(&m, up * 0.05 + fwd * 0.36, {-1, 0, 0}, up, 0.38, 0.32);
    DbModel model;
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

// ---- wheels ----------------------------------------------------------------------

DbModel wheel_model(int rear)
{
    const WheelGeometry &w = rear ? geo().rear_wheel : geo().front_wheel;
    double R = w.ring_radius + w.tube_radius;  // the tyre's outside, as the contacts see it
    // The rim radius hangs off the tyre's outside, so a change to the table's wheel size moves
    // rim, spokes and tyre walls together, while the tyre stays 0.33 deep.
    double hw = rear ? 0.19 : 0.15, rim = R - 0.33;
    DbMesh tyre, metal;
    tyre.shininess = 6.0f;
    tyre.specular[0] = tyre.specular[1] = tyre.specular[2] = 0.15f;
    metal.shininess = 50.0f;
    // Pairs of x and radius, from the left bead over the tread to the right bead. With an outer
    // radius of 1.1, the beads sit at 0.77 and the side walls run from 0.85 to 0.98. The count
    // handed to the lathe must match the number of pairs.
    const double profile[][2] = {{-hw * 0.75, rim},      {-hw, rim + 0.08},    {-hw, R - 0.12}, {-hw * 0.72, R - 0.02},
                                 {0, R},                 {hw * 0.72, R - 0.02}, {hw, R - 0.12},  {hw, rim + 0.08},
                                 {hw * 0.75, rim}};
    db_mesh_lathe_x(&tyre, profile, 9, 20, in(WHEEL_TYRE));
    // A closed section, so the last pair repeats the first; the tyre and hub profiles are open. In
    // all four profiles of this wheel the outer surface runs from -x to +x, a direction to keep
    // when adding one.
    const double hoop[][2] = {{0.11, rim - 0.07}, {-0.11, rim - 0.07}, {-0.12, rim + 0.01},
                              {0.12, rim + 0.01}, {0.11, rim - 0.07}};
    db_mesh_lathe_x(&metal, hoop, 5, 16, in(WHEEL_RIM));
    const double hub[][2] = {{-0.3, 0.05}, {-0.3, 0.17}, {-0.2, 0.22}, {0.2, 0.22}, {0.3, 0.17}, {0.3, 0.05}};
    db_mesh_lathe_x(&metal, hub, 6, 12, in(WHEEL_HUB));
    // spokes, laced crossing from each flange to the rim
    const int spokes = db_mesh_detail < 1 ? 0 : 12;  // the far level shows the rim and hub only
    // With no spokes the body is skipped entirely, so the division by spokes is not reached.
    for (int k = 0; k < spokes; k++) {
        // Even spokes start at the left flange and odd ones at the right, 30 degrees apart, and
        // each slants about 20 degrees its own way. Spoke 0 leaves at 0 and lands at -20 degrees,
        // spoke 1 leaves at 30 and lands at 50, and spoke 2 lands at 40, which is what makes them
        // cross.
        double side = k % 2 ? 1 : -1, a = 2 * PI * k / spokes, b = a + side * 0.35;
        DbVec from = {side * 0.2, 0.2 * std::cos(a), 0.2 * std::sin(a)};
        // Ends on the inner face of the hoop, which has this same radius; the two must change
        // together.
        DbVec to = {side * 0.05, (rim - 0.07) * std::cos(b), (rim - 0.07) * std::sin(b)};
        db_mesh_tube(&metal, from, to, 0.018, 0.018, 3, in(WHEEL_SPOKE), 0);
    }
    // brake disc: left on the front, right on the rear
    double dx = rear ? 0.27 : -0.27, dr0 = 0.2, dr1 = rear ? 0.36 : 0.45;
    const double disc[][2] = {{dx - 0.012, dr0}, {dx - 0.012, dr1}, {dx + 0.012, dr1}, {dx + 0.012, dr0},
                              {dx - 0.012, dr0}};
    db_mesh_lathe_x(&metal, disc, 5, 16, in(WHEEL_DISC));
    DbModel model;
    model.meshes.push_back(tyre);
    model.meshes.push_back(metal);
    finish(&model);
    return model;
}

// ---- the rider -------------------------------------------------------------------

// Bone numbers of rider_point_table's order.
enum {
    // Left and right have to stay neighbours with left first, because limbs finds a side's bone by
    // adding 0 or 1 to the left one. BONES comes last so that it equals the number of bones.
    BONE_FOREARM_L, BONE_FOREARM_R, BONE_UPPER_ARM_L, BONE_UPPER_ARM_R, BONE_SHIN_L, BONE_SHIN_R,
    BONE_THIGH_L, BONE_THIGH_R, BONE_PELVIS, BONES
};

DbVec rest(int bone) { return v3(rider_point_table[bone]); }

// Makes the body from separate pieces that each follow a single bone. Neighbouring pieces overlap
// at the joints to keep bends covered: the upper arm runs 0.04 past the elbow and the forearm
// starts 0.04 before it. The weighting call covers the vertices from first onward, so it has to
// come right after its piece and before first is taken again.
void limbs(DbMesh *m, int with_torso)
{
    const BikeInfo &g = geo();
    if (with_torso) {
        size_t first = m->vertices.size();
        double hip = rest(BONE_PELVIS).y, sh = rest(BONE_UPPER_ARM_R).y;
        // The sections climb from hip to neck. Four are tied to the hip or shoulder height and
        // follow the table, as does the neck, but the third is fixed at y 0. The hip section at
        // hip + 0.3 must therefore stay below 0 and the one at sh - 0.35 above it, or the surface
        // would fold back on itself.
        const DbSection torso[] = {{hip - 0.18, 0.05, 0.42, 0.29}, {hip + 0.3, 0.03, 0.4, 0.27},
                                   {0.0, 0.0, 0.46, 0.3},          {sh - 0.35, 0.0, 0.55, 0.32},
                                   {sh + 0.08, 0.0, 0.42, 0.27},   {sh + 0.22, -0.02, 0.19, 0.17}};
        db_mesh_loft_y(m, torso, 6, 10, in(BODY_JERSEY));
        db_mesh_weight(m, first, BONES, BONE_PELVIS);
    }
    for (int side = 0; side < 2; side++) {
        double sx = side ? 1 : -1;
        DbVec shoulder = rest(BONE_UPPER_ARM_L + side), elbow = rest(BONE_FOREARM_L + side);
        // The rest pose holds the arms straight out sideways, so forearm lengths are laid along x.
        // The sleeve stops 0.16 short of the forearm's length and the glove ends 0.04 beyond it.
        DbVec wrist = elbow + DbVec{sx * (g.forearm - 0.16), 0, 0}, hand = elbow + DbVec{sx * (g.forearm + 0.04), 0, 0};
        size_t first = m->vertices.size();
        db_mesh_tube(m, shoulder - DbVec{sx * 0.12, 0, 0}, elbow + DbVec{sx * 0.04, 0, 0}, 0.2, 0.16, 8, in(BODY_SLEEVE));
        db_mesh_weight(m, first, BONES, BONE_UPPER_ARM_L + side);
        first = m->vertices.size();
        db_mesh_tube(m, elbow - DbVec{sx * 0.04, 0, 0}, wrist, 0.16, 0.12, 8, in(BODY_SLEEVE));
        db_mesh_weight(m, first, BONES, BONE_FOREARM_L + side);
        first = m->vertices.size();
        db_mesh_tube(m, wrist - DbVec{sx * 0.02, 0, 0}, hand, 0.12, 0.1, 6, in(BODY_GLOVE));
        // The glove follows the forearm, as the skeleton has no bone for the hand.
        db_mesh_weight(m, first, BONES, BONE_FOREARM_L + side);

        DbVec hipj = rest(BONE_THIGH_L + side), knee = rest(BONE_SHIN_L + side);
        DbVec ankle = knee - DbVec{0, g.shin - 0.16, 0}, sole = knee - DbVec{0, g.shin, 0};
        first = m->vertices.size();
        db_mesh_tube(m, hipj + DbVec{0, 0.12, 0.02}, knee - DbVec{0, 0.05, 0}, 0.27, 0.2, 8, in(BODY_PANTS));
        db_mesh_weight(m, first, BONES, BONE_THIGH_L + side);
        first = m->vertices.size();
        db_mesh_tube(m, knee + DbVec{0, 0.06, 0}, ankle, 0.21, 0.18, 8, in(BODY_BOOT));
        // The foot reaches 0.55 forward and 0.18 back from below the knee, and its top rises 0.05
        // above the ankle into the shin tube. It shares first with that tube, so both are tied to
        // the shin and the ankle does not bend.
        db_mesh_box_uv(m, DbVec{sole.x - 0.13, sole.y, sole.z - 0.55}, DbVec{sole.x + 0.13, ankle.y + 0.05, sole.z + 0.18},
                       in(BODY_BOOT));
        db_mesh_weight(m, first, BONES, BONE_SHIN_L + side);
    }
}

DbMesh cloth_mesh()
{
    DbMesh m;
    m.shininess = 10.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.2f;
    return m;
}

// The first-person body leaves out the torso and keeps the arms and legs; the head is a model of
// its own in either case.
DbModel rider_body(int first_person)
{
    DbModel model;
    model.bones = BONES;
    model.skeleton = "rider";
    DbMesh m = cloth_mesh();
    limbs(&m, !first_person);
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

DbModel rider_plate()
{
    DbModel model;
    model.bones = BONES;
    model.skeleton = "rider";
    DbMesh m = cloth_mesh();
    double sh = rest(BONE_UPPER_ARM_R).y;
    // on the back (+z), read from behind: the text runs toward +x
    plate_quad(&m, {0, sh - 0.55, 0.335}, {1, 0, 0}, {0, 1, 0}, 0.34, 0.3);
    // The plate follows the same bone as the torso, so the number stays on the back when the rider
    // leans. Its depth of 0.335 places it just behind the torso's 0.32 at the section near the
    // shoulders.
    db_mesh_weight(&m, 0, BONES, BONE_PELVIS);
    model.meshes.push_back(m);
    finish(&model);
    return model;
}

DbModel rider_head()
{
    // Head frame: origin at the neck (the table's head point), y up, z backwards.
    DbMesh shell = plastic_mesh(), visor = plastic_mesh();
    // The goggles are a mesh of their own because shininess is set for a whole mesh.
    visor.shininess = 90.0f;
    // The rider's collision shape puts its helmet sphere at this same offset from the head point,
    // so moving the shell calls for moving that sphere as well.
    db_mesh_ellipsoid(&shell, {0, 0.45, 0.03}, {0.42, 0.46, 0.5}, 8, 12, in(HEAD_SHELL));
    db_mesh_ellipsoid(&shell, {0, 0.15, -0.38}, {0.3, 0.17, 0.22}, 4, 8, in(HEAD_CHIN));
    tilted_box(&shell, {0.3, 0.025, 0.24}, -0.25, {0, 0.82, -0.5}, HEAD_SHELL);  // peak
    // The front face lies at z -0.52, ahead of the shell's foremost point at -0.47, so the goggles
    // stand out from the helmet.
    tilted_box(&visor, {0.33, 0.09, 0.06}, 0.1, {0, 0.44, -0.46}, HEAD_GOGGLE);  // goggles
    DbModel model;
    model.meshes.push_back(shell);
    model.meshes.push_back(visor);
    finish(&model);
    return model;
}

// ---- shapes ----------------------------------------------------------------------

ShapeSphere sphere(DbVec c, double r, float mu, float k, float damp)
{
    ShapeSphere s;
    s.x = (float)c.x, s.y = (float)c.y, s.z = (float)c.z;
    s.radius = (float)r, s.mu = mu, s.k = k, s.c = damp;
    return s;
}

// Spheres between s[i] and s[j], centres and radii in even steps, as few as leave
// each sphere's neighbour within DB_SHAPE_LINK of their radii: the two become one
// piece with no slot between them that another bike's tyre or part could wedge in.
void bridge(std::vector<ShapeSphere> *s, size_t i, size_t j)
{
    // These are copies on purpose: the push_back below can reallocate the vector, which would
    // leave references into it dangling.
    const ShapeSphere a = (*s)[i], b = (*s)[j];
    double d = std::sqrt((double)(b.x - a.x) * (b.x - a.x) + (double)(b.y - a.y) * (b.y - a.y) +
                         (double)(b.z - a.z) * (b.z - a.z));
    int n = 1;
    // Tells whether n even steps are short enough, testing each one against the radii at its own
    // two ends, so on a tapered link the thin end decides. If DB_SHAPE_LINK were 0.5, two spheres
    // of radius 0.2 set 0.9 apart would need steps of at most 0.2: four steps give 0.225 and fail,
    // five give 0.18 and pass.
    auto linked = [&](int n) {
        for (int k = 0; k < n; k++) {
            double r0 = a.radius + (b.radius - a.radius) * k / n, r1 = a.radius + (b.radius - a.radius) * (k + 1) / n;
            if (d / n > DB_SHAPE_LINK * (r0 + r1))
                return false;
        }
        return true;
    };
    // The step length shrinks toward zero while the radii do not, so the search ends as long as
    // the radii are positive.
    while (!linked(n))
        n++;
    // Both ends already exist, so n steps add n - 1 spheres, and none when the pair is close
    // enough. The new ones take friction, stiffness and damping from sphere i, so the order of the
    // two indexes matters if their materials differ.
    for (int k = 1; k < n; k++) {
        double t = (double)k / n;
        DbVec c = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        s->push_back(sphere(c, a.radius + (b.radius - a.radius) * t, a.mu, a.k, a.c));
    }
}

}  // namespace

// ---- the styles ------------------------------------------------------------------

const DbBikeStyle db_bike_styles[] = {
    {"tx250", "TX250", 0, 1.0f, {0.95f, 0.42f, 0.05f}, {0.1f, 0.1f, 0.12f}, {0.9f, 0.45f, 0.08f}},
    {"vx250f", "VX250F", 0, 1.05f, {0.12f, 0.25f, 0.85f}, {0.95f, 0.95f, 0.97f}, {0.2f, 0.3f, 0.75f}},
    {"sz250", "SZ250", 0, 0.95f, {0.98f, 0.85f, 0.1f}, {0.15f, 0.2f, 0.6f}, {0.25f, 0.28f, 0.35f}},
    {"bz250f", "BZ250F", 0, 1.0f, {0.3f, 0.8f, 0.15f}, {0.05f, 0.08f, 0.05f}, {0.2f, 0.5f, 0.15f}},
    {"tx125", "TX125", 1, 0.95f, {0.95f, 0.42f, 0.05f}, {0.95f, 0.95f, 0.95f}, {0.9f, 0.45f, 0.08f}},
    {"vx125", "VX125", 1, 1.0f, {0.12f, 0.25f, 0.85f}, {0.95f, 0.8f, 0.1f}, {0.2f, 0.3f, 0.75f}},
    {"sz125", "SZ125", 1, 0.9f, {0.98f, 0.85f, 0.1f}, {0.1f, 0.1f, 0.1f}, {0.25f, 0.28f, 0.35f}},
    {"bz125", "BZ125", 1, 0.95f, {0.3f, 0.8f, 0.15f}, {0.9f, 0.9f, 0.9f}, {0.2f, 0.5f, 0.15f}},
    {"125sx", "125SX", 1, 1.0f, {0.92f, 0.92f, 0.94f}, {0.85f, 0.1f, 0.1f}, {0.6f, 0.6f, 0.62f}},
};
const int db_bike_style_count = (int)(sizeof db_bike_styles / sizeof db_bike_styles[0]);

// Matches the prefix exactly, including case, and returns null when no style has it, so callers
// must test the result.
const DbBikeStyle *db_bike_style(const char *prefix)
{
    for (int k = 0; k < db_bike_style_count; k++)
        if (!strcmp(db_bike_styles[k].prefix, prefix))
            return &db_bike_styles[k];
    return nullptr;
}

// Each tail has to end in ".km", because db_step_bikes cuts off its last three characters to form
// the coarser level's name. A part number out of range gives an empty string.
const char *db_bike_part_tail(int part)
{
    static const char *tails[DB_PART_COUNT] = {"_frame.km",    "_fork_upper.km",  "_fork_lower.km",
                                               "_swingarm.km", "_side_plates.km", "_front_plate.km"};
    return part >= 0 && part < DB_PART_COUNT ? tails[part] : "";
}

// Only the frame depends on the style; the other parts have the same geometry for all bikes. An
// unknown part number yields an empty model.
DbModel db_bike_part_model(const DbBikeStyle *style, int part)
{
    switch (part) {
    case DB_PART_FRAME: return frame_model(style);
    case DB_PART_FORK_UPPER: return fork_upper_model();
    case DB_PART_FORK_LOWER: return fork_lower_model();
    case DB_PART_SWINGARM: return swingarm_model();
    case DB_PART_SIDE_PLATES: return side_plates_model();
    case DB_PART_FRONT_PLATE: return front_plate_model();
    default: return DbModel();
    }
}

DbModel db_wheel_model(int rear) { return wheel_model(rear); }
DbModel db_rider_body_model(int first_person) { return rider_body(first_person); }
DbModel db_rider_plate_model(void) { return rider_plate(); }
DbModel db_rider_head_model(void) { return rider_head(); }

const char *db_bike_shape_name(int shape)
{
    static const char *names[DB_SHAPE_COUNT] = {"generic_frame.shp",    "generic_fork_upper.shp",
                                                "generic_fork_lower.shp", "generic_swingarm.shp",
                                                "generic_rider.shp",    "front_wheel.shp",
                                                "rear_wheel.shp"};
    return shape >= 0 && shape < DB_SHAPE_COUNT ? names[shape] : "";
}

// Spheres in each body's frame. Bike parts are hard plastic and metal, the rider is
// softer; the wheels' spheres ring the tyre (they meet only other riders' parts).
std::vector<ShapeSphere> db_bike_shape(int shape)
{
    const BikeInfo &g = geo();
    const float PART_MU = 0.5f, PART_K = 5000.0f, PART_C = 500.0f;
    std::vector<ShapeSphere> s;
    switch (shape) {
    case DB_SHAPE_FRAME: {
        DbVec o = v3(g.frame_pos);
        // The peg is already relative to the frame, so unlike the points below it does not have o
        // subtracted.
        DbVec peg = {g.peg_right[0], g.peg_right[1], g.peg_right[2]};
        const DbVec pts[] = {{0, 1.25, 3.35}, {0, 2.72, 3.0}, {0, 2.85, 4.55}, {0, 2.95, 6.3}, {0, 2.35, 1.95}};
        const double radii[] = {0.45, 0.42, 0.38, 0.3, 0.3};
        for (int k = 0; k < 5; k++)
            s.push_back(sphere(pts[k] - o, radii[k], PART_MU, PART_K, PART_C));
        s.push_back(sphere(peg - DbVec{0.1, 0, 0}, 0.2, PART_MU, PART_K, PART_C));
        s.push_back(sphere(DbVec{-peg.x + 0.1, peg.y, peg.z}, 0.2, PART_MU, PART_K, PART_C));
        // engine, tank, seat and tail; head tube to tank and engine; the pegs
        const int links[][2] = {{0, 1}, {1, 2}, {2, 3}, {4, 1}, {4, 0}, {0, 5}, {0, 6}};
        // The links name spheres by position: 0 to 4 are the points in their listed order, 5 the
        // right peg and 6 the left. bridge adds only at the end of the vector, so these numbers
        // stay good while the loop runs.
        for (const auto &l : links)
            bridge(&s, l[0], l[1]);
        break;
    }
    case DB_SHAPE_FORK_UPPER: {
        // No friction: a bar that meets another rider's glances off it. With grip, a bar
        // driven against another (a rider squeezing past under throttle) hooks on it and
        // levers its front wheel up, high enough to carry the bike over a raised start gate.
        const float BAR_MU = 0.0f;
        // The order of these pushes fixes the numbers used by the bridges below: 0 is the left
        // grip, 1 the right, 2 the middle of the bar and 3 the top of the fork.
        for (double sx : {-1.0, 1.0})
            s.push_back(sphere({sx * (g.grip_right[0] - 0.08), g.grip_right[1], g.grip_right[2]}, 0.2, BAR_MU,
                               PART_K, PART_C));
        s.push_back(sphere({0, 0.95, 0.5}, 0.25, BAR_MU, PART_K, PART_C));
        s.push_back(sphere({0, 0, 0}, 0.3, BAR_MU, PART_K, PART_C));
        // the bar from grip to grip, and its clamp down to the fork's top
        bridge(&s, 2, 0);
        bridge(&s, 2, 1);
        // Added spheres inherit the friction of their first end, so this link to the fork's top
        // has none, like the bar itself.
        bridge(&s, 3, 2);
        break;
    }
    case DB_SHAPE_FORK_LOWER: {
        DbVec axle = v3(g.front_wheel.pos) - v3(g.fork_bottom), up = axis_up();
        for (double sx : {-1.0, 1.0}) {
            s.push_back(sphere(axle + DbVec{sx * g.fork_width / 2, 0, 0}, 0.15, PART_MU, PART_K, PART_C));
            s.push_back(sphere(axle + DbVec{sx * g.fork_width / 2, 0, 0} + up * 0.8, 0.13, PART_MU, PART_K, PART_C));
        }
        break;
    }
    case DB_SHAPE_SWINGARM: {
        DbVec o = v3(g.swingarm_pos), pivot = v3(g.pivot) - o, axle = v3(g.rear_wheel.pos) - o;
        // Left arm first, front to back, then the right: spheres 0 to 2 and 3 to 5, which the
        // links below count on. Only height and depth are taken from the line between pivot and
        // axle; x is held at half the frame box's width.
        for (double sx : {-1.0, 1.0})
            for (double t : {0.25, 0.6, 0.95}) {
                DbVec p = pivot + (axle - pivot) * t;
                s.push_back(sphere({sx * g.frame_box[0] / 2, p.y, p.z}, 0.12, PART_MU, PART_K, PART_C));
            }
        // each arm along its length, and the brace across their front ends
        const int links[][2] = {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}};
        for (const auto &l : links)
            bridge(&s, l[0], l[1]);
        break;
    }
    case DB_SHAPE_RIDER: {
        // the crash sensor: helmet, shoulders, chest and seat of the rider's torso
        const float MU = 0.8f, K = 3000.0f, C = 300.0f;
        DbVec head = v3(g.head_point);
        s.push_back(sphere(head + DbVec{0, 0.45, 0.03}, 0.45, MU, K, C));
        DbVec sl = v3(g.shoulder_left), hl = v3(g.hip_left);
        // The chest sphere sits halfway between shoulder and hip, on the middle line. The shoulder
        // spheres after it are pulled in by 0.1, and the right one is the left one mirrored.
        s.push_back(sphere({0, (sl.y + hl.y) / 2, (sl.z + hl.z) / 2}, 0.45, MU, K, C));
        s.push_back(sphere({sl.x + 0.1, sl.y, sl.z}, 0.3, MU, K, C));
        s.push_back(sphere({-sl.x - 0.1, sl.y, sl.z}, 0.3, MU, K, C));
        s.push_back(sphere({0, hl.y + 0.05, hl.z}, 0.42, MU, K, C));
        break;
    }
    case DB_SHAPE_FRONT_WHEEL:
    case DB_SHAPE_REAR_WHEEL: {
        const WheelGeometry &w = shape == DB_SHAPE_REAR_WHEEL ? g.rear_wheel : g.front_wheel;
        // Twelve spheres 30 degrees apart, centred on the tyre's ring and as thick as its tube.
        // Their outermost reach is ring plus tube radius, the same outside that wheel_model draws.
        for (int k = 0; k < 12; k++) {
            double a = 2 * PI * k / 12;
            s.push_back(sphere({0, w.ring_radius * std::cos(a), w.ring_radius * std::sin(a)}, w.tube_radius, 1.0f,
                               25000.0f, 2500.0f));
        }
        break;
    }
    default:
        break;
    }
    // Sines and cosines can differ in their last bits between maths libraries. Rounding positions
    // to steps of 1/4096 absorbs such differences before the text is made, and a power of two
    // keeps the result exact in binary: 0.3 becomes 1229/4096, about 0.30005.
    for (ShapeSphere &p : s) {
        p.x = (float)(std::round(p.x * 4096.0) / 4096.0);
        p.y = (float)(std::round(p.y * 4096.0) / 4096.0);
        p.z = (float)(std::round(p.z * 4096.0) / 4096.0);
    }
    return s;
}

int db_step_bikes(DbContext *ctx)
{
    std::string km;
    // Turns one model into text and stores it compressed, so "tx250_frame.km" lands in the archive
    // as "tx250_frame.km.gz". The text buffer is shared between calls, which works because the
    // archive keeps its own compressed bytes.
    auto add = [&](const std::string &name, const DbModel &model) {
        if (!db_km_text(model, &km) || !db_archive_add_gzip(&ctx->global, name, km.data(), km.size())) {
            fprintf(stderr, "databuild: can't make %s\n", name.c_str());
            return 0;
        }
        return 1;
    };
    for (int k = 0; k < db_bike_style_count; k++)
        for (int part = 0; part < DB_PART_COUNT; part++)
            if (!add(std::string(db_bike_styles[k].prefix) + db_bike_part_tail(part),
                     db_bike_part_model(&db_bike_styles[k], part)))
                return 0;
    if (!add("front_wheel.km", wheel_model(0)) || !add("rear_wheel.km", wheel_model(1)) ||
        !add("rider_body.km", rider_body(0)) || !add("rider_body_fp.km", rider_body(1)) ||
        !add("rider_plate.km", rider_plate()) || !add("rider_head.km", rider_head()))
        return 0;
    // Coarser levels from 32 ft on (2^5) for the parts with the most vertices: up to 40
    // bikes are drawn every frame.
    db_mesh_detail = 0.5f;
    // From here failures are collected in a flag instead of returning at once, because
    // db_mesh_detail is global and must go back to 1 on failure too.
    int ok = 1;
    for (int k = 0; ok && k < db_bike_style_count; k++)
        for (int part : {DB_PART_FRAME, DB_PART_FORK_UPPER, DB_PART_SWINGARM}) {
            std::string tail = db_bike_part_tail(part);
            // Swaps the ".km" ending for the coarser level's: "_frame.km" is cut to "_frame"
            // before DB_LOD_TAIL is added.
            tail = tail.substr(0, tail.size() - 3) + DB_LOD_TAIL;
            ok = ok && add(std::string(db_bike_styles[k].prefix) + tail, db_bike_part_model(&db_bike_styles[k], part));
        }
    // Of the two rider bodies only the full one gets a coarser level; the first-person body has
    // none.
    ok = ok && add(std::string("front_wheel") + DB_LOD_TAIL, wheel_model(0)) &&
         add(std::string("rear_wheel") + DB_LOD_TAIL, wheel_model(1)) &&
         add(std::string("rider_body") + DB_LOD_TAIL, rider_body(0)) &&
         add(std::string("rider_head") + DB_LOD_TAIL, rider_head());
    db_mesh_detail = 1.0f;
    if (!ok)
        return 0;
    // Shapes are stored as plain text under their own names, without the compression and ".gz"
    // ending that the models get.
    for (int k = 0; k < DB_SHAPE_COUNT; k++) {
        std::vector<ShapeSphere> s = db_bike_shape(k);
        std::string text = db_shape_text(s.data(), (int32_t)s.size());
        if (!db_archive_add(&ctx->global, db_bike_shape_name(k), text.data(), text.size()))
            return 0;
    }
    return 1;
}
