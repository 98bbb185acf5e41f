// Quillbrand shader program: every entry point of the renderer in one text. This file holds the interface, the
// mesh, fullscreen and overlay vertex stages and the post and overlay shaders; frame.hlsl (appended at build time)
// holds the sky, surfaces, screen-space tracing and particles.
// Compiled entry point by entry point with vs_5_0 / ps_5_0 (Direct3D) or through SPIR-V into GLSL 450 (OpenGL),
// so it keeps to what both read the same way: constant buffers of float4 / float4x4 / uint4 only, constants as
// static const, frac instead of fmod, no texture or sampler as a function argument, clamped Load coordinates.
// Matrices are column-major (the default) and multiply column vectors: mul(M, v).

// ---- Constant buffers ------------------------------------------------------------------------------------------

cbuffer Frame : register(b0)
{
    float4x4 viewProj;
    float4x4 view;
    float4x4 invViewProj;
    float4x4 shadowVP[4];
    float4 splits;
    float4 camPos;       // w: time in seconds
    float4 sunDir;       // w: sun intensity
    float4 sunColor;     // w: cloud shadow strength
    float4 sh[9];
    float4 fog;          // density, sky light, sky yaw, top sky mip
    float4 cloud;        // coverage, density, wind x, wind z
    float4 cloud2;       // base, top, steps, on
    float4 screen;       // rendered width, height; 1 / output width, height
    float4 misc;         // exposure, shadows on, winter mode, frame
    float4 shadowTexel;
    float4 rtOpt;        // rt mode, wet, soft shadows, near plane
    float4 lightP[32];
    float4 lightC[32];
    float4 lightInfo;
    float4 dyn;          // used fraction xy, 1 / allocated size zw
    float4 gapA[8];
    float4 gapB[8];
};

cbuffer Draw : register(b1)
{
    float4x4 world;
    float4 base;
    float4 pbr;
    float4 emis;
    uint4 flags;         // material bits, first bone, first instance, unused
};

cbuffer PassCB : register(b2)
{
    float4x4 passVP;
    float4 passInfo;
};

cbuffer Post : register(b3)
{
    float4 postA;
    float4 postB;
};

// ---- Structured records and resources --------------------------------------------------------------------------

struct Row3 { float4 r0; float4 r1; float4 r2; };
struct Inst { float4 r0; float4 r1; float4 r2; float4 color; };
struct Part { float4 posSize; float4 col; float4 extra; };

StructuredBuffer<Row3> Bones : register(t0);
StructuredBuffer<Inst> Insts : register(t1);
Texture2D BaseTex : register(t2);
Texture2D Hdri : register(t3);
Texture2DArray<float> ShadowMap : register(t4);
Texture3D<float> CloudNoise : register(t5);
StructuredBuffer<Part> Parts : register(t6);
Texture2D RTAO : register(t7);
Texture2D<float> GDepth : register(t8);
Texture2D GNorm : register(t9);
Texture2D GSpec : register(t10);
Texture2D SceneMip : register(t11);
Texture2D DxrRefl : register(t12);
Texture2D CloudTex : register(t13);

// Post and overlay passes reuse t0 and t1.
Texture2D Src : register(t0);
Texture2D Src2 : register(t1);

SamplerState sLin : register(s0);
SamplerComparisonState sShadow : register(s1);
SamplerState sClamp : register(s2);

// ---- Material flags ---------------------------------------------------------------------------------------------

static const uint F_SKIN = 1;
static const uint F_INST = 2;
static const uint F_TEX = 4;
static const uint F_WORLDUV = 8;
static const uint F_GRASS = 16;
static const uint F_UNLIT = 32;
static const uint F_ROAD = 64;
static const uint F_EMTEX = 128;
static const uint F_PIGMENT = 256;
static const uint F_SWAY = 512;
static const uint F_FAN = 1024;
static const uint F_PULSE = 2048;
static const uint F_TREE = 4096;
static const uint F_LEATHER = 8192;
static const uint F_OIL = 32768;
static const uint F_SNOW = 65536;
static const uint F_ICE = 131072;
static const uint F_TWINKLE = 262144;
static const uint F_NEEDLE = 524288;
static const uint F_BOUGH = 1048576;
static const uint F_TRACK = 2097152;
static const uint F_CANDY = 4194304;
static const uint F_PIT = 8388608;

// ---- Shared functions -------------------------------------------------------------------------------------------

static const float PI = 3.14159265;
static const float3 LUMA = float3(0.2126, 0.7152, 0.0722);

float luminance(float3 c) { return dot(c, LUMA); }

float hash12(float2 p)
{
    float3 q = frac(float3(p.x, p.y, p.x) * 0.1031);
    q += dot(q, float3(q.y, q.z, q.x) + 33.33);
    return frac((q.x + q.y) * q.z);
}

float noise2(float2 p)
{
    float2 i = floor(p);
    float2 f = frac(p);
    float2 w = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + float2(1, 0));
    float c = hash12(i + float2(0, 1));
    float d = hash12(i + float2(1, 1));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}

float ign(float2 px) { return frac(52.9829189 * frac(px.x * 0.06711056 + px.y * 0.00583715)); }

float remap(float v, float a, float b, float c, float d) { return c + (v - a) * (d - c) / (b - a); }

float4x4 rowsToMat(float4 a, float4 b, float4 c) { return float4x4(a, b, c, float4(0, 0, 0, 1)); }

// ---- Vertex stages ----------------------------------------------------------------------------------------------

struct VSIn
{
    float3 pos : POSITION;
    float3 n : NORMAL;
    float2 uv : TEXCOORD0;
    uint4 joints : BLENDINDICES;
    float4 weights : BLENDWEIGHT;
    uint iid : SV_InstanceID;
};

struct VSOut
{
    float4 pos : SV_Position;
    float3 wp : TEXCOORD0;
    float3 n : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float4 col : TEXCOORD3;
    float vz : TEXCOORD4;
};

struct FSOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

struct UIIn
{
    float2 pos : POSITION;
    float2 uv : TEXCOORD0;
    float4 col : COLOR0;
};

struct UIOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 col : TEXCOORD1;
};

VSOut VSMain(VSIn v)
{
    float4x4 M = world;
    float4 col = float4(1, 1, 1, 1);
    uint fl = flags.x;
    if ((fl & F_INST) != 0)
    {
        Inst r = Insts[flags.z + v.iid];
        M = mul(world, rowsToMat(r.r0, r.r1, r.r2));
        col = r.color;
    }
    float3 p = v.pos;
    float3 nrm = v.n;
    if ((fl & F_SKIN) != 0)
    {
        // Spelled out: glslang's HLSL reader folds a cast of 0 to a matrix from uninitialised memory.
        float4x4 S = float4x4(float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0));
        [unroll] for (int k = 0; k < 4; ++k)
        {
            Row3 b = Bones[flags.y + v.joints[k]];
            S += rowsToMat(b.r0, b.r1, b.r2) * v.weights[k];
        }
        p = mul(S, float4(p, 1)).xyz;
        nrm = mul((float3x3)S, nrm);
    }
    float3 wp = mul(M, float4(p, 1)).xyz;
    if ((fl & F_PIGMENT) != 0) col.rgb *= v.weights.rgb;

    if ((fl & (F_SWAY | F_TREE | F_BOUGH | F_FAN)) != 0)
    {
        float phase = 0.56 * wp.x + 0.87 * wp.z;
        float t = camPos.w;
        float height = p.y;
        if ((fl & F_SWAY) != 0)
        {
            float b = saturate(2.0 * height);
            float s = sin(phase + 2.3 * t) + 0.42 * sin(2.74 * phase + 4.1 * t);
            wp.xz += b * b * float2(0.065, 0.032) * s;
        }
        else if ((fl & (F_TREE | F_BOUGH)) != 0)
        {
            wp.x += 0.0012 * height * height * sin(0.2 * phase + 1.65 * t);
        }
        else
        {
            float clap = t * (4.2 + 1.7 * frac(phase)) + 18.0 * phase;
            wp.y += 0.038 * saturate(height - 0.41) * sin(clap);
            wp.x += 0.089 * saturate((height - 1.5) * 2.8) * cos(clap);
        }
    }

    VSOut o;
    o.wp = wp;
    o.n = normalize(mul((float3x3)M, nrm));
    o.uv = v.uv;
    o.col = col;
    o.pos = mul(passVP, float4(wp, 1));
    o.vz = mul(view, float4(wp, 1)).z;
    return o;
}

FSOut VSFull(uint id : SV_VertexID)
{
    FSOut o;
    float2 p = float2((id << 1) & 2, id & 2);
    o.uv = p;
    o.pos = float4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0, 1);
    return o;
}

UIOut VSUI(UIIn v)
{
    UIOut o;
    o.pos = float4(2.0 * v.pos.x * postA.x - 1.0, 1.0 - 2.0 * v.pos.y * postA.y, 0, 1);
    o.uv = v.uv;
    o.col = v.col;
    return o;
}

// ---- Bloom, tone mapping, anti-aliasing ---------------------------------------------------------------------

float4 PSDown(FSOut i) : SV_Target
{
    float2 t = postA.xy;
    bool first = postA.z > 0;
    float2 uv = first ? min(i.uv * dyn.xy, dyn.xy - dyn.zw) : i.uv;
    float3 a = Src.SampleLevel(sClamp, uv + t * float2(-1, -1), 0).rgb;
    float3 b = Src.SampleLevel(sClamp, uv + t * float2(1, -1), 0).rgb;
    float3 c = Src.SampleLevel(sClamp, uv + t * float2(-1, 1), 0).rgb;
    float3 d = Src.SampleLevel(sClamp, uv + t * float2(1, 1), 0).rgb;
    float3 e = Src.SampleLevel(sClamp, uv, 0).rgb;
    float3 s;
    if (first)
    {
        float wa = 1.0 / (1.0 + max(a.r, max(a.g, a.b)));
        float wb = 1.0 / (1.0 + max(b.r, max(b.g, b.b)));
        float wc = 1.0 / (1.0 + max(c.r, max(c.g, c.b)));
        float wd = 1.0 / (1.0 + max(d.r, max(d.g, d.b)));
        float we = 4.0 / (1.0 + max(e.r, max(e.g, e.b)));
        s = (a * wa + b * wb + c * wc + d * wd + e * we) / (wa + wb + wc + wd + we);
        float br = max(s.r, max(s.g, s.b));
        s *= saturate((br - postA.z) / max(br, 1e-4));
    }
    else
    {
        s = 0.125 * (a + b + c + d) + 0.5 * e;
    }
    return float4(s, 1);
}

float4 PSUp(FSOut i) : SV_Target
{
    float2 t = postA.xy;
    float3 s = 0;
    [unroll] for (int y = -1; y <= 1; ++y)
    {
        [unroll] for (int x = -1; x <= 1; ++x)
        {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            s += w * Src.SampleLevel(sClamp, i.uv + t * float2(x, y), 0).rgb;
        }
    }
    return float4(s / 16.0 * postA.w, 1);
}

float3 acesFit(float3 c)
{
    static const float3x3 acesIn = float3x3(0.59719, 0.35458, 0.04823,
                                             0.07600, 0.90834, 0.01566,
                                             0.02840, 0.13383, 0.83777);
    static const float3x3 acesOut = float3x3(1.60475, -0.53108, -0.07367,
                                             -0.10208, 1.10813, -0.00605,
                                             -0.00327, -0.07276, 1.07602);
    float3 x = mul(acesIn, c);
    x = (x * (x + 0.0245786) - 0.000090537) / (x * (0.983729 * x + 0.4329510) + 0.238081);
    return saturate(mul(acesOut, x));
}

float4 PSTone(FSOut i) : SV_Target
{
    float2 suv = min(i.uv * dyn.xy, dyn.xy - 0.5 * dyn.zw);
    float3 c = Src.SampleLevel(sClamp, suv, 0).rgb + Src2.SampleLevel(sClamp, i.uv, 0).rgb * postB.w;
    c *= postB.x;
    float y = luminance(c);
    c *= lerp(float3(0.955, 0.995, 1.06), float3(1.035, 1.01, 0.968), smoothstep(0.04, 0.96, y));
    c = acesFit(c);
    c = lerp(luminance(c).xxx, c, 1.055);
    float2 q = i.uv - 0.5;
    c *= 1.0 - dot(q, q) * postB.y;
    c += (hash12(i.pos.xy + postB.z) - 0.5) / 255.0;
    return float4(c, 1);
}

float fxaaLuma(float3 c) { return sqrt(dot(c, float3(0.299, 0.587, 0.114))); }

float4 PSFxaa(FSOut i) : SV_Target
{
    float2 t = postA.xy;
    float4 M = Src.SampleLevel(sClamp, i.uv, 0);
    float nw = fxaaLuma(Src.SampleLevel(sClamp, i.uv + t * float2(-1, -1), 0).rgb);
    float ne = fxaaLuma(Src.SampleLevel(sClamp, i.uv + t * float2(1, -1), 0).rgb);
    float sw = fxaaLuma(Src.SampleLevel(sClamp, i.uv + t * float2(-1, 1), 0).rgb);
    float se = fxaaLuma(Src.SampleLevel(sClamp, i.uv + t * float2(1, 1), 0).rgb);
    float m = fxaaLuma(M.rgb);
    float lo = min(m, min(min(nw, ne), min(sw, se)));
    float hi = max(m, max(max(nw, ne), max(sw, se)));
    if (hi - lo < max(0.04, 0.14 * hi)) return M;
    float2 d = float2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max(0.03125 * (nw + ne + sw + se), 1.0 / 128.0);
    d = clamp(d / (min(abs(d.x), abs(d.y)) + reduce), -6.0, 6.0) * t;
    float3 A = 0.5 * (Src.SampleLevel(sClamp, i.uv + d * (1.0 / 3.0 - 0.5), 0).rgb +
                      Src.SampleLevel(sClamp, i.uv + d * (2.0 / 3.0 - 0.5), 0).rgb);
    float3 B = 0.5 * A + 0.25 * (Src.SampleLevel(sClamp, i.uv - 0.5 * d, 0).rgb +
                                 Src.SampleLevel(sClamp, i.uv + 0.5 * d, 0).rgb);
    float lb = fxaaLuma(B);
    return float4((lb < lo || lb > hi) ? A : B, M.a);
}

// ---- Overlay ------------------------------------------------------------------------------------------------

float4 PSUI(UIOut i) : SV_Target
{
    float a = Src.Sample(sClamp, i.uv).r * i.col.a;
    return float4(pow(abs(i.col.rgb), 2.2) * a, a);
}

float4 PSUIImg(UIOut i) : SV_Target
{
    float4 t = Src.Sample(sClamp, i.uv);
    float a = t.a * i.col.a;
    return float4(t.rgb * pow(abs(i.col.rgb), 2.2) * a, a);
}
