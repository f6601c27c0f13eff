// The render device's table of render targets: entry 0 the back buffer, the scene and reduced-resolution
// targets, binding, copies and resolves.
#include "reRenderDevice.h"

#include "reRenderDeviceState.h"
#include "reRenderTarget.h"
#include "reRenderVars.h"
#include "reShellLink.h"

#include <d3dx9tex.h>

#include <strings.h>

#include <cstring>
#include <mutex>

namespace QV
{
namespace DeviceState
{
// Owns every RenderTarget it holds; ReleaseRenderTarget and DeleteRenderTargets delete them. A
// released entry becomes nullptr instead of being erased, so the indices of live targets never
// shift. CreateRenderTarget fills those empty slots first. Entry 0 is the back buffer wrapper.
std::vector<RenderTarget*> s_renderTargets;
// -1 means nothing is bound yet. CreateDefaultRenderTarget then sees a value other than 0 and
// activates the back buffer.
int s_currentRenderTarget = -1;
// 0 means the back buffer is also the scene target. A positive value is a table index; -1 follows
// a failed creation.
int s_mainRenderTarget = 0;

// The render thread changes the table; other threads only ask for a target's size, under this lock.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

// Deleting a nullptr slot is harmless, so released entries need no check. Resetting the indices
// makes the next CreateDefaultRenderTarget rebuild entry 0 and bind it.
void DeleteRenderTargets()
{
    std::lock_guard guard(TableLock());
    for (RenderTarget* target : s_renderTargets)
        delete target;
    s_renderTargets.clear();
    s_currentRenderTarget = -1;
    s_mainRenderTarget = 0;
}
} // namespace DeviceState

using namespace DeviceState;

namespace
{
// Bounds-checked lookup. A negative index (including -1), an index past the end and a released
// slot all give nullptr, so callers need only one null test.
RenderTarget* At(int index)
{
    return index >= 0 && size_t(index) < s_renderTargets.size() ? s_renderTargets[size_t(index)] : nullptr;
}

// A scene dimension: pixels when positive, the back buffer's when 0, a percentage of it rounded down to a
// multiple of 8 when negative.
int WantedSize(int setting, int backBuffer)
{
    if (setting > 0)
        return setting;
    if (setting == 0)
        return backBuffer;
    // Worked example with setting -50 and backBuffer 1280: (-50 + 64000) / 100 = 639, then (639 +
    // 7) & ~7 = 640. For -75 and 1080: 80950 / 100 = 809, which becomes 816.
    return ((-50 - backBuffer * setting) / 100 + 7) & ~7;
}
} // namespace

size_t RenderDevice::GetRenderTargetTableSize()
{
    return s_renderTargets.size();
}

RenderTarget* RenderDevice::GetRenderTargetObject(int index)
{
    return At(index);
}

// Wraps the device's current render target 0 as the back buffer entry, using its surface
// description as the size and format. An existing entry 0 is deleted and replaced in place, so
// index 0 stays the back buffer every time this is called.
void RenderDevice::CreateDefaultRenderTarget()
{
    if (s_pDevice == nullptr)
        return;
    IDirect3DSurface9* backBuffer = nullptr;
    // If the device has no render target to return, the table is left unchanged.
    if (s_pDevice->GetRenderTarget(0, &backBuffer) < 0 || backBuffer == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    backBuffer->GetDesc(&desc);
    RTCreateInfo info;
    info.width = int(desc.Width);
    info.height = int(desc.Height);
    info.colorType = 2;
    info.depthType = 0;
    info.colorFormat = desc.Format;
    info.aaMode = 0;
    info.name = YOK::StrID("back_buffer");
    // The wrapper is built outside the lock, which is held only while the table itself changes.
    auto* target = new RenderTarget(backBuffer, info);
    {
        std::lock_guard guard(TableLock());
        if (s_renderTargets.empty())
            s_renderTargets.push_back(target);
        else
        {
            delete s_renderTargets[0];
            s_renderTargets[0] = target;
        }
    }
    // Binds the new entry only when another index, or -1, was current.
    if (s_currentRenderTarget != 0)
    {
        target->Activate(TRTBufferMask(3));
        s_currentRenderTarget = 0;
    }
}

// On failure it returns -1 and sets the resource-failure flag. Otherwise it takes the first empty
// slot, so for a table [bb, A, null, C] the new target lands at index 2; with no gap it is
// appended.
int RenderDevice::CreateRenderTarget(RTCreateInfo& info)
{
    auto* target = new RenderTarget(info);
    if (!target->CreatedOk())
    {
        delete target;
        ReportResourceFailure();
        return -1;
    }
    std::lock_guard guard(TableLock());
    for (size_t slot = 0; slot < s_renderTargets.size(); ++slot)
        if (s_renderTargets[slot] == nullptr)
        {
            s_renderTargets[slot] = target;
            return int(slot);
        }
    s_renderTargets.push_back(target);
    return int(s_renderTargets.size() - 1);
}

void RenderDevice::ReleaseRenderTarget(int index)
{
    // Index 0 is never released here, so the back buffer entry survives every release.
    if (index <= 0 || At(index) == nullptr)
        return;
    // The back buffer is bound first, so the deleted target is never the current one.
    if (index == s_currentRenderTarget)
    {
        if (RenderTarget* zero = At(0))
            zero->Activate(TRTBufferMask(3));
        s_currentRenderTarget = 0;
    }
    std::lock_guard guard(TableLock());
    delete s_renderTargets[size_t(index)];
    s_renderTargets[size_t(index)] = nullptr;
}

void RenderDevice::SetRenderTarget(int index, bool force, TRTBufferMask mask)
{
    // force re-activates a target that is already current, for example with a different buffer
    // mask. An empty index leaves the binding and s_currentRenderTarget unchanged.
    if (index == s_currentRenderTarget && !force)
        return;
    RenderTarget* target = At(index);
    if (target == nullptr)
        return;
    target->Activate(mask);
    s_currentRenderTarget = index;
}

int RenderDevice::GetRenderTarget()
{
    return s_currentRenderTarget;
}

void RenderDevice::GetRenderTargetDims(int index, int& width, int& height)
{
    // This lookup runs under the lock because other threads call it. For an invalid index, width
    // and height keep whatever the caller passed in.
    std::lock_guard guard(TableLock());
    if (RenderTarget* target = At(index))
    {
        width = target->Info().width;
        height = target->Info().height;
    }
}

D3DFORMAT RenderDevice::GetRenderTargetFormat(int index)
{
    RenderTarget* target = At(index);
    // D3DFORMAT(0) is D3DFMT_UNKNOWN, returned for a missing target.
    return target != nullptr ? target->Info().colorFormat : D3DFORMAT(0);
}

IDirect3DTexture9* RenderDevice::GetRenderTargetTexture(int index)
{
    RenderTarget* target = At(index);
    // Only colour type 1 has a texture; surface targets (type 2) return nullptr.
    return target != nullptr && target->Info().colorType == 1 ? target->ColorTexture() : nullptr;
}

IDirect3DTexture9* RenderDevice::GetRenderTargetDepthTexture(int index)
{
    RenderTarget* target = At(index);
    // Only depth type 1 has a depth texture; depth-stencil surface targets return nullptr.
    return target != nullptr && target->Info().depthType == 1 ? target->DepthTexture() : nullptr;
}

const RenderDevice::RTCreateInfo* RenderDevice::GetRenderTargetInfo(int index)
{
    RenderTarget* target = At(index);
    // The pointer refers into the target and lives only until that target is released.
    return target != nullptr ? &target->Info() : nullptr;
}

void RenderDevice::SetRenderTargetName(int index, YOK::StrID name)
{
    if (RenderTarget* target = At(index))
        target->Info().name = name;
}

bool RenderDevice::IsRenderTargetValid(int index)
{
    RenderTarget* target = At(index);
    return target != nullptr && target->IsValid();
}

void RenderDevice::SetRenderTargetValid(int index)
{
    if (RenderTarget* target = At(index))
        target->SetValid();
}

void RenderDevice::ResolveRenderTarget(int index, TRTBufferMask mask)
{
    RenderTarget* target = At(index);
    if (target == nullptr || s_pDevice == nullptr)
        return;
    const RTCreateInfo& info = target->Info();
    // A texture target has no multisampled colour surface of its own: there is nothing to resolve from then.
    if ((mask & RTBufferColor) != 0 && info.aaMode != 0 && info.colorType == 1 && target->ColorSurface() != nullptr &&
        target->ColorTexture() != nullptr)
    {
        IDirect3DSurface9* level = nullptr;
        if (target->ColorTexture()->GetSurfaceLevel(0, &level) >= 0 && level != nullptr)
        {
            s_pDevice->StretchRect(target->ColorSurface(), nullptr, level, nullptr, D3DTEXF_NONE);
            // GetSurfaceLevel added a reference to the level, which is dropped here.
            level->Release();
        }
    }
    if ((mask & RTBufferDepth) != 0)
        target->ResolveDepth();
}

void RenderDevice::CopyCurrentRenderTarget(int index)
{
    // A copy onto the bound target itself is skipped. Because StretchRect scales with linear
    // filtering, the two targets may differ in size.
    if (index == s_currentRenderTarget || s_pDevice == nullptr)
        return;
    RenderTarget* target = At(index);
    RenderTarget* current = At(s_currentRenderTarget);
    if (target == nullptr || current == nullptr)
        return;
    IDirect3DSurface9* source = current->ColorSurface();
    IDirect3DSurface9* sourceLevel = nullptr;
    // A texture target has no separate colour surface, so its level 0 is the source.
    if (source == nullptr && current->ColorTexture() != nullptr &&
        current->ColorTexture()->GetSurfaceLevel(0, &sourceLevel) >= 0)
        source = sourceLevel;
    IDirect3DSurface9* destination = nullptr;
    bool releaseDestination = false;
    if (target->Info().colorType == 1 && target->ColorTexture() != nullptr)
        releaseDestination = target->ColorTexture()->GetSurfaceLevel(0, &destination) >= 0;
    else
        destination = target->ColorSurface();
    if (source != nullptr && destination != nullptr)
        s_pDevice->StretchRect(source, nullptr, destination, nullptr, D3DTEXF_LINEAR);
    // Only surfaces obtained through GetSurfaceLevel are released; ColorSurface pointers were not
    // referenced here.
    if (releaseDestination && destination != nullptr)
        destination->Release();
    if (sourceLevel != nullptr)
        sourceLevel->Release();
}

void RenderDevice::SaveRenderTargetImageToFile(int index, const char* path)
{
    RenderTarget* target = At(index);
    if (target == nullptr || path == nullptr || target->Info().colorType != 1 || target->ColorTexture() == nullptr)
        return;
    const size_t length = std::strlen(path);
    // At least one character must precede the extension: "a.png" is accepted, ".png" is not.
    if (length < 5)
        return;
    const char* ending = path + length - 4;
    D3DXIMAGE_FILEFORMAT format;
    // The last four characters choose the format, ignoring case. Any other extension writes
    // nothing.
    if (strcasecmp(ending, ".jpg") == 0)
        format = D3DXIFF_JPG;
    else if (strcasecmp(ending, ".tga") == 0)
        format = D3DXIFF_TGA;
    else if (strcasecmp(ending, ".png") == 0)
        format = D3DXIFF_PNG;
    else if (strcasecmp(ending, ".bmp") == 0)
        format = D3DXIFF_BMP;
    else
        return;
    Transvane_D3DXSaveTextureToFileA_9(path, format, target->ColorTexture(), nullptr);
}

void RenderDevice::ReallocMainRenderTarget()
{
    int& index = s_mainRenderTarget;
    RenderTarget* zero = At(0);
    if (zero == nullptr)
        return;
    const int backWidth = int(s_presentParams.BackBufferWidth);
    const int backHeight = int(s_presentParams.BackBufferHeight);
    const int width = WantedSize(Vars::SceneWidth, backWidth);
    const int height = WantedSize(Vars::SceneHeight, backHeight);
    // A separate scene target is wanted when either size setting or antialiasing is non-zero. For
    // example, SceneWidth -50 and SceneHeight 0 with a 1280x720 back buffer give 640x720.
    const bool wanted = Vars::SceneWidth != 0 || Vars::SceneHeight != 0 || Vars::Antialiasing != 0;

    if (!wanted && index != 0)
    {
        ReleaseRenderTarget(index);
        index = 0;
    }
    if (wanted && index != 0)
    {
        RenderTarget* target = At(index);
        // Clearing the index to 0 routes this case into the creation step below.
        if (target == nullptr)
            index = 0; // a failed creation (-1) or a slot released elsewhere: create anew
        else if (target->Info().width != width || target->Info().height != height ||
                 target->Info().aaMode != Vars::Antialiasing)
        {
            ReleaseRenderTarget(index);
            index = 0;
        }
    }
    if (wanted && index == 0)
        zero->ReleaseDepth();
    if (!wanted)
    {
        // The depth is rebuilt only when missing. The size is updated under the lock because other
        // threads read it through GetRenderTargetDims.
        if (zero->DepthSurface() == nullptr)
        {
            {
                std::lock_guard guard(TableLock());
                zero->Info().width = backWidth;
                zero->Info().height = backHeight;
            }
            zero->CreateMainDepth(s_mainDepthFormat);
            // Re-activated only when the back buffer is bound, after its depth has changed.
            if (s_currentRenderTarget == 0)
                zero->Activate(TRTBufferMask(3));
        }
        index = 0;
    }
    if (wanted && index == 0)
    {
        RTCreateInfo info;
        info.width = width;
        info.height = height;
        info.colorType = 2;
        // A D24S8 depth becomes a depth-stencil surface (type 2); any other format becomes a depth
        // texture (type 1).
        info.depthType = s_mainDepthFormat == D3DFMT_D24S8 ? 2 : 1;
        info.colorFormat = s_presentParams.BackBufferFormat;
        info.depthFormat = s_mainDepthFormat;
        info.aaMode = Vars::Antialiasing;
        info.name = YOK::StrID("main_render_target");
        // A failure stores -1. The next call finds At(-1) null and tries again.
        index = CreateRenderTarget(info);
    }
}

int RenderDevice::GetMainRenderTargetIndex()
{
    return s_mainRenderTarget;
}

void RenderDevice::ReallocLowResRenderTarget(int& index)
{
    // The scale is read once, on the first call; later changes are not seen. For example,
    // 1920x1080 at 0.5 gives 960x540.
    static const float s_scale = GetShellLink().GetLowResScaleFactor();
    const int width = int(float(s_presentParams.BackBufferWidth) * s_scale);
    const int height = int(float(s_presentParams.BackBufferHeight) * s_scale);
    if (index > 0)
    {
        RenderTarget* target = At(index);
        // A positive index whose slot is empty is left alone; nothing is created for it.
        if (target == nullptr)
            return;
        if (target->Info().width == width && target->Info().height == height)
            return;
        ReleaseRenderTarget(index);
        index = -1;
    }
    // Only -1 requests a creation, so an index of 0 leaves no low-resolution target.
    if (index != -1)
        return;
    RTCreateInfo info;
    info.width = width;
    info.height = height;
    info.colorType = 2;
    info.depthType = s_mainDepthFormat == D3DFMT_D24S8 ? 2 : 1;
    info.colorFormat = s_presentParams.BackBufferFormat;
    info.depthFormat = s_mainDepthFormat;
    info.aaMode = Vars::Antialiasing;
    info.name = YOK::StrID("low_res_render_target");
    index = CreateRenderTarget(info);
}

D3DFORMAT RenderDevice::GetMainRenderTargetDepthFormat()
{
    return s_mainDepthFormat;
}

bool RenderDevice::IsAntialiasingModeSupported(int mode)
{
    // Range checking against the four modes keeps s_aaSupported from being read out of bounds.
    return mode >= 0 && mode < 4 && s_aaSupported[mode];
}

} // namespace QV
