// ---- Frame shading: sky and atmosphere, surfaces and shadows, screen-space tracing, particles -----------------------
// Appended to shaders.hlsl (constant buffers, resources, shared functions and vertex stages) to form the one
// program text. Same rules: float4-only constant buffers, static const, frac not fmod, no texture arguments,
// clamped Load coordinates. Positions in the pixel stages use SV_Position.xy only (its w differs between APIs).

static const float3 UP = float3(0, 1, 0);

int2 clampPx(int2 p) { return clamp(p, int2(0, 0), int2(screen.xy) - 1); }

// ---- Sky ----------------------------------------------------------------------------------------------------------

float2 equirect(float3 d)
{
    float c = cos(fog.z), s = sin(fog.z);
    float3 r = float3(c * d.x - s * d.z, d.y, s * d.x + c * d.z);
    return float2(0.5 + atan2(r.x, -r.z) / (2.0 * PI), acos(clamp(r.y, -1.0, 1.0)) / PI);
}

// Winter grade: the photographed ground turns to snow, the sky a little colder and paler.
float3 winterize(float3 c, float3 d)
{
    if (misc.z < 0.5) return c;
    float y = luminance(c);
    float k = saturate((0.17 - d.y) / 0.13);
    float3 sky = lerp(float3(y, y, y), c, 0.82) * float3(0.97, 1.0, 1.05);
    return lerp(sky, 1.5 * y * float3(1.0, 1.06, 1.16), k);
}

float3 overcastSky(float3 d)
{
#ifdef TARGET_GL
    // The photo's mips run down to 1 x 1 and fog.w names that last one: the filtered read is its one texel.
    float level = 2.1 * luminance(Hdri.Load(int3(0, 0, (int)fog.w)).rgb) * fog.y;
#else
    float level = 2.1 * luminance(Hdri.SampleLevel(sLin, float2(0.5, 0.3), fog.w).rgb) * fog.y;
#endif
    float up = saturate(d.y);
    float3 col = lerp(float3(0.93, 0.95, 0.99), float3(0.7, 0.74, 0.8), pow(up, 0.6));
    float2 pc = d.xz / max(d.y + 0.12, 0.02);
    float2 w = float2(cloud.z, cloud.w) * camPos.w * 0.00004;
    float m = 0.65 * CloudNoise.SampleLevel(sLin, float3(0.11 * pc + w, 0.31), 0) +
              0.35 * CloudNoise.SampleLevel(sLin, float3(0.37 * pc - w, 0.67), 0);
    col *= lerp(1.08, 0.72, smoothstep(0.35, 0.8, m) * saturate(3.0 * up));
    float cs = saturate(dot(d, sunDir.xyz));
    col += float3(1.0, 0.97, 0.9) * (0.22 * pow(cs, 12.0) + 0.35 * pow(cs, 90.0));
    return col * level;
}

#ifdef TARGET_GL
// sharp false: the caller knows its lod is 2 or more whenever the photo has mips (without them both reads are
// the one texel), so that the level-0 read folds away in its linked programs.
float3 skyTexSharp(float3 d, float lod, bool sharp)
{
    float2 uv = equirect(d);
    float4 h = Hdri.SampleLevel(sLin, uv, lod);
    float3 c = winterize(h.rgb * fog.y, d);
    if (misc.z > 1.5)
    {
        float open = h.a;
        if (sharp && lod < 2.0) open = Hdri.SampleLevel(sLin, uv, 0).a;  // the ridge line stays sharp
        c = lerp(c, overcastSky(d), saturate(1.15 * open) * saturate(25.0 * d.y + 0.4));
    }
    return c;
}

float3 skyTex(float3 d, float lod) { return skyTexSharp(d, lod, true); }
#else
float3 skyTex(float3 d, float lod)
{
    float2 uv = equirect(d);
    float4 h = Hdri.SampleLevel(sLin, uv, lod);
    float3 c = winterize(h.rgb * fog.y, d);
    if (misc.z > 1.5)
    {
        float open = h.a;
        if (lod < 2.0) open = Hdri.SampleLevel(sLin, uv, 0).a;  // the ridge line stays sharp
        c = lerp(c, overcastSky(d), saturate(1.15 * open) * saturate(25.0 * d.y + 0.4));
    }
    return c;
}
#endif

float3 shSky(float3 n)
{
    float3 r = sh[0].rgb + sh[1].rgb * n.y + sh[2].rgb * n.z + sh[3].rgb * n.x + sh[4].rgb * (n.x * n.y) +
               sh[5].rgb * (n.y * n.z) + sh[6].rgb * (3.0 * n.z * n.z - 1.0) + sh[7].rgb * (n.x * n.z) +
               sh[8].rgb * (n.x * n.x - n.y * n.y);
    r = max(r, 0.0) * fog.y;
    if (misc.z > 1.5)
    {
        float y = luminance(r);
        r = 1.12 * lerp(y * float3(0.95, 0.98, 1.04), r, 0.25);
    }
    return r;
}

// Sky light plus light bounced up from the sunlit ground, for normals that face down.
float3 shIrr(float3 n)
{
    float3 ground = misc.z > 0.5 ? float3(0.6, 0.64, 0.72) : float3(0.24, 0.27, 0.17);
    float3 bounce = ground * (sunColor.rgb * sunDir.w * max(sunDir.y, 0.0) / PI * 0.8 + shSky(UP));
    float3 s = shSky(n);
    return lerp(s, max(s, bounce), saturate(0.2 - 0.8 * n.y));
}

float3 hazeColor(float3 d) { return skyTex(normalize(float3(d.x, max(d.y, 0.035), d.z)), 4.5); }

float hg(float c, float g)
{
    float g2 = g * g;
    return (1.0 - g2) / (4.0 * PI * pow(abs(1.0 + g2 - 2.0 * g * c), 1.5));
}

float3 viewRay(float2 uv)
{
    float4 p = mul(invViewProj, float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.5, 1.0));
    return normalize(p.xyz / p.w - camPos.xyz);
}

float cloudDensity(float3 p, bool detail)
{
    float h = saturate((p.y - cloud2.x) / max(cloud2.y - cloud2.x, 1.0));
    float3 wind = float3(cloud.z, 0, cloud.w) * camPos.w;
    float3 q = (p + wind) * 0.00026;
    float n = CloudNoise.SampleLevel(sLin, q, 0);
    float big = CloudNoise.SampleLevel(sLin, 0.14 * q + 0.37, 0);
    float cov = saturate(cloud.x + 0.8 * (big - 0.5));
    float profile = saturate(6.0 * h) * saturate(1.4 * (1.0 - h)) * lerp(1.0, 0.75, h);
    float lo = 1.0 - cov;
    float d = saturate(remap(n * profile, lo, max(1.0 - 0.35 * cov, lo + 1e-4), 0.0, 1.0));
    if (detail && d > 0.0)
    {
        float det = 0.6 * CloudNoise.SampleLevel(sLin, 3.7 * q + 0.00003 * wind, 0) +
                    0.4 * CloudNoise.SampleLevel(sLin, 9.3 * q, 0);
        d = saturate(remap(d, (1.0 - det) * lerp(0.7, 0.4, h), 1.0, 0.0, 1.0));  // erosion, weaker at the top
    }
    return d * cloud.y;
}

float cloudShadow(float3 wp)
{
    if (cloud2.w < 0.5) return 1.0;
    float height = lerp(cloud2.x, cloud2.y, 0.3);
    float3 p = wp + sunDir.xyz * ((height - wp.y) / max(sunDir.y, 0.08));
    return lerp(1.0, exp(-9.0 * cloudDensity(p, false)), sunColor.w);
}

// One lit step of the cloud march: a point of density d, with sun-ward optical depth od (before its scale), seen
// through transmittance T; adds its in-scattered light to S and takes its extinction from T.
void litStep(float od, float d, float dt, float3 p, float phase, float3 sunLight, float3 ambient, inout float3 S,
             inout float T)
{
    od *= 0.022;
    float light = 0.7 * exp(-od) + 0.3 * exp(-0.2 * od);
    float powder = 1.0 - exp(-18.0 * d);
    float hf = saturate((p.y - cloud2.x) / max(cloud2.y - cloud2.x, 1.0));
    float3 scattered = sunLight * phase * light * lerp(0.6, 1.0, powder) + ambient * lerp(0.32, 1.1, sqrt(hf));
    float e = exp(-0.012 * d * dt);
    S += T * (1.0 - e) * scattered;
    T *= e;
}

// Half resolution: one ray per 2 x 2 block. rgb in-scattered light, a transmittance.
float4 PSCloud(FSOut i) : SV_Target
{
    float3 rd = viewRay(i.uv);
    float3 S = float3(0, 0, 0);
    float T = 1.0;
    if (rtOpt.x > 0.5)
    {
        int2 f = int2(i.pos.xy) * 2;
        float a = GDepth.Load(int3(clampPx(f), 0));
        float b = GDepth.Load(int3(clampPx(f + int2(1, 0)), 0));
        float c = GDepth.Load(int3(clampPx(f + int2(0, 1)), 0));
        float d = GDepth.Load(int3(clampPx(f + int2(1, 1)), 0));
        if (a > 0.0 && b > 0.0 && c > 0.0 && d > 0.0) return float4(0, 0, 0, 1);
    }
    if (cloud2.w > 0.5 && rd.y > 0.012)
    {
        float t0 = (cloud2.x - camPos.y) / rd.y;
        float t1 = (cloud2.y - camPos.y) / rd.y;
        t1 = min(t1, t0 + 9000.0);
        t0 = max(t0, 0.0);
        if (t0 < 60000.0 && t1 > t0)
        {
            int steps = clamp((int)cloud2.z, 1, 256);
            float dt = (t1 - t0) / steps;
            float t = t0 + hash12(i.pos.xy + 97.0 * frac(0.618 * misc.w)) * dt;
            float cs = dot(rd, sunDir.xyz);
            float phase = lerp(hg(cs, 0.65), hg(cs, -0.2), 0.3) * 4.0 * PI;
            float3 ambient = 0.9 * shIrr(UP);
            float3 sunLight = sunColor.rgb * sunDir.w;
#ifdef TARGET_GL
            // One density read (two noise samples) per pass and pixel: the view ray's next point, that point's
            // erosion detail, or the next of its five sun-ward reads. Where both sides of a branch are run for a
            // group of pixels, those in clear air so move on while a neighbour lights a cloudy point, and the
            // group's loop is as long as its busiest pixel's. Each pixel's arithmetic is the one below (#else).
            // Below the ridge (open 0) the march's result is multiplied by 0 below: it is left out there.
            float open = Hdri.SampleLevel(sLin, equirect(rd), 1.5).a;  // clouds only over open sky
            float3 wind = float3(cloud.z, 0, cloud.w) * camPos.w;
            float3 p = camPos.xyz + rd * t;
            int k = 0;
            int stage = 0;  // 0 the point's shape, 1 its detail, 2..6 the sun-ward reads 1..5
            float shape = 0.0, d = 0.0, od = 0.0;
            [loop] for (int n = 0; n < (open > 0.0 ? 7 * steps : 0); ++n)
            {
                float s = float(max(stage - 1, 1));
                float3 x = stage >= 2 ? p + sunDir.xyz * (28.0 * s * s) : p;
                float h = saturate((x.y - cloud2.x) / max(cloud2.y - cloud2.x, 1.0));
                float3 q = (x + wind) * 0.00026;
                float na = CloudNoise.SampleLevel(sLin, stage == 1 ? 3.7 * q + 0.00003 * wind : q, 0);
                float nb = CloudNoise.SampleLevel(sLin, stage == 1 ? 9.3 * q : 0.14 * q + 0.37, 0);
                float cov = saturate(cloud.x + 0.8 * (nb - 0.5));
                float profile = saturate(6.0 * h) * saturate(1.4 * (1.0 - h)) * lerp(1.0, 0.75, h);
                float lo = 1.0 - cov;
                float base = saturate(remap(na * profile, lo, max(1.0 - 0.35 * cov, lo + 1e-4), 0.0, 1.0));
                float det = 0.6 * na + 0.4 * nb;
                float eroded = saturate(remap(shape, (1.0 - det) * lerp(0.7, 0.4, h), 1.0, 0.0, 1.0));
                bool next = false;
                if (stage == 0)
                {
                    shape = base;
                    if (base > 0.0) stage = 1;
                    else next = true;
                }
                else if (stage == 1)
                {
                    d = eroded * cloud.y;
                    od = 0.0;
                    if (d > 0.002) stage = 2;
                    else next = true;
                }
                else
                {
                    od += base * cloud.y * (56.0 * s);
                    if (stage < 6) ++stage;
                    else
                    {
                        litStep(od, d, dt, p, phase, sunLight, ambient, S, T);
                        if (T < 0.01) break;
                        next = true;
                    }
                }
                if (next)
                {
                    t += dt;
                    if (++k >= steps) break;
                    p = camPos.xyz + rd * t;
                    stage = 0;
                }
            }
#else
            [loop] for (int k = 0; k < steps; ++k)
            {
                float3 p = camPos.xyz + rd * t;
                float d = cloudDensity(p, true);
                if (d > 0.002)
                {
                    float od = 0.0;
                    [unroll] for (int s = 1; s <= 5; ++s)
                        od += cloudDensity(p + sunDir.xyz * (28.0 * s * s), false) * (56.0 * s);
                    litStep(od, d, dt, p, phase, sunLight, ambient, S, T);
                    if (T < 0.01) break;
                }
                t += dt;
            }
#endif
            float fade = exp(-0.000035 * t0);
            S = lerp(hazeColor(rd) * (1.0 - T), S, fade);
#ifndef TARGET_GL
            float open = Hdri.SampleLevel(sLin, equirect(rd), 1.5).a;  // clouds only over open sky
#endif
            T = lerp(1.0, T, open);
            S *= open;
        }
    }
    return float4(S, T);
}

float4 PSSky(FSOut i) : SV_Target
{
    float3 rd = viewRay(i.uv);
    float3 c = skyTex(rd, 0);
    if (rd.y < 0.0) c = lerp(c, hazeColor(rd), saturate(-40.0 * rd.y));
    if (cloud2.w > 0.5 && rd.y > 0.012)
    {
        float4 cl = CloudTex.SampleLevel(sClamp, min(i.uv * dyn.xy, dyn.xy - dyn.zw), 0);
        c = c * cl.a + cl.rgb;
    }
    return float4(c, 1);
}

// ---- Surfaces -----------------------------------------------------------------------------------------------------

struct Surf
{
    float3 N;
    float4 albedo;
    float rough;
    float metal;
    float em;
};

float D_GGX(float nh, float a)
{
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

float V_Smith(float nv, float nl, float a)
{
    float k = a * 0.5;
    return 0.25 / ((nv * (1.0 - k) + k) * (nl * (1.0 - k) + k));
}

float3 F_Schlick(float3 f0, float c) { return f0 + (1.0 - f0) * pow(1.0 - c, 5.0); }

float2 envBRDF(float nv, float r)
{
    float4 q = r * float4(-1.0, -0.0275, -0.572, 0.022) + float4(1.0, 0.0425, 1.04, -0.04);
    float a004 = min(q.x * q.x, exp2(-9.28 * nv)) * q.x + q.y;
    return float2(-1.04, 1.04) * a004 + q.zw;
}

// Rays into the ground are folded back above the horizon.
float3 foldReflection(float3 r)
{
    if (r.y < -0.05) r.y = -0.05 - 0.3 * r.y;
    return r;
}

float shadowAt(float3 wp, float3 N, float vz)
{
    if (misc.y < 0.5) return 1.0;
    float dist = -vz;
    if (dist > splits.w) return 1.0;
    int c = (dist > splits.x ? 1 : 0) + (dist > splits.y ? 1 : 0) + (dist > splits.z ? 1 : 0);
    float texel = max(shadowTexel[c], 1e-6);
    float size = max(passInfo.x, 1.0);
    float3 p = wp + N * (texel * (1.5 + 2.0 * (1.0 - saturate(dot(N, sunDir.xyz)))));
    float4 sp = mul(shadowVP[c], float4(p, 1));
    float2 uv = float2(0.5 * sp.x + 0.5, 0.5 - 0.5 * sp.y);
    float z = sp.z - 0.0004 / (c + 1);
    float ts = 1.0 / size;
    float result = 0.0;
    if (rtOpt.z > 0.5)
    {
        float rot = hash12(uv * size) * 2.0 * PI;
        float blockers = 0.0, sum = 0.0;
        [unroll] for (int k = 0; k < 8; ++k)
        {
            float a = k * 2.39996 + rot;
            float2 o = float2(cos(a), sin(a)) * (sqrt((k + 0.5) / 8.0) * 9.0 * ts);
            float d = ShadowMap.SampleLevel(sClamp, float3(uv + o, c), 0);
            if (d < z) { sum += d; blockers += 1.0; }
        }
        if (blockers == 0.0)
            result = 1.0;
        else
        {
            float pen = clamp((z - sum / blockers) * (texel * size + 749.0) * 0.011 / texel, 1.0, 16.0);
            [unroll] for (int k2 = 0; k2 < 12; ++k2)
            {
                float a = k2 * 2.39996 + rot;
                float2 o = float2(cos(a), sin(a)) * (sqrt((k2 + 0.5) / 12.0) * pen * ts);
                result += ShadowMap.SampleCmpLevelZero(sShadow, float3(uv + o, c), z);
            }
            result /= 12.0;
        }
    }
    else
    {
        [unroll] for (int y = -1; y <= 1; ++y)
            [unroll] for (int x = -1; x <= 1; ++x)
                result += ShadowMap.SampleCmpLevelZero(sShadow, float3(uv + float2(x, y) * (1.2 * ts), c), z);
        result /= 9.0;
    }
    return lerp(1.0, result, saturate((splits.w - dist) / (0.15 * splits.w)));
}

// Fir branch cards: side twigs every 9 cm on alternating sides, fading to a ragged solid spray where they would
// shimmer.
float needleCov(float2 uv, out float fine)
{
    float level = floor(uv.x / 100.0);
    float m = uv.x - 100.0 * level;
    float across = abs(uv.y);
    float tw = 11.0 * m - 2.6 * across + (uv.y < 0.0 ? 0.5 : 0.0);
    float f = frac(tw) - 0.5;
    float h = hash12(float2(floor(tw), uv.y < 0.0 ? 3.7 : 9.1));
    float nn = noise2(float2(70.0 * m, 26.0 * across));
    float plume = 0.3 + 0.1 * nn + 0.12 * (1.0 - across) - abs(f);
    float core = 0.62 - 1.25 * across + 0.08 * nn;
    fine = min(max(plume, core), 0.93 - 0.24 * h - across + 0.07 * nn);
    float coarse = 0.8 - across + 0.1 * nn;
    return lerp(coarse, fine, saturate(1.8 - 2.2 * fwidth(11.0 * m)));
}

float oilField(float2 uv, float2 w)
{
    float2 p = 2.0 * uv - 1.0;
    float r = length(p);
    float n = 0.5 * noise2(0.55 * w) + 0.3 * noise2(1.3 * w + 7.1) + 0.2 * noise2(3.1 * w + 3.7);
    float body = 0.78 - r + 0.75 * (n - 0.5);
    float drops = 0.35 * smoothstep(0.82, 0.9, noise2(4.7 * w + 11.3)) * saturate(1.15 - r) - 0.1;
    return body > 0.02 ? body : max(body, drops);
}

void oilBlob(float2 uv, float2 w, out float b, out float2 slope, out float thickness)
{
    b = oilField(uv, w);
    slope = float2(oilField(uv, w + float2(0.02, 0)) - b, oilField(uv, w + float2(0, 0.02)) - b) / 0.02;
    thickness = saturate(3.0 * b);
}

float3 oilFilm(float thickness, float2 w)
{
    float2 q = 1.7 * w + 2.5 * float2(noise2(0.9 * w), noise2(0.9 * w + 5.2));
    float s = 0.9 * thickness + 0.9 * noise2(q) + 0.2 * noise2(3.1 * q);
    float3 c = 0.5 + 0.5 * cos(6.2831 * (s + float3(0, 0.33, 0.67)));
    float m = (c.x + c.y + c.z) / 3.0;
    return lerp(float3(m, m, m), c, 0.55);
}

float band(float ph, float a, float b, float w)
{
    return saturate(smoothstep(a - 0.5 * w, a + 0.5 * w, ph) - smoothstep(b - 0.5 * w, b + 0.5 * w, ph));
}

Surf getSurf(VSOut i, bool front)
{
    Surf s;
    uint fl = flags.x;
    float3 n0 = normalize(i.n);
    float3 wp = i.wp;
    float d = length(wp - camPos.xyz);
    s.N = front ? n0 : -n0;
    s.albedo = base * i.col;
    s.rough = pbr.y;
    s.metal = pbr.x;
    s.em = 1.0;

    if ((fl & F_NEEDLE) != 0)
    {
        float fine;
        if (needleCov(i.uv, fine) < 0.0) discard;
        float level = floor(i.uv.x / 100.0);
        float across = abs(i.uv.y);
        float3 gN = normalize(cross(ddx(wp), ddy(wp)));
        if (dot(gN, camPos.xyz - wp) < 0.0) gN = -gN;
        float j1 = noise2(31.0 * wp.xz + 17.0 * wp.y) - 0.5;
        float j2 = frac(7.3 * j1 + 3.1 * fine) - 0.5;
        s.N = normalize(n0 + 0.7 * float3(j1, 0.6 * j2, -j2));
        float clump = noise2(3.1 * wp.xz + 1.7 * wp.y);
        s.albedo.rgb *= (0.62 + 0.38 * saturate(4.0 * fine + 0.4)) * lerp(0.82, 1.12, clump);
        s.albedo.rgb = lerp(s.albedo.rgb, s.albedo.rgb * float3(1.18, 1.38, 1.02), 0.6 * smoothstep(0.62, 0.95, across));
        if (gN.y < -0.15)
            s.albedo.rgb = lerp(s.albedo.rgb, s.albedo.rgb * float3(1.25, 1.45, 1.5) + 0.012, 0.6 * saturate(-1.4 * gN.y));
        if (misc.z > 0.5 && level > 0.0)
        {
            float lump = 0.75 * noise2(5.3 * wp.xz + 2.9 * wp.y) + 0.25 * clump;
            float sn = smoothstep(0.1, 0.55, gN.y) *
                       smoothstep(0.69 - 0.098 * level, 0.95 - 0.102 * level, lump + (1.0 - across) * 0.23 * level / 3.0) *
                       saturate(level / 2.0);
            s.albedo.rgb = lerp(s.albedo.rgb, float3(0.82, 0.86, 0.92), sn);
            s.N = normalize(lerp(s.N, UP, 0.8 * sn));
            s.rough = lerp(s.rough, 0.75, sn);
        }
    }
    else if ((fl & (F_SWAY | F_TREE)) != 0)
    {
        s.N = normalize(s.N + float3(0, 0.42, 0));
        s.albedo.rgb *= lerp(0.65, 1.37, noise2(6.0 * wp.xz + 2.3 * wp.y));
    }

    if ((fl & F_SNOW) != 0)
    {
        float2 p = wp.xz;
        float nearF = saturate(1.0 - d / 60.0);
        float veryNear = saturate(1.0 - d / 14.0);
        float2 g0 = (float2(noise2(0.07 * p + 3.1), noise2(0.07 * p + 8.4)) - 0.5) * 0.5;
        float2 g1 = (float2(noise2(1.3 * p), noise2(1.3 * p + 5.3)) - 0.5) * 0.26;
        float2 w = float2(0.8 * p.x + 0.6 * p.y, 0.8 * p.y - 0.6 * p.x);
        float rip = sin(3.1 * w.x + 7.0 * noise2(w * float2(0.4, 1.6))) * saturate(2.0 * noise2(0.18 * p) - 0.6);
        float2 g2 = (float2(noise2(6.1 * p + 2.0), noise2(6.1 * p + 9.0)) - 0.5) * (0.2 * nearF);
        float2 cell = floor(23.0 * p);
        float2 g3 = (float2(hash12(cell), hash12(cell + 7.7)) - 0.5) * (0.25 * veryNear);
        float2 bend = g0 + g1 + g2 + g3 + float2(0.8, 0.6) * (rip * 0.12 * nearF);
        s.N = normalize(s.N + float3(bend.x, 0, bend.y) * saturate(s.N.y));
        float hollow = saturate(0.5 - noise2(0.07 * p + 3.1) + 0.5 * (noise2(0.35 * p) - 0.5));
        s.albedo.rgb *= (0.93 + 0.07 * noise2(2.7 * p + 7.1)) * lerp(float3(1, 1, 1), float3(0.86, 0.92, 1.0), 0.6 * hollow);
        s.rough = 0.74 + 0.2 * noise2(0.35 * p);
    }
    if ((fl & F_ICE) != 0)
    {
        s.rough = 0.035;
        s.metal = 0.0;
    }
    if ((fl & F_LEATHER) != 0)
    {
        float weave = noise2(385.0 * (wp.xy + wp.z * float2(0.6, 0.37)));
        float close = saturate(1.0 - d / 5.0);
        s.rough += 0.23 * (weave - 0.5) * close;
        s.albedo.rgb *= 1.0 + 0.23 * (weave - 0.5) * close;
    }
    if ((fl & F_OIL) != 0)
    {
        float b, thickness;
        float2 slope;
        oilBlob(i.uv, wp.xz, b, slope, thickness);
        float cover = smoothstep(0.0, 0.04, b);
        float2 e2 = min(i.uv, 1.0 - i.uv);
        float stain = smoothstep(-0.24, 0.0, b) * (1.0 - cover) * smoothstep(0.0, 0.14, min(e2.x, e2.y));
        if (cover + stain < 0.003) discard;
        float rim = saturate(1.0 - 9.0 * b) * cover;
        s.N = normalize(UP - 0.05 * rim * float3(slope.x, 0, slope.y));
        s.albedo = float4(lerp(float3(0.012, 0.009, 0.006), float3(0.03, 0.022, 0.012), rim), cover + 0.6 * stain);
        s.rough = cover > 0.5 ? lerp(0.025, 0.08, rim) : 0.55;
        s.metal = 0.0;
    }
    if ((fl & F_CANDY) != 0)
    {
        float along = i.uv.y;
        float turn = i.uv.x + along / 1.15 + 0.012 * sin(3.7 * along) + 0.006 * sin(11.0 * along);
        float ph = frac(3.0 * turn);
        float w = 1.2 * max(fwidth(3.0 * turn), 1e-4);
        float grain = noise2(float2(60.0 * i.uv.x, 40.0 * along));
        float streak = noise2(float2(14.0 * turn, 0.8 * along));
        float3 white = float3(0.86, 0.84, 0.80) * (0.95 + 0.06 * streak);
        float3 red = lerp(float3(0.42, 0.006, 0.012), float3(0.58, 0.016, 0.02), streak) * (0.9 + 0.1 * grain);
        float3 col = lerp(white, red, band(ph, 0.0, 0.4, w));
        col = lerp(col, red, 0.95 * band(ph, 0.47, 0.53, w));
        col = lerp(col, float3(0.03, 0.22, 0.07), 0.85 * max(band(ph, 0.405, 0.425, w), band(ph, 0.575, 0.595, w)));
        float frost = saturate((0.75 - wp.y + 0.25 * noise2(9.0 * wp.xz)) / 0.6);
        float cap = smoothstep(0.55, 0.85, s.N.y) * smoothstep(4.6, 5.3, wp.y) * smoothstep(0.35, 0.6, noise2(5.0 * wp.xz) + 0.3);
        col = lerp(col, float3(0.9, 0.93, 0.98), saturate(0.7 * frost + cap));
        s.albedo = float4(col, 1);
        s.rough = lerp(0.3 + 0.12 * grain, 0.72, saturate(0.8 * frost + cap));
        s.metal = 0.0;
        s.N = normalize(s.N + 0.05 * (float3(grain, streak, noise2(23.0 * wp.xy)) - 0.5));
    }
    if ((fl & F_TRACK) != 0)
    {
        float fade = saturate((i.n.x / max(i.n.y, 0.3)) / 0.8);  // the rut's age travels in its normal
        float ax = 2.0 * i.uv.x - 1.0;
        float rut = saturate(1.0 - 1.15 * ax * ax);
        float lip = smoothstep(0.62, 0.98, abs(ax));
        float lug = smoothstep(0.35, 0.6, frac(6.5 * i.uv.y + 0.9 * abs(ax))) * smoothstep(0.92, 0.55, abs(ax));
        float grain = noise2(31.0 * wp.xz);
        float alpha = fade * saturate(rut * (0.62 + 0.3 * lug) + 0.25 * lip) * (0.8 + 0.25 * grain);
        if (alpha < 0.012) discard;
        s.N = UP;
        s.albedo = float4(lerp(lerp(float3(0.46, 0.53, 0.68), float3(0.6, 0.66, 0.79), lug), float3(0.97, 0.98, 1.0), lip), alpha);
        s.rough = lerp(0.42, 0.8, lip);
        s.metal = 0.0;
    }
    if ((fl & F_TEX) != 0)
    {
        float sc = emis.w != 0.0 ? emis.w : 1.0;
        float2 tc = ((fl & F_WORLDUV) != 0 ? wp.xz : i.uv) * sc;
        float4 t = BaseTex.Sample(sLin, tc);
        if ((fl & F_GRASS) != 0)
        {
            float4 t2 = BaseTex.Sample(sLin, 0.27 * tc + 0.31);
            float4 detail = BaseTex.Sample(sLin, float2(tc.y, -tc.x) * 3.7);
            float m = 0.6 * noise2(0.012 * wp.xz) + 0.4 * noise2(0.05 * wp.xz);
            t.rgb = 0.5 * t.rgb + 0.25 * t2.rgb + 0.25 * detail.rgb;
            t.rgb *= lerp(float3(0.67, 0.8, 0.86), float3(1.23, 1.1, 0.91), saturate(2.6 * m - 0.8));
            t.rgb *= lerp(float3(0.78, 0.86, 0.62), float3(1.12, 1.05, 0.86), m);
            s.rough = lerp(0.9, 1.0, m);
        }
        if ((fl & F_EMTEX) != 0)
        {
            s.em = t.a * lightInfo.y;
            t.a = 1.0;
        }
        s.albedo *= t;
        if ((fl & F_ROAD) != 0)
        {
            s.albedo.a = base.a;  // the asphalt texture keeps roughness in alpha
            float2 r = i.uv * float2(18, 28);
            float2 grain = float2(noise2(78.0 * r), noise2(78.0 * r + 13.0)) - 0.5;
            float nearF = saturate(1.0 - d / 22.0);
            float wear = noise2(r * float2(6, 0.32));
            s.albedo.rgb *= 0.89 + 0.21 * wear + 0.32 * grain.x * nearF;
            s.N = normalize(s.N + float3(grain.x, 0, grain.y) * (0.18 * nearF));
            s.rough = saturate(s.rough * lerp(0.59, 1.04, t.a) + 0.15 * grain.y * nearF);
            if (misc.z > 0.5)
            {
                float u = i.uv.x, v = i.uv.y;
                float e = min(u, 1.0 - u);
                float bank = smoothstep(0.075, 0.0, e + 0.05 * (noise2(0.9 * wp.xz) - 0.5));
                float streak = smoothstep(0.7, 0.95, 0.6 * noise2(float2(55.0 * u, 1.6 * v)) + 0.5 * noise2(0.5 * wp.xz)) *
                               smoothstep(0.35, 0.6, noise2(0.12 * wp.xz + 1.7));
                float patchy = smoothstep(0.7, 0.95, 0.65 * noise2(0.6 * wp.xz + 4.2) + 0.35 * noise2(3.1 * wp.xz));
                float lanes = 1.0 - 0.75 * (smoothstep(0.17, 0.0, abs(u - 0.33)) + smoothstep(0.17, 0.0, abs(u - 0.67)));
                float grains = 0.8 * step(0.93, hash12(floor(26.0 * wp.xz))) * saturate(1.0 - d / 25.0);
                float m = saturate(bank + (0.55 * streak + 0.4 * patchy) * lanes + grains * lanes);
                s.albedo.rgb = lerp(s.albedo.rgb, float3(0.86, 0.9, 0.96), m);
                s.rough = lerp(s.rough, 0.8, m);
                s.N = normalize(lerp(s.N, UP, 0.7 * m));
            }
            if (rtOpt.y > 0.5)
            {
                float wet = max(saturate(1.5 * noise2(0.09 * wp.xz) - 0.3 + 0.25 * noise2(0.6 * wp.xz)), 0.45);
                s.rough = lerp(s.rough, 0.035, wet);
                s.albedo.rgb *= lerp(1.0, 0.45, wet);
            }
        }
    }
    return s;
}

float4 PSMain(VSOut i, bool front : SV_IsFrontFace) : SV_Target
{
    Surf S = getSurf(i, front);
    uint fl = flags.x;
    if ((fl & F_UNLIT) != 0) return float4(S.albedo.rgb + emis.rgb, S.albedo.a);

    float3 toCam = camPos.xyz - i.wp;
    float dist = length(toCam);
    float3 V = toCam / max(dist, 1e-6);
    float3 N = S.N;
    float t = camPos.w;
    float a = max(S.rough * S.rough, 0.002);
    float3 f0 = lerp(float3(0.04, 0.04, 0.04), S.albedo.rgb, S.metal);
    float3 diffuse = S.albedo.rgb * (1.0 - S.metal);
    float3 L = sunDir.xyz;
    float3 H = normalize(L + V);
    float nl = saturate(dot(N, L));
    float nh = saturate(dot(N, H));
    float vh = saturate(dot(V, H));
    float nv = max(dot(N, V), 1e-4);

    float shade = shadowAt(i.wp, N, i.vz) * cloudShadow(i.wp);
    float rtAO = 1.0;
    if (rtOpt.x > 0.5 && S.albedo.a > 0.99)
    {
        float2 ao = RTAO.Load(int3(clampPx(int2(i.pos.xy)), 0)).rg;
        rtAO = ao.r;
        shade *= ao.g;
    }

    float3 sunRadiance = sunColor.rgb * sunDir.w;
    float3 sun = sunRadiance * shade * nl;
    float3 Fs = F_Schlick(f0, vh);
    float3 colour = (diffuse * (1.0 - Fs) / PI + D_GGX(nh, a) * V_Smith(nv, nl, a) * Fs) * sun;

    float3 R = foldReflection(reflect(-V, N));
    float2 sb = envBRDF(nv, S.rough);
#ifdef TARGET_GL
    // Snow's roughness stays at 0.62 or more unless ice, oil, candy, a rut or the road set it: with the photo's 9 or
    // more mips its lod is above 2.
    bool sharp = (fl & F_SNOW) == 0 || (fl & (F_ICE | F_OIL | F_CANDY | F_TRACK | F_ROAD)) != 0;
    float3 spec = skyTexSharp(R, S.rough * fog.w * 0.85 + 1.0, sharp) * (f0 * sb.x + sb.y);
#else
    float3 spec = skyTex(R, S.rough * fog.w * 0.85 + 1.0) * (f0 * sb.x + sb.y);
#endif

    if ((fl & F_OIL) != 0)
    {
        float b, thickness;
        float2 slope;
        oilBlob(i.uv, i.wp.xz, b, slope, thickness);
        float cover = smoothstep(0.0, 0.04, b);
        float3 film = oilFilm(thickness, i.wp.xz);
        float fk = cover * (0.25 + 0.55 * (1.0 - thickness));
        float3 tint = lerp(float3(1, 1, 1), 1.6 * film, fk);
        spec *= tint * lerp(1.0, 2.2, cover);
        colour *= lerp(float3(1, 1, 1), tint, cover);
        colour += film * (1.0 - thickness) * cover * 0.012 * shIrr(UP);
    }

    float ao = lerp(0.55, 1.0, saturate(0.5 * N.y + 0.5)) * rtAO;
    colour += diffuse * shIrr(N) * ao + spec * ao * lerp(0.35, 1.0, shade);

    if (pbr.z > 0.0)
    {
        float c = pbr.z, r = pbr.w;
        float ca = max(r * r, 0.002);
        float fc = 0.04 + 0.96 * pow(1.0 - vh, 5.0);
        colour *= 1.0 - fc * c;
        colour += D_GGX(nh, ca) * V_Smith(nv, nl, ca) * fc * c * sun;
        float2 cb = envBRDF(nv, r);
        colour += skyTex(R, r * fog.w * 0.85 + 1.0) * (0.04 * cb.x + cb.y) * c * lerp(0.4, 1.0, shade);
    }

    int lamps = min((int)lightInfo.x, 32);
    [loop] for (int k = 0; k < lamps; ++k)
    {
        float3 Lv = lightP[k].xyz - i.wp;
        float d2 = dot(Lv, Lv);
        float rr = lightP[k].w;
        if (d2 > rr * rr) continue;
        float win = saturate(1.0 - (d2 * d2) / max(rr * rr * rr * rr, 1e-12));
        float atten = win * win / (d2 + 1.0);
        float3 Ll = Lv * rsqrt(max(d2, 1e-12));
        float3 Hl = normalize(Ll + V);
        float nll = saturate(dot(N, Ll));
        float nhl = saturate(dot(N, Hl));
        float3 Fl = F_Schlick(f0, saturate(dot(V, Hl)));
        colour += (diffuse * (1.0 - Fl) / PI + D_GGX(nhl, a) * V_Smith(nv, nll, a) * Fl) * lightC[k].rgb * atten * nll * rtAO;
    }

    if ((fl & F_SNOW) != 0)
    {
        colour += diffuse * sunRadiance * shade * 0.05 * float3(0.75, 0.88, 1.0);
        colour += diffuse * shSky(N) * (1.0 - 0.7 * shade) * float3(-0.05, 0, 0.09);  // shade reads blue
        colour += shSky(reflect(-V, N)) * pow(1.0 - nv, 5.0) * 0.22;
        float3 cell = floor(38.0 * i.wp);
        float h = hash12(cell.xz + 17.3 * cell.y);
        float3 facet = normalize(float3(hash12(cell.xz + 3.1) - 0.5, 0.9, hash12(cell.zx + 9.7) - 0.5));
        float g = pow(saturate(dot(reflect(-L, facet), V)), 300.0) * step(0.8, h) * saturate(1.0 - dist / 32.0);
        colour += sunRadiance * shade * 5.0 * g;
    }
    if ((fl & F_ICE) != 0)
    {
        float fres = pow(1.0 - nv, 3.0);
        float3 inner = float3(0.3, 0.72, 1.0) *
                       (0.55 * shIrr(N) + sunRadiance * 0.22 * (0.4 + 0.6 * saturate(0.5 * -dot(N, L) + 0.5)));
        colour = 0.7 * colour + S.albedo.rgb * inner + fres * skyTex(R, 1.0) * float3(0.8, 0.95, 1.1) * 0.9;
        colour += float3(0.2, 0.55, 1.0) * emis.rgb;
    }
    if ((fl & (F_SWAY | F_TREE)) != 0)
    {
        float wrap = 0.24 * saturate(-dot(N, L)) + 0.34 * pow(saturate(-dot(V, L)), 5.0);
        colour += diffuse * (wrap * sunRadiance * shade / PI + 0.17 * shIrr(UP));
    }
    if ((fl & F_PULSE) != 0)
    {
        float wave = saturate(0.5 + 0.5 * cos(2.0 * PI * (i.uv.x + 1.57 * t)));
        colour += emis.rgb * i.col.rgb * (0.42 + 1.62 * wave * wave);
    }
    else if ((fl & F_TWINKLE) != 0)
    {
        float h = hash12(floor(9.0 * i.wp.xz) + 3.7 * floor(9.0 * i.wp.y));
        float tw = 0.45 + 0.55 * saturate(0.8 * sin(t * (1.3 + 2.2 * h) + 40.0 * h) + 0.6);
        colour += emis.rgb * i.col.rgb * tw * (1.0 + 1.5 * lightInfo.y);
    }
    else if ((fl & F_ICE) == 0)
        colour += emis.rgb * S.em;

    float f = 1.0 - exp(-dist * fog.x);
    colour = lerp(colour, hazeColor(-V), f);
    return float4(colour, S.albedo.a);
}

struct PreOut
{
    float4 norm : SV_Target0;
    float4 spec : SV_Target1;
};

PreOut PSPre(VSOut i, bool front : SV_IsFrontFace)
{
    Surf S = getSurf(i, front);
    PreOut o;
    o.norm = float4(S.N, S.rough);
    o.spec = float4(0, 0, 0, 0);
    if ((flags.x & F_UNLIT) != 0 || S.albedo.a < 0.99) return o;
    float3 toCam = camPos.xyz - i.wp;
    float dist = length(toCam);
    float3 V = toCam / max(dist, 1e-6);
    float nv = max(dot(S.N, V), 1e-4);
    float3 f0 = lerp(float3(0.04, 0.04, 0.04), S.albedo.rgb, S.metal);
    float2 sb = envBRDF(nv, S.rough);
    float shade = cloudShadow(i.wp);
    float ao = lerp(0.55, 1.0, saturate(0.5 * S.N.y + 0.5));
    float3 W = (f0 * sb.x + sb.y) * ao * lerp(0.35, 1.0, shade);
    float rough = S.rough;
    if (pbr.z > 0.0)
    {
        float c = pbr.z;
        float2 cb = envBRDF(nv, pbr.w);
        float fc = 0.04 + 0.96 * pow(1.0 - nv, 5.0);
        W = W * (1.0 - fc * c) + (0.04 * cb.x + cb.y) * c * lerp(0.4, 1.0, shade);
        rough = min(rough, pbr.w);
    }
    W *= exp(-dist * fog.x);
    o.norm = float4(S.N, rough);
    o.spec = float4(W, 1);
    return o;
}

// Shadow maps: only cut-out needles need a pixel stage.
void PSShadow(VSOut i)
{
    if ((flags.x & F_NEEDLE) != 0)
    {
        float fine;
        if (needleCov(i.uv, fine) < 0.0) discard;
    }
}

// ---- Screen-space tracing and reflections --------------------------------------------------------------------------

float linZ(float d) { return rtOpt.w / max(d, 1e-9); }

float3 wposAt(float2 uv, float depth)
{
    float4 p = mul(invViewProj, float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, depth, 1.0));
    return p.xyz / p.w;
}

// Screen uv and linear depth of a world point; valid only in front of the camera and inside the screen.
bool projQ(float3 p, out float2 uv, out float lin)
{
    float4 c = mul(viewProj, float4(p, 1));
    lin = c.w;
    float w = max(c.w, 1e-6);
    uv = float2(0.5 * c.x / w + 0.5, 0.5 - 0.5 * c.y / w);
    return c.w > 0.05 && uv.x > 0.0 && uv.x < 1.0 && uv.y > 0.0 && uv.y < 1.0;
}

float sceneLin(float2 uv)
{
    float d = GDepth.Load(int3(clampPx(int2(uv * screen.xy)), 0));
    return d > 0.0 ? linZ(d) : 1e9;
}

// Depth for the hardware tracer: the float's four bytes, least significant in r.
float4 PSCopyZ(FSOut i) : SV_Target
{
    uint b = asuint(GDepth.Load(int3(clampPx(int2(i.pos.xy)), 0)));
    return float4(b & 255u, (b >> 8) & 255u, (b >> 16) & 255u, b >> 24) / 255.0;
}

// Half resolution: r ambient occlusion, g contact shadow towards the sun.
float4 PSRT(FSOut i) : SV_Target
{
    int2 hp = int2(i.pos.xy);
    int2 f = hp * 2;
    float2 uv = (float2(f) + 0.5) / screen.xy;
    float depth = GDepth.Load(int3(clampPx(f), 0));
    if (depth <= 0.0) return float4(1, 1, 1, 1);
    float3 P = wposAt(uv, depth);
    float3 N = normalize(GNorm.Load(int3(clampPx(f), 0)).xyz);
    float dist = length(P - camPos.xyz);
    float nz = ign(float2(hp));
    float3 T = abs(N.y) < 0.95 ? normalize(cross(N, float3(0, 1, 0))) : normalize(cross(N, float3(1, 0, 0)));
    float3 B = cross(N, T);
    float R = clamp(0.025 * dist, 0.6, 3.0);
    float3 O = P + N * (0.03 + 0.0015 * dist);
    float occ = 0.0;
    [loop] for (int k = 0; k < 8; ++k)
    {
        float phi = (k + nz) * 2.0 * PI / 8.0;
        float u = frac(0.618034 * k + 0.37 * nz);
        float3 dir = (T * cos(phi) + B * sin(phi)) * sqrt(u) + N * sqrt(1.0 - u);
        [loop] for (int s = 0; s < 6; ++s)
        {
            float t = R * (s + 0.5 + 0.5 * nz) / 6.0;
            float2 q;
            float lin;
            if (!projQ(O + dir * t, q, lin)) break;
            float behind = lin - sceneLin(q);
            if (behind > 0.02 && behind < R)
            {
                occ += 1.0 - 0.5 * t / R;
                break;
            }
        }
    }
    float ao = saturate(1.0 - 1.2 * occ / 8.0);
    float cs = 1.0;
    if (dist < 90.0 && dot(N, sunDir.xyz) > 0.0)
    {
        float len = 0.7 + 0.012 * dist;
        float3 C = P + N * (0.02 + 0.002 * dist);
        [loop] for (int s = 0; s < 16; ++s)
        {
            float t = len * (s + nz) / 16.0;
            float2 q;
            float lin;
            if (!projQ(C + sunDir.xyz * t, q, lin)) break;
            float behind = lin - sceneLin(q);
            if (behind > 0.015 && behind < 0.45)
            {
                cs = 0.0;
                break;
            }
        }
        cs = lerp(1.0, cs, saturate(1.5 - dist / 60.0));
    }
    return float4(ao, cs, 0, 1);
}

// Depth-aware upsample of the half-resolution occlusion and shadow.
float4 PSRTBlur(FSOut i) : SV_Target
{
    int2 p = int2(i.pos.xy);
    float c = sceneLin((float2(p) + 0.5) / screen.xy);
    int2 h = p / 2;
    int2 hmax = max((int2(screen.xy) + 1) / 2 - 1, int2(0, 0));
    float2 sum = float2(0, 0);
    float wsum = 0.0;
    [unroll] for (int y = -2; y <= 2; ++y)
        [unroll] for (int x = -2; x <= 2; ++x)
        {
            int2 q = h + int2(x, y);
            float l = sceneLin((float2(2 * q) + 0.5) / screen.xy);
            float2 d = float2(2 * q - p) / 2.5;
            float w = exp(-abs(l - c) / (0.02 * c + 0.05) - 0.5 * dot(d, d));
            sum += RTAO.Load(int3(clamp(q, int2(0, 0), hmax), 0)).rg * w;
            wsum += w;
        }
    return float4(sum / max(wsum, 1e-4), 0, 1);
}

// Scene colour plus the difference between what a mirror ray hits and the sky reflection the shading added.
float4 PSSSR(FSOut i) : SV_Target
{
    int2 px = clampPx(int2(i.pos.xy));
    float4 col = SceneMip.Load(int3(px, 0));
    float depth = GDepth.Load(int3(px, 0));
    if (depth <= 0.0) return col;
    float3 W = GSpec.Load(int3(px, 0)).rgb;
    float4 gn = GNorm.Load(int3(px, 0));
    float r = gn.w;
    if (max(W.r, max(W.g, W.b)) < 0.004 || r > 0.7) return col;
    float2 uv = (float2(px) + 0.5) / screen.xy;
    float3 P = wposAt(uv, depth);
    float3 toCam = camPos.xyz - P;
    float dist = length(toCam);
    float3 V = toCam / max(dist, 1e-6);
    float3 N = normalize(gn.xyz);
    float3 R = reflect(-V, N);
    float3 env = skyTex(foldReflection(R), r * fog.w * 0.85 + 1.0);
    float ao = RTAO.Load(int3(px, 0)).r;

    if (rtOpt.x > 1.5)
    {
        float4 h = DxrRefl.SampleLevel(sClamp, uv, 6.0 * r);
        if (h.a < 0.004) return col;
        return float4(max(col.rgb + W * ao * (h.rgb / h.a - env) * saturate(1.25 * h.a), 0.0), col.a);
    }

    float confidence = 1.0 - smoothstep(0.2, 0.6, dot(R, V));  // rays back towards the camera are not trusted
    if (confidence <= 0.0) return col;
    float nz = ign(float2(px));
    float dt = 0.12 + 0.004 * dist;
    float t = dt * (0.5 + nz);
    float prevT = 0.0;
    float3 O = P + N * (0.02 + 0.0015 * dist);
    bool hit = false;
    float2 huv = float2(0, 0);
    int hs = 0;
    [loop] for (int s = 0; s < 44; ++s)
    {
        float2 q;
        float lin;
        if (!projQ(O + R * t, q, lin)) break;
        float behind = lin - sceneLin(q);
        if (behind > 0.01 && behind < max(2.5 * dt, 0.3 + 0.01 * lin))
        {
            float a = prevT, b = t;
            [unroll] for (int k = 0; k < 6; ++k)
            {
                float m = 0.5 * (a + b);
                float2 mq;
                float ml;
                if (projQ(O + R * m, mq, ml) && ml - sceneLin(mq) > 0.01) b = m;
                else a = m;
            }
            float bl;
            projQ(O + R * b, huv, bl);
            hit = true;
            hs = s;
            break;
        }
        prevT = t;
        t += dt;
        dt *= 1.1;
    }
    if (!hit) return col;
    if (length((huv - uv) * screen.xy) < 4.0) return col;  // a surface reflecting itself keeps the sky
    float3 hn = GNorm.Load(int3(clampPx(int2(huv * screen.xy)), 0)).xyz;
    if (dot(hn, R) > 0.35) return col;  // back face
    float2 e2 = min(huv, 1.0 - huv);
    confidence *= saturate(min(e2.x, e2.y) / 0.07) * (1.0 - hs / 44.0) * saturate(1.4 - 2.0 * r);
    float3 hc = SceneMip.SampleLevel(sClamp, huv * dyn.xy, 7.0 * r).rgb;
    float lum = luminance(hc);
    if (lum > 6.0) hc *= 6.0 / lum;  // a lamp head must not smear across the road
    return float4(max(col.rgb + W * ao * (hc - env) * confidence, 0.0), col.a);
}

// ---- Particles ----------------------------------------------------------------------------------------------------

struct POut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 col : TEXCOORD1;  // sparks: streak length, width, thinness, brightness
    nointerpolation float add : TEXCOORD2;
    float3 wp : TEXCOORD3;
    nointerpolation float3 kind : TEXCOORD4;  // kind, age, extra.y
};

POut VSPart(uint id : SV_VertexID, uint iid : SV_InstanceID)
{
    Part pt = Parts[iid];
    uint v = id % 6;
    float2 c = float2((v == 1 || v == 2 || v == 4) ? 1.0 : -1.0, (v == 2 || v == 4 || v == 5) ? 1.0 : -1.0);
    float3 right = view[0].xyz;
    float3 up = view[1].xyz;
    float kind = floor(pt.extra.w);
    POut o;
    o.uv = c;
    o.kind = float3(kind, frac(pt.extra.w), pt.extra.y);
    float3 wpos;
    if (kind == 6.0)
    {
        float3 path = pt.col.rgb;
        float3 mid = pt.posSize.xyz - 0.5 * path;
        float L = length(path);
        float3 dir = L > 1e-4 ? path / L : right;
        float3 toCam = camPos.xyz - mid;
        float dc = length(toCam);
        float3 side = cross(dir, toCam / max(dc, 1e-6));
        float sl = length(side);
        side = sl > 1e-3 ? side / sl : up;
        float px = 2.0 * dc / (screen.y * max(length(viewProj[1].xyz), 1e-6));
        float w = max(pt.posSize.w, 1.3 * px);  // never thinner than 1.3 pixels
        wpos = mid + dir * (c.y * (0.5 * L + w)) + side * (c.x * w);
        o.col = float4(L, w, pt.posSize.w / w, pt.col.a);
        o.add = 1.0;
    }
    else
    {
        bool flame = kind == 1.0 || kind == 3.0;
        float2 cc = c;
        if (!flame)
        {
            float sn = sin(pt.extra.y), cs = cos(pt.extra.y);
            cc = float2(cs * c.x - sn * c.y, sn * c.x + cs * c.y);
        }
        else
        {
            float3 z = view[2].xyz;
            float3 u2 = float3(0, 1, 0) - z * z.y;  // flames stand upright unless seen from straight above
            if (dot(u2, u2) > 0.01)
            {
                up = normalize(u2);
                right = normalize(cross(up, z));
            }
        }
        float2 st = flame ? float2(0.8, 1.15) : (pt.extra.z >= 0.0 ? float2(pt.extra.z, 1.0) : float2(1.0, -pt.extra.z));
        wpos = pt.posSize.xyz + (right * (cc.x * st.x) + up * (cc.y * st.y)) * pt.posSize.w;
        if (kind >= 1.0 && kind <= 5.0)
        {
            float3 tc = camPos.xyz - wpos;
            float dcam = length(tc);
            wpos += tc / max(dcam, 1e-6) * min(0.7 * pt.posSize.w, 0.4 * dcam);
        }
        o.col = pt.col;
        o.add = pt.extra.x > 0.5 ? 1.0 : 0.0;
    }
    o.wp = wpos;
    o.pos = mul(viewProj, float4(wpos, 1));
    return o;
}

float softFade(float2 px, float3 wp, float range)
{
    if (rtOpt.x < 0.5) return 1.0;
    float d = GDepth.Load(int3(clampPx(int2(px)), 0));
    if (d <= 0.0) return 1.0;
    float mine = -mul(view, float4(wp, 1)).z;
    return saturate((linZ(d) - mine) / range);
}

float fireNoise(float2 p, float seed, float t)
{
    return 0.5 * noise2(2.1 * p + float2(seed, -2.6 * t)) + 0.3 * noise2(4.3 * p + float2(1.7 * seed, -4.9 * t)) +
           0.2 * noise2(8.9 * p + float2(2.9 * seed, -7.7 * t));
}

float3 fireRamp(float h)
{
    float3 c = lerp(float3(0.35, 0.02, 0), float3(1.0, 0.28, 0.02), saturate(2.5 * h));
    c = lerp(c, float3(1.0, 0.62, 0.16), saturate(2.5 * h - 1.0));
    return lerp(c, float3(1.0, 0.92, 0.72), saturate(3.0 * h - 2.0));
}

float3 fogged(float3 rgb, float3 wp)
{
    float3 v = wp - camPos.xyz;
    float dist = length(v);
    return lerp(rgb, hazeColor(v / max(dist, 1e-6)), 1.0 - exp(-dist * fog.x));
}

// Premultiplied output: additive kinds write alpha 0 and only add light.
float4 PSPart(POut i) : SV_Target
{
    float kind = i.kind.x, age = i.kind.y, c = i.kind.z;
    float t = camPos.w;
    float seed = 3.7 * c;
    float2 uv = i.uv;
    float3 sunRadiance = sunColor.rgb * sunDir.w;
    if (kind == 1.0 || kind == 3.0)
    {
        float n = fireNoise(0.9 * uv + float2(0, 1.5 * age), seed, t);
        float2 s = float2(uv.x * (1.15 + 0.9 * saturate(uv.y + 0.2)), 0.8 * (uv.y + 0.25));
        float body = 1.0 - length(s) + 1.15 * (n - 0.5) - 0.55 * age;
        float edge = smoothstep(1.0, 0.55, abs(uv.x)) * smoothstep(-1.0, -0.45, uv.y) * smoothstep(1.0, 0.7, uv.y);
        float density = smoothstep(0.0, 0.55, body) * edge * softFade(i.pos.xy, i.wp, 0.35);
        if (density <= 0.001) discard;
        float heat = saturate(1.6 * body + 0.15 - 0.8 * age);
        float3 col;
        if (kind == 3.0)
            col = lerp(lerp(float3(0.1, 0.25, 1.0), float3(0.55, 0.75, 1.0), saturate(2.0 * heat)), float3(0.95, 0.97, 1.0),
                       saturate(2.0 * heat - 1.0));
        else
            col = fireRamp(heat);
        float e = (0.05 + 6.5 * heat * heat * heat) * i.col.r;
        return float4(col * e * density * i.col.a, 0.18 * density * i.col.a);  // mostly light, a little soot
    }
    float r = length(uv);
    if (kind == 2.0)
    {
        float n = 0.55 * noise2(1.6 * uv + seed + float2(0, -0.25 * t)) + 0.3 * noise2(3.7 * uv + 2.1 * seed + 0.15 * t) +
                  0.15 * noise2(8.3 * uv + 3.3 * seed);
        float density = smoothstep(0.0, 0.75, 1.25 * (1.0 - r) + 1.2 * (n - 0.5)) * softFade(i.pos.xy, i.wp, 1.0);
        if (density <= 0.001) discard;
        float top = saturate(0.5 * uv.y + 0.5 + 0.6 * (n - 0.5));
        float3 light = shIrr(UP) * (0.35 + 0.45 * top) + sunRadiance * (0.06 + 0.16 * top);
        float3 rgb = i.col.rgb * light + float3(1.0, 0.32, 0.05) * pow(1.0 - age, 6.0) * (1.0 - top) * 1.6;
        rgb = fogged(rgb, i.wp);
        float a = density * i.col.a;
        return float4(rgb * a, a);
    }
    if (kind == 4.0)
    {
        float n = 0.6 * noise2(1.4 * uv + seed + float2(0, 0.15 * t)) + 0.4 * noise2(3.3 * uv + 1.7 * seed - 0.1 * t);
        float density = smoothstep(0.0, 0.8, 1.2 * (1.0 - r) + 1.1 * (n - 0.5)) * softFade(i.pos.xy, i.wp, 1.0);
        if (density <= 0.001) discard;
        float3 rgb = fogged(i.col.rgb * (0.85 * shIrr(UP) + 0.12 * sunRadiance), i.wp);
        float a = density * i.col.a;
        return float4(rgb * a, a);
    }
    if (kind == 6.0)
    {
        float L = i.col.x, w = i.col.y, thin = i.col.z, bright = i.col.w;
        float p = 0.5 * uv.y + 0.5;
        float cap = w / (L + 2.0 * w);
        float ends = smoothstep(0.0, 2.0 * cap, p) * smoothstep(0.0, 2.0 * cap, 1.0 - p);
        float across = exp(-3.5 * uv.x * uv.x);
        float heat = pow(saturate(1.0 - age), 1.3 + 1.6 * c) * lerp(0.55, 1.0, p) * (0.75 + 0.25 * c);
        float3 col = lerp(float3(0.45, 0.04, 0), float3(1.0, 0.3, 0.03), saturate(3.0 * heat));
        col = lerp(col, float3(1.0, 0.66, 0.2), saturate(3.0 * heat - 1.0));
        col = lerp(col, float3(1.0, 0.93, 0.78), saturate(3.0 * heat - 2.0));
        float e = bright * thin * (1.2 + 22.0 * heat * heat * heat) * across * ends;
        return float4(col * e, 0);
    }
    if (kind == 5.0)
    {
        float2 a = abs(uv);
        float star = exp(-14.0 * a.x) * exp(-2.2 * a.y) + exp(-14.0 * a.y) * exp(-2.2 * a.x) + 2.0 * exp(-30.0 * dot(uv, uv));
        float wink = sin(3.14159 * age);
        return float4(i.col.rgb * star * wink * i.col.a, 0);
    }
    float a = saturate(1.0 - r);
    a = a * a * (3.0 - 2.0 * a);
    float opacity = i.col.a * a;
    float3 rgb = i.col.rgb;
    bool additive = i.add > 0.5;
    if (!additive) rgb = fogged(rgb * (0.6 * shIrr(UP) + 0.12 * sunRadiance), i.wp);
    return float4(rgb * opacity, additive ? 0.0 : opacity);
}
