// The track as a POV-Ray scene: one mesh per distinct statue model, a union of
// the statues, a union of billboard macro calls and the ground as a height
// field over "terrain.png". The camera, lights and the billboard macros are the
// user's.
//
// Names from track files never break the scene's syntax: identifiers are made
// of letters, digits and '_' only, never a reserved word, and distinct models
// never share one; a texture whose file name would need quoting is left out.
#include "editor/editor.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "assets/model.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

namespace {

// Words of the scene language (and the file's own declarations) that an
// identifier must not take.
const char *const reserved[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive", "adc_bailout",
    "agate", "all", "alpha", "ambient", "angle", "aperture", "append", "arc_angle", "area_light", "array",
    "asc", "asin", "asinh", "assumed_gamma", "atan", "atan2", "atanh", "average", "background", "bezier_spline",
    "bicubic_patch", "billboards", "black_hole", "blob", "blue", "blur_samples", "bounded_by", "box", "boxed",
    "bozo", "break", "brick", "brilliance", "bumps", "bump_map", "bump_size", "camera", "case", "caustics",
    "ceil", "checker", "chr", "clipped_by", "clock", "color", "color_map", "colour", "colour_map", "component",
    "composite", "concat", "cone", "confidence", "conic_sweep", "cos", "cosh", "count", "crackle", "crand",
    "cube", "cubic", "cubic_spline", "cylinder", "cylindrical", "debug", "declare", "default", "degrees", "dents",
    "difference", "diffuse", "direction", "disc", "distance", "div", "dust", "dust_type", "eccentricity", "else",
    "emitting", "end", "error", "error_bound", "exp", "exponent", "fade_distance", "fade_power", "falloff",
    "falloff_angle", "false", "file_exists", "filter", "finish", "fisheye", "flatness", "flip", "floor",
    "focal_point", "fog", "fog_alt", "fog_offset", "fog_type", "for", "frequency", "function", "gif", "global",
    "global_settings", "gradient", "granite", "gray", "gray_threshold", "green", "ground", "halo", "height_field",
    "hexagon", "hf_gray_16", "hierarchy", "hollow", "hypercomplex", "if", "ifdef", "iff", "ifndef", "image_map",
    "incidence", "include", "int", "interior", "interpolate", "intersection", "inverse", "ior", "irid",
    "irid_wavelength", "jitter", "jpeg", "julia_fractal", "lambda", "lathe", "leopard", "light_source", "linear",
    "linear_spline", "linear_sweep", "local", "location", "log", "looks_like", "look_at", "low_error_factor",
    "macro", "mandel", "map_type", "marble", "material", "material_map", "matrix", "max", "max_intersections",
    "max_iteration", "max_trace_level", "media", "merge", "mesh", "mesh2", "metallic", "min", "mod", "mortar",
    "nearest_count", "no", "no_shadow", "noise_generator", "normal", "normal_map", "normal_vectors", "number_of_waves",
    "object", "octaves", "off", "offset", "omega", "omnimax", "on", "once", "onion", "open", "orthographic",
    "panoramic", "pattern", "perspective", "pgm", "phase", "phong", "phong_size", "pi", "pigment", "pigment_map",
    "planar", "plane", "png", "point_at", "poly", "polygon", "pot", "pow", "ppm", "precision", "prism", "pwr",
    "quadratic_spline", "quadric", "quartic", "quaternion", "quick_color", "quick_colour", "quilted", "radial",
    "radians", "radiosity", "radius", "rainbow", "ramp_wave", "rand", "range", "reciprocal", "recursion_limit",
    "red", "reflection", "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt", "right", "ripples",
    "rotate", "roughness", "samples", "scale", "scallop_wave", "scattering", "seed", "shadowless", "sin",
    "sine_wave", "sinh", "sky", "sky_sphere", "slice", "slope_map", "smooth", "smooth_triangle", "sor", "specular",
    "sphere", "spherical", "spiral1", "spiral2", "spotlight", "spotted", "sqr", "sqrt", "statement", "statues",
    "str", "strcmp", "strength", "strlen", "strlwr", "strupr", "sturm", "substr", "superellipsoid", "switch",
    "sys", "t", "tan", "tanh", "text", "texture", "texture_map", "tga", "thickness", "threshold", "tiff",
    "tightness", "tile2", "tiles", "tolerance", "toroidal", "torus", "trace", "transform", "translate",
    "transmit", "triangle", "triangle_wave", "true", "ttf", "turbulence", "turb_depth", "type", "u", "ultra_wide_angle",
    "undef", "union", "up", "use_color", "use_colour", "use_index", "u_steps", "uv_mapping", "uv_vectors", "v",
    "val", "variance", "vaxis_rotate", "vcross", "vdot", "version", "vertex_vectors", "vlength", "vnormalize",
    "vrotate", "v_steps", "warning", "warp", "water_level", "waves", "while", "width", "wood", "wrinkles",
    "write", "x", "y", "yes", "z", "face_indices", "uv_indices", "normal_indices", "inside_vector",
};

bool is_reserved(const std::string &word)
{
    for (const char *r : reserved)
        if (word == r)
            return true;
    return false;
}

// The identifier of a name by the export's rule: a leading '@' skipped; from the
// last '/' (kept, written as '_') to the last '.' after it; '_' before a digit;
// everything but letters and digits as '_'.
std::string base_ident(const char *name)
{
    if (!name)
        name = "";
    if (*name == '@')
        name++;
    // "@props/big.tree.x" gives "_big_tree": the slash turns into the leading underscore and only
    // the last dot ends the name. Searching for the dot from the slash onwards keeps a dot in a
    // folder name from cutting the result short.
    const char *from = std::strrchr(name, '/');
    if (!from)
        from = name;
    const char *dot = std::strrchr(from, '.');
    const char *end = dot ? dot : from + std::strlen(from);
    std::string out;
    // An identifier cannot start with a digit, so "3d.png" becomes "_3d". A name with a folder
    // already starts with the underscore of its slash.
    if (from < end && std::isdigit((unsigned char)*from))
        out += '_';
    for (const char *p = from; p < end; p++) {
        unsigned char c = (unsigned char)*p;
        // isalnum depends on the locale, so bytes from 128 up are excluded explicitly; each of
        // them becomes one underscore.
        out += (std::isalnum(c) && c < 128) ? (char)c : '_';
    }
    // Reached for an empty name, or one such as ".png" whose last dot is its first character.
    if (out.empty())
        out = "_";
    // No word in the table starts with an underscore, so one prefix is enough: "box" becomes
    // "_box".
    if (is_reserved(out))
        out = "_" + out;
    return out;
}

// Each distinct name keeps one identifier; a later name whose identifier is
// taken gets a numbered one.
struct IdentTable {
    std::vector<std::string> names, idents;
    // The returned reference points into idents, so it holds only until a call with a new name
    // makes the vector grow; use it at once, as the callers here do. A null name shares the entry
    // of the empty name.
    const std::string &of(const char *name)
    {
        std::string key = name ? name : "";
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == key)
                return idents[i];
        std::string id = base_ident(name);
        std::string tried = id;
        // "a/tree.x" and then "b/tree.x" both reduce to "_tree", so the second becomes "_tree_2".
        // Each numbered try is checked against the whole list again, because another name may
        // already have led to that very word.
        for (int n = 2;; n++) {
            bool taken = false;
            for (const std::string &other : idents)
                if (other == tried)
                    taken = true;
            if (!taken)
                break;
            tried = id + "_" + std::to_string(n);
        }
        names.push_back(key);
        idents.push_back(tried);
        return idents.back();
    }
};

// A file name that can stand between double quotes as it is.
bool quotable(const char *name)
{
    // The bytes are read as unsigned so that those from 128 up, as in UTF-8 names, pass; as
    // negative chars they would count as below 32.
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p == '"' || *p == '\\' || *p < 32 || *p == 127)
            return false;
    return true;
}

bool ends_with(const char *s, const char *tail)
{
    size_t n = std::strlen(s), m = std::strlen(tail);
    // The length test has to come first, or s + n - m could point before the start of the string.
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

const char *image_type(const char *name)
{
    if (ends_with(name, ".ppm"))
        return "ppm";
    if (ends_with(name, ".pgm"))
        return "pgm";
    return "png";
}

const char *statue_model_name(const Statue *s) { return s->model ? model_get_name(s->model) : nullptr; }

} // namespace

// Uses no IdentTable, so the result depends on the name alone and never carries a distinguishing
// number.
void pov_write_ident(Stream *s, const char *name) { fs_puts(s, base_ident(name).c_str()); }

int pov_export(void)
{
    if (!ed.track)
        return 0;
    const TerrainField *t = ed.track;
    std::string folder = track_folder();
    std::string temp;
    // Once this stream is open, the function has no early return: every path runs on to
    // track_save_commit, which receives the stream and temp.
    Stream *s = track_save_open(folder.c_str(), "track.pov", &temp);
    if (!s)
        return 0;
    // Identifiers are given out in order of first use. The first statue loop fills models and the
    // union looks names up in the same table, so each object refers to the mesh declared for its
    // model.
    IdentTable models, macros;
    const Statue *st = (const Statue *)statues.items;
    int skipped = 0;
    if (statues.count > 0) {
        // declared[i] marks a statue whose model name has been dealt with. The first statue of a
        // name writes the mesh and marks the later ones. Names are compared rather than pointers
        // because the identifier comes from the name, and one name must not be declared twice.
        std::vector<char> declared((size_t)statues.count, 0);
        for (int i = 0; i < statues.count; i++) {
            if (declared[(size_t)i] || !st[i].model)
                continue;
            const char *name = statue_model_name(&st[i]);
            for (int k = i + 1; k < statues.count; k++)
                if (!declared[(size_t)k] && st[k].model && std::strcmp(statue_model_name(&st[k]), name ? name : "") == 0)
                    declared[(size_t)k] = 1;
            declared[(size_t)i] = 1;
            fs_printf(s, "#declare %s = ", models.of(name).c_str());
            model_write_pov_mesh2(st[i].model, s);
        }
        fs_puts(s, "#declare statues = union {\n");
        for (int i = 0; i < statues.count; i++) {
            if (!st[i].model)
                continue;
            fs_printf(s, "\tobject {\n\t\t%s\n", models.of(statue_model_name(&st[i])).c_str());
            // With texture id 0, or a name that cannot be quoted, the object is still written,
            // only without a texture statement. skipped counts statues, so one unusable texture on
            // three statues counts three times.
            const char *tex = st[i].texture ? tex_name_by_id(st[i].texture) : nullptr;
            if (tex && *tex == '@')
                tex++;
            if (tex && quotable(tex))
                fs_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                          image_type(tex), tex);
            else if (tex)
                skipped++;
            // The columns of the orientation are written as rows because POV-Ray multiplies a row
            // vector by the matrix: the new x is m[0]*x + m[1]*y + m[2]*z. The three zeros are the
            // matrix's own translation part.
            const float *m = st[i].orientation;
            fs_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", m[0], m[3], m[6], m[1], m[4], m[7], m[2],
                      m[5], m[8]);
            // POV-Ray applies transformations in the order written, so the model turns about its
            // own origin and is then moved. The other order would swing it around the world's
            // origin.
            fs_printf(s, "\t\ttranslate <%f,%f,%f>\n", st[i].x, st[i].y, st[i].z);
            fs_puts(s, "\t}\n");
        }
        fs_puts(s, "}\n");
    }
    // This union is written even when there are no billboards, while the statues' union is left
    // out when there are no statues. Each entry calls a macro named after the texture:
    // "signs/banner.png" becomes _banner().
    fs_puts(s, "#declare billboards = union {\n");
    const Billboard *b = (const Billboard *)billboards.items;
    for (int i = 0; i < billboards.count; i++) {
        const char *tex = b[i].texture ? tex_name_by_id(b[i].texture) : nullptr;
        if (!tex)
            continue;
        fs_printf(s, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", macros.of(tex).c_str(), b[i].x, b[i].y, b[i].z);
    }
    fs_puts(s, "}\n");
    fs_puts(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    // A height field fills the unit cube. The first two steps turn z into 1 - z, a mirroring that
    // works only while the side is still 1, so the stretch to the track's extent must come after
    // them.
    fs_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
              t->max_height - t->min_height, t->extent);
    // With heights from -10 to 30 the field is stretched to 40 and then lowered by 10, so it spans
    // -10 to 30 again.
    fs_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
    if (skipped)
        msg_printf("track.pov: %d statue textures left out (their names cannot be quoted)\n", skipped);
    return track_save_commit(s, 1, temp, folder.c_str(), "track.pov");
}
