// Drawing of bikes and riders. The rider's feet are placed by a pure function the
// simulation also uses (through its hooks) to seed the loose limb points at a crash.
#pragma once
#include <ode/ode.h>

struct Rider;

// World positions of the drawn feet: the pegs (raised, moved back and apart while
// crashed), put down on the ground by foot_down when dabbing, drawn towards the
// loose limb points while crashed. Weights (how far each foot is planted, 0..1) are
// written when asked for.
void riderdraw_foot_points(const Rider *rider, float left[3], float *left_weight, float right[3],
                           float *right_weight);

// 1 when the rider has fallen (ground_state != 0) and not finished.
int rider_is_down(const Rider *rider);

// Draw modes.
enum { RIDERDRAW_NORMAL = 0, RIDERDRAW_FIRST_PERSON_HIDDEN = 1, RIDERDRAW_FIRST_PERSON = 2 };
void riderdraw_bike_and_rider(Rider *rider, int mode, const float eye[3]);

// The posed skeleton of the rider's body model: nine bones (0 left forearm, 1 right
// forearm, 2 left upper arm, 3 right upper arm, 4 left shin, 5 right shin, 6 left
// thigh, 7 right thigh, 8 pelvis), positions [3][9] and rotations [9][9] (rows =
// images of x, y, z), as model_draw_lod takes them.
enum { RIDERDRAW_BONES = 9 };
struct RiderPose {
    float positions[3 * RIDERDRAW_BONES];
    float rotations[9 * RIDERDRAW_BONES];
};

// Two-bone IK: the middle joint of a limb from root to target, bent toward hint.
// The reach is capped at 0.95 of the limb; degenerate inputs stay finite.
void riderdraw_ik_two_bone(float out[3], const float root[3], float upper, const float target[3], float lower,
                           const float hint[3]);
void riderdraw_pose_arms(const Rider *rider, RiderPose *pose);
void riderdraw_pose_legs(const Rider *rider, RiderPose *pose);
// Head position and rotation (nine floats, row-major, columns = the head's axes).
void riderdraw_pose_head(const Rider *rider, float position[3], float rotation[9]);

// Pushes the modelview matrix, moves to the body and turns by its orientation;
// returns the position and rotation (row-major) as floats.
void riderdraw_push_body_transform(dBodyID body, float position[3], float rotation[9]);
void riderdraw_bind_textures(unsigned texture, unsigned normal_map, unsigned specular_map);
void riderdraw_bind_texture(unsigned normal_map);
void riderdraw_debug_markers(const float point[3], const float colour[3], float height);
