// Resources, constants and ray queries shared by CSTrace and CSShadow (descriptor layout: dxr_scene.h).
#ifndef DXR_COMMON_HLSLI
#define DXR_COMMON_HLSLI

#include "dxr_math.hlsli"

#define DXR_TRACE_RS \
    "CBV(b0), " \
    "DescriptorTable(SRV(t0, numDescriptors = 10), UAV(u0, numDescriptors = 2)), " \
    "DescriptorTable(SRV(t0, space = 1, numDescriptors = unbounded, flags = DESCRIPTORS_VOLATILE)), " \
    "StaticSampler(s0, filter = FILTER_ANISOTROPIC, maxAnisotropy = 16, addressU = TEXTURE_ADDRESS_WRAP, " \
    "addressV = TEXTURE_ADDRESS_WRAP, addressW = TEXTURE_ADDRESS_WRAP)"

cbuffer TraceConstants : register(b0)
{
    float4x4 invViewProj;  // column-major, as the CPU writes it
    float4 camPos;         // w frame counter
    float4 sunDir;         // w intensity
    float4 sunColour;      // w angular spread
    float4 shRows[9];
    float4 fogInfo;        // x fog density, y sky-light intensity
    float4 flagInfo;       // x wet track, y reflection switch, z lamp factor
    float4 sizeInfo;       // x width, y height
};

struct GeometryRecord
{
    float4 base;
    float3 emissive;
    float uvScale;
    float metal;
    float rough;
    uint texture;
    uint flags;
    uint firstVertex;
    uint firstIndex;
    uint skinned;
    uint pad;
};

RaytracingAccelerationStructure staticScene : register(t0);
ByteAddressBuffer sharedVertices : register(t1);
ByteAddressBuffer sharedIndices : register(t2);
ByteAddressBuffer skinnedVertices : register(t3);
StructuredBuffer<GeometryRecord> staticRecords : register(t4);
Texture2D<float4> depthBytes : register(t5);
Texture2D<float4> normalRough : register(t6);
RaytracingAccelerationStructure frameScene : register(t7);
StructuredBuffer<GeometryRecord> frameRecords : register(t8);
StructuredBuffer<float4> staticRows : register(t9);
RWTexture2D<float4> halfOut : register(u0);
RWTexture2D<float4> fullOut : register(u1);
Texture2D<float4> sceneTextures[] : register(t0, space1);
SamplerState sTex : register(s0);

DxrSky traceSky()
{
    DxrSky s;
    [unroll] for (int i = 0; i < 9; ++i) s.sh[i] = shRows[i].rgb;
    s.intensity = fogInfo.y;
    return s;
}

// World point and normal of full-size pixel f; false for the sky.
bool prepassSurface(uint2 f, out float3 p, out float3 n, out float dist, out float rough)
{
    p = 0; n = float3(0, 1, 0); dist = 0; rough = 1;
    float depth = dxrDepth(depthBytes[f]);
    if (!(depth > 0.0)) return false;
    float2 uv = (float2(f) + 0.5) / sizeInfo.xy;
    float4 h = mul(invViewProj, float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, depth, 1.0));
    p = h.xyz / h.w;
    float4 nr = normalRough[f];
    n = normalize(nr.xyz);
    rough = nr.w;
    dist = length(camPos.xyz - p);
    return true;
}

// First hit with mask `mask`: the per-frame structure, then the static one only when that misses.
bool firstHit(float3 o, float3 d, float tMax, uint mask, out float t)
{
    RayDesc r;
    r.Origin = o;
    r.Direction = d;
    r.TMin = 0.0;
    r.TMax = tMax;
    RayQuery<RAY_FLAG_FORCE_OPAQUE | RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES> a;
    a.TraceRayInline(frameScene, RAY_FLAG_NONE, mask, r);
    a.Proceed();
    if (a.CommittedStatus() == COMMITTED_TRIANGLE_HIT)
    {
        t = a.CommittedRayT();
        return true;
    }
    RayQuery<RAY_FLAG_FORCE_OPAQUE | RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES> b;
    b.TraceRayInline(staticScene, RAY_FLAG_NONE, mask, r);
    b.Proceed();
    t = b.CommittedRayT();
    return b.CommittedStatus() == COMMITTED_TRIANGLE_HIT;
}

#endif
