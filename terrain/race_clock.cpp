#include "terrain/race_clock.h"

int32_t race_tick;
