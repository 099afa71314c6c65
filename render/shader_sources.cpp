// The five built-in programs. Eye space throughout; light 0 is directional (its
// position is its direction); texture coordinate set 0 carries the surface's
// coordinates, set 1 the tangents of normal-mapped meshes.
#include "render/shaders.h"

namespace {

// "lit": per-pixel lighting of a textured surface, with exponential fog.
const char lit_vertex[] = R"(
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
    light = normalize(gl_LightSource[0].position.xyz);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
            + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

const char lit_fragment[] = R"(
uniform sampler2D tex;
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    vec3 n = normalize(normal);
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 color = ambient + vec4(diffuse.rgb * ndl, 0.0);
    color *= texture2D(tex, gl_TexCoord[0].st);
    color.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
               * pow(rdl, gl_FrontMaterial.shininess);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    color.rgb = mix(gl_Fog.color.rgb, color.rgb, f);
    gl_FragColor = color;
}
)";

// "env": the sky's reflection, looked up by direction in an angular map.
const char env_vertex[] = R"(
varying vec3 normal;
varying vec3 viewer;
varying vec4 color;

void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    color = gl_Color;
    gl_Position = ftransform();
}
)";

const char env_fragment[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;
varying vec4 color;

void main()
{
    vec3 v = normalize(envmat * reflect(viewer, normalize(normal)));
    vec2 t = normalize(v.xz) * acos(v.y) * 0.15915494309189535;
    gl_FragColor = texture2D(tex, t + 0.5) * color;
}
)";

// "norm_lit": "lit" with the normal taken from a normal map.
const char norm_lit_vertex[] = R"(
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
    light = normalize(gl_LightSource[0].position.xyz);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
            + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

const char norm_lit_fragment[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * m);
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 color = ambient + vec4(diffuse.rgb * ndl, 0.0);
    color *= texture2D(tex, gl_TexCoord[0].st);
    color.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
               * pow(rdl, gl_FrontMaterial.shininess);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    color.rgb = mix(gl_Fog.color.rgb, color.rgb, f);
    gl_FragColor = color;
}
)";

// "norm_env": "env" with the normal taken from a normal map.
const char norm_env_vertex[] = R"(
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec4 color;

void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
    viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;
    color = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

const char norm_env_fragment[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec4 color;

void main()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * m);
    vec3 v = normalize(envmat * reflect(viewer, n));
    vec2 e = normalize(v.xz) * acos(v.y) * 0.15915494309189535;
    gl_FragColor = texture2D(tex, e + 0.5) * color;
}
)";

// "norm_spec_lit": "norm_lit" whose highlight comes from a specular map; the
// map's alpha is the exponent, full alpha meaning the material's own.
const char norm_spec_lit_fragment[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * m);
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 color = ambient + vec4(diffuse.rgb * ndl, 0.0);
    color *= texture2D(tex, gl_TexCoord[0].st);
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float exponent = s.a * 128.0 + 0.125;
    if (exponent >= 127.875)
        exponent = gl_FrontMaterial.shininess;
    color.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    color.rgb = mix(gl_Fog.color.rgb, color.rgb, f);
    gl_FragColor = color;
}
)";

} // namespace

ShaderSource shader_sources[SHADER_SLOT_COUNT] = {
    {"", "", ""},
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
};
