// decodeImage with the Windows Imaging Component: frame 0 of whatever the platform's codecs read, converted to
// 32-bit RGBA.
#include <windows.h>
#include <wincodec.h>

#include "online/image.h"

namespace {
template <class T>
void release(T*& p) {
  // A pointer that is still null is skipped, so all the interfaces can be released on one path
  // however far the decode got.
  if (p) p->Release();
  p = nullptr;
}
}  // namespace

bool decodeImage(const std::string& bytes, std::vector<uint8_t>& pixels, int& width, int& height) {
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return false;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // already initialised is fine
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  bool ok = false;
  UINT w = 0, h = 0;
  // The chain stops at the first step that fails, so no later call goes through a null interface.
  // The side limits are tested last, before the pixel buffer below is reserved.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                             DWORD(bytes.size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(converter->GetSize(&w, &h)) && w > 0 && h > 0 && w <= UINT(kMaxImageSide) &&
      h <= UINT(kMaxImageSide)) {
    // Rows are w * 4 bytes with no padding: a 3 x 2 image has a 12-byte stride and a 24-byte
    // buffer. At 4096 x 4096 the buffer is 67108864 bytes, which still fits a UINT.
    std::vector<uint8_t> out(size_t(w) * h * 4, 0);
    if (SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(out.size()), out.data()))) {
      // Swapped in only once the copy has succeeded, so a failure leaves the caller's vector and
      // size as they were.
      pixels.swap(out);
      width = int(w);
      height = int(h);
      ok = true;
    }
  }
  release(converter);
  release(frame);
  release(decoder);
  release(stream);
  release(factory);
  return ok;
}
