// Saving the track folder and the "edinfo" file that keeps the gradients.
#include "editor/editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/msg.h"
#include "assets/stream.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

// Returns 1 when all five writes succeed and 0 otherwise. With no track loaded the terrain step
// counts as a failure, so the status reads "Save failed!" although the other writers still ran.
int ed_save(void)
{
    // Every writer runs even when an earlier one failed; each reports its own file.
    int ok = billboards_save();
    // &= evaluates its right side even when ok is already 0; && would skip the remaining writers
    // after the first failure.
    ok &= gates_save();
    ok &= ed.track ? terrain_save(ed.track) : 0;
    ok &= statues_save();
    ok &= ed_save_edinfo();
    ed.status = ok ? "Saved!" : "Save failed!";
    return ok;
}

// Writes one add_gradient line per gradient, followed by its add_point lines. The order matters:
// ed_load_edinfo gives each point to the gradient selected at that moment.
int ed_save_edinfo(void)
{
    std::string folder = track_folder();
    std::string temp;
    Stream *s = track_save_open(folder.c_str(), "edinfo", &temp);
    if (!s)
        return 0;
    // A failed write clears ok but does not end the loops; track_save_commit receives the result
    // and decides the return value.
    int ok = 1;
    const EditorGradient *g = (const EditorGradient *)ed.gradients.items;
    for (int i = 0; i < ed.gradients.count; i++) {
        if (fs_printf(s, "add_gradient %f %f %f %f\n", g[i].start_x, g[i].start_z, g[i].end_x, g[i].end_z) < 0)
            ok = 0;
        const GradientPoint *p = (const GradientPoint *)g[i].points.items;
        const uint8_t *types = (const uint8_t *)g[i].segment_types.items;
        for (int k = 0; k < g[i].points.count; k++) {
            // The segment type is stored as 1 for Curve and 0 for the rest, including a point that
            // has no type entry.
            int curve = k < g[i].segment_types.count && types[k] == ED_SEGMENT_CURVE;
            if (fs_printf(s, "add_point %d %f %f\n", curve, p[k].distance, p[k].height) < 0)
                ok = 0;
        }
    }
    return track_save_commit(s, ok, temp, folder.c_str(), "edinfo");
}

namespace {

// The arguments after a keyword that stands alone at the line's start, or NULL.
const char *after_keyword(const char *line, const char *keyword)
{
    size_t n = std::strlen(keyword);
    if (std::strncmp(line, keyword, n) != 0)
        return nullptr;
    // Rejects longer words: "add_pointer 1" does not match "add_point", because 'e' follows the
    // keyword. The cast keeps isspace defined for bytes above 127.
    unsigned char next = (unsigned char)line[n];
    if (next != '\0' && !std::isspace(next))
        return nullptr;
    const char *p = line + n;
    while (*p && std::isspace((unsigned char)*p))
        p++;
    return p;
}

// Needed because sscanf's %f also accepts "nan" and "inf".
bool finite_all(const float *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k]))
            return false;
    return true;
}

} // namespace

// Appends to the gradients already in the list without clearing them, and leaves the last one read
// selected.
void ed_load_edinfo(void)
{
    if (!track_dir)
        return;
    std::string name = std::string("@") + track_dir + "/edinfo";
    Stream *s = fs_fopen(name.c_str(), "rb");
    if (!s)
        return;
    char line[1000];
    int refused = 0;
    while (fs_gets(s, line, (int)sizeof line)) {
        const char *p = line;
        while (*p && std::isspace((unsigned char)*p))
            p++;
        if (const char *args = after_keyword(p, "add_gradient")) {
            float v[4];
            if (std::sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4)
                continue;
            // A refused gradient deselects, so its points are skipped rather than
            // appended to the gradient before it.
            if (!finite_all(v, 4) || ed_gradient_new() < 0) {
                ed.gradient = -1;
                ed.point = -1;
                refused++;
                continue;
            }
            EditorGradient *g = ed_selected_gradient();
            g->start_x = v[0];
            g->start_z = v[1];
            g->end_x = v[2];
            g->end_z = v[3];
            // ed_gradient_new has just added a default two-point profile; it is emptied so that
            // only the file's points remain.
            g->points.count = 0;
            g->segment_types.count = 0;
            ed.point = -1;
        } else if (const char *args = after_keyword(p, "add_point")) {
            int type;
            float v[2];
            if (std::sscanf(args, "%d %f %f", &type, &v[0], &v[1]) != 3)
                continue;
            EditorGradient *g = ed_selected_gradient();
            if (!g)
                continue;
            // The limit is tested here as well because ed_gradient_append_point drops a surplus
            // point silently, and it would not be counted.
            if (!finite_all(v, 2) || g->points.count >= ED_MAX_POINTS) {
                refused++;
                continue;
            }
            ed_gradient_append_point(g, v[0], v[1], type == 1 ? ED_SEGMENT_CURVE : ED_SEGMENT_LINE);
        }
    }
    fs_fclose(s);
    if (refused)
        msg_printf("Skipped %d lines of 'edinfo' with numbers out of range or past the limits\n", refused);
}
