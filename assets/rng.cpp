// MT19937, twisting one word per draw.
#include "assets/rng.h"

// Produces MT19937 numbers from 624 shared words that rng_seed fills and each draw renews singly,
// so words and index belong together when a sequence is to be repeated.
uint32_t rng_state[RNG_WORDS];
int32_t rng_index;

void rng_seed(uint32_t seed)
{
    rng_state[0] = seed;
    for (uint32_t i = 1; i < RNG_WORDS; i++)
        rng_state[i] = 1812433253u * (rng_state[i - 1] ^ (rng_state[i - 1] >> 30)) + i;
    rng_index = RNG_WORDS;
}

uint32_t rng_next(void)
{
    if (rng_index >= RNG_WORDS || rng_index < 0)
        rng_index = 0;
    int i = rng_index;
    uint32_t y = (rng_state[i] & 0x80000000u) | (rng_state[(i + 1) % RNG_WORDS] & 0x7fffffffu);
    // Both look-aheads wrap around; from index 227 on, the word 397 ahead is one already renewed
    // in this pass.
    rng_state[i] = rng_state[(i + 397) % RNG_WORDS] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    rng_index = i + 1;

    y = rng_state[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
