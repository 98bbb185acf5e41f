// CSTrace: one mirror-reflection ray per full-size pixel, shaded at its hit.
#include "dxr_common.hlsli"

QB_CONST uint T_F_TEX = 4, T_F_WORLDUV = 8, T_F_GRASS = 16, T_F_UNLIT = 32, T_F_ROAD = 64, T_F_EMTEX = 128,
              T_F_PIGMENT = 256;

float3 loadFloat3(ByteAddressBuffer b, uint vertex, uint offset) { return asfloat(b.Load3(vertex * 52 + offset)); }

[RootSignature(DXR_TRACE_RS)]
[numthreads(8, 8, 1)]
void CSTrace(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(sizeInfo.x) || id.y >= uint(sizeInfo.y)) return;
    float3 p, n;
    float dist, rough;
    if (!prepassSurface(id.xy, p, n, dist, rough))
    {
        fullOut[id.xy] = float4(0, 0, 0, 0);
        return;
    }
    float3 o = dxrOrigin(p, n, dist);
    float3 v = normalize(camPos.xyz - p);
    float3 r = reflect(-v, n);
    if (!dxrWantsReflection(flagInfo.y, rough, dot(r, n)))
    {
        fullOut[id.xy] = float4(0, 0, 0, 0);
        return;
    }

    RayDesc ray;
    ray.Origin = o;
    ray.Direction = r;
    ray.TMin = 0.0;
    ray.TMax = 3000.0;
    RayQuery<RAY_FLAG_FORCE_OPAQUE | RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES> qs;
    qs.TraceRayInline(staticScene, RAY_FLAG_NONE, 2, ray);
    while (qs.Proceed()) {}
    bool staticHit = qs.CommittedStatus() == COMMITTED_TRIANGLE_HIT;
    ray.TMax = staticHit ? qs.CommittedRayT() : 3000.0;
    RayQuery<RAY_FLAG_FORCE_OPAQUE | RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES> qf;
    qf.TraceRayInline(frameScene, RAY_FLAG_NONE, 2, ray);
    while (qf.Proceed()) {}
    bool frameHit = qf.CommittedStatus() == COMMITTED_TRIANGLE_HIT;
    if (!staticHit && !frameHit)
    {
        fullOut[id.xy] = float4(0, 0, 0, 0);
        return;
    }

    GeometryRecord rec;
    uint prim;
    float2 bary;
    float t;
    float3x4 toWorld;
    float3x3 geo = float3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
    if (frameHit)
    {
        rec = frameRecords[qf.CommittedInstanceID()];
        prim = qf.CommittedPrimitiveIndex();
        bary = qf.CommittedTriangleBarycentrics();
        t = qf.CommittedRayT();
        toWorld = qf.CommittedObjectToWorld3x4();
    }
    else
    {
        uint g = qs.CommittedInstanceID() + qs.CommittedGeometryIndex();
        rec = staticRecords[g];
        prim = qs.CommittedPrimitiveIndex();
        bary = qs.CommittedTriangleBarycentrics();
        t = qs.CommittedRayT();
        toWorld = qs.CommittedObjectToWorld3x4();
        geo = float3x3(staticRows[3 * g].xyz, staticRows[3 * g + 1].xyz, staticRows[3 * g + 2].xyz);
    }
    uint3 tri = sharedIndices.Load3((rec.firstIndex + 3 * prim) * 4) + rec.firstVertex;
    float3 w = float3(1.0 - bary.x - bary.y, bary.x, bary.y);
    float3 nObj = 0;
    float2 uv = 0;
    float3 colour = 0;
    [unroll] for (int c = 0; c < 3; ++c)
    {
        uint vi = tri[c];
        if (rec.skinned == 1)
        {
            nObj += w[c] * asfloat(skinnedVertices.Load3(vi * 52 + 12));
            uv += w[c] * asfloat(skinnedVertices.Load2(vi * 52 + 24));
            colour += w[c] * asfloat(skinnedVertices.Load3(vi * 52 + 36));
        }
        else
        {
            nObj += w[c] * loadFloat3(sharedVertices, vi, 12);
            uv += w[c] * asfloat(sharedVertices.Load2(vi * 52 + 24));
            colour += w[c] * loadFloat3(sharedVertices, vi, 36);
        }
    }
    float3 nh = normalize(mul((float3x3)toWorld, mul(geo, nObj)));
    if (dot(nh, r) > 0.0) nh = -nh;
    float3 hp = o + t * r;

    DxrSurface m;
    m.albedo = rec.base.rgb;
    m.emissive = rec.emissive;
    m.metal = rec.metal;
    m.rough = rec.rough;
    m.unlit = (rec.flags & T_F_UNLIT) != 0;
    if (rec.flags & T_F_PIGMENT)
    {
        m.albedo *= colour;
        m.emissive *= colour;
    }
    if (rec.flags & T_F_TEX)
    {
        float scale = rec.uvScale != 0.0 ? rec.uvScale : 1.0;
        float2 tc = (rec.flags & T_F_WORLDUV) != 0 ? hp.xz * scale : uv * scale;
        float4 texel = sceneTextures[NonUniformResourceIndex(rec.texture)].SampleLevel(sTex, tc, dxrMipLevel(t));
        float3 rgb = texel.rgb;
        if (rec.flags & T_F_GRASS) rgb *= 0.95;
        if ((rec.flags & T_F_ROAD) && flagInfo.x > 0.5) rgb *= 1.0 - 0.55 * dxrWetness(hp.xz);
        if (rec.flags & T_F_EMTEX) m.emissive *= flagInfo.z * ((rec.flags & T_F_ROAD) != 0 ? 1.0 : texel.a);
        m.albedo *= rgb;
    }
    float visibility = 0.0;
    if (saturate(dot(nh, sunDir.xyz)) > 0.0)
    {
        float ts;
        visibility = firstHit(hp + 0.03 * nh, sunDir.xyz, 4000.0, 1, ts) ? 0.0 : 1.0;
    }
    float3 radiance = dxrShade(m, traceSky(), nh, r, sunDir.xyz, sunColour.rgb * sunDir.w, visibility);
    fullOut[id.xy] = float4(radiance, 1.0);
}
