/*
 * Describes the single display output an adapter exposes, built from the display manager's
 * resolution list, the desktop refresh rate and the current GPU. Mode listing and closest-mode
 * matching both build modes from that list at the truncated desktop rate. Matching narrows the
 * candidates first toward the request, then toward the current resolution. Gamma calls work only
 * after TakeOwnership with Exclusive set: taking ownership saves the screen device's gamma table,
 * the gamma calls read and write that table, and ReleaseOwnership restores the saved one.
 */
#include "Direct3D/DXGI/TvnDXGIOutput.h"

#include "Core/CVodirGPU.h"
#include "Device/Vodir3DDevice.h"
#include "Display/CVodirDisplayManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
UINT DesktopRate()
{
    // Truncates to whole hertz, so 59.94 becomes 59, and every mode is reported with denominator
    // 1.
    return UINT(float(CVodirDisplayManager::GetDesktopRefreshRate()));
}

bool HasModes(DXGI_FORMAT format)
{
    // Only these four formats get modes; any other format lists none.
    return format == DXGI_FORMAT_R10G10B10A2_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM ||
           format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

bool SameMode(const DXGI_MODE_DESC& a, const DXGI_MODE_DESC& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate.Numerator == b.RefreshRate.Numerator &&
           a.RefreshRate.Denominator == b.RefreshRate.Denominator && a.Format == b.Format &&
           a.ScanlineOrdering == b.ScanlineOrdering && a.Scaling == b.Scaling;
}

// Keeps, in order, the candidates whose distance to the target is the smallest.
template <typename Distance> void KeepClosest(std::vector<DXGI_MODE_DESC>& candidates, Distance&& distance)
{
    // An empty list stays empty. Ties all survive, so a later filter can still choose among them.
    if (candidates.empty())
        return;
    auto best = distance(candidates.front());
    for (const DXGI_MODE_DESC& mode : candidates)
        best = std::min(best, distance(mode));
    // Order is preserved, so the first survivor is the earliest-listed of the closest modes.
    std::erase_if(candidates, [&](const DXGI_MODE_DESC& mode) { return distance(mode) != best; });
}

void FilterByCloseness(std::vector<DXGI_MODE_DESC>& candidates, const DXGI_MODE_DESC& target)
{
    // A zero height means no size was given, so size does not filter. Distance is the squared gap,
    // taken from unsigned differences so nothing wraps. A 1600x900 request against 1280x720,
    // 1920x1080 and 2560x1440 gives 134800, 134800 and 1213200, which keeps the first two.
    if (target.Height != 0)
        KeepClosest(candidates, [&](const DXGI_MODE_DESC& mode) {
            const uint64_t dw = mode.Width > target.Width ? mode.Width - target.Width : target.Width - mode.Width;
            const uint64_t dh = mode.Height > target.Height ? mode.Height - target.Height : target.Height - mode.Height;
            return dw * dw + dh * dh;
        });
    // A rate of 0/0 means none was given. FindClosestMatchingMode rejects a zero denominator with
    // a nonzero numerator, and the current mode always has denominator 1, so the division is
    // defined.
    if (target.RefreshRate.Numerator != 0 || target.RefreshRate.Denominator != 0)
    {
        const double rate = double(target.RefreshRate.Numerator) / double(target.RefreshRate.Denominator);
        KeepClosest(candidates, [&](const DXGI_MODE_DESC& mode) {
            return std::fabs(double(mode.RefreshRate.Numerator) / double(mode.RefreshRate.Denominator) - rate);
        });
    }
}
} // namespace

HRESULT TvnDXGIOutput::QueryInterface(REFIID riid, void** ppv)
{
    // Every output interface version up to IDXGIOutput6 maps to the one IDXGIOutput6 pointer.
    if (ppv != nullptr && (riid == IID_IDXGIOutput || riid == IID_IDXGIOutput1 || riid == IID_IDXGIOutput2 ||
                           riid == IID_IDXGIOutput3 || riid == IID_IDXGIOutput4 || riid == IID_IDXGIOutput5 ||
                           riid == IID_IDXGIOutput6))
    {
        AddRef();
        *ppv = static_cast<IDXGIOutput6*>(this);
        return S_OK;
    }
    return TvnDXGIObject::QueryInterface(riid, ppv);
}

HRESULT TvnDXGIOutput::GetDesc(DXGI_OUTPUT_DESC* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_UNSUPPORTED;
    std::memset(pDesc->DeviceName, 0, sizeof(pDesc->DeviceName));
    if (const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU())
    {
        // Copied like wcsncpy: at most 32 units, the rest zero-filled.
        const std::u16string name = gpu->deviceName.GetUTF16();
        std::copy_n(name.data(), std::min<size_t>(name.size(), 32), pDesc->DeviceName);
    }
    // The desktop size comes from the video options in full screen, otherwise from the desktop
    // window's client area; it stays zero if neither gives one.
    pDesc->DesktopCoordinates = RECT{0, 0, 0, 0};
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    if (options.fullScreen != 0)
    {
        pDesc->DesktopCoordinates.right = LONG(options.width);
        pDesc->DesktopCoordinates.bottom = LONG(options.height);
    }
    else if (HWND desktop = GetDesktopWindow())
    {
        RECT client{};
        if (GetClientRect(desktop, &client))
        {
            pDesc->DesktopCoordinates.right = client.right - client.left;
            pDesc->DesktopCoordinates.bottom = client.bottom - client.top;
        }
    }
    pDesc->AttachedToDesktop = TRUE;
    pDesc->Rotation = DXGI_MODE_ROTATION_UNSPECIFIED;
    // A fixed non-null monitor handle; no real monitor is looked up.
    pDesc->Monitor = reinterpret_cast<HMONITOR>(uintptr_t(1));
    return S_OK;
}

// The flags argument is ignored.
HRESULT TvnDXGIOutput::GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT, UINT* pNumModes, DXGI_MODE_DESC* pDesc)
{
    // Without the count the array's capacity is unknown: nothing can be written safely.
    if (pDesc != nullptr && pNumModes == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    std::vector<DXGI_MODE_DESC> modes;
    // A format without modes gives an empty list, so a count query returns 0 with S_OK.
    if (HasModes(EnumFormat))
    {
        const UINT rate = DesktopRate();
        ResInfo info;
        // An index whose lookup fails is skipped, and duplicates are not removed here.
        for (size_t i = 0; i < CVodirDisplayManager::GetResolutionCount(); ++i)
            if (CVodirDisplayManager::GetResolution(i, info))
                modes.push_back({info.width, info.height, {rate, 1}, EnumFormat,
                                 DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED});
    }
    // Count query: with no array, only the number of modes is written, and a call with both
    // pointers null succeeds without doing anything.
    if (pDesc == nullptr)
    {
        if (pNumModes != nullptr)
            *pNumModes = UINT(modes.size());
        return S_OK;
    }
    // Copies as many modes as the caller's count allows and reports how many went in. For 5 modes
    // with room for 3, it writes 3, sets the count to 3 and returns DXGI_ERROR_MORE_DATA.
    const size_t filled = std::min<size_t>(*pNumModes, modes.size());
    std::copy_n(modes.begin(), filled, pDesc);
    *pNumModes = UINT(filled);
    return filled < modes.size() ? DXGI_ERROR_MORE_DATA : S_OK;
}

bool TvnDXGIOutput::SelectClosestMode(std::vector<DXGI_MODE_DESC> candidates, const DXGI_MODE_DESC& request,
                                      const DXGI_MODE_DESC& current, DXGI_MODE_DESC& out)
{
    // The request is matched first, and the current mode then breaks ties. In the 1600x900
    // example, a current 1920x1080 leaves only 1920x1080.
    FilterByCloseness(candidates, request);
    FilterByCloseness(candidates, current);
    if (candidates.empty())
        return false;
    // After both filters, the earliest remaining candidate in list order is the answer.
    out = candidates.front();
    return true;
}

HRESULT TvnDXGIOutput::FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch, DXGI_MODE_DESC* pClosestMatch,
                                               IUnknown* pConcernedDevice)
{
    if (pModeToMatch == nullptr || pClosestMatch == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    const DXGI_MODE_DESC& request = *pModeToMatch;
    // Width and height must both be given or both be zero. A zero denominator is allowed only with
    // a zero numerator, which skips rate matching.
    if ((request.Width == 0) != (request.Height == 0))
        return DXGI_ERROR_INVALID_CALL;
    if (request.RefreshRate.Denominator == 0 && request.RefreshRate.Numerator != 0)
        return DXGI_ERROR_INVALID_CALL;
    // An unknown format is accepted only when a device is given, and R8G8B8A8_UNORM is then used
    // as every candidate's format.
    if (request.Format == DXGI_FORMAT_UNKNOWN && pConcernedDevice == nullptr)
        return DXGI_ERROR_INVALID_CALL;

    const DXGI_FORMAT format = request.Format != DXGI_FORMAT_UNKNOWN ? request.Format : DXGI_FORMAT_R8G8B8A8_UNORM;
    const UINT rate = DesktopRate();
    std::vector<DXGI_MODE_DESC> candidates;
    const size_t count = CVodirDisplayManager::GetResolutionCount();
    ResInfo info;
    // Stops at the first index whose lookup fails, unlike GetDisplayModeList, and drops exact
    // duplicates so ties are not repeated.
    for (size_t i = 0; i < count && CVodirDisplayManager::GetResolution(i, info); ++i)
    {
        const DXGI_MODE_DESC mode{info.width, info.height, {rate, 1}, format, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                  DXGI_MODE_SCALING_STRETCHED};
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](const DXGI_MODE_DESC& seen) { return SameMode(seen, mode); }))
            candidates.push_back(mode);
    }
    // The current resolution becomes the second filter's target, at the same rate and format as
    // the candidates.
    ResInfo now;
    CVodirDisplayManager::GetCurrentResolution(now);
    const DXGI_MODE_DESC current{now.width, now.height, {rate, 1}, format, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                DXGI_MODE_SCALING_UNSPECIFIED};
    // Fails only when no resolution was found, because the filters never empty a list that is not
    // empty.
    return SelectClosestMode(std::move(candidates), request, current, *pClosestMatch) ? S_OK
                                                                                        : DXGI_ERROR_UNSUPPORTED;
}

HRESULT TvnDXGIOutput::TakeOwnership(IUnknown*, BOOL Exclusive)
{
    // The current gamma table is saved even for shared ownership, but only exclusive ownership
    // enables the gamma calls.
    mSavedGamma.clear();
    CVodirDisplayManager::GetScreenDevice().GetGammaTable(mSavedGamma, 0);
    mOwned = Exclusive != 0;
    return S_OK;
}

void TvnDXGIOutput::ReleaseOwnership()
{
    // Restores the table saved by TakeOwnership and disables the gamma calls again.
    CVodirDisplayManager::GetScreenDevice().SetGammaTable(mSavedGamma);
    mOwned = false;
    mSavedGamma.clear();
}

HRESULT TvnDXGIOutput::GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* pGammaCaps)
{
    // The gamma calls need exclusive ownership; without it they fail with DXGI_ERROR_INVALID_CALL.
    if (pGammaCaps == nullptr || !mOwned)
        return DXGI_ERROR_INVALID_CALL;
    pGammaCaps->ScaleAndOffsetSupported = TRUE;
    pGammaCaps->MaxConvertedValue = 1.0f;
    pGammaCaps->MinConvertedValue = 0.0f;
    pGammaCaps->NumGammaControlPoints = kGammaPoints;
    // The control points are evenly spaced, from 0 at the first to 1 at the last.
    for (UINT i = 0; i < kGammaPoints; ++i)
        pGammaCaps->ControlPointPositions[i] = float(i) / float(kGammaPoints - 1);
    return S_OK;
}

std::vector<NColorRGB> TvnDXGIOutput::BuildGammaTable(const DXGI_GAMMA_CONTROL& control)
{
    // Each channel is scale times curve plus offset: scale 0.5, curve 0.8 and offset 0.1 give 0.5.
    std::vector<NColorRGB> table(kGammaPoints);
    for (UINT i = 0; i < kGammaPoints; ++i)
    {
        const DXGI_RGB& curve = control.GammaCurve[i];
        table[i] = NColorRGB{control.Scale.Red * curve.Red + control.Offset.Red,
                             control.Scale.Green * curve.Green + control.Offset.Green,
                             control.Scale.Blue * curve.Blue + control.Offset.Blue};
    }
    return table;
}

HRESULT TvnDXGIOutput::SetGammaControl(const DXGI_GAMMA_CONTROL* pArray)
{
    if (pArray == nullptr || !mOwned)
        return DXGI_ERROR_INVALID_CALL;
    // A nonzero return from the screen device counts as failure.
    return CVodirDisplayManager::GetScreenDevice().SetGammaTable(BuildGammaTable(*pArray)) == 0
               ? S_OK
               : DXGI_ERROR_INVALID_CALL;
}

HRESULT TvnDXGIOutput::GetGammaControl(DXGI_GAMMA_CONTROL* pArray)
{
    if (pArray == nullptr || !mOwned)
        return DXGI_ERROR_INVALID_CALL;
    std::vector<NColorRGB> table;
    // Fails if the device reports an error or returns fewer points than the curve needs.
    if (CVodirDisplayManager::GetScreenDevice().GetGammaTable(table, kGammaPoints) != 0 || table.size() < kGammaPoints)
        return DXGI_ERROR_INVALID_CALL;
    // With identity scale and offset, building a table from the returned control reproduces the
    // device's table exactly, since 1 × c + 0 = c.
    pArray->Scale = DXGI_RGB{1.0f, 1.0f, 1.0f};
    pArray->Offset = DXGI_RGB{0.0f, 0.0f, 0.0f};
    for (UINT i = 0; i < kGammaPoints; ++i)
        pArray->GammaCurve[i] = DXGI_RGB{table[i].red, table[i].green, table[i].blue};
    return S_OK;
}

HRESULT TvnDXGIOutput::GetDesc1(DXGI_OUTPUT_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    std::memset(pDesc, 0, sizeof(*pDesc));
    const std::u16string name = u"VODIR MONITOR";
    std::copy(name.begin(), name.end(), pDesc->DeviceName);
    // Starts at the gamma 2.2 BT.709 space and switches to the PQ BT.2020 space only when the
    // current GPU's best caps device supports HDR10 on the screen device.
    pDesc->ColorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    if (const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU())
        if (Vodir3DDevice* caps = gpu->GetBestMatchingCapsDevice())
            if (caps->SupportsHDRMode(Vodir3D::HDRMode::HDR10, CVodirDisplayManager::GetScreenDevice()))
                pDesc->ColorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    return S_OK;
}
