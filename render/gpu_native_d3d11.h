// Direct3D 11 objects behind the GPU device layer, for the hardware ray tracer's bridge (Windows only). The
// interfaces are only declared here, so that the bridge can pick its own header set.
#pragma once

#include "render/gpu.h"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Resource;
struct ID3D11ShaderResourceView;
struct ID3D11RenderTargetView;

namespace gpu {

// Null before init and after shutdown.
ID3D11Device* nativeDevice();
ID3D11DeviceContext* nativeContext();
// Registers a texture made outside the layer with its views (either may be null); the layer takes references
// and releases them with release(). `desc` describes it to describe().
Texture adoptTexture(ID3D11Resource* resource, ID3D11ShaderResourceView* srv, ID3D11RenderTargetView* rtv,
                     const TextureDesc& desc);

}  // namespace gpu
