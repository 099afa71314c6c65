// File bytes made with the game's own writers (PNG) or in the formats its readers take.
#include <cstdio>
#include <cstring>

#include "tools/databuild/databuild_images.h"

// Builds file contents in memory: the PNG writer streams into a vector through a sink that carries
// it as context, while the PPM and the sphere text are put together directly.
static int32_t vec_write(void *ctx, const void *data, int32_t count)
{
    std::vector<uint8_t> *v = (std::vector<uint8_t> *)ctx;
    v->insert(v->end(), (const uint8_t *)data, (const uint8_t *)data + count);
    return count;
}

static int vec_flush(void *) { return 0; }

int db_png_bytes(const ImgPngWrite *image, std::vector<uint8_t> *out)
{
    // vec_write only appends, so old bytes would otherwise stay in front of the image.
    out->clear();
    ImgSink sink = {vec_write, vec_flush, out};
    return img_png_write_sink(&sink, image);
}

void db_ppm_bytes(const uint8_t *rgb, int32_t width, int32_t height, std::vector<uint8_t> *out)
{
    char head[64];
    int n = snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
    // Copies n characters, which leaves the terminating zero out; the pixels must follow the
    // header at once.
    out->assign(head, head + n);
    out->insert(out->end(), rgb, rgb + (size_t)width * height * 3);
}

std::string db_shape_text(const ShapeSphere *spheres, int32_t count)
{
    // The count comes before the spheres, so an empty shape is still the line "0".
    std::string text = std::to_string(count) + "\n";
    char line[256];
    for (int32_t i = 0; i < count; i++) {
        const ShapeSphere &s = spheres[i];
        snprintf(line, sizeof line, "%.6f %.6f %.6f  %.6f %.6f %.6f %.6f\n", s.x, s.y, s.z, s.radius, s.mu, s.k, s.c);
        text += line;
    }
    return text;
}
