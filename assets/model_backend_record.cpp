// The recording backend: remembers every call, so tests check the drawing without a window.
#include <cstring>
#include <vector>

#include "assets/model.h"

// Logs backend calls in order instead of drawing, and hands out display list numbers from
// next_list, beginning at 1 because 0 means no list. Each function in the table appends an entry
// through add and fills in the fields that its kind uses; the rest stay zero. Mesh pointers are
// stored without a copy, so following one is valid only while that mesh exists.
static std::vector<ModelRecordedCall> calls;
static uint32_t next_list = 1;

// The reference lasts until the next push_back, which may move the vector, so callers fill the
// entry at once.
static ModelRecordedCall &add(int32_t kind, const Mesh *mesh)
{
    ModelRecordedCall c;
    memset(&c, 0, sizeof c);
    c.kind = kind;
    c.mesh = mesh;
    calls.push_back(c);
    return calls.back();
}

static uint32_t rec_compile(const Mesh *mesh)
{
    add(MODEL_CALL_COMPILE, mesh).list = next_list;
    return next_list++;
}

static void rec_destroy(uint32_t list) { add(MODEL_CALL_DESTROY, NULL).list = list; }

static void rec_material(const float specular[4], float shininess)
{
    ModelRecordedCall &c = add(MODEL_CALL_MATERIAL, NULL);
    memcpy(c.values, specular, sizeof c.values);
    c.shininess = shininess;
}

static void rec_color(const float rgba[4]) { memcpy(add(MODEL_CALL_COLOR, NULL).values, rgba, sizeof(float) * 4); }

static void rec_call_list(uint32_t list) { add(MODEL_CALL_LIST, NULL).list = list; }

static void rec_arrays(const Mesh *mesh, int tangents) { add(MODEL_CALL_ARRAYS, mesh).tangents = tangents; }

static void rec_immediate(const Mesh *mesh, int tangents) { add(MODEL_CALL_IMMEDIATE, mesh).tangents = tangents; }

static void rec_wire(const Mesh *mesh) { add(MODEL_CALL_WIRE, mesh); }

const ModelBackend model_backend_record = {
    "record", rec_compile, rec_destroy, rec_material, rec_color, rec_call_list, rec_arrays, rec_immediate, rec_wire,
};

int32_t model_record_count(void) { return (int32_t)calls.size(); }

// The pointer is good only until another call is recorded or the log is reset.
const ModelRecordedCall *model_record_call(int32_t index)
{
    return index >= 0 && index < (int32_t)calls.size() ? &calls[(size_t)index] : NULL;
}

void model_record_reset(void)
{
    calls.clear();
    calls.shrink_to_fit();
    next_list = 1;
}
