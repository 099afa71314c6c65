// The cameras without a window: chase placement at standstill, half speed and full
// speed, the spectator's zoom limit, the free camera's keys and its ground
// clearance, the smoothed ground height, and the on-bike eye.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <ode/ode.h>

#include "render/camera.h"
#include "render/render_settings.h"
#include "terrain/terrain.h"

namespace {

struct Ground {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    explicit Ground(float height = 0)
    {
        terrain_reset(t.get());
        EXPECT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
        for (int k = 0; k < t->side * t->side; k++)
            t->heights[k] = height;
    }
    ~Ground() { terrain_free(t.get()); }
};

// ODE's 3 x 4 rotation of a frame turned by heading a about y (forward -z turns toward +x... as ODE does).
void heading_rotation(double a, dReal R[12])
{
    dMatrix3 m;
    dRFromAxisAndAngle(m, 0, 1, 0, a);
    for (int k = 0; k < 12; k++)
        R[k] = m[k];
}

void expect_orthonormal(const float r[9])
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double d = r[a] * r[b] + r[3 + a] * r[3 + b] + r[6 + a] * r[6 + b];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5) << a << b;
        }
}

TEST(ChaseCamera, LocalRiderBySpeed)
{
    Ground g;
    render_settings.rigid_camera = 0;
    dReal R[12];
    heading_rotation(0, R);  // forward -z
    const float P[3] = {40, 3, 40};
    struct Case {
        double speed;  // along +x
        double want_x, want_z;  // direction from P to the camera, before normalising
    } cases[] = {
        {0, 0, 1},     // behind the heading
        {20, -10, 0.5},  // f + 0.5 (v - f) = (10, -0.5): the camera at -(10, -0.5)
        {30, -1, 0},   // behind the motion
        {45, -1, 0},
    };
    for (const Case &c : cases) {
        dReal v[4] = {c.speed, 0, 0, 0};
        float eye[3], rot[9];
        camera_chase_place(g.t.get(), P, R, v, 1, eye, rot);
        double l = std::hypot(c.want_x, c.want_z);
        EXPECT_NEAR(eye[0], P[0] + 10 * c.want_x / l, 1e-4) << c.speed;
        EXPECT_NEAR(eye[2], P[2] + 10 * c.want_z / l, 1e-4) << c.speed;
        EXPECT_NEAR(eye[1], P[1] + 5, 1e-4) << c.speed;  // ground at 0: P.y + 5 is higher
        expect_orthonormal(rot);
        // Looks at P: the backward axis points from P to the eye.
        double bx = eye[0] - P[0], by = eye[1] - P[1], bz = eye[2] - P[2], bl = std::sqrt(bx * bx + by * by + bz * bz);
        EXPECT_NEAR(rot[2], bx / bl, 1e-5);
        EXPECT_NEAR(rot[5], by / bl, 1e-5);
        EXPECT_NEAR(rot[8], bz / bl, 1e-5);
        EXPECT_NEAR(rot[3], 0, 1e-6);  // right axis horizontal
    }
    // Rigid: the heading whatever the motion.
    render_settings.rigid_camera = 1;
    dReal v[4] = {40, 0, 0, 0};
    float eye[3], rot[9];
    camera_chase_place(g.t.get(), P, R, v, 1, eye, rot);
    EXPECT_NEAR(eye[0], 40, 1e-4);
    EXPECT_NEAR(eye[2], 50, 1e-4);
    render_settings.rigid_camera = 0;
}

TEST(ChaseCamera, StaysFiveFeetOverTheGroundAndKeepsADirectionForZeroVectors)
{
    Ground g(30);
    dReal R[12];
    heading_rotation(0, R);
    const float P[3] = {40, 3, 40};
    dReal v[4] = {0, 0, 0, 0};
    float eye[3], rot[9];
    camera_chase_place(g.t.get(), P, R, v, 1, eye, rot);
    EXPECT_NEAR(eye[1], 35, 1e-4);
    // A frame pointing straight down has no horizontal heading: the last direction stays.
    dMatrix3 down;
    dRFromAxisAndAngle(down, 1, 0, 0, M_PI / 2);
    camera_chase_place(g.t.get(), P, down, v, 1, eye, rot);
    EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[2]));
    EXPECT_NEAR(eye[2], 50, 1e-3);
}

TEST(ChaseCamera, SpectatorKeys)
{
    chase_angle = 0;
    chase_distance = 1;
    chase_height = 5;
    float ch[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 200; k++)
        camera_chase_keys(ch);
    EXPECT_FLOAT_EQ(chase_distance, 0.25f);
    ch[1] = 0;
    ch[2] = 1;
    camera_chase_keys(ch);
    EXPECT_FLOAT_EQ(chase_distance, 0.25f + 1.0f / 64);
    // Full lock for one second: a quarter turn. Shift up for one second: one foot.
    float turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int k = 0; k < 128; k++)
        camera_chase_keys(turn);
    EXPECT_NEAR(chase_angle, M_PI / 4, 1e-4);
    EXPECT_NEAR(chase_height, 6, 1e-4);
    for (int k = 0; k < 128 * 4; k++)
        camera_chase_keys(turn);
    EXPECT_LE(std::fabs(chase_angle), M_PI + 1e-6);
    chase_angle = 0;
    chase_distance = 10;
    chase_height = 5;
}

TEST(FreeCamera, ThrottleGainsTwentyFeetPerSecondSquaredAndNeverSinks)
{
    Ground g(10);
    free_camera_position[0] = 40;
    free_camera_position[1] = 20;
    free_camera_position[2] = 40;
    free_camera_yaw = 0;
    free_camera_pitch = 0;
    free_camera_yaw_rate = free_camera_pitch_rate = 0;
    free_camera_speed = 0;
    float ch[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 64; k++)
        camera_free_keys(g.t.get(), ch, 0, 0);
    EXPECT_NEAR(free_camera_speed, 10, 1e-3);
    EXPECT_GT(free_camera_position[2], 40);  // yaw 0 moves along +z
    // Pitch down hard and fly: the camera stops 2 ft over the ground.
    free_camera_pitch = -1.4f;
    for (int k = 0; k < 256; k++)
        camera_free_keys(g.t.get(), ch, 0, 0);
    EXPECT_NEAR(free_camera_position[1], 12, 1e-3);
    // Let go: drag stops it.
    float none[9] = {};
    for (int k = 0; k < 256; k++)
        camera_free_keys(g.t.get(), none, 0, 0);
    EXPECT_EQ(free_camera_speed, 0);
    // Yaw rate approaches 3 pi / 8 at pi rad/s^2.
    float steer[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    camera_free_keys(g.t.get(), steer, 0, 0);
    EXPECT_NEAR(free_camera_yaw_rate, M_PI / 128, 1e-5);
    for (int k = 0; k < 128; k++)
        camera_free_keys(g.t.get(), steer, 0, 0);
    EXPECT_NEAR(free_camera_yaw_rate, 3 * M_PI / 8, 1e-5);
    float eye[3], rot[9];
    camera_free(eye, rot);
    expect_orthonormal(rot);
    // Looks where it moves: -backward = (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
    EXPECT_NEAR(-rot[2], std::sin(free_camera_yaw) * std::cos(free_camera_pitch), 1e-5);
    EXPECT_NEAR(-rot[8], std::cos(free_camera_yaw) * std::cos(free_camera_pitch), 1e-5);
    EXPECT_EQ(listener_velocity[0], 0);
}

TEST(FreeCamera, TracksARiderWithSitHeld)
{
    Ground g(0);
    dInitODE2(0);
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    dBodySetPosition(b, 50, 10, 40);  // due +x of the camera: bearing pi/2
    free_camera_position[0] = 40;
    free_camera_position[1] = 10;
    free_camera_position[2] = 40;
    free_camera_yaw = 0;
    free_camera_pitch = 0.3f;
    free_camera_yaw_rate = free_camera_pitch_rate = 0;
    free_camera_speed = 0;
    float ch[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    for (int k = 0; k < 128 * 6; k++)
        camera_free_keys(g.t.get(), ch, b, 0);
    EXPECT_NEAR(free_camera_yaw, M_PI / 2, 0.01);
    EXPECT_NEAR(free_camera_pitch, 0, 0.02);
    dWorldDestroy(w);
    dCloseODE();
}

TEST(CameraGround, SmoothedHeight)
{
    Ground g(0);
    TerrainField *t = g.t.get();
    EXPECT_FLOAT_EQ(camera_ground_height(t, 40, 40, 10), 0);
    // A step at x = 40: half the samples high, the rim counted symmetrically.
    for (int j = 0; j < t->side; j++)
        for (int i = 0; i < t->side; i++)
            t->heights[j * t->side + i] = i > 40 ? 8.0f : i < 40 ? 0.0f : 4.0f;
    EXPECT_NEAR(camera_ground_height(t, 40, 40, 10), 4, 1e-4);
    // Far outside the field: the edge heights, finite; NaN input: a sample, no loop.
    EXPECT_NEAR(camera_ground_height(t, 1000, 40, 10), 8, 1e-4);
    EXPECT_TRUE(std::isfinite(camera_ground_height(t, NAN, 40, 10)));
    EXPECT_TRUE(std::isfinite(camera_ground_height(t, 40, 40, 1e30f)));
}

TEST(OnBikeCamera, EyeAtHeadOffsetAndTilt)
{
    dInitODE2(0);
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    dBodySetPosition(b, 1, 2, 3);
    render_settings.first_person_height = 0;
    render_settings.first_person_angle = 0;
    float eye[3], rot[9];
    camera_on_bike_pose(b, eye, rot);
    EXPECT_NEAR(eye[0], 1, 1e-6);
    EXPECT_NEAR(eye[1], 2.5, 1e-6);
    EXPECT_NEAR(eye[2], 2.6, 1e-6);
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(rot[k], ident[k], 1e-6);
    render_settings.first_person_height = 1;
    render_settings.first_person_angle = 30;
    camera_on_bike_pose(b, eye, rot);
    EXPECT_NEAR(eye[1], 2 + 1.058383, 1e-5);
    EXPECT_NEAR(eye[2], 3 - 1.1933695, 1e-5);
    // Pitched down by 30 degrees: the view direction -backward dips.
    EXPECT_NEAR(-rot[5], -std::sin(M_PI / 6), 1e-5);
    expect_orthonormal(rot);
    render_settings.first_person_height = 0;
    render_settings.first_person_angle = 0;
    dWorldDestroy(w);
    dCloseODE();
}

}  // namespace
