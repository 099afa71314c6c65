// The bikes and the rider: every graphics prefix's part models (frame, forks, swingarm,
// side and front plates), the two wheels, the rider's body, first-person body, back plate
// and head, and the seven collision shapes; all from the bike table's build-pose geometry.
// Part models are in their body's frame (origin at the body's build position, feet,
// front towards -z, y up); the rider's body models are skinned over the nine bones of
// rider_point_table in its T-pose.
#pragma once
#include <string>
#include <vector>

#include "assets/shape.h"
#include "tools/databuild/databuild_models.h"

struct DbContext;

// One look of a maker's bikes.
struct DbBikeStyle {
    const char *prefix;   // file prefix of the models ("tx250")
    const char *label;    // painted on the shrouds
    int two_stroke;       // an expansion chamber instead of a four-stroke header
    float tank;           // tank and shroud size, 1 = usual
    float colour[3];      // plastics of the default look
    float second[3];      // graphics colour of the default look
    float frame[3];       // frame colour
};

extern const DbBikeStyle db_bike_styles[];
extern const int db_bike_style_count;
const DbBikeStyle *db_bike_style(const char *prefix);

enum DbBikePart {
    DB_PART_FRAME,
    DB_PART_FORK_UPPER,
    DB_PART_FORK_LOWER,
    DB_PART_SWINGARM,
    DB_PART_SIDE_PLATES,
    DB_PART_FRONT_PLATE,
    DB_PART_COUNT
};
// File name tail of a part ("_frame.km").
const char *db_bike_part_tail(int part);

DbModel db_bike_part_model(const DbBikeStyle *style, int part);
DbModel db_wheel_model(int rear);
DbModel db_rider_body_model(int first_person);
DbModel db_rider_plate_model(void);
DbModel db_rider_head_model(void);

enum DbBikeShape {
    DB_SHAPE_FRAME,
    DB_SHAPE_FORK_UPPER,
    DB_SHAPE_FORK_LOWER,
    DB_SHAPE_SWINGARM,
    DB_SHAPE_RIDER,
    DB_SHAPE_FRONT_WHEEL,
    DB_SHAPE_REAR_WHEEL,
    DB_SHAPE_COUNT
};
// Neighbouring spheres of the frame, the upper fork and the swingarm lie no farther
// apart than this times the sum of their radii, so each of those shapes is one piece.
constexpr double DB_SHAPE_LINK = 0.8;
// Data name of a shape without the "@" ("generic_frame.shp") and its spheres.
const char *db_bike_shape_name(int shape);
std::vector<ShapeSphere> db_bike_shape(int shape);

// Tail of the coarser level of the parts that have one: drawn from 32 ft on.
#define DB_LOD_TAIL "_lod5.km"

// The models and shapes into the global archive.
int db_step_bikes(DbContext *ctx);
