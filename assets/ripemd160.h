// RIPEMD-160.
#pragma once
#include <cstddef>
#include <cstdint>

// Carries one digest between calls: five chaining words, a 64-bit byte count in two halves and the
// block being filled, which ripemd160_init has to set first.
struct Ripemd160 {
    uint32_t h[5];
    uint8_t digest[20];
    uint32_t count_lo;
    uint32_t count_hi;
    uint8_t block[64];
    // Bytes waiting in block, 0 to 63 between calls.
    int32_t fill;
};

void ripemd160_init(Ripemd160 *ctx);
void ripemd160_update(Ripemd160 *ctx, const void *bytes, size_t length);
void ripemd160_final(Ripemd160 *ctx);
void ripemd160_compress(Ripemd160 *ctx, const uint32_t words[16]);
// 1 when the 40 hex digits equal the digest.
int ripemd160_equals_hex(const char *hex, const uint8_t digest[20]);
