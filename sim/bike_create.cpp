// Building a rider (resources, bodies, joints, defaults) and freeing it again.
#include "sim/bike.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "sim/bikeinfo.h"
#include "sim/rider_settings.h"

// Turns a bike name, a slot, a plate number and four skin names into one heap Rider, and takes it
// apart again in bike_free. The physics world must be set first, because bike_create gives up
// without one. Creation runs in a fixed order: resources, plate, a private copy of the bike's
// data, bodies in the build pose, joints between them, arrays, settings, then bike_reset. The
// joints depend on the bodies already standing in that pose, and the reset depends on the joints
// and arrays. World, contact group and model loader are file-wide state shared by all riders.
static dWorldID bike_world;
// Hooks through which models and skin maps are found. The users below test a pointer before
// calling it, so a build without models can null the table and still create riders, with null
// models and zero map handles.
BikeModelLoader bike_model_loader = {model_load_variant, model_variant_name, model_find_normal_map,
                                     model_find_specular_map};

void bike_set_world(dWorldID world) { bike_world = world; }
dWorldID bike_get_world(void) { return bike_world; }

static dJointGroupID bike_contact_group;
void bike_set_contact_group(dJointGroupID group) { bike_contact_group = group; }
dJointGroupID bike_get_contact_group(void) { return bike_contact_group; }

// Asks the solver to turn the frame at the given speed about a world axis, with fmax as the
// largest torque it may spend. The motor is created in the contact group, so it lasts until that
// group is emptied and has to be asked for again each step. A non-finite speed or torque is
// dropped here, since one NaN in the solver spreads to the bodies joined to the frame. The axis is
// not tested here; frame_motor in the step code does that before calling.
void bike_frame_motor(const Rider *r, const float axis[3], float velocity, float fmax)
{
    if (!bike_world || !bike_contact_group || !std::isfinite(velocity) || !std::isfinite(fmax))
        return;
    dJointID m = dJointCreateAMotor(bike_world, bike_contact_group);
    // A null second body ties the motor to the static world, so it turns the frame absolutely and
    // not against another part of the bike.
    dJointAttach(m, r->body[RIDER_BODY_FRAME], nullptr);
    dJointSetAMotorMode(m, dAMotorUser);
    dJointSetAMotorNumAxes(m, 1);
    // The first 0 is the axis number; the second makes the axis global, so it does not follow the
    // frame.
    dJointSetAMotorAxis(m, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(m, dParamVel, velocity);
    dJointSetAMotorParam(m, dParamFMax, fmax);
}

// The table entry of the name, else the first of its class ("125" or "250f"), else
// the first entry.
static const BikeInfo *find_bike(const char *name)
{
    if (const BikeInfo *info = bikeinfo_find(name))
        return info;
    // A name such as "x125y" picks the first entry containing "125"; "450f" or a null name looks
    // for "250f". The table ends at a null entry and needs at least one real one, as entry 0 is
    // the last resort.
    const char *pattern = name && strstr(name, "125") ? "125" : "250f";
    const BikeInfo *use = bike_table[0];
    for (int i = 0; bike_table[i]; i++)
        if (strstr(bike_table[i]->name, pattern)) {
            use = bike_table[i];
            break;
        }
    msg_printf("bike info for '%.20s' not found using '%.20s' instead", name ? name : "", use->name);
    return use;
}

// Null when the bike names no such model or when there is no loader. Callers that must tell these
// from a failed load ask missing().
static Mesh *load_model(const char *file, const char *skin, int warn)
{
    if (!file || !bike_model_loader.load_variant)
        return nullptr;
    return bike_model_loader.load_variant(file, skin, warn);
}

// A model that should be there and is not (only when models can be loaded at all).
static bool missing(const Mesh *model, const char *file)
{
    return bike_model_loader.load_variant && file && !model;
}

// 0 stands for no texture, which load_resources takes as the sign to fall back to the default
// skin.
static uint32_t load_texture(const char *name) { return name ? (uint32_t)tex_load(name) : 0; }

// A missing shape is reported but does not stop creation; the field stays null. The rider owns
// what comes back, and bike_free releases it with free.
static Shape *load_shape(const char *name)
{
    if (!name)
        return nullptr;
    Shape *shape = shape_instance(name);
    if (!shape)
        msg_printf("Warning: Can't load %.900s", name);
    return shape;
}

static void load_bike_models(Rider *r, const BikeInfo *b, const char *skin)
{
    r->frame_model = load_model(b->frame_model_file, skin, 1);
    r->side_plates_model = load_model(b->side_plates_model_file, skin, 1);
    r->fork_upper_model = load_model(b->fork_upper_model_file, skin, 1);
    r->front_plate_model = load_model(b->front_plate_model_file, skin, 1);
    r->fork_lower_model = load_model(b->fork_lower_model_file, skin, 1);
    r->swingarm_model = load_model(b->swingarm_model_file, skin, 1);
}

static void load_wheel_models(Rider *r, const BikeInfo *b, const char *skin)
{
    r->front_wheel_model = load_model(b->front_wheel_model_file, skin, 1);
    r->rear_wheel_model = load_model(b->rear_wheel_model_file, skin, 1);
}

static void load_body_models(Rider *r, const BikeInfo *b, const char *skin)
{
    // The plate and fp models pass warn as 0 and are never tested with missing(), so a skin may
    // lack them without losing its other models.
    r->rider_plate_model = load_model(b->rider_plate_model_file, skin, 0);
    r->body_model = load_model(b->body_model_file, skin, 1);
    r->body_fp_model = load_model(b->body_fp_model_file, skin, 0);
}

// Normal and specular maps of a skin, looked up beside the skin's variant of the
// default texture when the skin names one.
static void find_maps(const char *skin, const char *default_texture, uint32_t *normal, uint32_t *specular)
{
    *normal = *specular = 0;
    if (!skin || !default_texture)
        return;
    // The variant name is heap memory owned here. It must outlive both lookups, because base may
    // point at it, and is freed after them; without a variant, free gets null, which does nothing.
    char *variant = bike_model_loader.variant_name ? bike_model_loader.variant_name(default_texture, skin, ".foo")
                                                   : nullptr;
    const char *base = variant ? variant : default_texture;
    if (bike_model_loader.find_normal_map)
        *normal = (uint32_t)bike_model_loader.find_normal_map(skin, base);
    if (bike_model_loader.find_specular_map)
        *specular = (uint32_t)bike_model_loader.find_specular_map(skin, base);
    free(variant);
}

// Tries the requested skins first, then checks the four groups (bike, wheels, body, head). A group
// is replaced whole when its texture handle is 0 or a required model is missing, so a texture
// never ends up on models of another skin. A bad helmet therefore leaves the chosen bike skin in
// place. A null skin name takes the same path, as load_texture gives 0 for it.
static void load_resources(Rider *r, const BikeInfo *b, const char *body_skin, const char *head_skin,
                           const char *bike_skin, const char *wheels_skin)
{
    r->frame_shape = load_shape(b->frame_shape_file);
    r->fork_upper_shape = load_shape(b->fork_upper_shape_file);
    r->fork_lower_shape = load_shape(b->fork_lower_shape_file);
    r->swingarm_shape = load_shape(b->swingarm_shape_file);
    r->rider_shape = load_shape(b->rider_shape_file);
    r->front_wheel_shape = load_shape(b->front_wheel_shape_file);
    r->rear_wheel_shape = load_shape(b->rear_wheel_shape_file);

    r->bike_texture = load_texture(bike_skin);
    r->wheels_texture = load_texture(wheels_skin);
    r->body_texture = load_texture(body_skin);
    r->head_texture = load_texture(head_skin);
    load_bike_models(r, b, bike_skin);
    load_wheel_models(r, b, wheels_skin);
    r->body_model = load_model(b->body_model_file, body_skin, 1);
    r->head_model = load_model(b->head_model_file, head_skin, 1);
    r->rider_plate_model = load_model(b->rider_plate_model_file, body_skin, 0);
    r->body_fp_model = load_model(b->body_fp_model_file, body_skin, 0);

    // Each group falls back to the bike's default texture and plain models on its own.
    if (!r->bike_texture || missing(r->frame_model, b->frame_model_file)) {
        // The skin variable is overwritten too, because find_maps below must search with the skin
        // that was really used, not the one asked for.
        bike_skin = b->bike_texture_file;
        r->bike_texture = load_texture(bike_skin);
        load_bike_models(r, b, bike_skin);
    }
    // Either wheel failing replaces both, since they share one texture.
    if (!r->wheels_texture || missing(r->front_wheel_model, b->front_wheel_model_file) ||
        missing(r->rear_wheel_model, b->rear_wheel_model_file)) {
        wheels_skin = b->wheels_texture_file;
        r->wheels_texture = load_texture(wheels_skin);
        load_wheel_models(r, b, wheels_skin);
    }
    if (!r->body_texture || missing(r->body_model, b->body_model_file)) {
        body_skin = b->body_texture_file;
        r->body_texture = load_texture(body_skin);
        load_body_models(r, b, body_skin);
    }
    if (!r->head_texture || missing(r->head_model, b->head_model_file)) {
        head_skin = b->head_texture_file;
        r->head_texture = load_texture(head_skin);
        r->head_model = load_model(b->head_model_file, head_skin, 1);
    }

    // Must come after the fallbacks. Looked up earlier, the maps could belong to a skin that was
    // then dropped.
    find_maps(bike_skin, b->bike_texture_file, &r->bike_normal_map, &r->bike_specular_map);
    find_maps(wheels_skin, b->wheels_texture_file, &r->wheels_normal_map, &r->wheels_specular_map);
    find_maps(body_skin, b->body_texture_file, &r->body_normal_map, &r->body_specular_map);
    find_maps(head_skin, b->head_texture_file, &r->head_normal_map, &r->head_specular_map);
}

// Draws the number into a texture of its own and remembers how far the global byte count rose, so
// that bike_free can take the same amount off again. A null number gives an empty plate text.
static void make_plate(Rider *r, const char *number)
{
    // strncpy leaves no terminator when the number fills the space, so the last byte is set by
    // hand; longer numbers are cut.
    strncpy(r->number, number ? number : "", sizeof r->number - 1);
    r->number[sizeof r->number - 1] = 0;
    // Must be read directly before the texture is made, or other textures would be counted as the
    // plate's.
    int64_t before = texture_bytes_total;
    r->plate_texture = (uint32_t)tex_create_text(r->number, 128, 128);
    r->plate_bytes = r->plate_texture ? (int32_t)(texture_bytes_total - before) : 0;
}

static void init_wheel(Wheel *w, dBodyID body, const WheelGeometry &g)
{
    w->body = body;
    // The axle is the x axis, the same axis the wheel hinges use in create_joints.
    w->axle[0] = 1;
    w->axle[1] = w->axle[2] = 0;
    w->ring_radius = g.ring_radius;
    w->tube_radius = g.tube_radius;
}

// Creates the bodies, stands them in the build pose and gives them mass. It reads r->info, which
// therefore has to be filled before the call. The pose must be set before create_joints runs,
// because the joints take their zero angle and zero length from where the bodies are at that
// moment.
static void create_bodies(Rider *r, dWorldID world)
{
    const BikeInfo &b = r->info;
    for (dBodyID &body : r->body)
        body = dBodyCreate(world);
    // Finite rotation keeps fast spinning bodies accurate; ODE's cheaper default update drifts
    // when a body turns far in one step.
    dBodySetFiniteRotationMode(r->body[RIDER_BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(r->body[RIDER_BODY_REAR_WHEEL], 1);
    bike_place_build_pose(r);

    dMass m;
    // Two thirds of the rider ride rigidly with the frame and one third is the moving torso. A
    // rider of 75 adds 50 to the frame and leaves 25 for the torso body, so the sum stays 75.
    bike_frame_mass(&m, &b, (double)b.frame_mass + 2.0 / 3.0 * (double)b.rider_mass);
    dBodySetMass(r->body[RIDER_BODY_FRAME], &m);
    bike_set_wheel_mass(r->body[RIDER_BODY_FRONT_WHEEL], &b.front_wheel);
    bike_set_wheel_mass(r->body[RIDER_BODY_REAR_WHEEL], &b.rear_wheel);
    bike_fork_mass(&m, &b);
    dBodySetMass(r->body[RIDER_BODY_FORK_UPPER], &m);
    dBodySetMass(r->body[RIDER_BODY_FORK_LOWER], &m);
    bike_swingarm_mass(&m, &b);
    dBodySetMass(r->body[RIDER_BODY_SWINGARM], &m);
    dMassSetSphereTotal(&m, (double)b.rider_mass / 3.0, 1.0);
    dBodySetMass(r->body[RIDER_BODY_TORSO], &m);
}

// Joins two bodies by a hinge given in world coordinates. Attaching comes first because ODE
// converts anchor and axis into the frames of the attached bodies. Group 0 means the joint belongs
// to no group and lives until bike_free destroys it. The axis may have any length but zero, as ODE
// normalizes it.
static dJointID hinge(dWorldID world, dBodyID a, dBodyID b, const float anchor[3], const double axis[3])
{
    dJointID j = dJointCreateHinge(world, 0);
    dJointAttach(j, a, b);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    return j;
}

static void create_joints(Rider *r, dWorldID world)
{
    const BikeInfo &b = r->info;
    dBodyID *body = r->body;
    const double x_axis[3] = {1, 0, 0};
    double steer_axis[3];
    // Points up along the fork, from bottom to top. Steering turns about this line and the fork
    // slides along it.
    for (int k = 0; k < 3; k++)
        steer_axis[k] = (double)b.fork_top[k] - b.fork_bottom[k];

    r->joint[RIDER_JOINT_FRONT_AXLE] =
        hinge(world, body[RIDER_BODY_FORK_LOWER], body[RIDER_BODY_FRONT_WHEEL], b.front_wheel.pos, x_axis);
    r->joint[RIDER_JOINT_REAR_AXLE] =
        hinge(world, body[RIDER_BODY_SWINGARM], body[RIDER_BODY_REAR_WHEEL], b.rear_wheel.pos, x_axis);

    dJointID steer = hinge(world, body[RIDER_BODY_FORK_UPPER], body[RIDER_BODY_FRAME], b.fork_top, steer_axis);
    // The bars turn at most 45 degrees to either side of the build pose.
    dJointSetHingeParam(steer, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(steer, dParamHiStop, M_PI / 4);
    r->joint[RIDER_JOINT_STEERING] = steer;

    dJointID fork = dJointCreateSlider(world, 0);
    dJointAttach(fork, body[RIDER_BODY_FORK_UPPER], body[RIDER_BODY_FORK_LOWER]);
    dJointSetSliderAxis(fork, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(fork, dParamBounce, 0);
    // Slider position is 0 at the build pose, fully extended, and goes negative as the fork is
    // pressed in. With a travel of 1 it runs from -1 to 0; bike_fork_force relies on this sign.
    dJointSetSliderParam(fork, dParamLoStop, -b.fork_travel);
    dJointSetSliderParam(fork, dParamHiStop, 0);
    r->joint[RIDER_JOINT_FORK] = fork;

    dJointID arm = hinge(world, body[RIDER_BODY_SWINGARM], body[RIDER_BODY_FRAME], b.pivot, x_axis);
    dJointSetHingeParam(arm, dParamBounce, 0);
    // Same convention as the fork, as an angle: 0 is fully extended and -swingarm_travel fully
    // compressed, which bike_shock_torque expects.
    dJointSetHingeParam(arm, dParamLoStop, -b.swingarm_travel);
    dJointSetHingeParam(arm, dParamHiStop, 0);
    r->joint[RIDER_JOINT_SWINGARM] = arm;

    // Attached, anchored and stopped by bike_seat_rider.
    r->joint[RIDER_JOINT_RIDER] = dJointCreateHinge2(world, 0);

    // ODE keeps these pointers and writes to them during its step, so the Rider must not move in
    // memory while its joints exist.
    for (int i = 0; i < RIDER_JOINT_COUNT; i++)
        dJointSetFeedback(r->joint[i], &r->joint_feedback[i]);
}

// Room for 16 elements to start with. elem_size stays with the array, so the one GrowArray type
// serves both ticks and path samples.
static void init_array(GrowArray *a, int32_t elem_size)
{
    a->items = mem_alloc((size_t)16 * (size_t)elem_size);
    a->capacity = 16;
    a->count = 0;
    a->elem_size = elem_size;
}

static void free_array(GrowArray *a)
{
    free(a->items);
    a->items = nullptr;
    a->capacity = a->count = 0;
}

// Returns a new rider standing in the build pose, to be released with bike_free, or null when no
// world has been set. An unknown bike name is no failure, as find_bike substitutes another.
Rider *bike_create(const char *bike_name, int32_t slot, const char *number, const char *body_skin,
                   const char *head_skin, const char *bike_skin, const char *wheels_skin)
{
    dWorldID world = bike_world;
    if (!world) {
        kobl_log("bike_create: no physics world\n");
        return nullptr;
    }
    const BikeInfo *b = find_bike(bike_name);
    Rider *r = (Rider *)mem_alloc(sizeof(Rider));
    // Pointers, joints and bodies start as null and handles as 0, the values bike_free tests
    // before it releases anything.
    memset(r, 0, sizeof *r);

    load_resources(r, b, body_skin, head_skin, bike_skin, wheels_skin);
    make_plate(r, number);

    // A full copy, so the later steps and the simulation read this rider's own data and not the
    // shared table.
    r->info = *b;
    r->engine_inertia = b->engine_inertia;
    create_bodies(r, world);
    init_wheel(&r->front_wheel, r->body[RIDER_BODY_FRONT_WHEEL], b->front_wheel);
    init_wheel(&r->rear_wheel, r->body[RIDER_BODY_REAR_WHEEL], b->rear_wheel);
    create_joints(r, world);

    init_array(&r->gate_times, (int32_t)sizeof(int32_t));
    init_array(&r->path_samples[0], (int32_t)sizeof(PathSample));
    init_array(&r->path_samples[1], (int32_t)sizeof(PathSample));
    init_array(&r->robot_path, (int32_t)sizeof(PathSample));

    rider_init_settings(r);
    // Summed from the bodies themselves, so the total includes whatever the mass helpers really
    // set.
    double total = 0;
    for (dBodyID body : r->body) {
        dMass m;
        dBodyGetMass(body, &m);
        total += m.mass;
    }
    r->total_mass = (float)total;
    // Comes after the arrays and joints exist, as it empties the former and attaches the rider
    // joint.
    bike_reset(r);
    r->slot = slot;
    return r;
}

// Releases what bike_create made for this rider; null is accepted. Joints go first, while their
// bodies and the feedback records they point to still exist, and the Rider itself goes last. The
// skin textures and models are left alone, and of the textures just the plate is destroyed.
void bike_free(Rider *r)
{
    if (!r)
        return;
    for (dJointID &j : r->joint)
        if (j) {
            dJointDestroy(j);
            j = nullptr;
        }
    for (dBodyID &body : r->body)
        if (body) {
            dBodyDestroy(body);
            body = nullptr;
        }
    free_array(&r->gate_times);
    free_array(&r->path_samples[0]);
    free_array(&r->path_samples[1]);
    free_array(&r->robot_path);
    if (r->plate_texture) {
        tex_get_backend()->destroy((int32_t)r->plate_texture);
        // Takes off exactly what make_plate measured, which keeps the global count balanced over
        // many riders.
        texture_bytes_total -= r->plate_bytes;
        r->plate_texture = 0;
    }
    Shape **shapes[] = {&r->frame_shape, &r->fork_upper_shape, &r->fork_lower_shape, &r->swingarm_shape,
                        &r->rider_shape, &r->front_wheel_shape, &r->rear_wheel_shape};
    for (Shape **s : shapes) {
        free(*s);
        *s = nullptr;
    }
    free(r);
}
