// MT19937, the random generator of the races and of thrown dirt.
#pragma once
#include <cstdint>

void rng_seed(uint32_t seed);
uint32_t rng_next(void);
