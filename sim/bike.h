// Building and destroying a bike with its rider (seven bodies, six joints, shapes,
// textures, models and the number plate), the build pose, and moving, enabling and
// velocity keeping of all seven bodies at once.
#pragma once
#include <cstdint>

#include "sim/rider.h"

// The physics world the riders live in. The main routine owns it and hands it over
// once created (and NULL before destroying it); bike_create refuses without one.
void bike_set_world(dWorldID world);
dWorldID bike_get_world(void);
// The one contact joint group of the race step, also the main routine's; the
// contact passes and the dynamics make their short-lived joints in it. With NULL
// (placement probes, tests) no joint is made.
void bike_set_contact_group(dJointGroupID group);
dJointGroupID bike_get_contact_group(void);
// An angular motor on the frame alone about a world axis at the given speed (rad/s)
// and most torque, made in the contact group so it lasts one world step; nothing
// without a world or a group, or with a speed or torque that is not finite.
void bike_frame_motor(const Rider *r, const float axis[3], float velocity, float fmax);

// Model services for the drawing resources: the model cache's functions, or a test's.
// While load_variant is NULL a rider has no models, and a missing model does not count
// as a reason to fall back to the default skin; without the map finders the rider has
// no normal or specular maps.
struct BikeModelLoader {
    Mesh *(*load_variant)(const char *model, const char *skin, int warn);
    // New string (freed with free) or NULL.
    char *(*variant_name)(const char *model, const char *skin, const char *extension);
    int32_t (*find_normal_map)(const char *skin, const char *base);
    int32_t (*find_specular_map)(const char *skin, const char *base);
};
extern BikeModelLoader bike_model_loader;

// A new rider of the named bike (the closest model, with a message, when the name is
// not in the table). Skins may be NULL for the bike's default textures. NULL only
// when no world has been set.
Rider *bike_create(const char *bike_name, int32_t slot, const char *number, const char *body_skin,
                   const char *head_skin, const char *bike_skin, const char *wheels_skin);
void bike_free(Rider *rider);

// Every body at its build position with the identity orientation, at rest.
void bike_place_build_pose(Rider *rider);
// Back to the build pose and a clean state.
void bike_reset(Rider *rider);
// Moves all seven bodies by (dx, dy, dz).
void bike_translate(Rider *rider, float dx, float dy, float dz);
// Orientation of every body := rotation about the axis by angle; positions rotated
// about the world origin. Meant for a bike fresh from bike_reset.
void bike_rotate(Rider *rider, float ax, float ay, float az, float angle);
// Puts the torso on the seat of the frame where it is now (position and orientation)
// and attaches the rider joint to (torso, frame) with its build-pose anchor, axes and
// stops, the joint's feedback zeroed.
void bike_seat_rider(Rider *rider);
void bike_disable(Rider *rider);
void bike_enable(Rider *rider);
// Keep the bodies' velocities across a world step (remote riders).
void bike_save_velocities(Rider *rider);
void bike_restore_velocities(Rider *rider);

// Hub sphere plus a ring of 16 tube spheres, centred on the body.
void bike_set_wheel_mass(dBodyID wheel, const WheelGeometry *geometry);
// The mass records of the frame, fork and swingarm bodies at the build pose.
void bike_frame_mass(dMass *mass, const BikeInfo *info, double frame_mass);
void bike_fork_mass(dMass *mass, const BikeInfo *info);
void bike_swingarm_mass(dMass *mass, const BikeInfo *info);
void bike_wheel_mass(dMass *mass, const WheelGeometry *geometry);
