// The three cameras: on-bike (in the viewed rider's head), chase (behind the
// viewed rider) and free. Each gives an eye point and a view rotation: nine floats,
// row-major, whose columns are the world coordinates of the camera's right, up and
// backward axes (the camera looks along -backward). The chase and free cameras are
// also steered every fixed step from the control channels while the viewed rider
// is not the player's. Units: feet, radians, seconds.
#pragma once
#include <ode/ode.h>

struct Rider;
struct TerrainField;

// Listener velocity for the engine sounds' Doppler effect (ft/s).
extern float listener_velocity[3];

// Chase camera: anchor in the frame body's coordinates, and the spectator's angle,
// distance and height (kept across views and sessions).
extern float chase_anchor[3];
extern float chase_angle, chase_distance, chase_height;

// Free camera.
extern float free_camera_position[3];
extern float free_camera_yaw, free_camera_pitch;
extern float free_camera_yaw_rate, free_camera_pitch_rate;
extern float free_camera_speed;

// Smoothed ground height under a camera: heights within r weigh 1, a one-sample
// feathered rim beyond it weighs less.
float camera_ground_height(const TerrainField *t, float x, float z, float r);

// Eye and rotation of the on-bike camera from the torso body (first-person height
// and angle from the settings).
void camera_on_bike_pose(dBodyID body, float eye[3], float rotation[9]);
// The on-bike view: pose, listener, and the world drawn with slot as first person.
void camera_render_rider_view(dBodyID body, int slot);

// Chase placement for an anchor point P (world), the frame body's rotation (ODE's
// 3 x 4) and velocity; local: the player's own rider (distance 10, height 5 and the
// heading or motion), else the spectator's angle, distance and height.
void camera_chase_place(const TerrainField *t, const float P[3], const dReal *frame_rotation,
                        const dReal *frame_velocity, int local, float eye[3], float rotation[9]);
// The chase camera at a rider.
void camera_chase(const TerrainField *t, const Rider *rider, int local, float eye[3], float rotation[9]);

// Free camera placement: the rotation from yaw and pitch, the eye its position.
void camera_free(float eye[3], float rotation[9]);

// Per fixed step while the viewed rider is not local (channels 0..8).
void camera_chase_keys(const float channels[9]);
// tracked: the viewed rider's frame body (or 0); paused: the race is paused.
void camera_free_keys(const TerrainField *t, const float channels[9], dBodyID tracked, int paused);

// The listener of the engine sounds at this eye, with the camera's right axis and
// listener_velocity.
void camera_publish_listener(const float eye[3], const float rotation[9]);
