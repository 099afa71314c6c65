// Bike lookup by name and suspension settings in display units.
#include <cstring>

#include "sim/bikeinfo.h"

// Finds a built-in model by name and converts setup settings for display. The search walks
// bike_table up to its closing null, so a null or unknown name gives null. The suspension
// functions blend a model's two limits through lerp, which clamps the setting first, and then
// scale to metric; their info must not be null.
const BikeInfo *bikeinfo_find(const char *name) {
    if (!name)
        return nullptr;
    for (int i = 0; bike_table[i]; i++)
        if (strcmp(bike_table[i]->name, name) == 0)
            return bike_table[i];
    return nullptr;
}

// NaN goes to 0.
static float clamp01(float t) {
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

static float lerp(float a, float b, float t) {
    // Also works downwards: fork oil at 0.5 lies halfway from 127 to 76.2 mm, at 101.6.
    return a + clamp01(t) * (b - a);
}

// lbf/ft to kg/mm, halved for one of the two fork legs.
float bikeinfo_fork_rate_kgmm(const BikeInfo *info, float t) {
    return lerp(info->fork_rate_min, info->fork_rate_max, t) * 7.440820e-4f;
}

float bikeinfo_shock_rate_kgmm(const BikeInfo *info, float t) {
    return lerp(info->shock_rate_min, info->shock_rate_max, t) * 1.488164e-3f;
}

float bikeinfo_fork_preload_mm(const BikeInfo *info, float t) {
    return lerp(info->fork_preload_min, info->fork_preload_max, t) * 304.8f;
}

float bikeinfo_fork_oil_mm(const BikeInfo *info, float t) {
    return lerp(info->fork_oil_min, info->fork_oil_max, t) * 304.8f;
}

float bikeinfo_shock_preload_mm(const BikeInfo *info, float t) {
    return lerp(info->shock_preload_min, info->shock_preload_max, t) * 304.8f;
}

float bikeinfo_front_sprocket(const BikeInfo *info) {
    return info->front_sprocket;
}

float bikeinfo_rear_sprocket(const BikeInfo *info) {
    return info->rear_sprocket;
}

float bikeinfo_rpm_limit(const BikeInfo *info) {
    return info->rpm_limit;
}
