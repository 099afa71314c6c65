// Cost of the per-draw CPU work on models: skinning a rider-sized mesh with nine bones, the
// environment uvs of a reflective mesh, and reading a ".km" file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "assets/model.h"

// Writes a generated mesh to a temporary file, then times three things in turn: reading it,
// skinning it and computing its environment uvs. The mesh from the last, untimed read serves both
// later loops. Each figure is the elapsed steady-clock time divided by the number of rounds.
static double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A KM2 file of n vertices on a cylinder, each weighted on two of the nine bones.
static std::string body_text(int n)
{
    // The last two numbers are the vertex and triangle counts and must agree with the lines
    // written below.
    std::string text = "KM2 9 rider\n32 1 1 1 1 " + std::to_string(n) + " " + std::to_string(n - 2) + "\n";
    char line[256];
    for (int i = 0; i < n; i++) {
        double a = i * 0.37, y = (i % 64) / 32.0;
        snprintf(line, sizeof line, "%.5f %.5f %.5f %.5f 0 %.5f %.4f %.4f", std::cos(a), y, std::sin(a), std::cos(a),
                 std::sin(a), a / 40.0, y / 2.0);
        text += line;
        // The second bone wraps round, so vertex 8 has 0.7 on bone 8 and 0.3 on bone 0. The
        // weights of a vertex add up to 1.
        for (int b = 0; b < 9; b++)
            text += b == i % 9 ? " 0.7" : b == (i + 1) % 9 ? " 0.3" : " 0";
        text += "\n";
    }
    // Each triangle starts one vertex after the last, which makes n - 2 of them, as the header
    // says.
    for (int i = 0; i + 2 < n; i++)
        text += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    return text;
}

int main()
{
    model_set_backend(&model_backend_record);
    const int n = 2000;
    // The process id keeps two runs at the same time from sharing a file.
    std::string path = "/tmp/ql-model-bench-" + std::to_string(getpid()) + ".km";
    FILE *f = fopen(path.c_str(), "wb");
    std::string text = body_text(n);
    // fclose is checked as well, because buffered bytes may only reach the disk there.
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
        return 1;

    auto t0 = std::chrono::steady_clock::now();
    const int reads = 20;
    // Freeing the mesh is part of the measured time.
    for (int i = 0; i < reads; i++)
        model_free(model_read_km(path.c_str()));
    printf("read %d vertices: %.3f ms per file\n", n, seconds_since(t0) * 1000.0 / reads);

    Mesh *m = model_read_km(path.c_str());
    // The file goes before the result is tested, so a failed read does not leave it behind.
    unlink(path.c_str());
    if (!m)
        return 1;
    // Nine bones with three floats each for the positions and nine for each rotation.
    float rest[27], pos[27], rot[81];
    for (int b = 0; b < 9; b++) {
        for (int k = 0; k < 3; k++) {
            rest[3 * b + k] = (float)(b * 0.1 + k);
            pos[3 * b + k] = rest[3 * b + k] + 0.5f;
        }
        double a = b * 0.2;
        // A turn about the y axis by 0.2 radians per bone, so bone 0 is the identity and the
        // others all differ.
        float r[9] = {(float)std::cos(a), 0, (float)std::sin(a), 0, 1, 0, (float)-std::sin(a), 0, (float)std::cos(a)};
        for (int k = 0; k < 9; k++)
            rot[9 * b + k] = r[k];
    }
    const int skins = 2000;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < skins; i++)
        model_skin(m, rest, pos, rot, 9);
    // Seconds times 1e6 over the rounds gives microseconds for one pass over all the vertices.
    printf("skin %d vertices, 9 bones: %.1f us per draw\n", n, seconds_since(t0) * 1e6 / skins);

    const float eye[3] = {3, 4, 10}, at[3] = {0, 0, 0}, id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < skins; i++)
        model_environment_uvs(m, eye, at, id);
    printf("environment uvs of %d vertices: %.1f us per draw\n", n, seconds_since(t0) * 1e6 / skins);
    model_free(m);
    return 0;
}
