// CSShadow: sun visibility (two rays) and ambient occlusion (four rays) per half-size pixel.
#include "dxr_common.hlsli"

[RootSignature(DXR_TRACE_RS)]
[numthreads(8, 8, 1)]
void CSShadow(uint3 id : SV_DispatchThreadID)
{
    uint2 f = id.xy * 2;
    if (f.x >= uint(sizeInfo.x) || f.y >= uint(sizeInfo.y)) return;
    float3 p, n;
    float dist, rough;
    if (!prepassSurface(f, p, n, dist, rough))
    {
        halfOut[id.xy] = float4(1, 1, 1, 1);
        return;
    }
    float3 o = dxrOrigin(p, n, dist);
    float ga = dxrIgn(float2(id.xy)), gb = dxrIgn(float2(id.xy) + float2(37, 11));
    float t;
    float vis = 0.0;
    if (dot(n, sunDir.xyz) > 0.0)
    {
        [unroll] for (int j = 0; j < 2; ++j)
            if (!firstHit(o, dxrSunRay(sunDir.xyz, sunColour.w, ga, gb, float(j)), 4000.0, 1, t)) vis += 0.5;
    }
    float radius = dxrOcclusionRadius(dist);
    float sum = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
        if (firstHit(o, dxrOcclusionRay(n, ga, gb, float(k)), radius, 3, t)) sum += dxrHitWeight(t, radius);
    halfOut[id.xy] = float4(dxrOcclusion(sum), vis, 0, 1);
}
