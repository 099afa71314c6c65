// A mesh as a POV-Ray "mesh2" block, for the editor's scene export.
#include "assets/model.h"
#include "assets/stream.h"

// Writes a mesh as mesh2 text: counted lists of positions, normals and uvs, then the triangles as
// index triples. Each list states its length first and puts a comma after each entry but the last.
// The first three lists share the vertex count and order, so one index serves them all.
static void vectors3(Stream *s, const char *title, const float (*v)[3], int32_t n)
{
    fs_printf(s, "\t%s {\n", title);
    fs_printf(s, "\t\t%d\n", n);
    for (int32_t i = 0; i < n; i++)
        fs_printf(s, "\t\t<%f,%f,%f>%s\n", v[i][0], v[i][1], v[i][2], i + 1 < n ? "," : "");
    fs_printf(s, "\t}\n");
}

void model_write_pov_mesh2(const Mesh *mesh, Stream *s)
{
    // Only the first vertex_count entries go out, so a skinned mesh is written in its current
    // pose, not the rest pose stored behind it.
    int32_t n = mesh->vertex_count, m = mesh->triangle_count;
    fs_printf(s, "mesh2 {\n");
    vectors3(s, "vertex_vectors", mesh->positions, n);
    vectors3(s, "normal_vectors", mesh->normals, n);
    fs_printf(s, "\tuv_vectors {\n");
    fs_printf(s, "\t\t%d\n", n);
    for (int32_t i = 0; i < n; i++)
        fs_printf(s, "\t\t<%f,%f>%s\n", mesh->uvs[i][0], mesh->uvs[i][1], i + 1 < n ? "," : "");
    fs_printf(s, "\t}\n");
    fs_printf(s, "\tface_indices {\n");
    fs_printf(s, "\t\t%d\n", m);
    for (int32_t j = 0; j < m; j++) {
        const int32_t *t = mesh->triangles[j];
        fs_printf(s, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], j + 1 < m ? "," : "");
    }
    fs_printf(s, "\t}\n");
    fs_printf(s, "}\n");
}
