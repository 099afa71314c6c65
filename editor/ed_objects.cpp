// Placing the things on a track: timing gates, billboards, statues and decals.
// A press picks the item under the cursor (within half the handle size), a held
// button drags its position or direction handle, and keys copy or delete.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/decal_index.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

namespace {

constexpr float PI = 3.14159265358979f;

// The fixed seed makes the generator repeat the same sequence in each run.
std::mt19937 decal_rng(19800u);

// Shared by the helpers below: dist and within measure from this point, so an entry point must
// call cursor() before using them.
float wx, wz;  // the cursor's world point of the current event or step
void cursor(void) { ed_cursor_world(&wx, &wz); }

float dist(float x, float z) { return std::hypot(x - wx, z - wz); }
bool within(float x, float z, float r) { return dist(x, z) < r; }

float random_angle(void) { return std::uniform_real_distribution<float>(-PI, PI)(decal_rng); }

// Does no range check, so the index must be tested with valid_billboard first; st and dc work the
// same way.
Billboard *bb(int i) { return (Billboard *)billboards.items + i; }
Statue *st(int i) { return (Statue *)statues.items + i; }
bool valid_billboard(int i) { return i >= 0 && i < billboards.count; }
bool valid_statue(int i) { return i >= 0 && i < statues.count; }

bool locked(void) { return ed.track && ed.track->locked; }
void set_modified(void)
{
    if (ed.track)
        ed.track->modified = 1;
}

// The cyclic search from the billboard after the selected one.
int billboard_near(float r)
{
    int n = billboards.count;
    if (n <= 0)
        return -1;
    // Brings a stale selection back into range before the search starts.
    int from = ed.billboard < 0 ? 0 : ed.billboard >= n ? n - 1 : ed.billboard;
    // The selected billboard is tested last: with n = 3 and from = 1 the order is 2, 0, 1.
    // Repeated presses on overlapping billboards therefore step through them.
    for (int k = 1; k <= n; k++) {
        int i = (from + k) % n;
        if (within(bb(i)->x, bb(i)->z, r))
            return i;
    }
    return -1;
}

void billboard_copy_at(float x, float z)
{
    if (!valid_billboard(ed.billboard))
        return;
    // A copy by value stays usable whatever billboard_add does to the array.
    Billboard src = *bb(ed.billboard);
    // Prefers the name of the loaded texture and falls back on the name stored in the record.
    const char *name = src.texture ? tex_name_by_id(src.texture) : nullptr;
    if (!name)
        name = src.name;
    int index = billboard_add(x, src.y_offset, z, src.size1, src.size2, name);
    if (!valid_billboard(index))
        return;
    // Only last_billboard moves to the new item. The selection stays on the source, so a drag
    // keeps copying the same billboard while measuring from the newest.
    ed.last_billboard = index;
    bb(index)->r = src.r;
    bb(index)->g = src.g;
    bb(index)->b = src.b;
}

// Decals.
GrowArray *decal_list(void)
{
    if (!ed.track || !ed.track->decals.items)
        return nullptr;
    return &ed.track->decals;
}
Decal *dc(int i) { return (Decal *)ed.track->decals.items + i; }
// decal_list() comes first, so the count is read only when there is a track.
bool valid_decal(int i) { return decal_list() && i >= 0 && i < ed.track->decals.count; }
bool same_kind(const Decal *a, const Decal *b) { return a->texture == b->texture && a->pixels == b->pixels; }
// A decal counts for picking and erasing: any, or with "Hide different" only the
// selected decal's kind.
bool decal_counts(int i)
{
    if (ed_hide_different.index != 1 || !valid_decal(ed.decal))
        return true;
    return same_kind(dc(i), dc(ed.decal));
}
// Distance between neighbouring decals in a chain: spacing 0.75 and size 8 give 6. It is 0 without
// a valid selection.
float decal_step(void) { return valid_decal(ed.decal) ? (float)ed_decal_spacing.value * dc(ed.decal)->size : 0.0f; }

// The record stores the sine and cosine beside the angle, so all three must change together.
void set_angle(Decal *d, float angle)
{
    d->angle = angle;
    d->sin = std::sin(angle);
    d->cos = std::cos(angle);
}

} // namespace

// Timing gates.

void ed_gate_press(void)
{
    cursor();
    float r = ed_handle_size() / 2.0f;
    for (int i = 0; i < checkpoint_count; i++) {
        const Checkpoint &c = checkpoints[i];
        if (within(c.point[0], c.point[2], r)) {
            ed.gate = i;
            ed.drag = 1;
            return;
        }
        float dx = c.direction[0], dz = c.direction[2];
        float len = std::hypot(dx, dz);
        float hx = c.point[0], hz = c.point[2];
        // The handle lies one radius along the direction: point (10, 20), direction (3, 4) and
        // radius 5 put it at (13, 24). A zero direction can't be normalised, so the handle then
        // stays on the point.
        if (len > 0.0f) {
            hx += dx / len * c.radius;
            hz += dz / len * c.radius;
        }
        if (within(hx, hz, r)) {
            ed.gate = i;
            ed.drag = 2;
            return;
        }
    }
    ed.gate = -1;
    ed.drag = 0;
}

void ed_gate_drag(void)
{
    if (locked() || ed.gate < 0 || ed.gate >= checkpoint_count)
        return;
    cursor();
    Checkpoint &c = checkpoints[ed.gate];
    if (ed.drag == 1) {
        c.point[0] = wx;
        c.point[1] = 0.0f;
        c.point[2] = wz;
    } else if (ed.drag == 2) {
        c.direction[0] = wx - c.point[0];
        c.direction[1] = 0.0f;
        c.direction[2] = wz - c.point[2];
        // The direction is stored unnormalised with its length as the radius, which puts the
        // handle computed in ed_gate_press back under the cursor.
        c.radius = std::hypot(c.direction[0], c.direction[2]);
    } else {
        return;
    }
    set_modified();
}

// Billboards.

void ed_billboard_press(void)
{
    cursor();
    int hit = billboard_near(ed_handle_size() / 2.0f);
    if (hit >= 0) {
        ed.billboard = hit;
        // Without a last billboard ed_billboard_drag returns at once, so picking one up doesn't
        // start a row of copies.
        ed.last_billboard = -1;
        // Loads the slider with this billboard's offset, so that the next height change starts
        // from its own value.
        ed_billboard_height.value = bb(hit)->y_offset;
        return;
    }
    billboard_copy_at(wx, wz);
}

void ed_billboard_drag(void)
{
    if (!valid_billboard(ed.billboard) || !valid_billboard(ed.last_billboard))
        return;
    cursor();
    const Billboard *last = bb(ed.last_billboard);
    // The spacing scales with both sizes: spacing 1, size1 2 and size2 10 give 20.
    float r = (float)ed_billboard_spacing.value * last->size2 * last->size1;
    // A copy needs the cursor to be clear of all billboards, not just the last one. Testing the
    // last one first saves the full search on most short movements.
    if (!within(last->x, last->z, r) && billboard_near(r) < 0)
        billboard_copy_at(wx, wz);
}

void ed_billboard_delete(void)
{
    cursor();
    int hit = billboard_near(ed_handle_size() / 2.0f);
    // Entries below first_file_billboard can't be deleted here.
    if (hit < 0 || hit < first_file_billboard)
        return;
    Billboard *items = (Billboard *)billboards.items;
    // Closes the gap and keeps the order: with 5 items and hit 1, the three after it move down.
    std::memmove(items + hit, items + hit + 1, (size_t)(billboards.count - hit - 1) * sizeof *items);
    billboards.count--;
    // The scene's sort buffer holds two ints per billboard.
    if (billboard_order.count >= 2)
        billboard_order.count -= 2;
}

void ed_billboard_apply_height(void)
{
    if (!valid_billboard(ed.billboard) || !ed.track)
        return;
    Billboard *b = bb(ed.billboard);
    b->y_offset = (float)ed_billboard_height.value;
    // y is the absolute height, so it has to be worked out again from the ground whenever the
    // offset changes.
    b->y = terrain_height_at(ed.track, b->x, b->z) + b->y_offset;
}

// Statues.

void ed_statue_press(void)
{
    cursor();
    float h = ed_handle_size(), r = h / 2.0f;
    for (int i = 0; i < statues.count; i++)
        if (within(st(i)->x, st(i)->z, r)) {
            ed.statue = i;
            ed.drag = 1;
            return;
        }
    for (int i = 0; i < statues.count; i++) {
        const Statue *s = st(i);
        // The direction handle stands four handle sizes from the statue, against (sin, cos). With
        // h = 1 and angle 0, a statue at (10, 10) has it at (10, 6).
        if (within(s->x - std::sin(s->angle) * 4.0f * h, s->z - std::cos(s->angle) * 4.0f * h, r)) {
            ed.statue = i;
            ed.drag = 2;
            return;
        }
    }
    ed.statue = -1;
    ed.drag = 0;
}

void ed_statue_drag(void)
{
    if (locked() || !valid_statue(ed.statue))
        return;
    cursor();
    Statue *s = st(ed.statue);
    if (ed.drag == 1) {
        s->x = wx;
        s->z = wz;
        s->y = 0.0f;
        statue_settle(s);
        // The grid is rebuilt when the position changes; turning the statue below leaves it alone.
        objgrid_rebuild();
        set_modified();
    } else if (ed.drag == 2) {
        // atan2 never exceeds pi, so a value this high can't come from a drag, and such a statue
        // isn't turned.
        if (s->angle >= 3.25f)
            return;
        float a = std::atan2(-(wx - s->x), -(wz - s->z));
        // Angles at or below -2 pi keep their special range: subtracting 4 pi from a result within
        // -pi to pi gives -5 pi to -3 pi, so the next drag takes this branch again.
        if (s->angle <= -2.0f * PI)
            a -= 4.0f * PI;
        s->angle = a;
        statue_settle(s);
        set_modified();
    }
}

void ed_statue_duplicate(void)
{
    if (locked() || !valid_statue(ed.statue))
        return;
    cursor();
    // Taken by value before statue_add touches the array. Model, texture and shape are passed on
    // by name, each falling back on the name stored in the record.
    Statue src = *st(ed.statue);
    const char *model = src.model ? model_get_name(src.model) : src.model_name;
    const char *texture = src.texture ? tex_name_by_id(src.texture) : nullptr;
    if (!texture)
        texture = src.texture_name;
    const char *shape = src.shape ? shape_get_name(src.shape) : src.shape_name;
    statue_add(wx, src.y_offset, wz, src.angle, model, texture, shape);
    objgrid_rebuild();
    set_modified();
}

void ed_statue_delete(void)
{
    if (locked())
        return;
    cursor();
    float r = ed_handle_size() / 2.0f;
    int from = first_file_statue < 0 ? 0 : first_file_statue;
    for (int i = from; i < statues.count; i++) {
        if (!within(st(i)->x, st(i)->z, r))
            continue;
        // The record owns its shape, so it must be freed before the memmove overwrites the
        // pointer.
        std::free(st(i)->shape);
        Statue *items = (Statue *)statues.items;
        std::memmove(items + i, items + i + 1, (size_t)(statues.count - i - 1) * sizeof *items);
        statues.count--;
        // Later statues have moved down by one, so the grid is built anew.
        objgrid_rebuild();
        set_modified();
        return;
    }
}

// Decals.

void ed_decal_click(void)
{
    if (!decal_list())
        return;
    cursor();
    float h = ed_handle_size(), r = h / 2.0f;
    int n = ed.track->decals.count;
    for (int i = 0; i < n; i++)
        if (decal_counts(i) && within(dc(i)->x, dc(i)->z, r)) {
            ed.decal = i;
            ed.drag = 1;
            return;
        }
    for (int i = 0; i < n; i++) {
        const Decal *d = dc(i);
        if (decal_counts(i) && within(d->x - std::sin(d->angle) * 4.0f * h, d->z - std::cos(d->angle) * 4.0f * h, r)) {
            ed.decal = i;
            ed.drag = 2;
            return;
        }
    }
    // With drag at 0, holding the button after a miss makes ed_decal_drag lay a chain of further
    // decals.
    ed.drag = 0;
    ed_decal_place(0);
}

void ed_decal_drag(void)
{
    if (!valid_decal(ed.decal))
        return;
    cursor();
    Decal *d = dc(ed.decal);
    if (ed.drag == 1) {
        // A still cursor would otherwise take the decal out of the index and put it back on every
        // step.
        if (std::fabs(d->x - wx) >= 0.001f || std::fabs(d->z - wz) >= 0.001f) {
            // The decal leaves the index while its old position still stands and is entered again
            // with the new one. Turning it below keeps the same order.
            decal_index_remove(ed.track, ed.decal);
            d->x = wx;
            d->z = wz;
            decal_index_add(ed.track, ed.decal);
        }
    } else if (ed.drag == 2) {
        float a = std::atan2(d->x - wx, d->z - wz);
        if (std::fabs(a - d->angle) >= 0.001f) {
            decal_index_remove(ed.track, ed.decal);
            set_angle(d, a);
            decal_index_add(ed.track, ed.decal);
        }
    } else {
        float s = decal_step();
        float dd = dist(d->x, d->z);
        if (ed_orientation.index == ED_ORIENT_FLOW2) {
            // A decal points along -(sin, cos), so this is its front end, half a step ahead of the
            // centre. With angle 0, z = 10 and s = 4 it lies at z = 8.
            float qx = d->x - s / 2.0f * std::sin(d->angle), qz = d->z - s / 2.0f * std::cos(d->angle);
            dd = std::fmin(dd, dist(qx, qz));
        }
        // ed_decal_place selects what it lays, so this distance is always taken from the newest
        // decal of the chain.
        if (dd > s)
            ed_decal_place(0);
    }
}

// Appends a copy of the selected decal and selects it. Step 0 aims at the cursor, step 1 at one
// spacing from the selected decal; without a valid selection there is nothing to copy.
void ed_decal_place(int step)
{
    if (!valid_decal(ed.decal))
        return;
    cursor();
    Decal d = *dc(ed.decal);
    const float sx = d.x, sz = d.z, sa = d.angle;
    float s = decal_step();
    float px = wx, pz = wz;
    if (step == 1) {
        float ux = wx - sx, uz = wz - sz, len = std::hypot(ux, uz);
        if (len > 0.0f) {
            // One step towards the cursor: from (0, 0) with the cursor at (6, 8) and s = 5 the
            // copy lands on (3, 4).
            px = sx + ux / len * s;
            pz = sz + uz / len * s;
        } else {
            px = sx;
            pz = sz;
        }
    }
    float angle = sa;
    switch (ed_orientation.index) {
    case ED_ORIENT_COPY: break;
    case ED_ORIENT_RANDOM: angle = random_angle(); break;
    case ED_ORIENT_FLOW: angle = std::atan2(-(wx - sx), -(wz - sz)); break;
    case ED_ORIENT_FLOW2: {
        // Flow2 joins decals end to end. Step 0 puts the new front end at the cursor, while step 1
        // puts the new back end exactly on the old front end.
        float qx = sx - s / 2.0f * std::sin(sa), qz = sz - s / 2.0f * std::cos(sa);
        angle = std::atan2(-(wx - qx), -(wz - qz));
        if (step == 0) {
            px = wx + std::sin(angle) * s / 2.0f;
            pz = wz + std::cos(angle) * s / 2.0f;
        } else {
            px = qx - std::sin(angle) * s / 2.0f;
            pz = qz - std::cos(angle) * s / 2.0f;
        }
        break;
    }
    case ED_ORIENT_UPHILL: {
        float n[3];
        // The slope is read where the decal will lie, which with step 1 isn't the cursor.
        terrain_triangle_normal(ed.track, px, pz, n);
        // A normal shorter than 1/32 gives no usable direction, so a random angle is taken.
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= 1.0f / 1024.0f)
            angle = std::atan2(n[0], n[2]);
        else
            angle = random_angle();
        break;
    }
    default: break;
    }
    // Keeps infinite or NaN values out of the list and the spatial index.
    if (!std::isfinite(px) || !std::isfinite(pz) || !std::isfinite(angle))
        return;
    d.x = px;
    d.z = pz;
    set_angle(&d, angle);
    if (!kobl_array_append(&ed.track->decals, &d))
        return;
    ed.decal = ed.track->decals.count - 1;
    decal_index_add(ed.track, ed.decal);
}

void ed_decal_erase(float radius)
{
    if (!decal_list())
        return;
    cursor();
    if (radius == 0.0f)
        radius = ed_handle_size() / 2.0f;
    bool have_kind = valid_decal(ed.decal);
    // A copy, because the selected decal may itself be erased or shifted in the loop.
    Decal kind = have_kind ? *dc(ed.decal) : Decal{};
    bool filter = ed_hide_different.index == 1 && have_kind;
    bool erased_selected = false;
    GrowArray *list = &ed.track->decals;
    int i = 0;
    while (i < list->count) {
        Decal *d = dc(i);
        if ((!filter || same_kind(d, &kind)) && within(d->x, d->z, radius)) {
            // Must come before the memmove, while index i still refers to this decal.
            decal_index_remove(ed.track, i);
            std::memmove(d, d + 1, (size_t)(list->count - i - 1) * sizeof *d);
            list->count--;
            // Keeps the selection on the same decal: with 5 selected, erasing 2 makes it 4.
            if (ed.decal > i)
                ed.decal--;
            else if (ed.decal == i) {
                ed.decal = -1;
                erased_selected = true;
            }
            // The next decal has slid into slot i, so i must not advance.
            continue;
        }
        i++;
    }
    if (erased_selected) {
        int pick = -1;
        // When the selected decal is gone, the newest of its kind takes over, so that placing can
        // go on. Failing that it is the last decal, or 0 for an empty list.
        for (int k = list->count - 1; k >= 0; k--)
            if (have_kind && same_kind(dc(k), &kind)) {
                pick = k;
                break;
            }
        ed.decal = pick >= 0 ? pick : (list->count > 0 ? list->count - 1 : 0);
    }
    // Erasing shifts the numbers of all later decals, so the whole index is renewed once at the
    // end.
    decal_index_rebuild(ed.track);
}
