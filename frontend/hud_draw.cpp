// Drawing the HUD and the overlay.
#include "frontend/hud.h"

#include "assets/font.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "ui/options.h"
#include "race/net.h"
#include "race/race.h"
#include "race/series.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

int32_t draw_render_stats = 0;
int32_t hud_render_max[HUD_STAT_COUNT];
double *hud_frame_dt_min = nullptr, *hud_frame_dt_max = nullptr;

void hud_reset_render_maxima(void)
{
    for (int32_t &m : hud_render_max)
        m = 0;
}

void hud_render_counts(int32_t out[HUD_STAT_COUNT])
{
    // The terrain counters read 0 while terrain is null.
    out[0] = terrain ? terrain->stat_polygons : 0;
    out[1] = model_triangles_drawn;
    out[2] = billboards_drawn;
    out[3] = terrain ? terrain->stat_composited : 0;
    out[4] = texture_switches;
    out[5] = shader_switches;
}

namespace {

const GuiColor kWhite = {1, 1, 1, 1};
const GuiColor kBlack = {0, 0, 0, 1};
const GuiColor kGrey = {0.75f, 0.75f, 0.75f, 1};
const GuiColor kRed = {1, 0, 0, 1};

// Direct GL calls go around the sink, so the helpers that make them ask this first and draw
// nothing when another sink is installed.
int drawing_to_gl(void)
{
    return gui_sink == &gui_sink_gl;
}

// A textured quad in the current frame, blended and modulated by white.
void textured_quad(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    if (!drawing_to_gl() || !texture)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // v0 belongs to y0, and callers pass the top edge as y0, so v grows down the screen.
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y0, 0);
    glEnd();
    // Switched off again because triangles() draws untextured and does not touch this switch
    // itself.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Untextured triangles (x, y) in the current frame, turned clockwise by degrees.
void triangles(const float (*points)[2], int count, const float color[3], float degrees, float x, float y)
{
    if (!drawing_to_gl())
        return;
    glPushMatrix();
    // The move comes before the turn, so the shape spins about its own origin and that origin
    // lands on (x, y). The axis points along -z, which makes positive degrees clockwise.
    glTranslatef(x, y, 0);
    glRotatef(degrees, 0, 0, -1);
    glColor4f(color[0], color[1], color[2], 1);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; i++)
        glVertex3f(points[i][0], points[i][1], 0);
    glEnd();
    glPopMatrix();
}

void square(GuiColor color, float x, float y, float half)
{
    gui_sink->quad(color, x - half, y + half, x + half, y - half, 1);
}

// The origin is the lower right window corner. Stepping one unit left and up puts the centre of a
// dial of half size 1 there, so it touches both window edges, and the needle and gear cell are
// placed around that centre.
void draw_tachometer(Rider *r)
{
    float hh = gui_view.half_height;
    gui_sink->frame(gui_view.half_width, -hh, 0.2334025f * hh);
    gui_sink->translate(-1, 1);
    textured_quad(tex_tach, -1, 1, 1, -1, 0, 0, 1, 1);
    // At 0 degrees the needle points straight up, from radius 0.25 to 0.75, which is the zero
    // hud_needle_degrees counts from.
    static const float needle[3][2] = {{0, 0.75f}, {-0.1f, 0.25f}, {0.1f, 0.25f}};
    static const float needle_color[3] = {0.75f, 0, 0};
    triangles(needle, 3, needle_color, hud_needle_degrees(engine_rpm(r)), 0, 0);
    int column, row;
    hud_shifter_cell(rider_get_gear(r), &column, &row);
    // A cell is a third of the sheet each way and fills the middle third of the dial. Gear 4 is
    // column 1, row 1, so u and v both run from 1/3 to 2/3.
    textured_quad(tex_shifter, -1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, column / 3.0f, row / 3.0f, (column + 1) / 3.0f,
                  (row + 1) / 3.0f);
}

// p is the rider's index in the running order, or running_order_count when it is not listed.
void draw_pit_board(Rider *r, int slot, int p)
{
    float hh = gui_view.half_height;
    gui_sink->frame(-gui_view.half_width, -hh, 0.6227179f * hh);
    // v is 1 minus the height at both edges (0.8125 with 0.1875, 0.125 with 0.875), so the image
    // keeps its proportions although only part of it is drawn.
    textured_quad(tex_pitboard, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    gui_sink->push();
    gui_sink->translate(0.37109375f, 0.6796875f);
    // From here to the last pop, offsets are counted in text units of 0.0703125 board widths.
    gui_sink->scale(0.0703125f);
    const char *number = rider_get_number(r);
    gui_text_at(kBlack, 0, number ? number : "", 0);
    gui_sink->translate(0, -2);
    gui_sink->push();
    gui_sink->scale(1.25f);
    char text[64];
    // Laps done and p both count from zero, so a rider with two laps done in first place reads "L3
    // P1". A time trial leaves the lap out.
    if (time_trial_mode)
        std::snprintf(text, sizeof text, "P%d", p + 1);
    else
        std::snprintf(text, sizeof text, "L%d P%d", timing_laps_done(r) + 1, p + 1);
    gui_text_at(kBlack, 0, text, 0);
    char gap[32];
    // A rider missing from the order has no neighbour to compare with and shows +0.0.
    std::snprintf(gap, sizeof gap, " %+.1f ",
                  p < running_order_count ? hud_gap_ticks(running_order, running_order_count, p) * SIM_STEP : 0.0);
    // The gap starts where the position text ends, so it moves along as that text grows.
    gui_text_at(kBlack, text_width(text), gap, 0);
    // Drops the 1.25 scale only; the two-line move was made before the push and still holds for
    // the lap times.
    gui_sink->pop();
    (void)slot;
    double last = 0;
    if (time_trial_mode)
        last = tt_last_lap_ticks * SIM_STEP;
    else if (timing_laps_done(r) >= 2)
        last = timing_lap_time(r, -1);
    double best = time_trial_mode ? tt_best_lap_ticks * SIM_STEP : hud_best_lap(r, nullptr);
    gui_sink->translate(-2, -1.25f);
    char t[32];
    if (last > 0) {
        hud_time_tenths(t, sizeof t, last);
        std::snprintf(text, sizeof text, "Last - %s ", t);
        gui_text_at(kBlack, 0, text, 0);
    }
    // The line is stepped over even when no last lap was drawn, which keeps the best time in its
    // place.
    gui_sink->translate(0, -1);
    if (best > 0) {
        hud_time_tenths(t, sizeof t, best);
        std::snprintf(text, sizeof text, "Best - %s", t);
        gui_text_at(kBlack, 0, text, 0);
    }
    gui_sink->pop();
}

void draw_lapping_bar(int p)
{
    char text[1024];
    hud_lapping_text(running_order, running_order_count, p, text, sizeof text);
    // An empty text means nobody is about to lap this rider, and then the bar is left out too.
    if (!text[0])
        return;
    float hh = gui_view.half_height;
    float s = hh / 15;
    gui_sink->frame(-gui_view.half_width, -hh, s);
    // The window width in units of s, so the bar reaches from edge to edge: half extents of 1.6 by
    // 1 give 2 * 1.6 * 15 = 48.
    float width = 2 * gui_view.half_width / s;
    gui_sink->quad(GuiColor{0, 0.5f, 1, 0.5f}, 0, 1, width, 0, 0);
    gui_text_centered(kWhite, 0, width, text, 0);
}

// Draws the map in layers: the image, a black square for each occupied slot, the coloured squares
// of the running order, then the viewed rider's arrow. Later layers cover earlier ones, so their
// order matters.
void draw_map(int slot)
{
    // The extent is a divisor below; the negated test turns away zero, negative and NaN values.
    if (!map_texture || !terrain || !(terrain->extent > 0))
        return;
    float hh = gui_view.half_height;
    gui_sink->frame(gui_view.half_width, hh, 0.466805f * hh);
    gui_sink->translate(-1, 0);
    // A world point (x, 0, z) lands at (x, -z) of the map square.
    textured_quad(map_texture, 0, 0, 1, -1, 0, 0, 1, 1);
    float k = 1.0f / terrain->extent;
    // The black squares are twice the size of the coloured ones and become their outlines. They
    // have a pass of their own so that no outline covers a neighbour's colour. A rider outside the
    // running order stays plain black.
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (!rider_slots[s])
            continue;
        const dReal *pos = dBodyGetPosition(rider_get_frame_body(rider_slots[s]));
        square(kBlack, (float)pos[0] * k, -(float)pos[2] * k, 0.015625f);
    }
    // Runs from last to first, so the leader's square ends up on top where riders bunch together.
    for (int i = running_order_count - 1; i >= 0; i--) {
        Rider *r = rider_slots[running_order[i].slot];
        if (!r)
            continue;
        // Finished is tested first: a leader who has finished turns grey, not green.
        GuiColor c = rider_is_finished(r) ? GuiColor{0.25f, 0.25f, 0.25f, 1} : i == 0 ? GuiColor{0, 1, 0, 1} : kWhite;
        const dReal *pos = dBodyGetPosition(rider_get_frame_body(r));
        square(c, (float)pos[0] * k, -(float)pos[2] * k, 0.0078125f);
    }
    Rider *viewed = slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot] : nullptr;
    if (!viewed)
        return;
    const dReal *pos = dBodyGetPosition(rider_get_frame_body(viewed));
    const dReal *rot = dBodyGetRotation(rider_get_frame_body(viewed));
    // The forward axis (-z of the frame) laid flat: its angle on the map.
    double fx = -rot[2], fz = -rot[10];
    // A frame pointing straight up or down has no heading on the map, so no arrow is drawn.
    if (fx * fx + fz * fz < 1e-12)
        return;
    // Zero is towards -z, which is up on the map, and the angle grows clockwise: a rider heading
    // along +x has fx = 1, fz = 0 and gets 90 degrees, to the right.
    float degrees = (float)(std::atan2(fx, -fz) * 180.0 / M_PI);
    // Two triangles that share a tip, a short wide head and a longer narrow tail. The red pair is
    // smaller and drawn second, which leaves a black border.
    static const float black[6][2] = {{0, -0.03515625f},   {-0.03515625f, 0.03515625f}, {0.03515625f, 0.03515625f},
                                      {0, -0.03515625f},   {-0.0234375f, 0.05859375f},  {0.0234375f, 0.05859375f}};
    static const float red[6][2] = {{0, -0.0234375f}, {-0.0234375f, 0.0234375f}, {0.0234375f, 0.0234375f},
                                    {0, -0.0234375f}, {-0.01171875f, 0.046875f}, {0.01171875f, 0.046875f}};
    static const float black_color[3] = {0, 0, 0}, red_color[3] = {1, 0, 0};
    // The arrow's tip (its -y) points along the heading.
    triangles(black, 6, black_color, degrees + 180, (float)pos[0] * k, -(float)pos[2] * k);
    triangles(red, 6, red_color, degrees + 180, (float)pos[0] * k, -(float)pos[2] * k);
}

// Counts from race tick 0, not from race_start_tick.
void draw_caption(void)
{
    double t = race_tick * SIM_STEP;
    if (!(t < 3.0))
        return;
    GuiColor c = kWhite;
    c.a = hud_caption_alpha(t);
    gui_sink->frame(0, 0, 0.1f);
    // Both indices are checked before use. With a valid series event its name stands alone;
    // otherwise the track name and the race length take two lines.
    if (series_active >= 0 && series_active < series_count && series_active_event >= 0 &&
        series_active_event < series_list[series_active].event_count) {
        gui_text_centered(c, -10, 10, series_list[series_active].events[series_active_event].name, 1);
        return;
    }
    gui_text_centered(c, -10, 10, track_display_name ? track_display_name : "", 1);
    char length[64];
    hud_race_length_text(length, sizeof length);
    gui_sink->translate(0, -1);
    gui_text_centered(c, -10, 10, length, 1);
}

} // namespace

// Builds the band as a strip of inner and outer points, which lets GL blend from c0 at r0 to c1 at
// r1. Blending and the current frame are the caller's to set up.
void hud_draw_arc(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4])
{
    if (!drawing_to_gl())
        return;
    // About 31 pieces to a half turn: a quarter turn gives n = 15, and the loop then emits 17
    // point pairs for 16 quads.
    int n = (int)(std::fabs(a0 - a1) * 31 / M_PI);
    // A count out of range falls back to one quad. As n is never negative here, the division by n
    // + 1 is sound.
    if (n < 0 || n > 1000)
        n = 0;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= n + 1; i++) {
        float a = a0 + (a1 - a0) * i / (n + 1);
        glColor4fv(c0);
        glVertex3f(r0 * std::sin(a), r0 * std::cos(a), 0);
        glColor4fv(c1);
        glVertex3f(r1 * std::sin(a), r1 * std::cos(a), 0);
    }
    glEnd();
}

// Shows how far the bike leans from the ground's own normal, so riding upright across a slope
// reads as zero.
void hud_draw_lean_indicator(Rider *rider)
{
    if (!rider || !terrain || !drawing_to_gl())
        return;
    dBodyID body = rider_get_frame_body(rider);
    const dReal *pos = dBodyGetPosition(body);
    float n[3];
    terrain_triangle_normal(terrain, (float)pos[0], (float)pos[2], n);
    dVector3 local;
    // The ground normal in the body's axes; its x against its y is the lean angle.
    dBodyVectorFromWorld(body, n[0], n[1], n[2], local);
    float angle = (float)std::atan2(local[0], local[1]);
    gui_sink->frame(0, 0, 0.9336100509462797f * gui_view.half_height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float red_in[4] = {1, 0, 0, 0}, red_out[4] = {1, 0, 0, 0.25f};
    const float black_in[4] = {0, 0, 0, 0}, black_out[4] = {0, 0, 0, 0.25f};
    // The limit is 36 degrees, beyond which the band turns from black to red.
    bool steep = std::fabs(angle) > M_PI / 5;
    const float *c0 = steep ? red_in : black_in, *c1 = steep ? red_out : black_out;
    // The band starts at the horizontal and is as wide as the lean. An angle of 0.2 fills the left
    // side from -pi/2 to 0.2 - pi/2, and -0.2 fills the same width on the right.
    if (angle >= 0)
        hud_draw_arc(angle - (float)M_PI / 2, -(float)M_PI / 2, 0.5f, 1, c0, c1);
    else
        hud_draw_arc((float)M_PI / 2, angle + (float)M_PI / 2, 0.5f, 1, c0, c1);
    glDisable(GL_BLEND);
}

namespace {

// Flat 2-D drawing over whatever the scene left; restore_gl_state puts it back.
void flat_gl_state(void)
{
    if (!drawing_to_gl())
        return;
    // Saves the enable switches and the current colour, and needs exactly one restore_gl_state to
    // match. The blend function and the bound texture are not in these groups and stay as last
    // set.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
}

// Tests the sink again, so gui_sink must not change between the two calls or the attribute stack
// loses its balance.
void restore_gl_state(void)
{
    if (drawing_to_gl())
        glPopAttrib();
}

} // namespace

void hud_draw(int slot)
{
    // An empty or invalid slot skips the rider's instruments, but the map and caption are still
    // drawn.
    Rider *r = slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot] : nullptr;
    flat_gl_state();
    gui_sink->push();
    if (r) {
        // Equals running_order_count when the rider is not listed; the helpers that take p accept
        // that value.
        int p = hud_position(running_order, running_order_count, slot);
        draw_tachometer(r);
        draw_pit_board(r, slot, p);
        draw_lapping_bar(p);
        if (opt_lean_indicator.index == 1)
            hud_draw_lean_indicator(r);
    }
    draw_map(slot);
    draw_caption();
    gui_sink->pop();
    restore_gl_state();
}

namespace {

// Leaves the origin one line lower, so the order of calls is the order on screen.
void overlay_line(const char *text)
{
    gui_text_at(kWhite, 0, text, 1);
    gui_sink->translate(0, -1);
}

// Lists the finished riders in the order given, then, for final results, the total time and the
// penalties. On return the origin has moved right of the table, which is where the caller's
// remaining lines go.
void draw_results(const RunningOrderEntry *list, int count, int slot)
{
    gui_sink->push();
    gui_sink->translate(0.25f, -0.25f);
    gui_sink->quad(GuiColor{0, 0, 0, 0.25f}, 0, 1, 17, -0.5f, 0);
    gui_text_centered(kWhite, 0, 17, results_final ? "Final Results" : "Unofficial Results", 1);
    // Headings are half size, so their columns are in half units: 34 of them span the 17 of the
    // table.
    gui_sink->scale(0.5f);
    gui_sink->translate(0, -1);
    gui_text_centered(kWhite, 0, 4, "No.", 1);
    gui_text_centered(kWhite, 4, 8.5f, "Lap", 1);
    gui_text_centered(kWhite, 8.5f, 19, "Gap", 1);
    gui_text_centered(kWhite, 19, 29, "Best Time", 1);
    gui_text_centered(kWhite, 29, 34, "BLap", 1);
    gui_sink->scale(2);
    gui_sink->translate(0, -1);
    int listed = 0;
    char text[128];
    for (int i = 0; i < count; i++) {
        Rider *r = rider_slots[list[i].slot];
        if (!r || !rider_is_finished(r))
            continue;
        // Counts the rows shown, not i, so the stripes still alternate when unfinished riders are
        // skipped.
        if (listed++ % 2 == 1)
            gui_sink->quad(GuiColor{1, 1, 1, 0.25f}, 0, 1, 17, 0, 0);
        GuiColor c = list[i].slot == slot ? kWhite : kGrey;
        const char *number = rider_get_number(r);
        std::snprintf(text, sizeof text, "%3s", number ? number : "");
        gui_text_right(c, 2, text, 1);
        // Laps come from the list entry, not from the rider's timing; the two can differ after a
        // penalty.
        std::snprintf(text, sizeof text, "L%d", hud_laps_of_gates(list[i].gates));
        gui_text_right(c, 4.25f, text, 1);
        int32_t gap = hud_gap_ticks(list, count, i);
        // Riders behind have a negative gap, printed without its sign. The leader's positive gap
        // and a missing one both print as zero.
        std::snprintf(text, sizeof text, "%7.3f", gap < 0 ? -gap * SIM_STEP : 0.0);
        gui_text_right(c, 9, text, 1);
        int lap = 0;
        float best = hud_best_lap(r, &lap);
        hud_time_ms(text, sizeof text, best);
        gui_text_right(c, 14.5f, text, 1);
        std::snprintf(text, sizeof text, "(%d)", lap);
        gui_text_right(c, 17, text, 1);
        gui_sink->translate(0, -1);
    }
    if (results_final && count > 0) {
        char t[32];
        // The first entry's last gate time, counted from the start of the race.
        hud_time_ms(t, sizeof t, (list[0].last_tick - race_start_tick) * SIM_STEP);
        std::snprintf(text, sizeof text, "Total Race Time: %s", t);
        gui_text_at(kGrey, 0, text, 1);
        gui_sink->translate(0, -2);
        gui_sink->scale(0.5f);
        for (int i = 0; i < count; i++) {
            Rider *r = rider_slots[list[i].slot];
            int32_t passed = r ? timing_gates_passed(r) : 0;
            if (!r || passed <= 0)
                continue;
            // The rider's own time at the last gate passed. A later time in the list entry means
            // time was added, and the difference is the penalty printed below.
            int32_t last = rider_gate_time_at(r, passed - 1);
            if (!(last >= 0 && last < list[i].last_tick))
                continue;
            const char *number = rider_get_number(r);
            int at = std::snprintf(text, sizeof text, "%3s penalized ", number ? number : "");
            // Laps by the rider's own timing less the laps the list still grants.
            int removed = timing_laps_done(r) - hud_laps_of_gates(list[i].gates);
            if (removed > 0)
                at += std::snprintf(text + at, sizeof text - (size_t)at, "%d %s ", removed, removed == 1 ? "lap" : "laps");
            std::snprintf(text + at, sizeof text - (size_t)at, "%.2f seconds for cutting track",
                          (list[i].last_tick - last) * SIM_STEP);
            gui_text_at(kRed, 0, text, 1);
            gui_sink->translate(0, -1);
        }
        gui_sink->scale(2);
        gui_sink->translate(0, -0.5f);
    }
    gui_sink->pop();
    // The pop went back to the top left corner; 17.5 clears the table's width of 17.
    gui_sink->translate(17.5f, 0);
}

} // namespace

void hud_draw_overlay(int slot)
{
    flat_gl_state();
    gui_begin_2d_left(50);
    const RunningOrderEntry *list = results_final ? final_order : running_order;
    // The count serves both lists, so final_order must hold at least running_order_count entries.
    int count = running_order_count;
    // The table appears as soon as the first entry has finished, while others may still be riding.
    if (count > 0 && rider_slots[list[0].slot] && rider_is_finished(rider_slots[list[0].slot]))
        draw_results(list, count, slot);
    char text[128];
    // Read before the reset below. The reset happens on every call, shown or not, so the figure
    // covers only the frames since the last overlay.
    int32_t fps = hud_fps(hud_frame_dt_max ? *hud_frame_dt_max : 0);
    if (hud_frame_dt_min)
        *hud_frame_dt_min = 1.0;
    if (hud_frame_dt_max)
        *hud_frame_dt_max = 0;
    if (draw_fps) {
        std::snprintf(text, sizeof text, "FPS - %d", fps);
        overlay_line(text);
    }
    if (draw_time) {
        // Negative before the start, where the clock is held at zero.
        int32_t ticks = race_tick - race_start_tick;
        char t[32];
        hud_time_tenths(t, sizeof t, (ticks > 0 ? ticks : 0) * SIM_STEP);
        std::snprintf(text, sizeof text, "Time - %s ", t);
        overlay_line(text);
    }
    // The slot is checked because it indexes the ping table.
    if (draw_ping && net_socket != -1 && net_client_slot >= 0 && net_client_slot < NET_SLOTS) {
        std::snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
                      hud_int32(net_rider_info.ping[net_client_slot] * SIM_STEP * 1000),
                      hud_int32(((double)net_server_tick - race_tick) * SIM_STEP * 1000));
        overlay_line(text);
    }
    if (draw_render_stats) {
        int32_t counts[HUD_STAT_COUNT];
        hud_render_counts(counts);
        static const char *const names[HUD_STAT_COUNT] = {"Ground polygons", "Model polygons", "Billboards",
                                                         "Decals",          "Texture Changes", "Shader Changes"};
        for (int i = 0; i < HUD_STAT_COUNT; i++) {
            // The maxima rise only while the statistics are shown; frames drawn without them do
            // not count.
            if (counts[i] > hud_render_max[i])
                hud_render_max[i] = counts[i];
            std::snprintf(text, sizeof text, "%s - %d max=%d", names[i], counts[i], hud_render_max[i]);
            overlay_line(text);
        }
    }
    int visible = message_visible < 0 ? 0 : message_visible > MESSAGE_LINES ? MESSAGE_LINES : message_visible;
    // i is a line's age, so this runs from the oldest visible line to the newest. The second
    // modulo keeps the index positive: with head 0 and i = 0, -1 becomes MESSAGE_LINES - 1.
    for (int i = visible - 1; i >= 0; i--)
        overlay_line(message_ring[((message_head - 1 - i) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES]);
    gui_end_2d();
    restore_gl_state();
}
