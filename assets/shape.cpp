// ".shp" files: "%d" spheres, then per sphere "%f %f %f" (centre) and "%f %f %f %f"
// (radius, mu, k, c).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "platform/kobl_util.h"

// Reads sphere lists into shapes and caches them by exact name. shape_load returns the shared
// cached shape, while shape_instance makes a separate copy that points back to it through
// template_shape. shape_free_all frees cached shapes but not instances, whose template_shape must
// not be followed afterwards.
static GrowArray shape_cache;

// Shape, spheres and name share one block, laid out in that order; read_shape and shape_instance
// place their pointers to match.
static size_t block_size(int32_t count, const char *name)
{
    return sizeof(Shape) + sizeof(ShapeSphere) * (size_t)count + strlen(name) + 1;
}

static Shape *read_shape(Stream *stream, const char *name)
{
    int32_t count;
    if (fs_scanf(stream, "%d", &count) != 1)
        return NULL;
    // Checked before the count enters the block size. 0 is allowed and gives a radius of 0.
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        msg_printf("Bad sphere count %d in '%.900s'", count, name);
        return NULL;
    }
    Shape *s = (Shape *)mem_alloc(block_size(count, name));
    s->count = count;
    s->spheres = (ShapeSphere *)(s + 1);
    s->name = (char *)(s->spheres + count);
    strcpy(s->name, name);
    s->template_shape = NULL;
    s->radius = 0.0f;
    for (int32_t i = 0; i < count; i++) {
        ShapeSphere *p = &s->spheres[i];
        if (fs_scanf(stream, "%f %f %f", &p->x, &p->y, &p->z) != 3 ||
            fs_scanf(stream, "%f %f %f %f", &p->radius, &p->mu, &p->k, &p->c) != 4) {
            free(s);
            return NULL;
        }
        // The farthest reach from the origin: a centre at (3,4,0) with a radius of 1 gives 6, and
        // the largest over the spheres is kept.
        float r = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z) + p->radius;
        if (r > s->radius)
            s->radius = r;
    }
    return s;
}

Shape *shape_load(const char *name)
{
    for (int32_t i = 0; i < shape_cache.count; i++) {
        Shape *s = ((Shape **)shape_cache.items)[i];
        if (!strcmp(s->name, name))
            return s;
    }
    Stream *stream = fs_fopen(name, "rb");
    if (!stream)
        return NULL;
    Shape *s = read_shape(stream, name);
    fs_fclose(stream);
    // A failure is not remembered, so the next call tries the file again.
    if (!s)
        return NULL;
    // The array is made on first use, and again after shape_free_all, which leaves items empty.
    if (!shape_cache.items) {
        shape_cache.elem_size = (int32_t)sizeof(Shape *);
        shape_cache.capacity = 16;
        shape_cache.count = 0;
        shape_cache.items = mem_alloc(sizeof(Shape *) * 16);
    }
    kobl_array_append(&shape_cache, &s); // uncached when it cannot grow
    return s;
}

Shape *shape_instance(const char *name)
{
    Shape *t = shape_load(name);
    if (!t)
        return NULL;
    size_t size = block_size(t->count, t->name);
    Shape *s = (Shape *)mem_alloc(size);
    memcpy(s, t, size);
    s->template_shape = t;
    // The copied pointers still lead into the template's block, so both are set anew to point into
    // this one.
    s->spheres = (ShapeSphere *)(s + 1);
    s->name = (char *)(s->spheres + s->count);
    return s;
}

const char *shape_get_name(const Shape *shape) { return shape->name; }

float shape_get_radius(const Shape *shape) { return shape->radius; }

void shape_free_all(void)
{
    for (int32_t i = 0; i < shape_cache.count; i++)
        free(((Shape **)shape_cache.items)[i]);
    free(shape_cache.items);
    // Without this, a later shape_load would search entries that are already freed.
    memset(&shape_cache, 0, sizeof shape_cache);
}
