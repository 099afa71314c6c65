// The game's GLSL programs: built once after the extensions are known, switched
// during drawing, fixed function in slot 0.
#pragma once
#include <cstdint>

enum ShaderSlot : int32_t {
    SHADER_FIXED = 0,         // no program
    SHADER_LIT = 1,           // "lit": per-pixel lighting of a textured surface
    SHADER_ENV = 2,           // "env": environment reflection
    SHADER_NORM_LIT = 3,      // "norm_lit": "lit" with a normal map
    SHADER_NORM_ENV = 4,      // "norm_env": "env" with a normal map
    SHADER_NORM_SPEC_LIT = 5, // "norm_spec_lit": "norm_lit" with a specular map
    SHADER_SLOT_COUNT = 6,
};

// One slot's GL objects (0 = none).
struct ShaderSlotObjects {
    uint32_t program;
    uint32_t vertex_shader;
    uint32_t fragment_shader;
};
extern ShaderSlotObjects shader_slots[SHADER_SLOT_COUNT];
extern int32_t current_shader_slot;
// Program changes this frame; the scene resets it each frame.
extern int32_t shader_switches;

// The built-in sources of slots 1..5 (entry 0 is empty), in build order.
struct ShaderSource {
    const char *name;
    const char *vertex;
    const char *fragment;
};
extern ShaderSource shader_sources[SHADER_SLOT_COUNT];

// 1 when all five programs were built. 0 when the shader extensions are missing
// or a program failed; a failure also clears use_shaders and has_vertex_shader,
// so the game draws with fixed function for the rest of the run.
int shader_init(void);

// Compiles and links one program, logging every non-empty info log as
// "<stage> status for <name>:\n<log>\n". On failure every slot is released and 0
// returned.
int shader_build_program(uint32_t *program, uint32_t *vertex_shader, uint32_t *fragment_shader,
                         const char *vertex_source, const char *fragment_source, const char *name);

// Makes slot 0..5 current (counting a switch when it changes); other values do nothing.
void shader_use(int slot);
// The program of slot 1..5, else 0.
uint32_t shader_get_program(int slot);
// Detaches and deletes every slot's objects and empties the slots.
void shader_free_all(void);
// Hands the camera rotation (row-major 3 x 3) to "envmat" of slots 2 and 4 as its
// transpose, then makes slot 0 current.
void shader_set_env_matrix(const float m[9]);
