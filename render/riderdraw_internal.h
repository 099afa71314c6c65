// Shared inside the bike and rider drawing: a body's placement in doubles, and the
// posing from a given torso placement (the drawing leans the torso back when the
// rider is close to the bars, without touching the physics body).
#pragma once
#include <ode/ode.h>

#include "render/riderdraw.h"

struct BodyFrame {
    double p[3];
    double R[9];  // row-major, columns = the body's axes
};

BodyFrame body_frame(dBodyID body);
void frame_point(const BodyFrame &f, const float local[3], double out[3]);
void frame_dir(const BodyFrame &f, const double local[3], double out[3]);
void frame_axis(const BodyFrame &f, int column, double out[3]);
BodyFrame tipped_torso(const Rider *rider);
void pose_arms_with(const Rider *rider, const BodyFrame &torso, const BodyFrame &fork, RiderPose *pose);
void pose_legs_with(const Rider *rider, const BodyFrame &torso, RiderPose *pose);
void pose_head_with(const Rider *rider, const BodyFrame &torso, const dReal *velocity, float position[3],
                    float rotation[9]);
