// The race clock in ticks of 1/128 s. The race step advances it; the terrain's
// tint dither and the thrown dirt read it.
#pragma once
#include <cstdint>

// The race tick: one fixed simulation step, in seconds.
constexpr double SIM_STEP = 1.0 / 128.0;

extern int32_t race_tick;
