// Engine sounds: ".braap" descriptions, their sound tables and raw 16-bit recordings
// made from firing pulses (a decaying burst per firing; louder and brighter with load).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/databuild/databuild.h"

namespace {

// One row here yields a whole engine: db_step_sounds makes six recordings from it, one per pair of
// rpm and load, then the table that names them, then the description that names the table. Each
// recording is a run of decaying bursts built sample by sample, with the variation drawn from a
// seeded generator.
struct DbEngine {
    const char *braap;   // member name of the description
    const char *table;   // member name of the sound table (without ".gz")
    const char *prefix;  // recordings: prefix_rR_lL.raw
    float firings_per_rev;
    float base_hz;       // burst pitch at idle
    const char *lines;   // the description's lines after "soundtable"
};

const DbEngine engines[] = {
    {"default250f.braap", "engine4.tab", "engine4", 0.5f, 70.0f,
     "minrpm 1000\nlowtorque -2.5\nhightorque 2.5\npipe 5.0 0.9182072 -0.85 0 15\n"
     "bias 0 35 -25 10\nscale 1 1.01 0.99 1\n"},
    {"default125.braap", "engine2.tab", "engine2", 1.0f, 140.0f,
     "minrpm 1000\nlowtorque -3.5\nhightorque 3.5\npipe 1.75 0.3 -0.75 0 15\nbias 0 20 -20\n"},
    {"default50.braap", "engine2s.tab", "engine2s", 1.0f, 190.0f,
     "minrpm 1000\nlowtorque -3.5\nhightorque 1.5\npipe 1.75 0.3 -0.75 0 15\nbias 0 15 -15\n"},
};
const float row_rpm[] = {1500.0f, 6000.0f, 11000.0f};
const float column_load[] = {0.0f, 1.0f};
constexpr int SEGMENTS = 8;
constexpr int RATE = 44100;

// A fixed generator, so every run gives the same bytes.
uint32_t lcg_next(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat after short cycles, so they are dropped.
    return *state >> 8;
}

std::vector<uint8_t> recording(const DbEngine &e, float rpm, float load, uint32_t seed)
{
    // Samples between firings, cut to a whole number: 1500 rpm at 0.5 firings per turn gives 3528.
    int period = (int)(RATE * 60.0f / (rpm * e.firings_per_rev));
    std::vector<uint8_t> bytes;
    uint32_t state = seed;
    double hz = e.base_hz * (1.0 + rpm / 6000.0);
    for (int s = 0; s < SEGMENTS; s++) {
        double amp = (0.2 + 0.55 * load) * (0.9 + 0.2 * (lcg_next(&state) % 1000) / 1000.0);
        for (int k = 0; k < period; k++) {
            double t = (double)k / RATE;
            // The burst is down to about 0.036 by the end of its period, so the next can start
            // from zero with little click.
            double decay = std::exp(-(double)k / (period * 0.3));
            double v = amp * decay *
                       (std::sin(2 * M_PI * hz * t) + (0.2 + 0.4 * load) * std::sin(2 * M_PI * 2.7 * hz * t));
            v += load * 0.04 * decay * (((double)(lcg_next(&state) % 2001) - 1000.0) / 1000.0);
            int q = (int)std::lrint(v * 32767.0 * 0.8);
            // At full load the sines may add up to 0.75 * 1.1 * 1.6 = 1.32, which the factor 0.8
            // doesn't bring below 1. Clamping stops such peaks from wrapping to the opposite sign.
            q = q < -32768 ? -32768 : q > 32767 ? 32767 : q;
            // Low byte first, whatever the host's byte order.
            bytes.push_back((uint8_t)(q & 0xff));
            bytes.push_back((uint8_t)((q >> 8) & 0xff));
        }
    }
    return bytes;
}

} // namespace

int db_step_sounds(DbContext *ctx)
{
    // The seed goes on counting across engines, so putting a new one before others changes the
    // later recordings.
    uint32_t seed = 12345;
    for (const DbEngine &e : engines) {
        // The sizes "3 2", the "0 1" line and the loop bounds below are written out, so they must
        // change together with row_rpm and column_load.
        std::string table = "SOUNDTABLE 3 2\n";
        for (float r : row_rpm)
            table += std::to_string((int)r) + "\n";
        table += "0 1\n";
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 2; c++) {
                char name[128];
                snprintf(name, sizeof name, "%s_r%d_l%d.raw", e.prefix, r, c);
                std::vector<uint8_t> raw = recording(e, row_rpm[r], column_load[c], seed++);
                if (!db_archive_add_gzip(&ctx->global, name, raw.data(), raw.size())) {
                    fprintf(stderr, "databuild: cannot add %s\n", name);
                    return 0;
                }
                // Entries follow the loops: rpm outside, load inside.
                table += "-1 " + std::to_string(SEGMENTS) + " @" + name + "\n";
            }
        std::string braap = std::string("# engine sound\nsoundtable @") + e.table + "\n" + e.lines;
        if (!db_archive_add(&ctx->global, e.table, table.data(), table.size()) ||
            !db_archive_add(&ctx->global, e.braap, braap.data(), braap.size())) {
            fprintf(stderr, "databuild: cannot add %s\n", e.braap);
            return 0;
        }
    }
    return 1;
}
