// The heads-up display over the scene: the viewed rider's instruments (tachometer
// with needle and gear, pit board with number, lap, position, gap and lap times, the
// lapping warning bar, the lean indicator), the track map with every rider and the
// caption of a race's first seconds; and the overlay: the results table once the
// race is decided, frame rate, race time, ping, render statistics and the newest
// message lines.
//
// Both draw in eye space at depth 1 over the view's half extents (gui_view), so their
// size follows the window height. Text and untextured quads go through the widget
// kit's draw sink (a test records them); the textured parts go to GL only with the
// GL sink. The computations are pure functions, declared here for tests.
#pragma once
#include <cstddef>
#include <cstdint>

struct Rider;
struct RunningOrderEntry;

enum { HUD_STAT_COUNT = 6 };

extern int32_t draw_render_stats;
// Per-statistic maxima since start-up (ground and model polygons, billboards,
// decals, texture and shader changes).
extern int32_t hud_render_max[HUD_STAT_COUNT];
void hud_reset_render_maxima(void);
// This frame's render counters, in the order of the maxima: the terrain's ground
// polygons, the models' triangles, the scene's billboards, the tiles and decals
// composited into ground textures, and the scene's texture and shader changes.
void hud_render_counts(int32_t out[HUD_STAT_COUNT]);
// The frame loop's frame-time extremes, read and reset by the overlay.
extern double *hud_frame_dt_min, *hud_frame_dt_max;

void hud_draw(int slot);
void hud_draw_overlay(int slot);
void hud_draw_lean_indicator(Rider *rider);
// A band between two radii from angle a0 to a1 (0 up, pi/2 right).
void hud_draw_arc(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4]);
// "%d minutes + %d laps", "%d minutes" or "%d laps" for the race's length.
void hud_race_length_text(char *buffer, size_t size);

// Times: "%d:%02d.%d" (tenths) and "%d:%02d.%03d" (milliseconds) from seconds;
// values that do not fit show as 0.
void hud_time_tenths(char *out, size_t size, double seconds);
void hud_time_ms(char *out, size_t size, double seconds);
// A double truncated to int32; outside the range (or NaN) INT32_MIN.
int32_t hud_int32(double value);
// Frames per second from the longest frame time: 0 for a zero or unknown time.
int32_t hud_fps(double frame_dt_max);
// Degrees the needle turns clockwise from straight up, for an engine speed.
float hud_needle_degrees(float rpm);
// The shifter sheet's cell of gear g (0 = first): column and row of the 3 x 3 sheet.
void hud_shifter_cell(int gear, int *column, int *row);
// The best lap (laps 2.. done) of a rider: its time in seconds and its number; 0 for
// none.
float hud_best_lap(const Rider *rider, int *lap);
// The index of a slot in an order of count entries; count when absent.
int hud_position(const RunningOrderEntry *order, int count, int slot);
// The gap in ticks of entry p to the rider ahead (the leader: to the second), positive
// when ahead; 0 with one entry or a missing time.
int32_t hud_gap_ticks(const RunningOrderEntry *order, int count, int p);
// The lapping warning text for entry p; "" when nobody is about to lap it.
void hud_lapping_text(const RunningOrderEntry *order, int count, int p, char *out, size_t size);
// The caption's alpha at t seconds: 1 until 2 s, fading to 0 at 3 s.
float hud_caption_alpha(double t);
// Laps done for a gates-passed count of the order (0 before the first lap ends).
int hud_laps_of_gates(int gates);
