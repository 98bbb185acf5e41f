// CSSkin: one thread per vertex writes the skinned copy that the skinned structures are built from.
#include "dxr_math.hlsli"

#define DXR_SKIN_RS "RootConstants(num32BitConstants = 4, b0), DescriptorTable(SRV(t0, numDescriptors = 2), UAV(u0))"

cbuffer SkinConstants : register(b0)
{
    uint meshFirst;     // first vertex of the mesh in the shared buffer
    uint skinnedFirst;  // first vertex in the skinned buffer
    uint vertexCount;
    uint boneOffset;
};

ByteAddressBuffer sharedVertices : register(t0);
StructuredBuffer<float4> boneRows : register(t1);
RWByteAddressBuffer skinnedOut : register(u0);

DxrRows boneAt(uint b)
{
    DxrRows r;
    r.r0 = boneRows[3 * b];
    r.r1 = boneRows[3 * b + 1];
    r.r2 = boneRows[3 * b + 2];
    return r;
}

[RootSignature(DXR_SKIN_RS)]
[numthreads(64, 1, 1)]
void CSSkin(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= vertexCount) return;
    uint src = (meshFirst + i) * 52, dst = (skinnedFirst + i) * 52;
    float3 pos = asfloat(sharedVertices.Load3(src));
    float3 nrm = asfloat(sharedVertices.Load3(src + 12));
    uint2 uv = sharedVertices.Load2(src + 24);
    uint joints = sharedVertices.Load(src + 32);
    float4 weights = asfloat(sharedVertices.Load4(src + 36));
    DxrRows m;
    m.r0 = 0;
    m.r1 = 0;
    m.r2 = 0;
    [unroll] for (uint k = 0; k < 4; ++k) m = dxrAddRows(m, boneAt(((joints >> (8 * k)) & 255) + boneOffset), weights[k]);
    skinnedOut.Store3(dst, asuint(dxrApplyPoint(m, pos)));
    skinnedOut.Store3(dst + 12, asuint(dxrApplyDir(m, nrm)));
    skinnedOut.Store2(dst + 24, uv);
    skinnedOut.Store(dst + 32, joints);
    skinnedOut.Store4(dst + 36, asuint(weights));
}
