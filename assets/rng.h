// MT19937, the random generator of the races and of thrown dirt.
#pragma once
#include <cstdint>

enum { RNG_WORDS = 624 };

// The generator's state; rng_index is the next word to twist (624 right after seeding).
extern uint32_t rng_state[RNG_WORDS];
extern int32_t rng_index;

void rng_seed(uint32_t seed);
uint32_t rng_next(void);
