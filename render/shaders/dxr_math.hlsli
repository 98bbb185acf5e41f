// Shading math of the ray tracer's compute shaders (CSShadow, CSTrace, CSSkin). Shared word for word with the
// CPU reference tracer: this file compiles as HLSL and, behind render/hlsl_compat.h, as C++. Keep to what both
// languages read alike: no swizzles, no out parameters, constructors spelled out.
#ifndef DXR_MATH_HLSLI
#define DXR_MATH_HLSLI

#ifndef QB_CONST
#define QB_CONST static const
#define QB_INOUT(T) inout T
#endif

QB_CONST float DXR_PI = 3.14159265f;
QB_CONST float DXR_LUM_CAP = 40.0f;

float dxrLuminance(float3 c) { return dot(c, float3(0.2126f, 0.7152f, 0.0722f)); }

float dxrHash12(float2 p)
{
    float3 q = frac(float3(p.x, p.y, p.x) * 0.1031f);
    q = q + dot(q, float3(q.y, q.z, q.x) + 33.33f);
    return frac((q.x + q.y) * q.z);
}

float dxrNoise2(float2 p)
{
    float2 i = floor(p);
    float2 f = frac(p);
    float2 w = f * f * (3.0f - 2.0f * f);
    float a = dxrHash12(i);
    float b = dxrHash12(i + float2(1, 0));
    float c = dxrHash12(i + float2(0, 1));
    float d = dxrHash12(i + float2(1, 1));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}

float dxrIgn(float2 px) { return frac(52.9829189f * frac(px.x * 0.06711056f + px.y * 0.00583715f)); }

// The prepass depth: four unsigned-normalised channels holding the bytes of a 32-bit float, red lowest.
float dxrDepth(float4 c)
{
    uint b0 = uint(c.x * 255.0f + 0.5f), b1 = uint(c.y * 255.0f + 0.5f);
    uint b2 = uint(c.z * 255.0f + 0.5f), b3 = uint(c.w * 255.0f + 0.5f);
    return asfloat(b0 | (b1 << 8) | (b2 << 16) | (b3 << 24));
}

// Offset along the normal that keeps rays off their own surface, growing with distance.
float3 dxrOrigin(float3 p, float3 n, float dist) { return p + n * (0.015f + 0.0012f * dist); }

// Orthonormal frame around a unit vector.
float3 dxrTangent(float3 n)
{
    return abs(n.y) < 0.95f ? normalize(cross(n, float3(0, 1, 0))) : normalize(cross(n, float3(1, 0, 0)));
}

// Sun ray j (0 or 1) inside the sun's disc of angular radius `spread`.
float3 dxrSunRay(float3 sun, float spread, float ga, float gb, float j)
{
    float phi = (ga + j) * DXR_PI;
    float rho = spread * sqrt(frac(gb + 0.5f * j));
    float3 t = dxrTangent(sun);
    float3 b = cross(sun, t);
    return normalize(sun + rho * (t * cos(phi) + b * sin(phi)));
}

float dxrOcclusionRadius(float dist) { return clamp(0.03f * dist, 0.5f, 2.5f); }

// Cosine-weighted occlusion ray k (0..3).
float3 dxrOcclusionRay(float3 n, float ga, float gb, float k)
{
    float3 t = dxrTangent(n);
    float3 b = cross(n, t);
    float phi = (ga + k) * DXR_PI * 0.5f;
    float u = frac(gb + 0.618034f * k);
    return (t * cos(phi) + b * sin(phi)) * sqrt(u) + n * sqrt(1.0f - u);
}

// Occlusion from the summed hit weights (1 - 0.6 t / R per hit) of four rays.
float dxrOcclusion(float hitSum) { return saturate(1.0f - hitSum * 0.25f); }
float dxrHitWeight(float t, float radius) { return 1.0f - 0.6f * t / radius; }

// A mirror reflection is traced only for smooth enough surfaces and rays that leave the surface.
bool dxrWantsReflection(float reflectionSwitch, float roughness, float rDotN)
{
    return reflectionSwitch > 0.5f && roughness < 0.6f && rDotN > 0.01f;
}

struct DxrSky
{
    float3 sh[9];
    float intensity;
};

float3 dxrSkyLight(DxrSky s, float3 n)
{
    float3 r = s.sh[0] + s.sh[1] * n.y + s.sh[2] * n.z + s.sh[3] * n.x + s.sh[4] * (n.x * n.y) +
               s.sh[5] * (n.y * n.z) + s.sh[6] * (3.0f * n.z * n.z - 1.0f) + s.sh[7] * (n.x * n.z) +
               s.sh[8] * (n.x * n.x - n.y * n.y);
    return max(r, 0.0f) * s.intensity;
}

float3 dxrIrradiance(DxrSky s, float3 n, float3 sunLight, float3 sun)
{
    float3 ground = float3(0.24f, 0.27f, 0.17f) * (sunLight * max(sun.y, 0.0f) * 0.8f / DXR_PI + dxrSkyLight(s, float3(0, 1, 0)));
    float3 sky = dxrSkyLight(s, n);
    return lerp(sky, max(sky, ground), saturate(0.2f - 0.8f * n.y));
}

struct DxrSurface
{
    float3 albedo;
    float3 emissive;
    float metal;
    float rough;
    bool unlit;
};

// Radiance leaving a hit towards the ray: diffuse sun with its visibility, sky light with ground bounce, one
// sky look-up for the specular part; then capped at luminance 40 so that glints cannot blow up the blur.
float3 dxrShade(DxrSurface m, DxrSky s, float3 n, float3 rayDir, float3 sun, float3 sunLight, float visibility)
{
    float3 radiance;
    if (m.unlit)
    {
        radiance = m.albedo + m.emissive;
    }
    else
    {
        float nl = saturate(dot(n, sun));
        float3 f0 = lerp(float3(0.04f, 0.04f, 0.04f), m.albedo, m.metal);
        float3 diffuse = m.albedo * (1.0f - m.metal);
        float3 irr = dxrIrradiance(s, n, sunLight, sun);
        radiance = diffuse * (irr + sunLight * (nl / DXR_PI * visibility)) + m.emissive +
                   f0 * (1.0f - 0.6f * m.rough) * dxrIrradiance(s, reflect(rayDir, n), sunLight, sun);
    }
    return radiance * min(1.0f, DXR_LUM_CAP / max(dxrLuminance(radiance), 0.001f));
}

// Road wetness darkening at a world point (xz).
float dxrWetness(float2 xz)
{
    return max(saturate(1.5f * dxrNoise2(0.09f * xz) - 0.3f + 0.25f * dxrNoise2(0.6f * xz)), 0.45f);
}

float dxrMipLevel(float t) { return clamp(log2(max(t, 1.0f)) + 0.5f, 0.0f, 9.0f); }

// Three rows of a 3 x 4 transform, translation in w.
struct DxrRows
{
    float4 r0;
    float4 r1;
    float4 r2;
};

// Skinning: the weighted sum of the bone rows (weights as stored, not renormalised).
DxrRows dxrAddRows(DxrRows acc, DxrRows b, float w)
{
    DxrRows r;
    r.r0 = float4(acc.r0.x + w * b.r0.x, acc.r0.y + w * b.r0.y, acc.r0.z + w * b.r0.z, acc.r0.w + w * b.r0.w);
    r.r1 = float4(acc.r1.x + w * b.r1.x, acc.r1.y + w * b.r1.y, acc.r1.z + w * b.r1.z, acc.r1.w + w * b.r1.w);
    r.r2 = float4(acc.r2.x + w * b.r2.x, acc.r2.y + w * b.r2.y, acc.r2.z + w * b.r2.z, acc.r2.w + w * b.r2.w);
    return r;
}
float3 dxrApplyPoint(DxrRows m, float3 p)
{
    return float3(m.r0.x * p.x + m.r0.y * p.y + m.r0.z * p.z + m.r0.w, m.r1.x * p.x + m.r1.y * p.y + m.r1.z * p.z + m.r1.w,
                  m.r2.x * p.x + m.r2.y * p.y + m.r2.z * p.z + m.r2.w);
}
// The 3 x 3 part only; the skinned normal is left unnormalised.
float3 dxrApplyDir(DxrRows m, float3 d)
{
    return float3(m.r0.x * d.x + m.r0.y * d.y + m.r0.z * d.z, m.r1.x * d.x + m.r1.y * d.y + m.r1.z * d.z,
                  m.r2.x * d.x + m.r2.y * d.y + m.r2.z * d.z);
}

#endif
