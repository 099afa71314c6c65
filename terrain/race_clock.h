// The race clock in ticks of 1/128 s. The race step advances it; the terrain's
// tint dither and the thrown dirt read it.
#pragma once
#include <cstdint>

extern int32_t race_tick;
