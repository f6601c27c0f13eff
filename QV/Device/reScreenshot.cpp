/*
 * Captures the back buffer for still screenshots, single pixels and accumulated high-resolution or
 * motion-blurred images. GetInternalScreenshot is the shared readback into a system-memory
 * surface, cropped and scaled when a size is asked for; the file writers, PrepareScreenshot and
 * the CPU accumulator build on it. A config value picks the accumulation mode: CPU sums in
 * s_capture, each sample scattered into a grid factor times larger, or a GPU running sum in a
 * float texture drawn with an effect. The Begin, Add and End calls share this state under the
 * device lock.
 */
#include "reScreenshot.h"

#include "reDX9Error.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"
#include "reRenderDeviceState.h"
#include "reRenderTarget.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reComRelease.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsFileSystem.h"
#include "Images/imgTarga.h"
#include "blkMemBlock.h"
#include "crError.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace QV
{

MacMarendoScreenshotData s_ScreenshotData;

namespace
{
using namespace DeviceState;

constexpr unsigned kOpenForWrite = YOK::FS::OpenWrite | YOK::FS::OpenCreate | YOK::FS::OpenTruncate; // 14
// The largest accumulation image: 256 M channel sums.
constexpr uint64_t kMaxAccumulation = uint64_t(1) << 28;

// Logs only when a Targa writer returns an error string and the category is enabled; a null result
// means success.
void ScreenshotReport(const char* error)
{
    if (error != nullptr && DbgCat_QV.IsEnabled())
        DbgCat_QV.Error("%s%s(%d) :[ERROR] %s\n", "", "QV/reRenderDevice", __LINE__, error);
}

// The capture state, under the device lock.
struct Capture
{
    // CPU sums of B, G, R per pixel of the (W * factor) x (H * factor) image, rows top to bottom. 32-bit sums hold
    // any number of 8-bit samples a capture takes.
    std::vector<uint32_t> sums;
    // Back-buffer size taken at Begin; the sums image is factor times larger on each axis.
    uint32_t width = 0;
    uint32_t height = 0;
    // Side of the sub-sample grid, at least 1; a sample at (x, y) fills the upsampled pixels whose
    // column mod factor is x and row mod factor is y.
    int factor = 1;
    // Target-table index of the movie target, -1 when none exists; BeginAAMotionBlurMovie does
    // nothing while one is held.
    int marker = -1;
    // System-memory surface passed as the readback destination for every CPU sample, so samples do
    // not each allocate one.
    IDirect3DSurface9* sampleSurface = nullptr;
    // Set by calls from threads other than the render thread; the render thread acts on them at
    // its next call to the same function.
    bool beginRequest = false;
    bool endRequest = false;
    // Byte buffer reused by each motion-blur Targa, released only by ReleaseScreenshotData.
    std::vector<uint8_t> output;
};
Capture s_capture;

// The processing effect's handles, looked up on every load.
class ScreenshotProcessingShaderData : public IShaderData
{
  public:
    // Handles are looked up anew on each load so a reloaded effect does not keep stale ones; a
    // missing shader, effect or parameter leaves the handle null, and DrawPass then skips setting
    // it.
    void OnShaderLoad(Shader* shader) override
    {
        ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
        tex = effect != nullptr ? effect->GetParameterByName(nullptr, "Tex") : nullptr;
        factor = effect != nullptr ? effect->GetParameterByName(nullptr, "Factor") : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE tex = nullptr;
    D3DXHANDLE factor = nullptr;
};

// The GPU capture: the running sum in a float texture, the last frame, the readback surface, the effect.
struct GpuCapture
{
    // 0 means no GPU capture; BeginUpsampledScreenshot sets 1, each added sample increments it and
    // a written capture sets it back to 0.
    uint32_t samples = 0;
    IDirect3DTexture9* sum = nullptr;
    IDirect3DTexture9* frame = nullptr;
    IDirect3DSurface9* readback = nullptr;
    YOK::RCPtr<Shader> shader;
    ScreenshotProcessingShaderData* data = nullptr;
    bool writeRequest = false;
    std::string path;
    // Sample count the GPU sum is divided by when written; 0 writes with a factor of 0.
    unsigned divisor = 0;
};
GpuCapture s_gpu;

// With shader and data null, DrawPass neither sets parameters nor draws until a new effect is
// bound.
void ReleaseGpu()
{
    ReleaseAndNull(s_gpu.sum);
    ReleaseAndNull(s_gpu.frame);
    ReleaseAndNull(s_gpu.readback);
    if (s_gpu.shader)
        s_gpu.shader->SetShaderData(nullptr);
    s_gpu.shader = nullptr;
    s_gpu.data = nullptr;
}

// Draws one pass of the processing effect into level 0 of target with "Tex" bound to input.
void DrawPass(IDirect3DTexture9* target, IDirect3DTexture9* input, int pass, float factor, bool clear)
{
    // Render target 0 is saved and restored around the pass, but the depth-stencil binding stays
    // cleared. If the effect fails to begin, the target is only cleared when asked and nothing is
    // drawn.
    if (target == nullptr)
        return;
    IDirect3DSurface9* previous = nullptr;
    IDirect3DSurface9* level = nullptr;
    s_pDevice->GetRenderTarget(0, &previous);
    if (target->GetSurfaceLevel(0, &level) >= 0 && level != nullptr)
    {
        s_pDevice->SetRenderTarget(0, level);
        s_pDevice->SetDepthStencilSurface(nullptr);
        if (clear)
            s_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (s_gpu.shader && s_gpu.shader->BeginShader())
        {
            ID3DXEffect* effect = s_gpu.shader->GetEffect();
            if (effect != nullptr && s_gpu.data != nullptr)
            {
                if (s_gpu.data->tex != nullptr)
                    effect->SetTexture(s_gpu.data->tex, input);
                if (s_gpu.data->factor != nullptr)
                    effect->SetFloat(s_gpu.data->factor, factor);
            }
            s_gpu.shader->BeginPass(pass);
            s_gpu.shader->CommitChanges();
            RenderDevice::Rasterize();
            s_gpu.shader->EndPass();
            s_gpu.shader->EndShader();
        }
        level->Release();
    }
    if (previous != nullptr)
    {
        s_pDevice->SetRenderTarget(0, previous);
        previous->Release();
    }
}

// Writes the pending GPU capture (render thread, device lock held).
void WriteGpuCapture()
{
    // The request is cleared first, so a failed open or missing texture does not repeat the write.
    s_gpu.writeRequest = false;
    if (s_gpu.frame == nullptr || s_gpu.readback == nullptr)
        return;
    YOK::RCPtr<YOK::IBlock> block;
    // Open returns null on success; a non-null result or an empty block abandons the write.
    if (YOK::FS::Open(block, s_gpu.path.c_str(), kOpenForWrite) != nullptr || !block)
        return;
    D3DSURFACE_DESC desc{};
    s_gpu.readback->GetDesc(&desc);
    RenderDevice::BeginScene();
    // Pass 2 draws the sum scaled by 1/divisor into the 8-bit frame texture, which is then copied
    // into the system-memory readback.
    DrawPass(s_gpu.frame, s_gpu.sum, 2, s_gpu.divisor != 0 ? 1.0f / float(s_gpu.divisor) : 0.0f, true);
    IDirect3DSurface9* level = nullptr;
    if (s_gpu.frame->GetSurfaceLevel(0, &level) >= 0 && level != nullptr)
    {
        s_pDevice->GetRenderTargetData(level, s_gpu.readback);
        level->Release();
    }
    RenderDevice::EndScene();
    const uint32_t width = desc.Width, height = desc.Height;
    // An 18-byte Targa header plus 3 bytes per pixel: 1280 x 720 gives 2,764,818 bytes.
    block->SetSize(uint32_t(uint64_t(width) * height * 3 + 18));
    ScreenshotReport(YOK::WriteTargaHeader(block, width, height, 24));
    D3DLOCKED_RECT locked{};
    if (s_gpu.readback->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
    {
        std::vector<uint8_t> row(size_t(width) * 3);
        for (uint32_t y = 0; y < height; ++y)
        {
            // Rows are written bottom to top, so file row 0 holds surface row height - 1, and each
            // keeps the first three bytes of every 4-byte pixel.
            const uint8_t* src =
                static_cast<const uint8_t*>(locked.pBits) + size_t(height - 1 - y) * size_t(locked.Pitch);
            for (uint32_t x = 0; x < width; ++x)
                std::memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
            block->Write(uint32_t(18 + uint64_t(y) * width * 3), row.data(), uint32_t(row.size()));
        }
        s_gpu.readback->UnlockRect();
    }
    s_gpu.samples = 0;
}

// The colour surface of target-table entry 0, or null when the table is empty.
IDirect3DSurface9* BackBuffer()
{
    if (s_renderTargets.empty() || s_renderTargets[0] == nullptr)
        return nullptr;
    return s_renderTargets[0]->ColorSurface();
}

bool BackBufferDesc(D3DSURFACE_DESC& desc)
{
    IDirect3DSurface9* back = BackBuffer();
    return back != nullptr && back->GetDesc(&desc) >= 0;
}

// The surface as A8R8G8B8 (or X8R8G8B8); the given one is released when a converted copy replaces it.
IDirect3DSurface9* ToArgb(IDirect3DSurface9* surface)
{
    // Takes the caller's reference and hands one back: the same surface when it is already 8-bit
    // A8R8G8B8 or X8R8G8B8, otherwise a system-memory A8R8G8B8 copy.
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || surface->GetDesc(&desc) < 0)
        return surface;
    if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8)
        return surface;
    // If no copy can be made the input is still released and null is returned, so callers only
    // need to check the result.
    IDirect3DSurface9* converted = nullptr;
    if (s_pDevice == nullptr ||
        s_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                               &converted, nullptr) < 0 ||
        converted == nullptr)
    {
        surface->Release();
        return nullptr;
    }
    Transvane_D3DXLoadSurfaceFromSurface_9(converted, nullptr, nullptr, surface, nullptr, nullptr, D3DX_FILTER_NONE,
                                           0);
    surface->Release();
    return converted;
}


// Writes B, G, R bytes of width x height as a Targa; false when the file cannot be opened.
bool WriteTarga(const std::string& path, const uint8_t* bytes, uint32_t width, uint32_t height)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path.c_str(), kOpenForWrite) != nullptr || !block)
        return false;
    ScreenshotReport(YOK::BgrToTarga(bytes, block, width, height, 24));
    return true;
}

// Each factor x factor block of the sums, summed per channel and divided: width x height B, G, R bytes.
void ReduceBlocks(std::vector<uint8_t>& out, unsigned divisor, unsigned extra)
{
    // Output channel ch of pixel (x, y) sums the factor x factor block starting at sums row
    // y*factor, column x*factor, divides by divisor and then extra, and clamps to 255. Example:
    // factor 2 and width 3 give 18 values per sums row, so pixel (1, 0) blue reads indices 6, 9,
    // 24 and 27. A zero divisor yields an all-zero image; extra has to be non-zero.
    const Capture& c = s_capture;
    const size_t f = size_t(c.factor);
    const size_t rowValues = size_t(c.width) * f * 3;
    out.assign(size_t(c.width) * c.height * 3, 0);
    if (divisor == 0)
        return;
    for (size_t y = 0; y < c.height; ++y)
        for (size_t x = 0; x < c.width; ++x)
            for (size_t ch = 0; ch < 3; ++ch)
            {
                uint64_t sum = 0;
                for (size_t dy = 0; dy < f; ++dy)
                    for (size_t dx = 0; dx < f; ++dx)
                        sum += c.sums[(y * f + dy) * rowValues + (x * f + dx) * 3 + ch];
                out[(y * c.width + x) * 3 + ch] = uint8_t(std::min<uint64_t>(sum / divisor / extra, 255));
            }
}

void FreeSums()
{
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint32_t>().swap(s_capture.sums);
}

bool GpuMode()
{
    return RenderConfig::UseGPUScreenshotAccumulation.m_Value != 0;
}
} // namespace

// Centres the largest source rectangle with the requested aspect ratio, comparing width*H with
// height*W in 64 bits. Example: a 1920 x 1080 back buffer and a 1000 x 1000 request give g = 1080,
// so columns 420 to 1500 over the full height. A zero requested dimension keeps the whole surface,
// with right and bottom at W - 1 and H - 1.
RECT ScreenshotSourceRect(uint32_t W, uint32_t H, uint32_t width, uint32_t height)
{
    RECT rect{0, 0, LONG(W) - 1, LONG(H) - 1};
    if (width == 0 || height == 0)
        return rect;
    if (uint64_t(width) * H < uint64_t(height) * W)
    {
        const uint64_t g = uint64_t(width) * H / height;
        rect.left = LONG((W - g) / 2);
        rect.right = LONG((g + W) / 2);
    }
    else
    {
        const uint64_t g = uint64_t(height) * W / width;
        rect.top = LONG((H - g) / 2);
        rect.bottom = LONG((g + H) / 2);
    }
    return rect;
}

// Returns a system-memory surface the caller releases, or null after logging the failing call.
IDirect3DSurface9* GetInternalScreenshot(IDirect3DSurface9* destination, unsigned long width, unsigned long height)
{
    IDirect3DSurface9* back = BackBuffer();
    D3DSURFACE_DESC desc{};
    HRESULT hr = back != nullptr ? back->GetDesc(&desc) : D3DERR_INVALIDCALL;
    if (hr < 0)
    {
        DX9Error(hr, "%s(%d): %s\n", "QV/reRenderDevice", __LINE__, "pDefaultRT->GetDesc(&desc)");
        return nullptr;
    }
    IDirect3DSurface9* source = nullptr;
    // A non-multisampled back buffer read at its own size is copied directly, with a reference
    // taken so the release below balances.
    if (desc.MultiSampleType == D3DMULTISAMPLE_NONE && width == 0 && height == 0)
    {
        source = back;
        source->AddRef();
        width = desc.Width;
        height = desc.Height;
    }
    else
    {
        // Otherwise the back buffer is stretched into a non-multisampled render target of the
        // requested size; a zero dimension takes the back buffer's.
        width = width != 0 ? width : desc.Width;
        height = height != 0 ? height : desc.Height;
        hr = s_pDevice->CreateRenderTarget(UINT(width), UINT(height), desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                           &source, nullptr);
        if (hr < 0 || source == nullptr)
        {
            DX9Error(hr, "%s(%d): %s\n", "QV/reRenderDevice", __LINE__,
                     "s_pDevice->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, "
                     "NULL)");
            return nullptr;
        }
        const RECT rect = ScreenshotSourceRect(desc.Width, desc.Height, uint32_t(width), uint32_t(height));
        hr = s_pDevice->StretchRect(back, &rect, source, nullptr, D3DTEXF_LINEAR);
        if (hr < 0)
            DX9Error(hr, "%s(%d): %s\n", "QV/reRenderDevice", __LINE__,
                     "s_pDevice->StretchRect(pDefaultRT, &srcrc, rt, NULL, D3DTEXF_LINEAR)");
    }
    // A given destination gains a reference and is filled instead of making a new surface.
    IDirect3DSurface9* target = destination;
    if (target != nullptr)
        target->AddRef();
    else
    {
        hr = s_pDevice->CreateOffscreenPlainSurface(UINT(width), UINT(height), desc.Format, D3DPOOL_SYSTEMMEM, &target,
                                                    nullptr);
        if (hr < 0 || target == nullptr)
        {
            DX9Error(hr, "%s(%d): %s\n", "QV/reRenderDevice", __LINE__,
                     "QV_CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &os, NULL)");
            source->Release();
            return nullptr;
        }
    }
    s_pDevice->GetRenderTargetData(source, target);
    source->Release();
    return target;
}

// The extension is the last four characters, compared without case, of a name at least five long.
// JPEG is encoded in memory and written through the file system; TGA, PNG and BMP are saved by
// D3DX to the OS path taken from the file-system metadata, and nothing is written if that lookup
// fails.
void WriteScreenshot(const char* path, unsigned long width, unsigned long height)
{
    const std::string file = path != nullptr ? path : "";
    const std::string ext = file.size() >= 5 ? file.substr(file.size() - 4) : std::string();
    auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
    if (!is(".jpg") && !is(".tga") && !is(".png") && !is(".bmp"))
    {
        if (DbgCat_QV.IsEnabled())
            DbgCat_QV.Error("Please specify one of *.png, *.tga or *.jpg for screenshot file name\n");
        return;
    }
    IDirect3DSurface9* shot = GetInternalScreenshot(nullptr, width, height);
    if (shot == nullptr)
        return;
    if (is(".jpg"))
    {
        ID3DXBuffer* buffer = nullptr;
        const HRESULT hr = D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_JPG, shot, nullptr, nullptr);
        if (hr < 0 || buffer == nullptr)
            DX9Error(hr, "%s(%d): %s\n", "QV/reRenderDevice", __LINE__,
                     "D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, ss, NULL, NULL)");
        else
        {
            YOK::RCPtr<YOK::IBlock> block;
            if (YOK::FS::Open(block, file.c_str(), kOpenForWrite) == nullptr && block)
            {
                block->SetSize(uint32_t(buffer->GetBufferSize()));
                block->Write(0, buffer->GetBufferPointer(), uint32_t(buffer->GetBufferSize()));
            }
        }
        if (buffer != nullptr)
            buffer->Release();
    }
    else
    {
        std::string osPath;
        if (YOK::FS::GetMetadata(file.c_str(), YOK::FS::idOSPath, osPath) == nullptr)
            Transvane_D3DXSaveSurfaceToFileA_9(osPath.c_str(),
                                               is(".tga")   ? D3DXIFF_TGA
                                               : is(".png") ? D3DXIFF_PNG
                                                            : D3DXIFF_BMP,
                                               shot, nullptr, nullptr);
    }
    shot->Release();
}

// Copies the back buffer at its own size into s_ScreenshotData as tightly packed 4-byte pixels,
// dropping the surface pitch: a 1366-wide shot has 5464-byte rows. The block is sized before the
// lock, so a failed lock leaves it sized but unfilled.
void PrepareScreenshot()
{
    IDirect3DSurface9* shot = ToArgb(GetInternalScreenshot(nullptr, 0, 0));
    if (shot == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    shot->GetDesc(&desc);
    s_ScreenshotData.width = desc.Width;
    s_ScreenshotData.height = desc.Height;
    const size_t row = size_t(desc.Width) * 4;
    s_ScreenshotData.pixels = YOK::CreateDynamicMemBlock(256);
    s_ScreenshotData.pixels->SetSize(uint32_t(row * desc.Height));
    D3DLOCKED_RECT locked{};
    if (shot->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
    {
        for (uint32_t y = 0; y < desc.Height; ++y)
            s_ScreenshotData.pixels->Write(uint32_t(y * row),
                                           static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                                           uint32_t(row));
        shot->UnlockRect();
    }
    shot->Release();
}

// Copies one pixel through a 1 x 1 lockable render target and returns its four raw bytes in the
// back buffer's format; coordinates outside the surface or any failure give 0.
uint32_t GetPixel(int x, int y)
{
    IDirect3DSurface9* back = BackBuffer();
    D3DSURFACE_DESC desc{};
    if (back == nullptr || back->GetDesc(&desc) < 0 || x < 0 || y < 0 || UINT(x) >= desc.Width ||
        UINT(y) >= desc.Height)
        return 0;
    IDirect3DSurface9* target = nullptr;
    if (s_pDevice->CreateRenderTarget(1, 1, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr) < 0 ||
        target == nullptr)
        return 0;
    const RECT rect{x, y, x + 1, y + 1};
    uint32_t pixel = 0;
    D3DLOCKED_RECT locked{};
    if (s_pDevice->StretchRect(back, &rect, target, nullptr, D3DTEXF_NONE) >= 0 &&
        target->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
    {
        std::memcpy(&pixel, locked.pBits, 4);
        target->UnlockRect();
    }
    target->Release();
    return pixel;
}

// Discards any earlier CPU sums and stores the factor, raised to at least 1. GPU mode only arms
// the counter; its textures come from BeginAAMotionBlurMovie.
void BeginUpsampledScreenshot(int factor)
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    D3DSURFACE_DESC desc{};
    FreeSums();
    s_capture.factor = std::max(factor, 1);
    if (GpuMode())
    {
        s_gpu.samples = 1;
        return;
    }
    if (!BackBufferDesc(desc))
        return;
    // Needs width x height x factor² x 3 sums: 1920 x 1080 at factor 4 is 99,532,800, within the
    // limit, while factor 8 (about 398 million) is refused and leaves no capture running.
    const uint64_t f = uint64_t(s_capture.factor);
    const uint64_t count = uint64_t(desc.Width) * desc.Height * f * f * 3;
    if (count == 0 || count > kMaxAccumulation)
    {
        if (DbgCat_QV.IsEnabled())
            DbgCat_QV.Error("Upsampled screenshot of %u x %u at factor %d is too large\n", desc.Width, desc.Height,
                            s_capture.factor);
        return;
    }
    s_capture.width = desc.Width;
    s_capture.height = desc.Height;
    s_capture.sums.assign(size_t(count), 0);
}

void AddUpsampledScreenshotSample(int x, int y)
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    Capture& c = s_capture;
    // Copies the whole back buffer into the frame texture and draws it into the sum without
    // clearing, pass 0 for the first sample and pass 1 after; nothing happens until Begin has
    // armed the counter and the frame texture exists.
    if (GpuMode())
    {
        IDirect3DSurface9* level = nullptr;
        if (s_gpu.frame == nullptr || s_gpu.samples == 0 || s_gpu.frame->GetSurfaceLevel(0, &level) < 0 ||
            level == nullptr)
            return;
        RenderDevice::BeginScene();
        s_pDevice->StretchRect(BackBuffer(), nullptr, level, nullptr, D3DTEXF_NONE);
        level->Release();
        DrawPass(s_gpu.sum, s_gpu.frame, s_gpu.samples == 1 ? 0 : 1, 1.0f, false);
        RenderDevice::EndScene();
        ++s_gpu.samples;
        return;
    }
    // Sample positions have to lie inside the factor grid, and a sample whose size differs from
    // the size taken at Begin is skipped.
    if (c.sums.empty() || x < 0 || y < 0 || x >= c.factor || y >= c.factor)
        return;
    IDirect3DSurface9* shot = ToArgb(GetInternalScreenshot(c.sampleSurface, 0, 0));
    if (shot == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (shot->GetDesc(&desc) >= 0 && desc.Width == c.width && desc.Height == c.height &&
        shot->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0)
    {
        const size_t f = size_t(c.factor);
        const size_t rowValues = size_t(c.width) * f * 3;
        for (size_t r = 0; r < c.height; ++r)
        {
            const uint8_t* src = static_cast<const uint8_t*>(locked.pBits) + r * size_t(locked.Pitch);
            // Sample row r lands on sums row r*factor + y and each column steps factor pixels;
            // with factor 2 and sample (1, 0), pixel (0, 0) fills upsampled pixel (1, 0), sums
            // index 3.
            uint32_t* dst = &c.sums[(r * f + size_t(y)) * rowValues + size_t(x) * 3];
            for (size_t col = 0; col < c.width; ++col, src += 4, dst += f * 3)
            {
                dst[0] += src[0];
                dst[1] += src[1];
                dst[2] += src[2];
            }
        }
        shot->UnlockRect();
    }
    shot->Release();
}

// Does nothing in GPU mode. With n below 2 the full upsampled image is written, each sum divided
// by m (0 taken as 1); otherwise each n-independent factor block is summed and divided by n and
// then by m. The sums are freed only when the file opened, so they stay for another attempt.
void EndUpsampledScreenshot(const char* path, unsigned n, unsigned m)
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    Capture& c = s_capture;
    if (GpuMode() || c.sums.empty() || path == nullptr)
        return;
    const unsigned divisor = m == 0 ? 1 : m;
    std::vector<uint8_t> bytes;
    uint32_t width = c.width, height = c.height;
    if (n < 2)
    {
        width = c.width * uint32_t(c.factor);
        height = c.height * uint32_t(c.factor);
        bytes.resize(c.sums.size());
        for (size_t i = 0; i < c.sums.size(); ++i)
            bytes[i] = uint8_t(std::min<uint32_t>(c.sums[i] / divisor, 255));
    }
    else
        ReduceBlocks(bytes, n, divisor);
    if (WriteTarga(path, bytes.data(), width, height))
        FreeSums();
}

bool DoingUpsampledScreenshot()
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    // A CPU capture counts as running while sums exist, a GPU one while the counter is non-zero.
    return GpuMode() ? s_gpu.samples > 0 : !s_capture.sums.empty();
}

void BeginAAMotionBlurMovie()
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    Capture& c = s_capture;
    // Off the render thread only the request is recorded; the render thread acts on it when it
    // next calls this function.
    if (!IsRenderThread())
    {
        c.beginRequest = true;
        return;
    }
    D3DSURFACE_DESC desc{};
    if (GpuMode())
    {
        // Runs once per request while no readback exists, creating a float sum texture, an 8-bit
        // frame texture and a system-memory readback at back-buffer size, then binding the effect
        // with fresh handle data. Creation results are not checked here; later calls test the
        // pointers.
        if (!c.beginRequest || s_gpu.readback != nullptr || !BackBufferDesc(desc))
            return;
        s_pDevice->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
                                 D3DPOOL_DEFAULT, &s_gpu.sum, nullptr);
        s_pDevice->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &s_gpu.frame, nullptr);
        s_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                               &s_gpu.readback, nullptr);
        if (s_gpu.shader)
            s_gpu.shader->SetShaderData(nullptr);
        s_gpu.shader = nullptr;
        s_gpu.data = nullptr;
        if (IShaderCache* cache = GetEngineShaderCache())
            s_gpu.shader = cache->GetShader(YOK::StrID("shaders/QV/ssprocess.fx"));
        if (s_gpu.shader)
        {
            s_gpu.data = new ScreenshotProcessingShaderData();
            s_gpu.shader->SetShaderData(s_gpu.data);
        }
        c.beginRequest = false;
        return;
    }
    // Creates the movie target entry, kept in marker, and the reused sample surface; if the
    // surface cannot be made it stays null and each sample then allocates its own.
    if (!c.beginRequest || c.marker != -1)
        return;
    if (!BackBufferDesc(desc))
        return;
    RenderDevice::RTCreateInfo info;
    info.SetSize(int(desc.Width), int(desc.Height));
    info.colorType = 0;
    info.depthType = 0;
    info.colorFormat = D3DFMT_A16B16G16R16;
    info.name = YOK::StrID("Movie FP RT");
    c.marker = RenderDevice::CreateRenderTarget(info);
    if (s_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                               &c.sampleSurface, nullptr) < 0)
        c.sampleSurface = nullptr;
    c.beginRequest = false;
}

void EndAAMotionBlurScreenshot(const char* path, unsigned divisor)
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    Capture& c = s_capture;
    // Records the path and divisor, then writes only on the render thread; elsewhere the request
    // waits for a later render-thread call, which may pass a null path to keep them.
    if (GpuMode())
    {
        if (path != nullptr)
        {
            s_gpu.path = path;
            s_gpu.divisor = divisor;
            s_gpu.writeRequest = true;
        }
        if (IsRenderThread() && s_gpu.writeRequest)
            WriteGpuCapture();
        return;
    }
    // Reduces factor-sized blocks divided by divisor alone into the reused output buffer, and
    // frees the sums even if the file did not open.
    if (c.sums.empty() || path == nullptr)
        return;
    ReduceBlocks(c.output, divisor, 1);
    WriteTarga(path, c.output.data(), c.width, c.height);
    FreeSums();
}

void EndAAMotionBlurMovie()
{
    YOK::CCriticalSectionGuard guard(DeviceLock());
    Capture& c = s_capture;
    // Same request scheme as BeginAAMotionBlurMovie.
    if (!IsRenderThread())
    {
        c.endRequest = true;
        return;
    }
    if (!c.endRequest)
        return;
    if (GpuMode())
    {
        // The GPU request stays pending until the readback exists, and is then served by releasing
        // the GPU resources.
        if (s_gpu.readback == nullptr)
            return;
        ReleaseGpu();
        c.endRequest = false;
        return;
    }
    // Drops the movie target entry, the sample surface and the sums, so a new begin request can
    // run.
    if (c.marker != -1)
        RenderDevice::ReleaseRenderTarget(c.marker);
    c.marker = -1;
    if (c.sampleSurface != nullptr)
        c.sampleSurface->Release();
    c.sampleSurface = nullptr;
    FreeSums();
    c.endRequest = false;
}

void ReleaseScreenshotData()
{
    // Resets the prepared data and all CPU and GPU capture state, including pending requests and
    // the reused output buffer, from any thread.
    YOK::CCriticalSectionGuard guard(DeviceLock());
    s_ScreenshotData = MacMarendoScreenshotData();
    Capture& c = s_capture;
    if (c.sampleSurface != nullptr)
        c.sampleSurface->Release();
    c.sampleSurface = nullptr;
    c.marker = -1;
    c.beginRequest = c.endRequest = false;
    FreeSums();
    ReleaseGpu();
    s_gpu.samples = 0;
    s_gpu.writeRequest = false;
    std::vector<uint8_t>().swap(c.output);
}

} // namespace QV
