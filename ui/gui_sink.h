// Where the widget kit's drawing goes: a small table of matrix, quad and text
// operations. The game draws through the GL sink; tests install the recording
// sink and read back what a screen drew, without a window.
//
// Coordinates are those of the current frame: a frame loads the identity,
// translates to (tx, ty, -1) and scales uniformly; translate and scale compose
// onto it; push and pop save and restore it.
#pragma once

#include "ui/gui.h"

#include <string>
#include <vector>

struct GuiSinkOps {
    void (*push)(void);
    void (*pop)(void);
    void (*frame)(float tx, float ty, float s);
    void (*translate)(float dx, float dy);
    void (*scale)(float s);
    // An untextured quad at depth 0: alpha-blended, or opaque (the caret).
    void (*quad)(GuiColor color, float x0, float y0, float x1, float y1, int opaque);
    // Text with main_font from the current origin; shadow adds the drop shadow.
    void (*text)(GuiColor color, const char *text, int shadow);
};

extern const GuiSinkOps gui_sink_gl;
extern const GuiSinkOps *gui_sink;  // the GL sink unless a test installs another

// Text through the sink: at x, centred between x0 and x1, or ending at x.
void gui_text_at(GuiColor color, float x, const char *text, int shadow);
void gui_text_centered(GuiColor color, float x0, float x1, const char *text, int shadow);
void gui_text_right(GuiColor color, float x, const char *text, int shadow);

// The recording sink: every quad and text in eye-plane units (the plane at
// depth 1), with the frame's scale, in drawing order.
struct GuiRecord {
    enum Kind { QUAD, TEXT } kind;
    GuiColor color;
    float x0, y0, x1, y1;  // a quad's corners; a text's origin in x0, y0
    float s;               // units of the frame per eye-plane unit
    int flag;              // opaque quad, text with shadow
    std::string text;
};
extern const GuiSinkOps gui_sink_record;
extern std::vector<GuiRecord> gui_records;
// Installs the recording sink with an empty record list; gui_record_end puts the GL sink back.
void gui_record_begin(void);
void gui_record_end(void);
// The first recorded text equal to text, or NULL.
const GuiRecord *gui_record_find_text(const char *text);
