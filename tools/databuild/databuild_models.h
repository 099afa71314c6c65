// The builder's models: meshes made in code, written as ".km" text that the game's reader
// takes back unchanged, and the models of the game data.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DbContext;

struct DbVertex {
    float p[3];
    float n[3];
    float uv[2]; // v as the file has it: 0 at the image's bottom row
    std::vector<float> weights; // one per bone in a model with bones
};

struct DbMesh {
    float shininess = 32.0f; // -1: reflective
    float intensity = 1.0f;
    float specular[3] = {1.0f, 1.0f, 1.0f};
    std::vector<DbVertex> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
};

struct DbModel {
    int32_t bones = 0; // 0 writes "KM1", more "KM2"
    std::string skeleton = "skeleton";
    std::vector<DbMesh> meshes; // reflective meshes after the others
};

// ".km" text; 0 (and nothing written) when a count, an index or a weight list is inconsistent
// or the skeleton name is not one word.
int db_km_text(const DbModel &model, std::string *out);

// A box from lo to hi with a normal per face; every face shows the image rectangle
// uv0..uv1 (file uvs), faces wound counter-clockwise seen from outside.
void db_mesh_box(DbMesh *mesh, const float lo[3], const float hi[3], const float uv0[2], const float uv1[2]);
// Rounds positions, normals and uvs to multiples of 2^-12, so the text is the same everywhere.
void db_mesh_snap(DbMesh *mesh);

// The start gate (also for tests); far: the level drawn from 64 ft on.
DbModel db_startgate_model(int far);
// The part of "@startgate.ppm" the gate's skirt shows (file uvs, corners lo and hi): the
// panel's grating without its number field.
extern const float DB_STARTGATE_GRATING_UV[2][2];
// "@startgate.km" with its level "@startgate_lod6.km", "@startgate.ppm" and "@startgate.shp"
// into the global archive.
int db_step_models(DbContext *ctx);
