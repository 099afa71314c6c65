// The fixed parameters of a bike model, the built-in table of models, the lookup by
// name and the suspension settings in the units the setup menus show.
#pragma once
#include <cstdint>

// One wheel at the build pose. The tyre is a torus: a ring circle of ring_radius
// swept by a tube of tube_radius. Masses in slugs.
struct WheelGeometry {
    float pos[3];
    float ring_radius;
    float tube_radius;
    float ring_mass;
    float hub_radius;
    float hub_mass;
};

enum { BIKE_TORQUE_POINTS = 50 };  // entry k at k x 500 rpm
enum { RIDER_POINT_COUNT = 9 };

// Build-pose coordinates in feet (y up, front towards -z), masses in slugs,
// spring rates in lbf/ft, torques in lbf.ft.
struct BikeInfo {
    const char *name;        // e.g. "tx250(2009)"
    const char *class_name;  // "250f", "125" or "50"
    WheelGeometry front_wheel;
    WheelGeometry rear_wheel;
    float frame_pos[3];
    float frame_mass;  // without the rider
    float frame_box[3];
    float fork_top[3];  // upper fork body, top of the steering axis, steering anchor
    float swingarm_pos[3];
    float pivot[3];        // swingarm hinge anchor
    float fork_bottom[3];  // lower fork body, bottom of the steering axis
    float fork_width;
    float fork_length;
    float fork_mass;  // both legs together
    float fork_rate_min, fork_rate_max;
    float fork_preload_min, fork_preload_max;
    float fork_oil_min, fork_oil_max;  // air column above the oil
    float fork_compression, fork_rebound;
    float fork_travel;
    float swingarm_mass;  // each of the two swingarm boxes
    float shock_rate_min, shock_rate_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression, shock_rebound;
    float swingarm_travel;  // rad below the fully extended angle
    float linkage_start, linkage_end;
    float primary_ratio;
    float front_sprocket, rear_sprocket;  // teeth
    float gear_ratios[6];                 // index 0 = first gear; <= 0: no such gear
    float engine_inertia;                 // slug.ft^2
    float clutch_stiffness;               // torque per radian of wind-up
    float clutch_damping;                 // torque per rad/s across the clutch
    float torque_closed[BIKE_TORQUE_POINTS];
    float torque_open[BIKE_TORQUE_POINTS];
    float shift_down_rpm, shift_up_rpm;
    float rpm_limit;
    float seat_axis[3];
    float torso_pos[3];
    float seat_range[2];
    float rider_mass;
    // Part files, data names.
    const char *frame_model_file;
    const char *frame_shape_file;
    const char *bike_texture_file;
    const char *fork_upper_model_file;
    const char *fork_upper_shape_file;
    const char *fork_lower_model_file;
    const char *fork_lower_shape_file;
    const char *swingarm_model_file;
    const char *swingarm_shape_file;
    const char *front_wheel_model_file;
    const char *front_wheel_shape_file;
    const char *rear_wheel_model_file;
    const char *rear_wheel_shape_file;
    const char *wheels_texture_file;
    const char *head_model_file;
    const char *head_texture_file;
    const char *body_model_file;
    const char *body_fp_model_file;
    const char *rider_shape_file;
    const char *body_texture_file;
    const char *side_plates_model_file;
    const char *front_plate_model_file;
    const char *rider_plate_model_file;
    // Rider points in torso coordinates; grips in upper-fork, pegs in frame coordinates.
    float head_point[3];
    float shoulder_left[3], shoulder_right[3];
    float hip_left[3], hip_right[3];
    float grip_left[3], grip_right[3];
    float peg_left[3], peg_right[3];
    float upper_arm, forearm, thigh, shin;
    const float (*rest_points)[3];  // rider_point_table
};

// Rest-pose joints of the rider body model (T-pose): elbows, shoulders, knees,
// hips (left then right each) and the pelvis.
extern const float rider_point_table[RIDER_POINT_COUNT][3];

enum { BIKE_TABLE_COUNT = 22 };
// The built-in models in menu order, ended by NULL.
extern const BikeInfo *const bike_table[BIKE_TABLE_COUNT + 1];

// First record whose name equals name exactly (case-sensitive), else NULL.
const BikeInfo *bikeinfo_find(const char *name);

// Setup settings t (clamped to 0..1) in display units.
float bikeinfo_fork_rate_kgmm(const BikeInfo *info, float t);  // per fork leg
float bikeinfo_shock_rate_kgmm(const BikeInfo *info, float t);
float bikeinfo_fork_preload_mm(const BikeInfo *info, float t);
float bikeinfo_fork_oil_mm(const BikeInfo *info, float t);
float bikeinfo_shock_preload_mm(const BikeInfo *info, float t);
float bikeinfo_front_sprocket(const BikeInfo *info);
float bikeinfo_rear_sprocket(const BikeInfo *info);
// The model's rev limit in rpm (shown, never enforced by the simulation).
float bikeinfo_rpm_limit(const BikeInfo *info);
