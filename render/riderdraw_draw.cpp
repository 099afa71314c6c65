// Drawing one bike with its rider: the rigid parts at their bodies, the posed body
// model, the head, the plates, then the additive reflective pass.
#include <GL/gl.h>

#include <cstring>

#include "assets/model.h"
#include "assets/tex.h"
#include "render/gl_ext.h"
#include "render/riderdraw.h"
#include "render/riderdraw_internal.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "sim/bikeinfo.h"
#include "sim/rider.h"
#include "terrain/lighting.h"

namespace {

// Skinned meshes are in world coordinates.
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Binds a texture on one unit, or unbinds it and turns texturing off there when texture is 0.
// Units the card lacks are skipped quietly. Unit 0 is made active again at the end, because the
// plain glBindTexture calls in this file count on it.
void unit_texture(int unit, unsigned texture)
{
    if (!has_multitexture || !gl_entry_points.glActiveTextureARB || unit >= texture_unit_count)
        return;
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Pushes the modelview matrix and leaves it pushed, so the caller owes one glPopMatrix. The
// rotation goes out row by row as it is stored.
void push_frame(const BodyFrame &f, float position[3], float rotation[9])
{
    for (int k = 0; k < 3; k++)
        position[k] = (float)f.p[k];
    for (int k = 0; k < 9; k++)
        rotation[k] = (float)f.R[k];
    const double *R = f.R;
    // OpenGL reads matrices column by column, so the row-major rotation is transposed here: R[0],
    // R[3], R[6] make the first column. The position fills the last one.
    const float m[16] = {(float)R[0], (float)R[3], (float)R[6], 0, (float)R[1], (float)R[4], (float)R[7], 0,
                         (float)R[2], (float)R[5], (float)R[8], 0, position[0], position[1], position[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
}

// One rigid part at its body; reflect draws the reflective pass.
void draw_part(Mesh *model, dBodyID body, const float eye[3], bool reflect)
{
    if (!model || !body)
        return;
    // Tested before the matrix is pushed, so an early return leaves nothing to pop.
    if (reflect && !model_has_reflective(model))
        return;
    float p[3], r[9];
    riderdraw_push_body_transform(body, p, r);
    if (reflect)
        model_draw_reflect(model, eye, p, r);
    else
        model_draw(model, eye, p, r);
    glPopMatrix();
}

// The bike's own rest points win when it has them; otherwise the shared table serves. The lit and
// reflective draws both ask here, so they skin from the same points.
const float *rest_points(const Rider *rider)
{
    return rider->info.rest_points ? &rider->info.rest_points[0][0] : &rider_point_table[0][0];
}

void draw_markers(const Rider *rider)
{
    const PathSample *s = (const PathSample *)rider->robot_path.items;
    static const float ground_colour[3] = {0.2f, 0.9f, 0.2f}, air_colour[3] = {0.9f, 0.3f, 0.9f};
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // A null item list draws nothing, whatever the count. Samples with a speed of zero or more get
    // the ground colour, negative ones the air colour, and the current sample stands out by its
    // doubled height.
    for (int i = 0; s && i < rider->robot_path.count; i++) {
        const float p[3] = {s[i].x, s[i].y, s[i].z};
        riderdraw_debug_markers(p, s[i].speed >= 0 ? ground_colour : air_colour,
                                i == rider->robot_path_index ? 0.25f : 0.125f);
    }
}

}  // namespace

void riderdraw_push_body_transform(dBodyID body, float position[3], float rotation[9])
{
    push_frame(body_frame(body), position, rotation);
}

void riderdraw_bind_textures(unsigned t, unsigned n, unsigned s)
{
    // The specular map counts only together with a normal map. Both give shader 5, a normal map
    // alone gives 3, and neither gives 1; a specular map alone also ends at 1, with unit 2
    // switched off.
    if (use_shaders) {
        unit_texture(2, n && s ? s : 0);
        unit_texture(1, n);
        shader_use(n && s ? 5 : n ? 3 : 1);
    }
    glBindTexture(GL_TEXTURE_2D, t);
    texture_switches++;
}

// The reflective pass's counterpart to riderdraw_bind_textures: it picks shader 4 with a normal
// map and 2 without. Unit 0 is left alone, so the environment texture bound there survives from
// part to part. Without shaders there is nothing to do.
void riderdraw_bind_texture(unsigned n)
{
    if (!use_shaders)
        return;
    unit_texture(1, n);
    shader_use(n ? 4 : 2);
}

void riderdraw_debug_markers(const float p[3], const float c[3], float height)
{
    // Each square is sent twice with opposite windings, so it shows from above and below even with
    // face culling on.
    auto square = [&](float half, float y) {
        const float xs[4] = {-half, half, half, -half}, zs[4] = {-half, -half, half, half};
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++)
            glVertex3f(p[0] + xs[k], y, p[2] + zs[k]);
        for (int k = 3; k >= 0; k--)
            glVertex3f(p[0] + xs[k], y, p[2] + zs[k]);
        glEnd();
    };
    // The black square is 3 units wide and the coloured ones 2, which leaves a black rim half a
    // unit wide around the colour from either side.
    glColor4f(0, 0, 0, 1);
    square(1.5f, p[1]);
    glColor4f(c[0], c[1], c[2], 1);
    square(1, p[1] + height);
    square(1, p[1] - height);
}

// Draws everything lit first and then adds reflections over it. The pose, the head placement and
// the choice of body mesh are worked out once in the lit pass and reused, so both passes cover the
// same surfaces.
void riderdraw_bike_and_rider(Rider *rider, int mode, const float eye[3])
{
    if (!rider || !rider->body[RIDER_BODY_FRAME])
        return;
    const bool crashed = rider->crash_timer > 0;
    // A crash cancels the inside view: in either first-person mode the swingarm and rear wheel
    // come back as soon as crash_timer is above 0.
    const bool inside = mode != RIDERDRAW_NORMAL && !crashed;
    BodyFrame torso = tipped_torso(rider);
    BodyFrame fork = body_frame(rider->body[RIDER_BODY_FORK_UPPER]);

    scene_begin_lit_models();

    riderdraw_bind_textures(rider->bike_texture, rider->bike_normal_map, rider->bike_specular_map);
    draw_part(rider->frame_model, rider->body[RIDER_BODY_FRAME], eye, false);
    draw_part(rider->fork_upper_model, rider->body[RIDER_BODY_FORK_UPPER], eye, false);
    draw_part(rider->fork_lower_model, rider->body[RIDER_BODY_FORK_LOWER], eye, false);
    if (!inside)
        draw_part(rider->swingarm_model, rider->body[RIDER_BODY_SWINGARM], eye, false);
    riderdraw_bind_textures(rider->wheels_texture, rider->wheels_normal_map, rider->wheels_specular_map);
    draw_part(rider->front_wheel_model, rider->body[RIDER_BODY_FRONT_WHEEL], eye, false);
    if (!inside)
        draw_part(rider->rear_wheel_model, rider->body[RIDER_BODY_REAR_WHEEL], eye, false);

    RiderPose pose;
    // The pose is uninitialised until this turns true, so every later use of it must check posed,
    // directly or through rider_plate.
    bool posed = false;
    // The first-person mesh replaces the ordinary one only in that mode and only if it exists. The
    // test below still asks for body_model, so a rider without one gets no body at all.
    Mesh *body_model = mode == RIDERDRAW_FIRST_PERSON && rider->body_fp_model ? rider->body_fp_model
                                                                               : rider->body_model;
    float torso_pos[3] = {(float)torso.p[0], (float)torso.p[1], (float)torso.p[2]};
    if (mode != RIDERDRAW_FIRST_PERSON_HIDDEN && rider->body_model) {
        pose_arms_with(rider, torso, fork, &pose);
        pose_legs_with(rider, torso, &pose);
        posed = true;
        riderdraw_bind_textures(rider->body_texture, rider->body_normal_map, rider->body_specular_map);
        model_draw_lod(body_model, eye, torso_pos, IDENTITY, rest_points(rider), pose.positions, pose.rotations,
                       RIDERDRAW_BONES);
    }
    float head_pos[3], head_rot[9];
    // Also guards head_pos and head_rot, which are filled only when this is true and are needed
    // again for the head's reflection.
    bool head = mode == RIDERDRAW_NORMAL && rider->head_model;
    if (head) {
        riderdraw_bind_textures(rider->head_texture, rider->head_normal_map, rider->head_specular_map);
        pose_head_with(rider, torso, dBodyGetLinearVel(rider->body[RIDER_BODY_TORSO]), head_pos, head_rot);
        scene_push_placement(head_pos, head_rot);
        model_draw(rider->head_model, eye, head_pos, head_rot);
        glPopMatrix();
    }
    // Zero maps switch units 1 and 2 off, so the plates do not pick up the relief of the part
    // drawn before them.
    riderdraw_bind_textures(rider->plate_texture, 0, 0);
    draw_part(rider->front_plate_model, rider->body[RIDER_BODY_FORK_UPPER], eye, false);
    draw_part(rider->side_plates_model, rider->body[RIDER_BODY_FRAME], eye, false);
    // The rider's plate is skinned with the body's pose, so it can be drawn only where the body
    // was posed.
    bool rider_plate = mode == RIDERDRAW_NORMAL && posed && rider->rider_plate_model;
    if (rider_plate)
        model_draw_lod(rider->rider_plate_model, eye, torso_pos, IDENTITY, rest_points(rider), pose.positions,
                       pose.rotations, RIDERDRAW_BONES);

    // Reflective pass.
    glDisable(GL_LIGHTING);
    // Source and destination both count in full, so reflections add to the colours already there.
    // This is why the pass has to follow the lit one.
    glBlendFunc(GL_ONE, GL_ONE);
    // riderdraw_bind_texture touches only unit 1, so a specular map left on unit 2 has to be
    // cleared here.
    if (use_shaders)
        unit_texture(2, 0);
    // One bind serves the whole pass, since the per-part calls below change only unit 1 and the
    // shader.
    glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
    texture_switches++;
    riderdraw_bind_texture(rider->bike_normal_map);
    draw_part(rider->frame_model, rider->body[RIDER_BODY_FRAME], eye, true);
    draw_part(rider->fork_upper_model, rider->body[RIDER_BODY_FORK_UPPER], eye, true);
    // The inside view drops more here than in the lit pass: the lower fork and front wheel lose
    // their reflections too.
    if (!inside) {
        draw_part(rider->fork_lower_model, rider->body[RIDER_BODY_FORK_LOWER], eye, true);
        draw_part(rider->swingarm_model, rider->body[RIDER_BODY_SWINGARM], eye, true);
        riderdraw_bind_texture(rider->wheels_normal_map);
        draw_part(rider->front_wheel_model, rider->body[RIDER_BODY_FRONT_WHEEL], eye, true);
        draw_part(rider->rear_wheel_model, rider->body[RIDER_BODY_REAR_WHEEL], eye, true);
    }
    // The wheels may have left their own map on unit 1, so the bike's is put back for the plates.
    riderdraw_bind_texture(rider->bike_normal_map);
    draw_part(rider->front_plate_model, rider->body[RIDER_BODY_FORK_UPPER], eye, true);
    draw_part(rider->side_plates_model, rider->body[RIDER_BODY_FRAME], eye, true);
    if (posed) {
        riderdraw_bind_texture(rider->body_normal_map);
        if (model_has_reflective(body_model))
            model_draw_reflective(body_model, eye, torso_pos, IDENTITY, rest_points(rider), pose.positions,
                                  pose.rotations, RIDERDRAW_BONES);
        if (rider_plate && model_has_reflective(rider->rider_plate_model))
            model_draw_reflective(rider->rider_plate_model, eye, torso_pos, IDENTITY, rest_points(rider),
                                  pose.positions, pose.rotations, RIDERDRAW_BONES);
    }
    // The placement is pushed again because the lit pass popped its own.
    if (head && model_has_reflective(rider->head_model)) {
        riderdraw_bind_texture(rider->head_normal_map);
        scene_push_placement(head_pos, head_rot);
        model_draw_reflect(rider->head_model, eye, head_pos, head_rot);
        glPopMatrix();
    }
    // Takes the last normal map off unit 1 and selects shader 0, so later drawing does not inherit
    // this pass's setup.
    if (use_shaders) {
        unit_texture(1, 0);
        shader_use(0);
    }
    // Ordinary alpha blending is set outright; the blend function in force before the call is not
    // saved.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (verbosity >= 2)
        draw_markers(rider);
}
