// Direct3D 11 + DXGI backend of the GPU device layer (render/gpu.h). Windows only.
//
// Implements:
//   - a hardware device at feature level 11_1 or 11_0 on the default adapter;
//   - a flip-discard swap chain of 3 R8G8B8A8 buffers with allow-tearing when DXGI offers it and a frame-latency
//     waitable object of maximum latency 1; DXGI's own Alt+Enter handling is off (the shell switches fullscreen);
//   - D3DCompile of the embedded program per entry point ("vs_5_0" / "ps_5_0", optimisation level 3), with the
//     mesh input layout built against VSMain and the overlay layout against VSUI;
//   - the fixed rasterizer / depth / blend / sampler presets, created once at init;
//   - buffers, textures, targets, resolves, mip generation, timestamp queries, read-back through staging copies
//     and swap-chain resize.
// Not implemented here: the Direct3D 12 interop of the hardware ray tracer (the bridge owns its own objects).
//
// Objects live in tables indexed by id - 1; a released id is never handed out again. A creation that fails
// returns the null id, and every call accepts the null id (or an id of a released object) as "nothing", so a
// pass whose target or buffer failed draws nothing instead of touching a null interface. Main thread only.
#include "render/gpu.h"
#include "render/gpu_native_d3d11.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_6.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace gpu {
namespace {

// Largest width or height that createTexture accepts for a 2D texture; 3D textures are held to the
// smaller kMax3DSide on all three axes.
constexpr int kMaxSide = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;  // 16384
constexpr int kMax3DSide = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
// Also the size of each row of Device::boundTextures, so setTexture and setStructured must reject
// a slot outside 0..15 before they index it.
constexpr int kTextureSlots = 16;
constexpr int kConstantSlots = 4;

// One row of the buffer table. A null `buffer` marks a released row: findBuffer reports it as
// nothing, and the row stays in place so that later ids keep their positions.
struct BufferEntry {
  ComPtr<ID3D11Buffer> buffer;
  ComPtr<ID3D11ShaderResourceView> srv;  // Structured only
  BufferKind kind = BufferKind::Vertex;
  // The size the caller asked for, not the rounded-up size of a constant buffer; updateBuffer caps
  // its copy at this.
  uint32_t bytes = 0;
  bool dynamic = false;
};

// One row of the texture table. A view the texture was not created with stays null or, for `dsv`,
// empty, and the binding calls test the view itself rather than desc.bind. `desc` holds the values
// really in force, such as the actual mip count, not simply what the caller passed.
struct TextureEntry {
  ComPtr<ID3D11Resource> resource;
  ComPtr<ID3D11ShaderResourceView> srv;
  ComPtr<ID3D11RenderTargetView> rtv;
  std::vector<ComPtr<ID3D11DepthStencilView>> dsv;  // one per array slice
  TextureDesc desc;
  bool live = false;
};

struct QueryEntry {
  ComPtr<ID3D11Query> query;
  QueryKind kind = QueryKind::Timestamp;
};

// The whole state of the backend in one object, so that shutdown can drop everything by assigning
// a fresh Device. The tables only grow while a device lives; handles are positions in them plus
// one.
struct Device {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDXGISwapChain1> swapChain;
  HWND hwnd = nullptr;
  // Kept from creation because ResizeBuffers has to be given the same tearing and waitable-object
  // flags the swap chain was made with.
  UINT swapFlags = 0;
  bool allowTearing = false;
  // A plain Win32 handle owned by this struct. Unlike the ComPtr members it is not released by
  // assignment, so shutdown closes it first.
  HANDLE latency = nullptr;

  const char* programText = nullptr;
  size_t programSize = 0;
  // Both arrays are indexed directly by Program, so for a given program at most one of vs[i] and
  // ps[i] is set and the other stays null.
  ComPtr<ID3D11VertexShader> vs[kProgramCount];
  ComPtr<ID3D11PixelShader> ps[kProgramCount];
  ComPtr<ID3D11InputLayout> meshLayout, overlayLayout;

  ComPtr<ID3D11RasterizerState> raster[int(Raster::Count)];
  ComPtr<ID3D11DepthStencilState> depth[int(Depth::Count)];
  ComPtr<ID3D11BlendState> blend[int(Blend::Count)];
  ComPtr<ID3D11SamplerState> samplers[int(Sampler::Count)];

  std::vector<BufferEntry> buffers;
  std::vector<TextureEntry> textures;
  std::vector<QueryEntry> queries;
  Texture backBuffer;

  // What is bound, so that draws with a missing piece are skipped and targets leave the texture slots first.
  bool vsUsable = false, psUsable = true;
  Layout layout = Layout::None;
  bool vertexBufferBound = false, indexBufferBound = false;
  uint32_t boundTextures[2][kTextureSlots] = {};  // texture ids per stage and t slot (0: none or a buffer)
};

Device g;

// Calls that go through findBuffer, findTexture or findQuery need no ready() test of their own:
// the tables are filled only while a device exists and shutdown empties them, so a successful
// lookup implies a live context.
bool ready() { return g.device && g.context; }

// Ids start at 1, so id 1 is row 0 and id 0 is the null handle. The returned pointer is into a
// vector and must not be kept across a creation call, since push_back may move the rows.
BufferEntry* findBuffer(Buffer b) {
  if (b.id == 0 || b.id > g.buffers.size()) return nullptr;
  BufferEntry& e = g.buffers[b.id - 1];
  return e.buffer ? &e : nullptr;
}

TextureEntry* findTexture(Texture t) {
  if (t.id == 0 || t.id > g.textures.size()) return nullptr;
  TextureEntry& e = g.textures[t.id - 1];
  // Both tests matter: the back buffer's row stays live while its resource is detached during a
  // resize, and in that state it has to count as nothing.
  return e.live && e.resource ? &e : nullptr;
}

QueryEntry* findQuery(Query q) {
  if (q.id == 0 || q.id > g.queries.size()) return nullptr;
  QueryEntry& e = g.queries[q.id - 1];
  return e.query ? &e : nullptr;
}

// Storage format, render / sampling view format and depth view format of each fixed format.
struct FormatMap {
  DXGI_FORMAT storage, view, depthView;
};
// Formats without a mapping, including Count, give UNKNOWN storage, which createTexture takes as a
// refusal. An UNKNOWN `view` or `depthView` means that the format has no such view.
FormatMap mapFormat(Format f) {
  switch (f) {
    case Format::RGBA8: return {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_UNKNOWN};
    case Format::RGBA8_SRGB:
      return {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_UNKNOWN};
    case Format::R8: return {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_UNKNOWN};
    case Format::RG8: return {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_UNKNOWN};
    case Format::RGBA16F:
      return {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_UNKNOWN};
    case Format::R11G11B10F: return {DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_UNKNOWN};
    case Format::R32F: return {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_UNKNOWN};
    case Format::RGBA32F:
      return {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_UNKNOWN};
    case Format::D32F: return {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D32_FLOAT};
    // The storage must be typeless because the same memory is viewed in two ways: as D32_FLOAT
    // when it is drawn to and as R32_FLOAT when a shader samples it. A resource created as
    // D32_FLOAT could not have the second view.
    case Format::D32F_Sampled: return {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
    default: return {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};
  }
}

bool isDepthFormat(Format f) { return f == Format::D32F || f == Format::D32F_Sampled; }

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // The length n counts the terminating zero, so 1 means an empty string and 0 a failed
  // conversion; both give an empty result. For "GPU" n is 4, the string gets 3 characters, and the
  // terminator written below lands on the string's own.
  if (n <= 1) return {};
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Separates a lost device from other failures. An error outside this list, such as an invalid
// call, leaves the device usable, so present and resize do not report it as a loss.
bool deviceGone(HRESULT hr) {
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG ||
         hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

// ---- Fixed states ----

void createStates() {
  // Each table below is indexed by the integer value of its enum, so its rows must stay in the
  // order of Raster, Depth and Blend in gpu.h. Inserting an enum value without a row in the same
  // place would shift every later preset.
  ID3D11Device* d = g.device.Get();
  struct RasterRow { D3D11_CULL_MODE cull; BOOL depthClip, multisample; INT bias; FLOAT clamp, slope; };
  const RasterRow rasterRows[int(Raster::Count)] = {
      {D3D11_CULL_BACK, TRUE, TRUE, 0, 0, 0},         // CullBack
      {D3D11_CULL_NONE, TRUE, TRUE, 0, 0, 0},         // TwoSided
      {D3D11_CULL_NONE, FALSE, FALSE, 600, 0.01f, 2.2f},  // Shadow
      {D3D11_CULL_NONE, TRUE, FALSE, 0, 0, 0},        // Flat
  };
  for (int i = 0; i < int(Raster::Count); ++i) {
    D3D11_RASTERIZER_DESC r{};
    r.FillMode = D3D11_FILL_SOLID;
    r.CullMode = rasterRows[i].cull;
    r.FrontCounterClockwise = TRUE;
    // Depth here is 32-bit float, where Direct3D scales the constant bias by the exponent of the
    // primitive's largest depth. For depths from 0.5 up to 1, a bias of 600 adds 600 / 2^24, about
    // 0.000036. The slope term is added to that and the sum is capped by the clamp, 0.01 for
    // Shadow. Positive bias pushes casters away from the light, which suits the ordinary depth
    // order of the shadow maps.
    r.DepthBias = rasterRows[i].bias;
    r.DepthBiasClamp = rasterRows[i].clamp;
    r.SlopeScaledDepthBias = rasterRows[i].slope;
    // With clipping off, as in the Shadow row, a caster in front of the near plane is clamped to
    // the depth range instead of being cut away, so it still casts its shadow.
    r.DepthClipEnable = rasterRows[i].depthClip;
    r.MultisampleEnable = rasterRows[i].multisample;
    d->CreateRasterizerState(&r, g.raster[i].ReleaseAndGetAddressOf());
  }

  struct DepthRow { BOOL enable; D3D11_DEPTH_WRITE_MASK write; D3D11_COMPARISON_FUNC func; };
  // Reversed depth makes nearer surfaces larger, hence GREATER_EQUAL, and the far value to clear
  // to is 0. The Shadow row uses ordinary depth and needs a clear to 1. Equal passes only where an
  // earlier pass has already written exactly the same depth, so both passes must compute positions
  // identically.
  const DepthRow depthRows[int(Depth::Count)] = {
      {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_GREATER_EQUAL},   // Write (reversed depth)
      {TRUE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_GREATER_EQUAL},  // Test
      {TRUE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_GREATER_EQUAL},  // TestTransparent
      {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS_EQUAL},      // Shadow (ordinary depth)
      {FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS},        // Off
      {TRUE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_EQUAL},          // Equal
  };
  for (int i = 0; i < int(Depth::Count); ++i) {
    D3D11_DEPTH_STENCIL_DESC s{};
    s.DepthEnable = depthRows[i].enable;
    s.DepthWriteMask = depthRows[i].write;
    s.DepthFunc = depthRows[i].func;
    s.StencilEnable = FALSE;
    d->CreateDepthStencilState(&s, g.depth[i].ReleaseAndGetAddressOf());
  }

  struct BlendRow { BOOL on; D3D11_BLEND src, dst, srcA, dstA; };
  // Alpha uses ONE rather than SRC_ALPHA for the alpha channel so that coverage accumulates
  // properly. Source alpha 0.5 over target alpha 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75; with
  // SRC_ALPHA it would stay at 0.5. Premultiplied differs from Alpha only in the colour factor, as
  // its colours already contain their alpha.
  const BlendRow blendRows[int(Blend::Count)] = {
      {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_ONE, D3D11_BLEND_ZERO},                     // Opaque
      {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA},  // Alpha
      {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA},  // Premultiplied
      {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_ONE},                      // Additive
  };
  for (int i = 0; i < int(Blend::Count); ++i) {
    D3D11_BLEND_DESC b{};
    b.AlphaToCoverageEnable = FALSE;
    // With independent blending off, the settings of RenderTarget[0] apply to every bound colour
    // target, so one row describes them all.
    b.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& t = b.RenderTarget[0];
    t.BlendEnable = blendRows[i].on;
    t.SrcBlend = blendRows[i].src;
    t.DestBlend = blendRows[i].dst;
    t.BlendOp = D3D11_BLEND_OP_ADD;
    t.SrcBlendAlpha = blendRows[i].srcA;
    t.DestBlendAlpha = blendRows[i].dstA;
    t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    d->CreateBlendState(&b, g.blend[i].ReleaseAndGetAddressOf());
  }

  D3D11_SAMPLER_DESC s{};
  s.Filter = D3D11_FILTER_ANISOTROPIC;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  s.MaxAnisotropy = 8;
  s.ComparisonFunc = D3D11_COMPARISON_NEVER;
  s.MinLOD = 0;
  s.MaxLOD = D3D11_FLOAT32_MAX;
  d->CreateSamplerState(&s, g.samplers[int(Sampler::Lin)].ReleaseAndGetAddressOf());

  s = D3D11_SAMPLER_DESC{};
  // A comparison filter compares the reference depth with each of the four nearest texels and
  // blends the pass or fail results, so one sample yields a softened value between 0 and 1 rather
  // than a depth.
  s.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
  s.MaxAnisotropy = 1;
  s.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
  s.BorderColor[0] = 1.0f;  // border depth 1: outside a cascade the test passes (lit)
  s.MinLOD = 0;
  s.MaxLOD = D3D11_FLOAT32_MAX;
  d->CreateSamplerState(&s, g.samplers[int(Sampler::Shadow)].ReleaseAndGetAddressOf());

  s = D3D11_SAMPLER_DESC{};
  s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  s.MaxAnisotropy = 1;
  s.ComparisonFunc = D3D11_COMPARISON_NEVER;
  s.MinLOD = 0;
  s.MaxLOD = D3D11_FLOAT32_MAX;
  d->CreateSamplerState(&s, g.samplers[int(Sampler::Clamp)].ReleaseAndGetAddressOf());
}

// Samplers sit at s0..s2 of both stages for the whole run; triangle lists are the only topology.
void bindFixedState() {
  // The context keeps these bindings until ClearState, which this backend calls only in shutdown.
  // Code that clears or replaces state through nativeContext has to put the samplers and the
  // topology back, because nothing here binds them again.
  ID3D11SamplerState* s[int(Sampler::Count)];
  for (int i = 0; i < int(Sampler::Count); ++i) s[i] = g.samplers[i].Get();
  g.context->VSSetSamplers(0, int(Sampler::Count), s);
  g.context->PSSetSamplers(0, int(Sampler::Count), s);
  g.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// ---- Back buffer ----

// Points the back-buffer entry at swap-chain buffer 0 through an sRGB render-target view. With the flip model,
// buffer 0 is always the buffer being drawn, so one view serves every frame.
bool attachBackBuffer() {
  // Indexes with the id directly, so init must add the row and set g.backBuffer before the first
  // call. All old references are dropped before the buffer is fetched again.
  TextureEntry& e = g.textures[g.backBuffer.id - 1];
  e.srv.Reset();
  e.rtv.Reset();
  e.resource.Reset();
  e.live = true;  // the id stays valid even when the buffer is missing; it then draws nothing
  ComPtr<ID3D11Texture2D> tex;
  if (!g.swapChain || FAILED(g.swapChain->GetBuffer(0, IID_PPV_ARGS(&tex)))) return false;
  D3D11_TEXTURE2D_DESC td{};
  tex->GetDesc(&td);
  D3D11_RENDER_TARGET_VIEW_DESC rv{};
  // Flip-model swap chains do not accept sRGB buffer formats, so the storage is plain UNORM and
  // this view does the encoding: shaders write linear colour and the hardware converts it on
  // output.
  rv.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
  rv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  if (FAILED(g.device->CreateRenderTargetView(tex.Get(), &rv, e.rtv.ReleaseAndGetAddressOf()))) return false;
  e.resource = tex;
  e.desc = TextureDesc{};
  // Described by its storage rather than its view, so readBack returns the already encoded bytes.
  // Since resolve compares formats exactly, an RGBA8_SRGB source does not match it. With
  // BindTarget alone and no shader view, the back buffer cannot be sampled.
  e.desc.format = Format::RGBA8;
  e.desc.width = int(td.Width);
  e.desc.height = int(td.Height);
  e.desc.bind = BindTarget;
  return true;
}

void detachBackBuffer() {
  if (!g.backBuffer.id) return;
  TextureEntry& e = g.textures[g.backBuffer.id - 1];
  e.rtv.Reset();
  e.srv.Reset();
  e.resource.Reset();
}

// ---- Binding helpers ----

void unbindTextureEverywhere(uint32_t id) {
  // The id must not be 0. In boundTextures 0 stands for an empty slot or a structured buffer, so a
  // call with 0 would match those slots and throw out bound buffers. Callers therefore look the
  // texture up first.
  ID3D11ShaderResourceView* none = nullptr;
  for (int slot = 0; slot < kTextureSlots; ++slot) {
    if (g.boundTextures[0][slot] == id) {
      g.context->VSSetShaderResources(slot, 1, &none);
      g.boundTextures[0][slot] = 0;
    }
    if (g.boundTextures[1][slot] == id) {
      g.context->PSSetShaderResources(slot, 1, &none);
      g.boundTextures[1][slot] = 0;
    }
  }
}

void setShaderResource(Stage s, int slot, ID3D11ShaderResourceView* v) {
  if (s == Stage::Vertex)
    g.context->VSSetShaderResources(UINT(slot), 1, &v);
  else
    g.context->PSSetShaderResources(UINT(slot), 1, &v);
}

// The common gate of all draw calls. A layout that reads vertices needs both its input layout
// object and a vertex buffer, while Layout::None needs neither because its programs read no vertex
// buffer. The index buffer is tested by the indexed draws themselves.
bool canDraw() {
  if (!ready() || !g.vsUsable || !g.psUsable) return false;
  switch (g.layout) {
    case Layout::Mesh: return g.meshLayout && g.vertexBufferBound;
    case Layout::Overlay: return g.overlayLayout && g.vertexBufferBound;
    default: return true;
  }
}

}  // namespace

// ---- Device -------------------------------------------------------------------------------------------------------

bool init(void* window, const char* programText, size_t programSize, DeviceInfo& info, std::string& error) {
  // Starting from an empty state makes a repeated init valid. It also restarts the ids at 1, so
  // handles from before this call must be discarded: they could otherwise name new, unrelated
  // objects.
  shutdown();
  g.hwnd = static_cast<HWND>(window);
  g.programText = programText;
  g.programSize = programSize;

  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  D3D_FEATURE_LEVEL got{};
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                 g.device.GetAddressOf(), &got, g.context.GetAddressOf());
  if (hr == E_INVALIDARG)  // a runtime without 11_1 rejects the whole list
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels + 1, 1, D3D11_SDK_VERSION,
                           g.device.ReleaseAndGetAddressOf(), &got, g.context.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !g.device || !g.context) {
    g.device.Reset();
    g.context.Reset();
    error = "Direct3D 11 device could not be created";
    return false;
  }

  ComPtr<IDXGIDevice> dxgiDevice;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIFactory2> factory;
  // The factory is reached through the device's own adapter, because a swap chain has to come from
  // the factory that the device belongs to. If any step fails, `factory` stays null and the swap
  // chain path below reports the failure.
  if (SUCCEEDED(g.device.As(&dxgiDevice)) && SUCCEEDED(dxgiDevice->GetAdapter(&adapter)))
    adapter->GetParent(IID_PPV_ARGS(&factory));
  if (adapter) {
    DXGI_ADAPTER_DESC ad{};
    if (SUCCEEDED(adapter->GetDesc(&ad))) info.description = narrow(ad.Description);
  }

  RECT rc{};
  if (g.hwnd) GetClientRect(g.hwnd, &rc);
  // A minimised window has an empty client area. The size is raised to 1 x 1 because a width or
  // height of 0 would ask DXGI to pick the size itself.
  info.width = std::max<int>(1, int(rc.right - rc.left));
  info.height = std::max<int>(1, int(rc.bottom - rc.top));

  // Tearing only where DXGI says so; a refused swap chain is tried once more without it.
  bool tearing = false;
  ComPtr<IDXGIFactory5> factory5;
  if (factory && SUCCEEDED(factory.As(&factory5))) {
    BOOL allow = FALSE;
    if (SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow)))
      tearing = allow == TRUE;
  }
  DXGI_SWAP_CHAIN_DESC1 sd{};
  sd.Width = UINT(info.width);
  sd.Height = UINT(info.height);
  // The flip model allows neither an sRGB format nor multisampling here, and it needs at least two
  // buffers. The sRGB conversion is left to the render-target view, and multisampled scenes have
  // to be resolved before they reach this buffer.
  sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sd.BufferCount = 3;
  sd.Scaling = DXGI_SCALING_STRETCH;
  sd.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  sd.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // Preset to failure so that a missing factory or window ends in the same error path as a refused
  // swap chain. Code after that check can rely on `factory` being non-null.
  hr = E_FAIL;
  if (factory && g.hwnd) {
    if (tearing) {
      sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING | DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
      hr = factory->CreateSwapChainForHwnd(g.device.Get(), g.hwnd, &sd, nullptr, nullptr, &g.swapChain);
      if (FAILED(hr)) tearing = false;
    }
    if (!tearing) {
      // Reached when tearing is unsupported and also when the first attempt was refused. sd.Flags
      // then holds the flags that really succeeded, which is what swapFlags has to remember.
      sd.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
      hr = factory->CreateSwapChainForHwnd(g.device.Get(), g.hwnd, &sd, nullptr, nullptr,
                                           g.swapChain.ReleaseAndGetAddressOf());
    }
  }
  if (FAILED(hr) || !g.swapChain) {
    g.swapChain.Reset();
    g.context.Reset();
    g.device.Reset();
    error = "swap chain failed";
    return false;
  }
  g.swapFlags = sd.Flags;
  g.allowTearing = tearing;

  ComPtr<IDXGISwapChain2> chain2;
  if (SUCCEEDED(g.swapChain.As(&chain2))) {
    // One queued frame keeps input lag low: waitFrameLatency holds the caller until the previous
    // frame has left the queue. This form works only because the swap chain was created with the
    // waitable-object flag.
    chain2->SetMaximumFrameLatency(1);
    g.latency = chain2->GetFrameLatencyWaitableObject();
  }
  // Has to be called on the factory that made the swap chain, and after its creation, or DXGI
  // ignores the request.
  factory->MakeWindowAssociation(g.hwnd, DXGI_MWA_NO_ALT_ENTER);

  info.allowTearing = g.allowTearing;
  info.frameLatencyObject = g.latency != nullptr;

  createStates();
  bindFixedState();
  // The first row of the table, so the back buffer gets id 1. The row is kept for the life of the
  // device, and attachBackBuffer refills it after each resize, which is why handles to it survive.
  g.textures.emplace_back();
  g.backBuffer = Texture{uint32_t(g.textures.size())};
  attachBackBuffer();
  return true;
}

void shutdown() {
  if (g.context) {
    // Bound objects are held by the context as well. Clearing the state lets go of them, and the
    // flush carries out the destruction that Direct3D defers, so the window is free for another
    // swap chain.
    g.context->ClearState();
    g.context->Flush();
  }
  if (g.latency) CloseHandle(g.latency);
  g = Device{};
}

bool compile(Program p, std::string& error) {
  const char* name = programName(p);
  // None and other values outside the program list are refused without a message, and the arrays
  // below are never indexed with them.
  if (uint8_t(p) >= kProgramCount) return false;
  const int i = int(p);
  // Dropped before compiling, so a failed recompile leaves the program empty and setProgram then
  // blocks drawing, instead of an older version staying in use.
  g.vs[i].Reset();
  g.ps[i].Reset();
  if (!ready() || !g.programText) {
    error += std::string(name) + ": no device\n";
    return false;
  }
  const bool vertex = isVertexProgram(p);
  ComPtr<ID3DBlob> code, messages;
  // The program's name doubles as the HLSL entry function. No defines and no include handler are
  // passed, so the text must be self-contained; the file name given here only appears in compiler
  // messages.
  HRESULT hr = D3DCompile(g.programText, g.programSize, "shaders.hlsl", nullptr, nullptr, name,
                          vertex ? "vs_5_0" : "ps_5_0", D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
  if (FAILED(hr) || !code) {
    std::string text;
    // The blob is copied by its size, which can include a terminating zero. Trailing zeros and
    // line ends are stripped so that every program adds exactly one line break to `error`.
    if (messages && messages->GetBufferSize() > 0)
      text.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    error += std::string(name) + ": " + (text.empty() ? "compile failed" : text) + "\n";
    return false;
  }
  const void* bytes = code->GetBufferPointer();
  const SIZE_T size = code->GetBufferSize();
  hr = vertex ? g.device->CreateVertexShader(bytes, size, nullptr, &g.vs[i])
              : g.device->CreatePixelShader(bytes, size, nullptr, &g.ps[i]);
  if (FAILED(hr)) {
    error += std::string(name) + ": shader object could not be created\n";
    return false;
  }
  if (p == Program::VSMain) {
    // The offsets are running sums of the element sizes: 12 + 12 + 8 + 4 + 16 = 52, which is
    // kMeshStride. A change to the vertex format has to be made here, in that constant and in the
    // shader input together.
    const D3D11_INPUT_ELEMENT_DESC mesh[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 36, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against VSMain's input signature, so it needs that program's bytecode.
    // A failure is not reported here; meshLayout stays null and canDraw then refuses mesh draws.
    g.device->CreateInputLayout(mesh, 5, bytes, size, g.meshLayout.ReleaseAndGetAddressOf());
  } else if (p == Program::VSUI) {
    const D3D11_INPUT_ELEMENT_DESC overlay[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    g.device->CreateInputLayout(overlay, 3, bytes, size, g.overlayLayout.ReleaseAndGetAddressOf());
  }
  return true;
}

int supportedSamples(Format f, int wanted) {
  int n = std::clamp(wanted, 1, D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT);
  if (!ready()) return 1;
  FormatMap m = mapFormat(f);
  // A typeless storage format cannot be asked about multisampling, so depth formats are tested
  // through their depth view format.
  DXGI_FORMAT fmt = isDepthFormat(f) ? m.depthView : m.storage;
  // Halves until the device reports at least one quality level. If 8 is refused and 4 is accepted
  // the result is 4; a request for 6 tries 6, then 3, and ends at 1.
  while (n > 1) {
    UINT quality = 0;
    if (SUCCEEDED(g.device->CheckMultisampleQualityLevels(fmt, UINT(n), &quality)) && quality > 0) break;
    n /= 2;
  }
  return std::max(1, n);
}

Texture backBuffer() { return g.backBuffer; }

bool resize(int width, int height) {
  // Without a swap chain there is nothing to lose, so this counts as success.
  if (!ready() || !g.swapChain) return true;
  // The swap chain's buffers can only be resized once nothing refers to them.
  g.context->OMSetRenderTargets(0, nullptr, nullptr);
  detachBackBuffer();
  // Direct3D destroys released views lazily. The flush makes it happen now, since any remaining
  // reference to a buffer makes ResizeBuffers fail.
  g.context->Flush();
  // A count of 0 and an UNKNOWN format keep the existing values. Sizes are raised to 1 because 0
  // would mean the window's current client size.
  HRESULT hr = g.swapChain->ResizeBuffers(0, UINT(std::max(1, width)), UINT(std::max(1, height)),
                                          DXGI_FORMAT_UNKNOWN, g.swapFlags);
  attachBackBuffer();  // the old size when resizing failed for any other reason
  return !deviceGone(hr);
}

PresentResult present(int syncInterval, bool tearing) {
  PresentResult r;
  if (!ready() || !g.swapChain) return r;
  const UINT sync = syncInterval > 0 ? 1 : 0;
  // DXGI rejects the tearing flag with a sync interval above 0 or on a swap chain created without
  // it, so all three conditions are required.
  const UINT flags = (sync == 0 && tearing && g.allowTearing) ? DXGI_PRESENT_ALLOW_TEARING : 0;
  // Flip-model presentation unbinds the back buffer from the output, so setTargets has to be
  // called again before the next frame draws into it.
  HRESULT hr = g.swapChain->Present(sync, flags);
  // Occlusion is a success code, so a plain test for failure would miss it.
  r.occluded = hr == DXGI_STATUS_OCCLUDED;
  r.deviceLost = deviceGone(hr);
  return r;
}

void beginSceneFrame() {}
// Returning false tells the caller that draws take effect as they are issued, which leaves
// endDepthLanes with nothing to do.
bool beginDepthLanes(Texture) { return false; }
void endDepthLanes() {}

void waitFrameLatency() {
  // The one-second limit keeps the main loop running when the signal does not come; a timeout is
  // treated like a normal wake-up.
  if (g.latency) WaitForSingleObjectEx(g.latency, 1000, TRUE);
}

void flush() {
  if (ready()) g.context->Flush();
}

// ---- Resources ----------------------------------------------------------------------------------------------------

Buffer createBuffer(BufferKind kind, uint32_t bytes, uint32_t stride, const void* init, bool dynamic) {
  if (!ready() || bytes == 0) return {};
  if (kind == BufferKind::Constant) {
    dynamic = true;
    // The limit is 4096 * 16 = 65536 bytes. It is itself a multiple of 16, so rounding up an
    // accepted size below cannot exceed it.
    if (bytes > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16) return {};
  }
  if (!dynamic && !init) return {};
  // The shader view counts whole elements, so the size must divide evenly by the stride; this also
  // keeps the division further down from dividing by zero.
  if (kind == BufferKind::Structured && (stride == 0 || bytes % stride != 0)) return {};

  D3D11_BUFFER_DESC d{};
  // Direct3D requires constant buffers in multiples of 16 bytes: a request for 20 becomes (20 +
  // 15) / 16 * 16 = 32.
  d.ByteWidth = kind == BufferKind::Constant ? (bytes + 15) / 16 * 16 : bytes;
  d.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_IMMUTABLE;
  d.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  switch (kind) {
    case BufferKind::Vertex: d.BindFlags = D3D11_BIND_VERTEX_BUFFER; break;
    case BufferKind::Index: d.BindFlags = D3D11_BIND_INDEX_BUFFER; break;
    case BufferKind::Constant: d.BindFlags = D3D11_BIND_CONSTANT_BUFFER; break;
    case BufferKind::Structured:
      d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      d.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
      d.StructureByteStride = stride;
      break;
  }
  // A constant buffer rounded up to 16 bytes must not read past the caller's data.
  std::vector<uint8_t> padded;
  if (init && d.ByteWidth != bytes) {
    padded.assign(d.ByteWidth, 0);
    std::memcpy(padded.data(), init, bytes);
    init = padded.data();
  }
  D3D11_SUBRESOURCE_DATA data{init, 0, 0};
  BufferEntry e;
  e.kind = kind;
  e.bytes = bytes;
  e.dynamic = dynamic;
  if (FAILED(g.device->CreateBuffer(&d, init ? &data : nullptr, &e.buffer))) return {};
  if (kind == BufferKind::Structured) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = DXGI_FORMAT_UNKNOWN;
    v.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    v.Buffer.FirstElement = 0;
    v.Buffer.NumElements = bytes / stride;
    // An early return destroys the local entry and with it the buffer just created. The row is
    // added to the table only once everything has succeeded, so no half-made object ever gets an
    // id.
    if (FAILED(g.device->CreateShaderResourceView(e.buffer.Get(), &v, &e.srv))) return {};
  }
  g.buffers.push_back(std::move(e));
  return Buffer{uint32_t(g.buffers.size())};
}

void updateBuffer(Buffer b, const void* data, uint32_t bytes) {
  BufferEntry* e = findBuffer(b);
  if (!e || !e->dynamic || !data || bytes == 0) return;
  D3D11_MAPPED_SUBRESOURCE m{};
  // Discard gives fresh memory while draws already queued keep reading the old contents, so there
  // is no wait for the GPU. Whatever lies beyond the copied bytes is undefined afterwards, so a
  // shorter update does not preserve the rest.
  if (FAILED(g.context->Map(e->buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m)) || !m.pData) return;
  std::memcpy(m.pData, data, std::min(bytes, e->bytes));
  g.context->Unmap(e->buffer.Get(), 0);
}

void release(Buffer& b) {
  if (BufferEntry* e = findBuffer(b)) *e = BufferEntry{};
  b = {};
}

Texture createTexture(const TextureDesc& desc, const TextureData* init) {
  if (!ready()) return {};
  const FormatMap fm = mapFormat(desc.format);
  if (fm.storage == DXGI_FORMAT_UNKNOWN) return {};
  const bool depth = isDepthFormat(desc.format);
  const bool is3D = desc.depth > 1;
  const int samples = std::max(1, desc.samples);
  const int layers = std::max(1, desc.layers);
  uint32_t bind = desc.bind;
  // Direct3D generates mips by drawing into the levels and sampling the level above, so both
  // bindings are added even when the caller asked for neither.
  if (desc.genMips) bind |= BindTarget | BindSampled;
  // A mipped colour target can always have its mips generated, as on the other backends.
  const bool genMips = !depth && !is3D && samples == 1 && desc.mips != 1 && (bind & BindTarget) && (bind & BindSampled);
  // Combinations Direct3D rejects (or this layer does not offer) fail here rather than half-way.
  if (desc.width < 1 || desc.height < 1 || desc.mips < 0) return {};
  if (depth ? (bind & BindTarget) != 0 : (bind & BindDepth) != 0) return {};
  // D32F has no sampling view format in mapFormat; a depth texture that shaders read must be
  // D32F_Sampled.
  if (desc.format == Format::D32F && (bind & BindSampled)) return {};
  if (is3D && (bind != BindSampled || samples > 1 || layers > 1 || desc.depth > kMax3DSide ||
               desc.width > kMax3DSide || desc.height > kMax3DSide))
    return {};
  if (!is3D && (desc.width > kMaxSide || desc.height > kMaxSide)) return {};
  if (samples > 1 && (desc.mips != 1 || desc.genMips || init)) return {};
  if (desc.genMips && (depth || is3D)) return {};

  const int bpp = formatBytes(desc.format);
  // A missing pitch means tightly packed rows: an RGBA8 texture 256 wide gives 256 * 4 = 1024
  // bytes.
  const UINT rowPitch = init && init->rowPitch > 0 ? UINT(init->rowPitch) : UINT(desc.width * bpp);
  // Immutable textures must receive all their contents at creation. Only level 0 is supplied, so
  // this applies just to single-level textures that are never drawn into; all others are filled by
  // the upload near the end.
  const bool immutable = init && init->pixels && !(bind & (BindTarget | BindDepth)) && desc.mips == 1;

  UINT bindFlags = 0;
  if (bind & BindSampled) bindFlags |= D3D11_BIND_SHADER_RESOURCE;
  if (bind & BindTarget) bindFlags |= D3D11_BIND_RENDER_TARGET;
  if (bind & BindDepth) bindFlags |= D3D11_BIND_DEPTH_STENCIL;
  const D3D11_USAGE usage = immutable ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DEFAULT;
  const UINT misc = genMips ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;

  TextureEntry e;
  e.desc = desc;
  e.desc.bind = bind;
  e.desc.genMips = genMips;
  std::vector<D3D11_SUBRESOURCE_DATA> initData;
  if (immutable) {
    // Array slices lie one after another in the caller's memory, each rowPitch * height bytes
    // long. A 3D texture is a single subresource, and its slices are found through the slice pitch
    // instead.
    for (int l = 0; l < (is3D ? 1 : layers); ++l)
      initData.push_back({static_cast<const uint8_t*>(init->pixels) + size_t(l) * rowPitch * desc.height, rowPitch,
                          rowPitch * UINT(desc.height)});
  }
  UINT mipLevels = 1;
  if (is3D) {
    D3D11_TEXTURE3D_DESC d{};
    d.Width = UINT(desc.width);
    d.Height = UINT(desc.height);
    d.Depth = UINT(desc.depth);
    d.MipLevels = UINT(desc.mips);
    d.Format = fm.storage;
    d.Usage = usage;
    d.BindFlags = bindFlags;
    d.MiscFlags = misc;
    ComPtr<ID3D11Texture3D> t;
    if (FAILED(g.device->CreateTexture3D(&d, immutable ? initData.data() : nullptr, &t))) return {};
    // Reads the description back because a request for 0 mips lets Direct3D choose the full chain.
    // A side of 256 gives 9 levels, from 256 down to 1, and the upload and generateMips need that
    // real number.
    t->GetDesc(&d);
    mipLevels = d.MipLevels;
    e.resource = t;
  } else {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = UINT(desc.width);
    d.Height = UINT(desc.height);
    d.MipLevels = UINT(desc.mips);
    d.ArraySize = UINT(layers);
    d.Format = fm.storage;
    d.SampleDesc.Count = UINT(samples);
    d.Usage = usage;
    d.BindFlags = bindFlags;
    d.MiscFlags = misc;
    ComPtr<ID3D11Texture2D> t;
    if (FAILED(g.device->CreateTexture2D(&d, immutable ? initData.data() : nullptr, &t))) return {};
    t->GetDesc(&d);
    mipLevels = d.MipLevels;
    e.resource = t;
  }
  e.desc.mips = int(mipLevels);

  if (bind & BindSampled) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = fm.view;
    if (is3D) {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      // A count of -1 covers every level from the most detailed one down.
      v.Texture3D.MipLevels = UINT(-1);
    } else if (samples > 1) {
      v.ViewDimension = layers > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DMS;
      v.Texture2DMSArray.ArraySize = UINT(layers);
    } else if (layers > 1) {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      v.Texture2DArray.MipLevels = UINT(-1);
      v.Texture2DArray.ArraySize = UINT(layers);
    } else {
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipLevels = UINT(-1);
    }
    if (FAILED(g.device->CreateShaderResourceView(e.resource.Get(), &v, &e.srv))) return {};
  }
  if (bind & BindTarget) {
    D3D11_RENDER_TARGET_VIEW_DESC v{};
    v.Format = fm.view;
    if (samples > 1) {
      v.ViewDimension = layers > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D11_RTV_DIMENSION_TEXTURE2DMS;
      v.Texture2DMSArray.ArraySize = UINT(layers);
    } else if (layers > 1) {
      v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      v.Texture2DArray.ArraySize = UINT(layers);
    } else {
      v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
    if (FAILED(g.device->CreateRenderTargetView(e.resource.Get(), &v, &e.rtv))) return {};
  }
  if (bind & BindDepth) {
    // One view per layer lets setTargets and clearDepth address a single slice, for example one
    // shadow cascade, without touching the others.
    for (int l = 0; l < layers; ++l) {
      D3D11_DEPTH_STENCIL_VIEW_DESC v{};
      v.Format = fm.depthView;
      if (samples > 1 && layers > 1) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
        v.Texture2DMSArray.FirstArraySlice = UINT(l);
        v.Texture2DMSArray.ArraySize = 1;
      } else if (samples > 1) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
      } else if (layers > 1) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray.FirstArraySlice = UINT(l);
        v.Texture2DArray.ArraySize = 1;
      } else {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      }
      ComPtr<ID3D11DepthStencilView> dsv;
      if (FAILED(g.device->CreateDepthStencilView(e.resource.Get(), &v, &dsv))) return {};
      e.dsv.push_back(dsv);
    }
  }
  // Level 0 of textures that are not immutable is uploaded after creation (mips come from generateMips).
  if (init && init->pixels && !immutable) {
    const uint8_t* src = static_cast<const uint8_t*>(init->pixels);
    if (is3D) {
      g.context->UpdateSubresource(e.resource.Get(), 0, nullptr, src, rowPitch, rowPitch * UINT(desc.height));
    } else {
      // Subresources are numbered slice by slice with all levels of a slice together, so level 0
      // of slice 2 in a 9-level array is 2 * 9 = 18. That is why the real mip count is needed
      // here.
      for (int l = 0; l < layers; ++l)
        g.context->UpdateSubresource(e.resource.Get(), D3D11CalcSubresource(0, UINT(l), mipLevels), nullptr,
                                     src + size_t(l) * rowPitch * desc.height, rowPitch, 0);
    }
  }
  e.live = true;
  g.textures.push_back(std::move(e));
  return Texture{uint32_t(g.textures.size())};
}

void release(Texture& t) {
  // Clears only the caller's handle. The table row has to survive because g.backBuffer still
  // refers to it and every resize refills it.
  if (t == g.backBuffer) {  // owned by the swap chain
    t = {};
    return;
  }
  if (TextureEntry* e = findTexture(t)) {
    // The context holds its own reference to a bound view, so without this the released texture
    // would stay alive and readable in its slots.
    unbindTextureEverywhere(t.id);
    *e = TextureEntry{};
  }
  t = {};
}

bool describe(Texture t, TextureDesc& out) {
  TextureEntry* e = findTexture(t);
  if (!e) return false;
  out = e->desc;
  return true;
}

void generateMips(Texture t) {
  TextureEntry* e = findTexture(t);
  // Uses the effective flag stored by createTexture, so any sampled colour target with several
  // levels qualifies, while single-level textures are skipped.
  if (e && e->srv && e->desc.genMips && e->desc.mips > 1) g.context->GenerateMips(e->srv.Get());
}

Texture createLoadedTexture(const TextureDesc& desc, std::vector<uint8_t> pixels, int rowPitch) {
  TextureData data{pixels.data(), rowPitch};
  // The pixels are copied out before createTexture returns, so the vector may be destroyed at the
  // end of this call. If creation fails, `t` is null and generateMips does nothing.
  Texture t = createTexture(desc, pixels.empty() ? nullptr : &data);
  if (!pixels.empty() && desc.genMips) generateMips(t);
  return t;
}

void copyTexture(Texture dst, Texture src) {
  TextureEntry* d = findTexture(dst);
  TextureEntry* s = findTexture(src);
  if (!d || !s || d == s) return;
  const TextureDesc &a = d->desc, &b = s->desc;
  // Compares the size of a texel rather than the format itself; keeping both formats in one
  // family, such as RGBA8 and RGBA8_SRGB, is up to the caller.
  if (std::max(1, a.samples) != std::max(1, b.samples) || formatBytes(a.format) != formatBytes(b.format) ||
      (a.depth > 1) != (b.depth > 1))
    return;
  if (a.width == b.width && a.height == b.height) {
    g.context->CopySubresourceRegion(d->resource.Get(), 0, 0, 0, 0, s->resource.Get(), 0, nullptr);
    return;
  }
  // Sizes differ: the common top-left part, which depth and multisampled resources do not allow.
  if (isDepthFormat(a.format) || isDepthFormat(b.format) || a.samples > 1 || a.depth > 1) return;
  // The box lists left, top, front, then right, bottom, back. Copying an 800 x 600 source into a
  // 640 x 480 target takes the 640 x 480 corner, and pixels of a larger target outside the box
  // keep their contents.
  const D3D11_BOX box{0, 0, 0, UINT(std::min(a.width, b.width)), UINT(std::min(a.height, b.height)), 1};
  g.context->CopySubresourceRegion(d->resource.Get(), 0, 0, 0, 0, s->resource.Get(), 0, &box);
}

void resolve(Texture dst, Texture src) {
  TextureEntry* d = findTexture(dst);
  TextureEntry* s = findTexture(src);
  if (!d || !s || isDepthFormat(s->desc.format)) return;
  // Direct3D can only resolve between equal sizes and compatible formats, from several samples to
  // one; any other pair is left untouched.
  if (d->desc.width != s->desc.width || d->desc.height != s->desc.height || d->desc.format != s->desc.format ||
      std::max(1, d->desc.samples) != 1 || s->desc.samples <= 1)
    return;
  g.context->ResolveSubresource(d->resource.Get(), 0, s->resource.Get(), 0, mapFormat(s->desc.format).storage);
}

bool readBack(Texture t, std::vector<uint8_t>& out) {
  TextureEntry* e = findTexture(t);
  // A staging texture here is a single 2D slice without multisampling, so such sources must be
  // resolved before they are read.
  if (!e || e->desc.depth > 1 || e->desc.samples > 1) return false;
  ComPtr<ID3D11Texture2D> srcTex;
  if (FAILED(e->resource.As(&srcTex))) return false;
  D3D11_TEXTURE2D_DESC sd{};
  srcTex->GetDesc(&sd);
  D3D11_TEXTURE2D_DESC d{};
  d.Width = sd.Width;
  d.Height = sd.Height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  // Takes the resource's own format, typeless for D32F_Sampled, because a copy needs matching
  // formats. The bytes come out unconverted, so depth arrives as raw 32-bit floats.
  d.Format = sd.Format;
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_STAGING;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComPtr<ID3D11Texture2D> staging;
  if (FAILED(g.device->CreateTexture2D(&d, nullptr, &staging))) return false;
  // Depth resources can only be copied whole; level 0 of slice 0 is subresource 0 in every case.
  if (sd.MipLevels == 1 && sd.ArraySize == 1)
    g.context->CopyResource(staging.Get(), srcTex.Get());
  else
    g.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, srcTex.Get(), 0, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  // Waits until the GPU has finished all work that writes the texture, which is what makes this
  // call slow.
  if (FAILED(g.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m)) || !m.pData) return false;
  const size_t row = size_t(sd.Width) * formatBytes(e->desc.format);
  out.resize(row * sd.Height);
  // Copied row by row because the driver may pad rows: m.RowPitch can exceed the packed length
  // `row`, and the output promises no gaps.
  for (UINT y = 0; y < sd.Height; ++y)
    std::memcpy(out.data() + row * y, static_cast<const uint8_t*>(m.pData) + size_t(m.RowPitch) * y, row);
  g.context->Unmap(staging.Get(), 0);
  return true;
}

Query createQuery(QueryKind kind) {
  if (!ready()) return {};
  D3D11_QUERY_DESC d{};
  d.Query = kind == QueryKind::Disjoint ? D3D11_QUERY_TIMESTAMP_DISJOINT : D3D11_QUERY_TIMESTAMP;
  QueryEntry e;
  e.kind = kind;
  if (FAILED(g.device->CreateQuery(&d, &e.query))) return {};
  g.queries.push_back(std::move(e));
  return Query{uint32_t(g.queries.size())};
}

void release(Query& q) {
  if (QueryEntry* e = findQuery(q)) *e = QueryEntry{};
  q = {};
}

void begin(Query q) {
  QueryEntry* e = findQuery(q);
  // Timestamps have no beginning in Direct3D, only an end. The disjoint query is begun before the
  // timestamps it covers and ended after them.
  if (e && e->kind == QueryKind::Disjoint) g.context->Begin(e->query.Get());
}

void end(Query q) {
  if (QueryEntry* e = findQuery(q)) g.context->End(e->query.Get());
}

bool result(Query q, uint64_t& value, bool* disjoint) {
  QueryEntry* e = findQuery(q);
  if (!e) return false;
  if (e->kind == QueryKind::Disjoint) {
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d{};
    // S_FALSE, meaning not ready yet, is a success code, so the comparison has to be with S_OK.
    // Polling does not flush, so the commands must be submitted elsewhere, by present or flush,
    // before a result can arrive.
    if (g.context->GetData(e->query.Get(), &d, sizeof d, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) return false;
    value = d.Frequency;
    if (disjoint) *disjoint = d.Disjoint != FALSE;
    return true;
  }
  // A raw tick count means something only as a difference divided by the frequency of the
  // surrounding disjoint query: 50000 ticks at 25000000 per second are 2 ms.
  UINT64 ticks = 0;
  if (g.context->GetData(e->query.Get(), &ticks, sizeof ticks, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) return false;
  value = ticks;
  if (disjoint) *disjoint = false;
  return true;
}

// ---- State and binding --------------------------------------------------------------------------------------------

void setTargets(const Texture* colour, int count, Texture depth, int depthSlice) {
  if (!ready()) return;
  ID3D11RenderTargetView* rtv[4] = {};
  UINT n = 0;
  // Skipped entries close up, so the colours {A, null, B} are bound as outputs 0 and 1 with B at
  // 1. Each accepted texture leaves its shader slots first, as Direct3D does not allow a resource
  // to be read and written at once.
  for (int i = 0; colour && i < std::min(count, 4); ++i) {
    TextureEntry* e = findTexture(colour[i]);
    if (!e || !e->rtv) continue;
    unbindTextureEverywhere(colour[i].id);
    rtv[n++] = e->rtv.Get();
  }
  ID3D11DepthStencilView* dsv = nullptr;
  if (TextureEntry* e = findTexture(depth)) {
    // Colour textures have no depth views, so they fail this range test just as a slice beyond the
    // array does, and the pass runs without depth.
    if (depthSlice >= 0 && depthSlice < int(e->dsv.size())) {
      unbindTextureEverywhere(depth.id);
      dsv = e->dsv[size_t(depthSlice)].Get();
    }
  }
  g.context->OMSetRenderTargets(n, n ? rtv : nullptr, dsv);
}

void clearColour(Texture t, float r, float g_, float b, float a) {
  TextureEntry* e = findTexture(t);
  if (!e || !e->rtv) return;
  const float c[4] = {r, g_, b, a};
  g.context->ClearRenderTargetView(e->rtv.Get(), c);
}

void clearDepth(Texture t, float depth, int slice) {
  TextureEntry* e = findTexture(t);
  if (!e) return;
  // A slice outside the array matches no view and clears nothing, as does a colour texture, whose
  // view list is empty.
  for (int i = 0; i < int(e->dsv.size()); ++i)
    if (slice < 0 || slice == i) g.context->ClearDepthStencilView(e->dsv[size_t(i)].Get(), D3D11_CLEAR_DEPTH, depth, 0);
}

void setViewport(float x, float y, float w, float h) {
  if (!ready()) return;
  D3D11_VIEWPORT v{x, y, w, h, 0.0f, 1.0f};
  g.context->RSSetViewports(1, &v);
}

void setRaster(Raster r) {
  if (ready() && uint8_t(r) < uint8_t(Raster::Count)) g.context->RSSetState(g.raster[int(r)].Get());
}

void setDepth(Depth d) {
  if (ready() && uint8_t(d) < uint8_t(Depth::Count)) g.context->OMSetDepthStencilState(g.depth[int(d)].Get(), 0);
}

void setBlend(Blend b) {
  if (ready() && uint8_t(b) < uint8_t(Blend::Count))
    g.context->OMSetBlendState(g.blend[int(b)].Get(), nullptr, 0xFFFFFFFFu);
}

void setLayout(Layout l) {
  if (!ready()) return;
  g.layout = l;
  // The layout object is read at the time of the call, so VSMain or VSUI has to be compiled before
  // its layout is set.
  ID3D11InputLayout* il = l == Layout::Mesh ? g.meshLayout.Get() : l == Layout::Overlay ? g.overlayLayout.Get() : nullptr;
  g.context->IASetInputLayout(il);
}

void setProgram(Stage s, Program p) {
  if (!ready()) return;
  const bool known = uint8_t(p) < kProgramCount;
  if (s == Stage::Vertex) {
    // A pixel program passed to the vertex stage is treated like None: nothing is bound and
    // canDraw stops every draw until a usable vertex program is set.
    ID3D11VertexShader* vs = known && isVertexProgram(p) ? g.vs[int(p)].Get() : nullptr;
    g.vsUsable = vs != nullptr;
    g.context->VSSetShader(vs, nullptr, 0);
  } else {
    ID3D11PixelShader* ps = known && !isVertexProgram(p) ? g.ps[int(p)].Get() : nullptr;
    // None means depth only; a program that failed to compile draws nothing at all.
    g.psUsable = p == Program::None || ps != nullptr;
    g.context->PSSetShader(ps, nullptr, 0);
  }
}

void setConstants(int slot, Buffer b) {
  if (!ready() || slot < 0 || slot >= kConstantSlots) return;
  BufferEntry* e = findBuffer(b);
  // A buffer of another kind is treated as null, so the slot is unbound instead of receiving
  // something Direct3D would reject.
  ID3D11Buffer* buf = e && e->kind == BufferKind::Constant ? e->buffer.Get() : nullptr;
  g.context->VSSetConstantBuffers(UINT(slot), 1, &buf);
  g.context->PSSetConstantBuffers(UINT(slot), 1, &buf);
}

void setTexture(Stage s, int slot, Texture t) {
  if (!ready() || slot < 0 || slot >= kTextureSlots) return;
  TextureEntry* e = findTexture(t);
  ID3D11ShaderResourceView* v = e ? e->srv.Get() : nullptr;
  setShaderResource(s, slot, v);
  // Records only what was really bound; a texture without a shader view leaves the slot empty.
  // setTargets and release depend on this record to find the slots to clear. A texture that is
  // still a current target cannot be bound here, so the targets have to change first.
  g.boundTextures[s == Stage::Vertex ? 0 : 1][slot] = v ? t.id : 0;
}

void setStructured(Stage s, int slot, Buffer b) {
  if (!ready() || slot < 0 || slot >= kTextureSlots) return;
  BufferEntry* e = findBuffer(b);
  setShaderResource(s, slot, e ? e->srv.Get() : nullptr);
  // The slot now holds a buffer. If the id of the texture bound before remained here, making that
  // texture a target or releasing it would unbind this buffer by mistake.
  g.boundTextures[s == Stage::Vertex ? 0 : 1][slot] = 0;
}

void setVertexBuffer(Buffer b, uint32_t stride) {
  if (!ready()) return;
  BufferEntry* e = findBuffer(b);
  ID3D11Buffer* buf = e && e->kind == BufferKind::Vertex ? e->buffer.Get() : nullptr;
  const UINT strideU = stride, offset = 0;
  g.context->IASetVertexBuffers(0, 1, &buf, &strideU, &offset);
  // The stride is not checked against the layout; it has to be kMeshStride for Mesh and
  // kOverlayStride for Overlay.
  g.vertexBufferBound = buf != nullptr;
}

void setIndexBuffer(Buffer b) {
  if (!ready()) return;
  BufferEntry* e = findBuffer(b);
  ID3D11Buffer* buf = e && e->kind == BufferKind::Index ? e->buffer.Get() : nullptr;
  g.context->IASetIndexBuffer(buf, DXGI_FORMAT_R32_UINT, 0);
  g.indexBufferBound = buf != nullptr;
}

void draw(uint32_t vertexCount, uint32_t firstVertex) {
  if (vertexCount && canDraw()) g.context->Draw(vertexCount, firstVertex);
}

void drawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
  // Indexed draws test the index buffer in addition to canDraw, because an index buffer is
  // required whatever the layout.
  if (indexCount && g.indexBufferBound && canDraw()) g.context->DrawIndexed(indexCount, firstIndex, baseVertex);
}

void drawInstanced(uint32_t vertexCount, uint32_t instanceCount) {
  if (vertexCount && instanceCount && canDraw()) g.context->DrawInstanced(vertexCount, instanceCount, 0, 0);
}

void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount) {
  if (indexCount && instanceCount && g.indexBufferBound && canDraw())
    g.context->DrawIndexedInstanced(indexCount, instanceCount, 0, 0, 0);
}

// ---- Native access (hardware ray tracer bridge) ---------------------------------------------------------------

ID3D11Device* nativeDevice() { return g.device.Get(); }
// Returns a borrowed pointer, valid until shutdown. State changed directly on it bypasses the
// bookkeeping in `g`, so callers must restore it or set it again through this layer before the
// next draw.
ID3D11DeviceContext* nativeContext() { return g.context.Get(); }

// Enters a texture made elsewhere into the table so that it can be bound and released like any
// other. The smart pointers take their own references, leaving the caller's untouched. `desc` is
// stored as given, and since copies, resolves and read-backs rely on it, it must match the
// resource. No depth views are added, so the texture cannot serve as a depth target.
Texture adoptTexture(ID3D11Resource* resource, ID3D11ShaderResourceView* srv, ID3D11RenderTargetView* rtv,
                     const TextureDesc& desc) {
  if (!ready() || !resource) return {};
  TextureEntry e;
  e.resource = resource;
  e.srv = srv;
  e.rtv = rtv;
  e.desc = desc;
  e.live = true;
  g.textures.push_back(std::move(e));
  return Texture{uint32_t(g.textures.size())};
}

}  // namespace gpu
