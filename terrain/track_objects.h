// The placed objects of a track: billboards, statues, timing gates and flaggers;
// their file readers and the writers of the editor's save.
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct Mesh;
struct Shape;

enum {
    TRACK_CLOD_SPRITES = 2000,     // billboards 0..1999 belong to the thrown dirt
    TRACK_MAX_START_GATES = 40,
    TRACK_MAX_CHECKPOINTS = 256,
    TRACK_MAX_LAP_ENTRIES = 256,
    LAP_NO_SEGMENT = 100000,       // added to a lap entry that does not end a line segment
};

struct Billboard {
    float x, y, z;
    float size1;     // height in feet
    float y_offset;  // above the terrain
    float size2;     // width as a multiple of the height
    int sort_key;    // the scene's depth sort
    int texture;     // 0 = not drawn
    uint8_t r, g, b, a;
    // Texture name as read (without its tint), so a save keeps a billboard whose
    // texture did not load. Interned; NULL when none.
    const char *name;
};

struct Statue {
    Mesh *model;
    Shape *shape;  // the statue's own instance
    int texture, normal_map, specular_map;
    float x, y, z;
    float y_offset;
    float angle;
    float orientation[9];
    float face_camera;
    int last_contact_tick;
    // The parts (the object grid hook's mask: a rider contact pass's parts, and whether
    // a rider off its bike was among them) that touched it in that tick, of every rider.
    int last_contact_parts;
    // Names as requested (interned, NULL = none), so a save keeps what failed to load.
    const char *model_name, *texture_name, *shape_name;
};

struct Checkpoint {
    float point[3];
    float direction[3];
    float radius;
    int flagged;
};

struct Flagger {
    int billboard;
    int texture_a, texture_b;
    int checkpoint[4];  // -1 none
};

struct FlaggerWalker {
    int billboard;  // -1 none
    int textures[5];
    float from[3], to[3];
    float period;
};

struct FlaggerBoard {
    int billboard;  // -1 none
    int textures[4];
};

extern GrowArray billboards;       // of Billboard
extern GrowArray billboard_order;  // of int, two per billboard
extern GrowArray statues;          // of Statue
extern GrowArray flaggers;         // of Flagger
extern int first_file_statue, first_file_billboard;
extern FlaggerWalker flagger_walker;
extern FlaggerBoard flagger_board;

extern Checkpoint *checkpoints;
extern int checkpoint_count;
extern int *lap_gates;  // firstlap_count entries, then normallap_count
extern int firstlap_count, normallap_count;
extern int firstlap_segments, normallap_segments;
extern float start_gates[TRACK_MAX_START_GATES][3];  // x, height offset, z
extern float start_gate_angle[TRACK_MAX_START_GATES];
extern int start_gate_statue[TRACK_MAX_START_GATES];
extern int start_gate_count;

// The riding-line tables sized by the lap segments belong to the race module, which
// installs these; NULL hooks are skipped.
struct GateHooks {
    void (*lines_alloc)(int segments);
    void (*lines_free)(void);
};
extern GateHooks gate_hooks;

// Object arrays empty with capacity 16 (existing items freed first), and freed.
void track_objects_create(void);
void track_objects_free(void);

int billboard_add(float x, float y_offset, float z, float height, float width_ratio, const char *name);
int statue_add(float x, float y_offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name);
void statue_settle(Statue *statue);
void statue_orientation(float out[9], float x, float z, float angle);
int statue_load_texture_variant(const char *name, const char *tail, const char *new_tail);

// Readers: the whole file from a path ("@" names or plain paths). 1 when it opened.
int billboards_load(const char *path);
int statues_load(const char *path);
int gates_load(const char *path);
int flaggers_load(const char *path);
// Frees what gates_load made and sets the gate state to none.
void gates_free(void);

// Writers into "@" + track_dir + "/<file>", through a temporary file. 1 or 0.
int billboards_save(void);
int statues_save(void);
int gates_save(void);
// The same into a folder given as "@" + data name or as a plain path.
int billboards_save_to(const char *folder);
int statues_save_to(const char *folder);
int gates_save_to(const char *folder);
