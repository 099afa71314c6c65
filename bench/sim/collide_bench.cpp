// Cost of the tyre and sphere kernels on terrain-like cells under a wheel.
// Run by hand: bench_sim_collide_bench [calls]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/collide.h"

namespace {

struct Case {
    float hub[3], axle[3], tri[3][3];
};

// The seed is fixed, so each run times the same cases and results can be compared between builds.
// The order of the unit() calls is part of that: moving one changes the cases that follow.
std::vector<Case> make_cases(int n) {
    std::mt19937 rng(7u);
    // Keeps the top 24 of 32 bits and divides by 2^24, giving a value from 0 up to but not
    // including 1.
    auto unit = [&]() { return (rng() >> 8) * (1.0 / 16777216.0); };
    std::vector<Case> cases(n);
    for (Case &c : cases) {
        double heading = unit() * 2 * M_PI, lean = (unit() * 2 - 1) * 0.8, spacing = 2.0;
        // Unit length for any heading and lean, as the squares sum to 1; lean stays within 0.8 rad
        // either way.
        c.axle[0] = (float)(std::cos(heading) * std::cos(lean));
        c.axle[1] = (float)std::sin(lean);
        c.axle[2] = (float)(-std::sin(heading) * std::cos(lean));
        c.hub[0] = (float)(unit() * spacing);
        c.hub[1] = (float)(0.75 + (unit() - 0.5) * 0.4);
        c.hub[2] = (float)(unit() * spacing);
        // One half of a 2 x 2 cell, wound so its normal points up. Hubs spread over the whole
        // cell, so about half lie beside the triangle.
        const int cx[3] = {0, 0, 1}, cz[3] = {0, 1, 1};
        for (int v = 0; v < 3; v++) {
            c.tri[v][0] = (float)(cx[v] * spacing);
            c.tri[v][1] = (float)((unit() - 0.5) * 0.6);
            c.tri[v][2] = (float)(cz[v] * spacing);
        }
    }
    return cases;
}

template <class F>
double ns_per_call(const std::vector<Case> &cases, int calls, F fn) {
    float sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++)
        sink += fn(cases[i % cases.size()]);
    auto end = std::chrono::steady_clock::now();
    // Using the sum keeps the compiler from dropping the calls as unused.
    if (sink == 12345.678f)
        std::puts("");
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

}  // namespace

int main(int argc, char **argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 2000000;
    // Zero, or text atoi cannot read, would otherwise divide by zero.
    if (calls < 1)
        calls = 1;
    std::vector<Case> cases = make_cases(4096);
    // This figure alone feeds the budget line: 100 ns over 81920 calls a second gives 8.19 ms.
    double torus = ns_per_call(cases, calls, [](const Case &c) {
        float p[3], n[3];
        return collide_torus_triangle(p, n, c.hub, c.axle, 0.75f, 1.0f / 3.0f, c.tri);
    });
    double edges = ns_per_call(cases, calls, [](const Case &c) {
        float p[3], n[3], tn[3] = {0, 1, 0};
        return collide_torus_tri_edges(p, n, c.hub, c.axle, 0.75f, 1.0f / 3.0f, c.tri, tn);
    });
    double sphere = ns_per_call(cases, calls, [](const Case &c) {
        float p[3], n[3];
        return collide_sphere_triangle(p, n, c.hub, 0.5f, c.tri);
    });
    std::printf("torus/triangle %.1f ns, torus/edges %.1f ns, sphere/triangle %.1f ns per call\n", torus, edges,
                sphere);
    // 40 riders, two tyres, 8 triangles under each, 128 steps a second.
    std::printf("tyre budget at 40 riders: %.2f ms of every second\n", torus * 40 * 2 * 8 * 128 / 1e6);
    return 0;
}
