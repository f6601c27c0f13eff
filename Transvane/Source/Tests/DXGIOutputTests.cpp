// The DXGI output: modes from the display manager's list, closest-mode matching, descriptions and gamma.
#include <dxgi1_6.h>

#include "Direct3D/DXGI/TvnDXGIOutput.h"
#include "Display/CVodirDisplayManager.h"
#include "TvnD3D11DeviceFixture.h"
#include "UScreen.h"

#include <string>

namespace DXGIOutputTests
{
// Each test gets output 0 of adapter 0 as IDXGIOutput6, plus the factory; TearDown also clears the
// display manager's hooks and test state so that a list set by one test does not reach the next.
class DXGIOutput : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
        IDXGIAdapter* adapter = nullptr;
        ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
        IDXGIOutput* first = nullptr;
        ASSERT_EQ(adapter->EnumOutputs(0, &first), S_OK);
        // The adapter is released before the output is used; the output stays valid on its own
        // reference.
        adapter->Release();
        // The output is kept as IDXGIOutput6 so the tests can reach its newest methods; releasing
        // the first pointer leaves one reference for TearDown.
        ASSERT_EQ(first->QueryInterface(IID_IDXGIOutput6, reinterpret_cast<void**>(&output)), S_OK);
        first->Release();
    }
    void TearDown() override
    {
        if (output != nullptr)
            output->Release();
        if (factory != nullptr)
            factory->Release();
        // The hooks installed by UseResolutions are removed before the display manager and the
        // screen are reset.
        CVodirDisplayManager::SetResolutionHooks(nullptr, nullptr);
        CVodirDisplayManager::ResetForTesting();
        UScreen::ResetForTesting();
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }
    // Replaces the screen's resolution list.
    static void UseResolutions(std::vector<ResInfo> list)
    {
        // The hook captures the list by value, so it stays valid after this function returns; it
        // ignores the video options and always yields the same list.
        CVodirDisplayManager::ResetForTesting();
        CVodirDisplayManager::SetResolutionHooks(
            nullptr, [list](const VideoOptions&, std::vector<ResInfo>& out) { out = list; });
        CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    }
    // Builds a request in the only format the mode list reports, with ordering and scaling left
    // unspecified.
    static DXGI_MODE_DESC Mode(UINT width, UINT height, UINT numerator, UINT denominator)
    {
        return {width, height, {numerator, denominator}, DXGI_FORMAT_R8G8B8A8_UNORM,
                DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    }

    IDXGIFactory1* factory = nullptr;
    IDXGIOutput6* output = nullptr;
};

TEST_F(DXGIOutput, ModeListFollowsTheResolutionsAndFillsShortArrays)
{
    UseResolutions({{1280, 720, 0, 1}, {2048, 1536, 0, 1}, {1024, 768, 0, 1}});
    // 99 shows the count is overwritten: a format with no modes sets it to 0 and still returns
    // S_OK.
    UINT count = 99;
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 0, &count, nullptr), S_OK);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr), S_OK);
    // A null array asks only for the count, which matches the three resolutions.
    ASSERT_EQ(count, 3u);
    std::vector<DXGI_MODE_DESC> modes(3);
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, modes.data()), S_OK);
    // Every mode gets 60/1 Hz, progressive ordering and the requested format, whatever the
    // resolution entry holds.
    for (const DXGI_MODE_DESC& mode : modes)
    {
        EXPECT_EQ(mode.RefreshRate.Numerator, 60u);
        EXPECT_EQ(mode.RefreshRate.Denominator, 1u);
        EXPECT_EQ(mode.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE);
        EXPECT_EQ(mode.Scaling, DXGI_MODE_SCALING_UNSPECIFIED);
        EXPECT_EQ(mode.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    }
    // A short array is filled, the count says how far, and more data is reported.
    DXGI_MODE_DESC two[3] = {};
    // 77 marks the element past the given count, which must stay untouched.
    two[2].Width = 77;
    count = 2;
    // With room for 2 of the 3 modes, the first two are copied in list order, MORE_DATA is
    // returned and the count stays 2.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, two), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(two[0].Width, modes[0].Width);
    EXPECT_EQ(two[1].Width, modes[1].Width);
    EXPECT_EQ(two[2].Width, 77u);
    // A null count pointer is refused even when an array is given.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, nullptr, two), DXGI_ERROR_INVALID_CALL);
}

TEST_F(DXGIOutput, ClosestModeThroughTheScreensList)
{
    UseResolutions({{1280, 720, 0, 1}, {2048, 1536, 0, 1}});
    DXGI_MODE_DESC found{};
    const DXGI_MODE_DESC request = Mode(1920, 1080, 60, 1);
    // Neither entry is 1920×1080; 2048×1536 is chosen over 1280×720.
    ASSERT_EQ(output->FindClosestMatchingMode(&request, &found, nullptr), S_OK);
    EXPECT_EQ(found.Width, 2048u);
    EXPECT_EQ(found.Height, 1536u);
    EXPECT_EQ(found.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED);
    // The found mode reports stretched scaling and unspecified ordering, unlike the entries from
    // GetDisplayModeList.
    EXPECT_EQ(found.Scaling, DXGI_MODE_SCALING_STRETCHED);
    EXPECT_EQ(found.Format, DXGI_FORMAT_R8G8B8A8_UNORM);

    // Requests that cannot be matched are refused.
    IUnknown* someDevice = output;
    DXGI_MODE_DESC unknownFormat = Mode(1280, 720, 60, 1);
    unknownFormat.Format = DXGI_FORMAT_UNKNOWN;
    // An unknown format is refused without a device; with one it resolves to R8G8B8A8_UNORM.
    EXPECT_EQ(output->FindClosestMatchingMode(&unknownFormat, &found, nullptr), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(output->FindClosestMatchingMode(&unknownFormat, &found, someDevice), S_OK);
    EXPECT_EQ(found.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // A zero width or height alone, or a rate with a zero denominator and a non-zero numerator, is
    // refused.
    for (const DXGI_MODE_DESC& bad : {Mode(800, 0, 60, 1), Mode(0, 600, 60, 1), Mode(800, 600, 60, 0)})
        EXPECT_EQ(output->FindClosestMatchingMode(&bad, &found, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(output->FindClosestMatchingMode(nullptr, &found, nullptr), DXGI_ERROR_INVALID_CALL);

    // With no resolutions there is nothing to match: UNSUPPORTED, not INVALID_CALL.
    UseResolutions({});
    EXPECT_EQ(output->FindClosestMatchingMode(&request, &found, nullptr), DXGI_ERROR_UNSUPPORTED);
}

// SelectClosestMode is called directly on a fixed candidate list, with no output or display
// manager involved.
TEST(DXGIOutputSelection, SizeThenRateThenTheCurrentModeDecide)
{
    auto mode = [](UINT w, UINT h, UINT n, UINT d) {
        return DXGI_MODE_DESC{w, h, {n, d}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                              DXGI_MODE_SCALING_STRETCHED};
    };
    // All three candidates run at 60/1 Hz, so the rate never separates them.
    const std::vector<DXGI_MODE_DESC> candidates = {mode(1280, 720, 60, 1), mode(1024, 768, 60, 1),
                                                    mode(2048, 1536, 60, 1)};
    struct Case
    {
        DXGI_MODE_DESC request, current;
        UINT width;
    };
    // In the first case 1300×700 lies 20 from 1280×720 in each dimension, so size decides and the
    // current 2048×1536 is ignored; in the third, with size and rate both zero, 2048×1536 wins as
    // the candidate nearest the current 2000×1500.
    for (const Case& c : {
             // 59.94 Hz against 60/1 everywhere: the rate keeps every candidate of the closest size.
             Case{mode(1300, 700, 60000, 1001), mode(2048, 1536, 60, 1), 1280},
             // No size: the rate keeps all, the current mode decides.
             Case{mode(0, 0, 60, 1), mode(1024, 768, 60, 1), 1024},
             Case{mode(0, 0, 0, 0), mode(2000, 1500, 60, 1), 2048},
         })
    {
        DXGI_MODE_DESC out{};
        // A true result means a candidate was chosen and written to out.
        ASSERT_TRUE(TvnDXGIOutput::SelectClosestMode(candidates, c.request, c.current, out));
        EXPECT_EQ(out.Width, c.width);
    }
    // Equal distances keep the first in order.
    DXGI_MODE_DESC out{};
    // 110 is 10 from both 100 and 120, so the tie goes to the earlier candidate.
    ASSERT_TRUE(TvnDXGIOutput::SelectClosestMode({mode(100, 100, 60, 1), mode(120, 120, 60, 1)},
                                                 mode(110, 110, 60, 1), mode(0, 0, 60, 1), out));
    EXPECT_EQ(out.Width, 100u);
}

TEST_F(DXGIOutput, GammaNeedsOwnershipAndScalesTheCurve)
{
    DXGI_GAMMA_CONTROL_CAPABILITIES caps{};
    // Gamma calls are refused until the output is owned exclusively; non-exclusive ownership
    // succeeds but still gives no gamma access.
    EXPECT_EQ(output->GetGammaControlCapabilities(&caps), DXGI_ERROR_INVALID_CALL);
    // DXGI_GAMMA_CONTROL holds 1025 curve points, so it is put on the heap rather than the stack.
    auto control = std::make_unique<DXGI_GAMMA_CONTROL>();
    EXPECT_EQ(output->GetGammaControl(control.get()), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(output->TakeOwnership(nullptr, FALSE), S_OK);
    EXPECT_EQ(output->GetGammaControlCapabilities(&caps), DXGI_ERROR_INVALID_CALL);

    ASSERT_EQ(output->TakeOwnership(nullptr, TRUE), S_OK);
    ASSERT_EQ(output->GetGammaControlCapabilities(&caps), S_OK);
    // The 1025 points are spread evenly over 0 to 1: point 512 sits at 512/1024 = 0.5 and point
    // 1024 at 1.0.
    EXPECT_EQ(caps.NumGammaControlPoints, 1025u);
    EXPECT_EQ(caps.ControlPointPositions[512], 0.5f);
    EXPECT_EQ(caps.ControlPointPositions[1024], 1.0f);
    EXPECT_EQ(output->GetGammaControlCapabilities(nullptr), DXGI_ERROR_INVALID_CALL);

    // The screen's linear ramp comes back with identity scale and offset.
    ASSERT_EQ(output->GetGammaControl(control.get()), S_OK);
    EXPECT_EQ(control->Scale.Red, 1.0f);
    EXPECT_EQ(control->Offset.Blue, 0.0f);
    EXPECT_EQ(control->GammaCurve[512].Green, 0.5f);

    control->Scale = DXGI_RGB{2.0f, 2.0f, 2.0f};
    control->Offset = DXGI_RGB{0.5f, 0.5f, 0.5f};
    control->GammaCurve[10] = DXGI_RGB{0.25f, 0.0f, 0.125f};
    // The expected entry follows curve × scale + offset per channel: at point 10, red 0.25×2+0.5 =
    // 1.0, green 0×2+0.5 = 0.5, blue 0.125×2+0.5 = 0.75.
    const std::vector<NColorRGB> table = TvnDXGIOutput::BuildGammaTable(*control);
    ASSERT_EQ(table.size(), 1025u);
    EXPECT_EQ(table[10], (NColorRGB{1.0f, 0.5f, 0.75f}));
    // This screen keeps its table: the display's refusal is reported.
    EXPECT_EQ(output->SetGammaControl(control.get()), DXGI_ERROR_INVALID_CALL);
    output->ReleaseOwnership();
    // Once ownership is released the capabilities are refused again.
    EXPECT_EQ(output->GetGammaControlCapabilities(&caps), DXGI_ERROR_INVALID_CALL);
}

TEST_F(DXGIOutput, DescriptionsAndUnsupportedMethods)
{
    DXGI_OUTPUT_DESC desc{};
    // A null pointer gives UNSUPPORTED for GetDesc but INVALID_CALL for GetDesc1 below.
    EXPECT_EQ(output->GetDesc(nullptr), DXGI_ERROR_UNSUPPORTED);
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.DeviceName), u"Test GPU Device");
    EXPECT_EQ(desc.AttachedToDesktop, TRUE);
    EXPECT_EQ(desc.Monitor, reinterpret_cast<HMONITOR>(uintptr_t(1)));
    DXGI_OUTPUT_DESC1 desc1{};
    EXPECT_EQ(output->GetDesc1(nullptr), DXGI_ERROR_INVALID_CALL);
    // The colour space asks the GPU's capability device, which the GPU keeps: the test drops the one it made.
    CVodirGPU& gpu = TvnTestEnvironment::MetalGPU();
    // The pointer is read before GetDesc1 so that a capability device which already existed is
    // never deleted.
    Vodir3DDevice* const capsBefore = gpu.metalCapsDevice.load();
    ASSERT_EQ(output->GetDesc1(&desc1), S_OK);
    if (Vodir3DDevice* made = gpu.metalCapsDevice.load(); made != capsBefore)
    {
        gpu.metalCapsDevice.store(capsBefore);
        delete made;
    }
    // GetDesc1 reports a different device name from GetDesc.
    EXPECT_EQ(std::u16string(desc1.DeviceName), u"VODIR MONITOR");
    EXPECT_EQ(desc1.ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    EXPECT_EQ(output->WaitForVBlank(), DXGI_ERROR_UNSUPPORTED);
    // Overlays are reported as supported, yet CheckOverlaySupport answers UNSUPPORTED and leaves
    // the flags at 5.
    EXPECT_EQ(output->SupportsOverlays(), TRUE);
    UINT flags = 5;
    EXPECT_EQ(output->CheckOverlaySupport(DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, &flags), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(flags, 5u);
    IDXGIOutput1* one = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&one)), S_OK);
    // Compared as IUnknown, the IDXGIOutput1 pointer equals the IDXGIOutput6 one: one object
    // answers both output interfaces.
    EXPECT_EQ(static_cast<IUnknown*>(one), static_cast<IUnknown*>(output));
    one->Release();
}
} // namespace DXGIOutputTests
