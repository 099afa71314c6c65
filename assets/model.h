// ".km" models: meshes read through the data search path, kept in a cache keyed by name,
// drawn at a level of detail chosen by distance, optionally skinned by bones, and drawn
// through a backend table (OpenGL in the game, a recording backend in tests).
//
// Records carry a generation: a session start raises model_generation, and model_purge_stale
// frees models of older generations except generation 0 (loaded before any session).
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct Stream;

// One block: the header, the arrays, then the name. A model is the first Mesh of its first
// level of detail; the meshes of one file are chained by next, the levels by next_lod.
struct Mesh {
    char *name;
    Mesh *next;
    int32_t generation;     // first mesh of a model only
    int32_t has_reflective; // first mesh: 1 when any mesh of the file is reflective
    uint32_t display_list;  // 0 = none
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t bone_count;
    float specular[3];
    float intensity; // 1 for every non-reflective mesh
    float shininess; // -1 = reflective
    // With bones each of these three holds 2n entries: the current values, then the rest pose.
    float (*positions)[3];
    float (*normals)[3];
    float (*tangents)[3];
    float (*uvs)[2];  // v stored as 1 - v of the file
    float *weights;   // bone_count per vertex, NULL without bones
    int32_t (*triangles)[3];
    float lod_distance; // 0 for the first level, 2^x for a "_lod<x>" level
    Mesh *next_lod;
};

// Bounds on what one ".km" file may ask for.
enum {
    MODEL_MAX_VERTICES = 262144,
    MODEL_MAX_TRIANGLES = 524288,
    MODEL_MAX_BONES = 64,
};

// The drawing backend. compile makes a display list of a mesh drawn with vertex arrays
// (0 when it cannot); material sets specular (r, g, b, intensity) and shininess for front and
// back faces; tangents asks for the tangents as texture coordinates on unit 1.
struct ModelBackend {
    const char *name;
    uint32_t (*compile)(const Mesh *mesh);
    void (*destroy)(uint32_t list);
    void (*material)(const float specular[4], float shininess);
    void (*color)(const float rgba[4]);
    void (*call_list)(uint32_t list);
    void (*draw_arrays)(const Mesh *mesh, int tangents);
    void (*draw_immediate)(const Mesh *mesh, int tangents);
    void (*draw_wire)(const Mesh *mesh);
};
extern const ModelBackend model_backend_gl;
extern const ModelBackend model_backend_record;
// NULL selects OpenGL.
void model_set_backend(const ModelBackend *backend);
const ModelBackend *model_get_backend(void);

// What the recording backend saw (for tests).
enum ModelCallKind {
    MODEL_CALL_COMPILE,
    MODEL_CALL_DESTROY,
    MODEL_CALL_MATERIAL,
    MODEL_CALL_COLOR,
    MODEL_CALL_LIST,
    MODEL_CALL_ARRAYS,
    MODEL_CALL_IMMEDIATE,
    MODEL_CALL_WIRE,
};
struct ModelRecordedCall {
    int32_t kind;
    const Mesh *mesh; // draw and compile calls
    uint32_t list;    // compile (the list made), destroy, call_list
    float values[4];  // material (specular) or colour
    float shininess;
    int32_t tangents;
};
int32_t model_record_count(void);
const ModelRecordedCall *model_record_call(int32_t index);
void model_record_reset(void);

// The cache of models (Mesh*), and its generation.
extern GrowArray model_cache;
extern int32_t model_generation;

// Settings and scene state that the drawing reads; the front end and the renderer set them.
extern float lod_scale;            // 1
extern float lod_bias;             // 0
extern int32_t no_vertex_arrays;   // immediate mode instead of vertex arrays
extern int32_t use_shaders;        // GLSL programs in use
extern int32_t texture_unit_count; // texture units of the context
extern float model_camera[3];      // camera position of the level choice
// Drawn-geometry counters; the scene resets them each frame.
extern int32_t model_vertices_drawn;
extern int32_t model_triangles_drawn;

Mesh *model_load(const char *name);
const char *model_get_name(const Mesh *model);
int32_t model_has_reflective(const Mesh *model);

// Reading. model_read_km: every mesh of a file, NULL when missing or unreadable.
Mesh *model_read_km(const char *name);
Mesh *model_read_mesh(Stream *stream, const char *name, int32_t bone_count);
void model_compute_tangents(Mesh *mesh);
// Frees a chain of meshes (next) with their display lists; levels are freed by model_free.
void model_free_meshes(Mesh *mesh);
// Frees a model with all its levels.
void model_free(Mesh *model);
// The x of a "_lod<x>" tail: a plain decimal real ("5", "-1.5", "2e1"), no "inf" or "nan".
// 1 with *value set, 0 when text does not begin with one.
int model_parse_lod_number(const char *text, double *value);

// The level for a position (squared distances to model_camera).
const Mesh *model_choose_lod(const Mesh *model, const float position[3]);
// Bones: rest positions [3][k], positions [3][k], rotations [9][k] (rows first).
void model_skin(Mesh *mesh, const float *rest, const float *positions, const float *rotations, int32_t bone_count);
// The angular environment map of a reflective mesh's uvs (see model_draw_reflective).
void model_environment_uvs(Mesh *mesh, const float eye[3], const float position[3], const float rotation[9]);

void model_draw(Mesh *model, const float *eye, const float position[3], const float *rotation);
void model_draw_reflect(Mesh *model, const float eye[3], const float position[3], const float rotation[9]);
void model_draw_lod(Mesh *model, const float *eye, const float position[3], const float *rotation,
                    const float *bone_rest, const float *bone_positions, const float *bone_rotations,
                    int32_t bone_count);
void model_draw_reflective(Mesh *model, const float eye[3], const float position[3], const float rotation[9],
                           const float *bone_rest, const float *bone_positions, const float *bone_rotations,
                           int32_t bone_count);
void model_draw_wire(const Mesh *mesh);
void model_draw_mesh(Mesh *mesh);

// One POV-Ray "mesh2" block of the mesh. The fs_printf results are not checked here; the
// caller checks the stream's close.
void model_write_pov_mesh2(const Mesh *mesh, Stream *stream);

void model_purge_stale(void);
// Frees every cached model (tests and shutdown).
void model_free_all(void);

// Skin variants: "tx250_frame.km" with "tx250-red-team.png" and ".km" gives "tx250_frame-red.km".
// A new string (free it) or NULL.
char *model_variant_name(const char *model_path, const char *skin, const char *extension);
Mesh *model_load_variant(const char *model_path, const char *skin, int warn);
int32_t model_find_normal_map(const char *skin, const char *base);
int32_t model_find_specular_map(const char *skin, const char *base);
