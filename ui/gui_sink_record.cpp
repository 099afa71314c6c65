// The recording sink: keeps the frame's transform itself and stores every quad
// and text in eye-plane units, so tests read what a screen drew without GL.
#include "ui/gui_sink.h"

#include <cstring>

std::vector<GuiRecord> gui_records;

namespace {

// Maps a local point to ox + s * x, oy + s * y, which is enough because the sink's operations only
// translate and scale uniformly.
struct Transform {
    float ox, oy, s;
};
std::vector<Transform> stack;
Transform current{0.0f, 0.0f, 1.0f};

void rec_push(void) { stack.push_back(current); }

void rec_pop(void)
{
    // A pop without a push is ignored and leaves the current transform as it is.
    if (stack.empty())
        return;
    current = stack.back();
    stack.pop_back();
}

void rec_frame(float tx, float ty, float s) { current = Transform{tx, ty, s}; }

void rec_translate(float dx, float dy)
{
    // The step is in local units, so it is multiplied by the scale so far, as GL does when it
    // composes: at s 0.5 a dx of 4 moves the origin by 2.
    current.ox += current.s * dx;
    current.oy += current.s * dy;
}

void rec_scale(float s) { current.s *= s; }

void rec_quad(GuiColor c, float x0, float y0, float x1, float y1, int opaque)
{
    const Transform &t = current;
    gui_records.push_back(GuiRecord{GuiRecord::QUAD, c, t.ox + t.s * x0, t.oy + t.s * y0, t.ox + t.s * x1,
                                    t.oy + t.s * y1, t.s, opaque, std::string()});
}

void rec_text(GuiColor c, const char *text, int shadow)
{
    // The record holds its own copy of the text, since callers such as gui_textfield_draw pass a
    // local buffer. The pointer must not be null.
    gui_records.push_back(
        GuiRecord{GuiRecord::TEXT, c, current.ox, current.oy, current.ox, current.oy, current.s, shadow, text});
}

} // namespace

const GuiSinkOps gui_sink_record = {rec_push, rec_pop, rec_frame, rec_translate, rec_scale, rec_quad, rec_text};

void gui_record_begin(void)
{
    gui_records.clear();
    // Drops transforms left by an earlier recording with unbalanced pushes, so each one starts
    // from the identity.
    stack.clear();
    current = Transform{0.0f, 0.0f, 1.0f};
    gui_sink = &gui_sink_record;
}

// The records are kept and can be read until the next gui_record_begin.
void gui_record_end(void) { gui_sink = &gui_sink_gl; }

// The result points into gui_records, so drawing more or starting a new recording can leave it
// dangling.
const GuiRecord *gui_record_find_text(const char *text)
{
    for (const GuiRecord &r : gui_records)
        if (r.kind == GuiRecord::TEXT && r.text == text)
            return &r;
    return nullptr;
}
