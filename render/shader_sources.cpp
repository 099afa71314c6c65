// The five built-in programs, assembled from the pieces they share. Eye space
// throughout; light 0 is directional (its position is its direction); texture
// coordinate set 0 carries the surface's coordinates, set 1 the tangents of
// normal-mapped meshes.
//
// Two families: "lit" (per-pixel lighting of a textured surface with exponential
// fog) and "env" (the sky's reflection, looked up by direction in an angular
// map). Each comes plain or with its normal taken from a normal map; the lit one
// with a normal map also comes with its highlight from a specular map.
#include "render/shaders.h"

#include <string>

namespace {

struct ProgramKind {
    bool lit;        // lighting and fog, else the environment lookup
    bool normal_map; // the normal from "nmap", along the tangent of set 1
    bool specular_map; // the highlight from "smap" (lit only)
};

void line(std::string &out, const char *text)
{
    out += text;
    out += '\n';
}

// The varyings both stages declare, in the same order.
void varyings(std::string &out, const ProgramKind &k)
{
    line(out, "varying vec3 normal;");
    if (k.normal_map)
        line(out, "varying vec3 tangent;");
    if (k.lit)
        line(out, "varying vec3 light;");
    line(out, "varying vec3 viewer;");
    if (k.lit) {
        line(out, "varying vec4 diffuse;");
        line(out, "varying vec4 ambient;");
    } else {
        line(out, "varying vec4 color;");
    }
}

std::string vertex_source(const ProgramKind &k)
{
    std::string out = "\n";
    varyings(out, k);
    line(out, "");
    line(out, "void main()");
    line(out, "{");
    line(out, "    normal = normalize(gl_NormalMatrix * gl_Normal);");
    if (k.normal_map)
        line(out, "    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);");
    if (k.lit)
        line(out, "    light = normalize(gl_LightSource[0].position.xyz);");
    if (k.lit || !k.normal_map) {
        line(out, "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;");
        line(out, "    viewer = eye.xyz / eye.w;");
    } else {
        line(out, "    viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;");
    }
    if (k.lit) {
        line(out, "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;");
        line(out, "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient");
        line(out, "            + gl_LightModel.ambient * gl_FrontMaterial.ambient;");
        line(out, "    ambient.a = min(ambient.a, 1.0);");
    } else {
        line(out, "    color = gl_Color;");
    }
    // The plain environment lookup needs no surface coordinates.
    if (k.lit || k.normal_map)
        line(out, "    gl_TexCoord[0] = gl_MultiTexCoord0;");
    line(out, "    gl_Position = ftransform();");
    line(out, "}");
    return out;
}

// n: the interpolated normal, bent by the normal map when there is one.
void surface_normal(std::string &out, const ProgramKind &k)
{
    line(out, "    vec3 n = normalize(normal);");
    if (!k.normal_map)
        return;
    line(out, "    vec3 t = normalize(tangent - n * dot(n, tangent));");
    line(out, "    vec3 b = cross(n, t);");
    line(out, "    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;");
    line(out, "    n = normalize(mat3(t, b, n) * m);");
}

void lit_body(std::string &out, const ProgramKind &k)
{
    surface_normal(out, k);
    line(out, "    float ndl = dot(n, light);");
    line(out, "    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);");
    line(out, "    if (ndl < 0.0) {");
    line(out, "        ndl = 0.0;");
    line(out, "        rdl = 0.0;");
    line(out, "    }");
    line(out, "    vec4 color = ambient + vec4(diffuse.rgb * ndl, 0.0);");
    line(out, "    color *= texture2D(tex, gl_TexCoord[0].st);");
    if (k.specular_map) {
        // The map's alpha is the exponent; full alpha means the material's own.
        line(out, "    vec4 s = texture2D(smap, gl_TexCoord[0].st);");
        line(out, "    float exponent = s.a * 128.0 + 0.125;");
        line(out, "    if (exponent >= 127.875)");
        line(out, "        exponent = gl_FrontMaterial.shininess;");
        line(out, "    color.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);");
    } else {
        line(out, "    color.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb");
        line(out, "               * pow(rdl, gl_FrontMaterial.shininess);");
    }
    line(out, "    float z = gl_FragCoord.z / gl_FragCoord.w;");
    line(out, "    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);");
    line(out, "    color.rgb = mix(gl_Fog.color.rgb, color.rgb, f);");
    line(out, "    gl_FragColor = color;");
}

void env_body(std::string &out, const ProgramKind &k)
{
    // The map coordinate is "e" where "t" already names the tangent.
    if (k.normal_map) {
        surface_normal(out, k);
        line(out, "    vec3 v = normalize(envmat * reflect(viewer, n));");
        line(out, "    vec2 e = normalize(v.xz) * acos(v.y) * 0.15915494309189535;");
        line(out, "    gl_FragColor = texture2D(tex, e + 0.5) * color;");
    } else {
        line(out, "    vec3 v = normalize(envmat * reflect(viewer, normalize(normal)));");
        line(out, "    vec2 t = normalize(v.xz) * acos(v.y) * 0.15915494309189535;");
        line(out, "    gl_FragColor = texture2D(tex, t + 0.5) * color;");
    }
}

std::string fragment_source(const ProgramKind &k)
{
    std::string out = "\n";
    line(out, "uniform sampler2D tex;");
    if (k.normal_map)
        line(out, "uniform sampler2D nmap;");
    if (k.specular_map)
        line(out, "uniform sampler2D smap;");
    if (!k.lit)
        line(out, "uniform mat3 envmat;");
    varyings(out, k);
    line(out, "");
    line(out, "void main()");
    line(out, "{");
    if (k.lit)
        lit_body(out, k);
    else
        env_body(out, k);
    line(out, "}");
    return out;
}

const ProgramKind lit = {true, false, false};
const ProgramKind env = {false, false, false};
const ProgramKind norm_lit = {true, true, false};
const ProgramKind norm_env = {false, true, false};
const ProgramKind norm_spec_lit = {true, true, true};

// Built before shader_sources below (same file, so in this order).
const std::string texts[] = {
    vertex_source(lit),      fragment_source(lit),      vertex_source(env),
    fragment_source(env),    vertex_source(norm_lit),   fragment_source(norm_lit),
    vertex_source(norm_env), fragment_source(norm_env), fragment_source(norm_spec_lit),
};

} // namespace

// "norm_spec_lit" shares the vertex stage of "norm_lit".
ShaderSource shader_sources[SHADER_SLOT_COUNT] = {
    {"", "", ""},
    {"lit", texts[0].c_str(), texts[1].c_str()},
    {"env", texts[2].c_str(), texts[3].c_str()},
    {"norm_lit", texts[4].c_str(), texts[5].c_str()},
    {"norm_env", texts[6].c_str(), texts[7].c_str()},
    {"norm_spec_lit", texts[4].c_str(), texts[8].c_str()},
};
