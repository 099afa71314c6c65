// Building blocks for the builder's models: tubes, lathes, ellipsoids, lofts and quads
// added to a DbMesh, each mapping its surface onto one rectangle of the texture, and
// transforms and bone weights for the vertices added since a mark.
#pragma once
#include <cstddef>

#include "tools/databuild/databuild_models.h"

struct DbVec {
    double x, y, z;
};

inline DbVec db_vec(double x, double y, double z) { return DbVec{x, y, z}; }
DbVec operator+(DbVec a, DbVec b);
DbVec operator-(DbVec a, DbVec b);
DbVec operator*(DbVec a, double s);
double db_dot(DbVec a, DbVec b);
DbVec db_cross(DbVec a, DbVec b);
double db_length(DbVec a);
DbVec db_unit(DbVec a);  // (0, 1, 0) for a zero vector

// Scales the segment counts of tubes, lathes, ellipsoids and lofts (1 = as asked; the
// coarser levels of detail are built with less). At least 3 around, 2 along.
extern float db_mesh_detail;
int db_mesh_segments(int n, int least);

// A texture rectangle in file uvs (v up from the image's bottom row).
struct DbUvRect {
    float u0, v0, u1, v1;
};

// A closed tube from a to b of radius ra at a and rb at b, sides around; u runs around,
// v along. Caps close the ends (cap bits 1 at a, 2 at b); a cap maps onto the rectangle's
// middle.
void db_mesh_tube(DbMesh *m, DbVec a, DbVec b, double ra, double rb, int sides, DbUvRect uv, int caps = 3);
// A path of tube pieces through points (radius r), joined with shared rings.
void db_mesh_bent_tube(DbMesh *m, const DbVec *points, int count, double r, int sides, DbUvRect uv);
// Surface of revolution about the x axis through the origin: profile points (x, radius)
// in order, segments around. u runs along the profile, v around.
void db_mesh_lathe_x(DbMesh *m, const double (*profile)[2], int count, int segments, DbUvRect uv);
// Ellipsoid centred at c with semi-axes r, rings from bottom to top, segments around y.
void db_mesh_ellipsoid(DbMesh *m, DbVec c, DbVec r, int rings, int segments, DbUvRect uv);
// A loft of elliptical sections along y: each section (y, centre z, half width x, half
// depth z); closed at both ends. u around, v along.
struct DbSection {
    double y, z, rx, rz;
};
void db_mesh_loft_y(DbMesh *m, const DbSection *sections, int count, int segments, DbUvRect uv);
// A flat quad p0 p1 p2 p3 (counter-clockwise seen from the front), uv rectangle corners
// in the same order (u0 v0, u1 v0, u1 v1, u0 v1); two_sided adds the back face.
void db_mesh_quad(DbMesh *m, DbVec p0, DbVec p1, DbVec p2, DbVec p3, DbUvRect uv, int two_sided);
// A box between lo and hi (see db_mesh_box).
void db_mesh_box_uv(DbMesh *m, DbVec lo, DbVec hi, DbUvRect uv);

// For the vertices from index first: rotate about x by angle (+y toward +z), then move.
void db_mesh_rotate_x(DbMesh *m, size_t first, double angle);
void db_mesh_rotate_y(DbMesh *m, size_t first, double angle);  // +z toward +x
void db_mesh_rotate_z(DbMesh *m, size_t first, double angle);  // +x toward +y
void db_mesh_move(DbMesh *m, size_t first, DbVec d);
// Mirror in x (vertices from first), keeping the triangles facing outwards.
void db_mesh_mirror_x_copy(DbMesh *m, size_t first_vertex, size_t first_triangle);
// Sets the weights of the vertices from first to the given bones (bones entries, one-hot
// or blended by the callback).
void db_mesh_weight(DbMesh *m, size_t first, int bones, int bone);
// Copies of the meshes' vertices pushed out along their normals by offset (a reflective
// layer over the same surface).
DbMesh db_mesh_shell(const DbMesh &m, double offset);

// Bounds of a model's vertices (all meshes); 0 when it has none.
int db_model_bounds(const DbModel &model, float lo[3], float hi[3]);
