// The switches that reach the Direct3D device and the shader manager.
#include "Marendo3Hacks.h"

#include "TvnD3D9DeviceFixture.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Marendo3/CShaderManager.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalTexture.h"

#include <d3dx9core.h>
#include <reShellLink.h>

#include <cstring>
#include <string>

namespace Marendo3HacksDeviceTests
{

// A fixture that gives each test a Direct3D 9 device from the base fixture, with the renderer link
// installed. Make must be called before device or d3dDevice is used.
class Marendo3HacksDevice : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr); // the Direct3D 9 front end the game runs on
        Marendo3Hacks::InstallRendererLink();
    }
    // The shell link and the shader manager are process-wide. They are cleared here, before the
    // fixture's own teardown, so one test's link and shader folders do not reach the next.
    void TearDown() override
    {
        QV::SetShellLink(nullptr);
        CShaderManager::Get().ResetForTesting();
        Drop();
        Fixture::TearDown();
    }
    // Builds a 32x32 HAL device with a D24S8 auto depth-stencil surface, so that both a colour
    // target and a depth target exist. It keeps both the interface handed out by CreateDevice and
    // its core device.
    void Make()
    {
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
    }
    // Reads back the raw 32-bit value the device stores for a named constant. An absent constant
    // yields a sentinel that none of the expected values equal, so it fails the comparison instead
    // of matching zero.
    uint32_t Constant(const char* name, Vodir3D::SpecConstantType type) const
    {
        const Vodir3DDevice::SpecConstant* constant = device->GetVodir3DDevice()->GetSpecConstant(name, type);
        return constant != nullptr ? constant->value : 0xDEADBEEFu;
    }
    static bool Queued(TvnDirect3DSurface* surface)
    {
        // True while the surface's Metal texture still holds clears that have been recorded but
        // not yet carried out.
        return static_cast<CMetalResourceView*>(surface->GetMainView())->GetMetalTexture()->HasDeferredClears();
    }
};

TEST_F(Marendo3HacksDevice, SpecConstantsReachTheDeviceDirectlyAndThroughTheRendererLink)
{
    Make();
    // The bool, int and float setters each store 32 bits: true reads back as 1, -3 as uint32_t(-3)
    // (0xFFFFFFFD), and the float as its bit pattern.
    Marendo3Hacks::SetSpecConstantBool(d3dDevice, "g_is_architect_mode", true);
    Marendo3Hacks::SetSpecConstantInt(d3dDevice, "g_shadow_quality", -3);
    QV::GetShellLink().SetSpecConstantFloat(d3dDevice, "g_overlay_tone_factor", 0.75f);
    EXPECT_EQ(Constant("g_is_architect_mode", Vodir3D::SpecConstantType::Bool), 1u);
    EXPECT_EQ(Constant("g_shadow_quality", Vodir3D::SpecConstantType::Int), uint32_t(-3));
    float tone = 0.0f;
    const uint32_t bits = Constant("g_overlay_tone_factor", Vodir3D::SpecConstantType::Float);
    // memcpy reinterprets the stored bits as a float without breaking aliasing rules. 0.75 is
    // exact in binary, so exact equality holds.
    std::memcpy(&tone, &bits, 4);
    EXPECT_EQ(tone, 0.75f);

    // A null device or name is ignored.
    Marendo3Hacks::SetSpecConstantBool(nullptr, "g_is_architect_mode", false);
    Marendo3Hacks::SetSpecConstantInt(d3dDevice, nullptr, 1);
    Marendo3Hacks::FlushDeferredClears(nullptr, Vodir3D::Attachment::DepthStencil);
    // The bool still reads 1, which shows the call with a null device changed nothing.
    EXPECT_EQ(Constant("g_is_architect_mode", Vodir3D::SpecConstantType::Bool), 1u);
}

TEST_F(Marendo3HacksDevice, DeferredClearsAreFlushedForTheShadowMapsAttachment)
{
    Make();
    TvnDirect3DSurface* colour = device->GetRenderTarget(0);
    TvnDirect3DSurface* depth = device->GetDepthStencilSurface();
    // One Clear of target, depth and stencil queues deferred clears on both the colour target and
    // the depth surface.
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    ASSERT_TRUE(Queued(depth));
    Marendo3Hacks::FlushDeferredClears(d3dDevice, Vodir3D::Attachment::Color3); // no target bound there
    Marendo3Hacks::FlushDeferredClears(d3dDevice, Vodir3D::Attachment::DepthStencil);
    // Flushing one attachment touches only the surface bound to it. Depth is done, while colour
    // stays queued until Color0 is flushed.
    EXPECT_FALSE(Queued(depth));
    EXPECT_TRUE(Queued(colour));
    Marendo3Hacks::FlushDeferredClears(d3dDevice, Vodir3D::Attachment::Color0);
    EXPECT_FALSE(Queued(colour));
}

TEST_F(Marendo3HacksDevice, ShaderBinariesComeFromTheShaderFoldersByLowerCaseName)
{
    NFile preferences = mFolder.GetChild("Preferences");
    NFile dataRoot = mFolder.GetChild("Data");
    preferences.CreateDirectory();
    dataRoot.CreateDirectory();
    const std::string code = "DXBC compiled";
    // Stored in the data root under the requested name in lowercase, plus the extension given
    // later to SetShaderUpdateFolders.
    NFile(dataRoot.GetChild("strycrcbtorgbnopixelalpha.fxo")).SetData(NData(code.size(), code.data()));
    CShaderManager& manager = CShaderManager::Get();
    manager.ResetForTesting();
    manager.SetNetworkCheck([] { return false; });

    // The buffer is made, and is the caller's, even when nothing fills it.
    ID3DXBuffer* buffer = nullptr;
    EXPECT_FALSE(Marendo3Hacks::GetShaderBinary("StrYCrCbToRGBNoPixelAlpha", buffer)) << "no folders yet";
    ASSERT_NE(buffer, nullptr);
    buffer->Release();

    // Registers ".fxo" with the preferences folder, the data root and an empty third folder. The
    // file lives only in the data root.
    manager.SetShaderUpdateFolders(".fxo", preferences, dataRoot, VFile());
    ASSERT_TRUE(Marendo3Hacks::GetShaderBinary("StrYCrCbToRGBNoPixelAlpha", buffer));
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize()), code);
    buffer->Release();
    // A missing shader still yields a buffer, sized zero.
    EXPECT_FALSE(Marendo3Hacks::GetShaderBinary("StrYCrCbAToRGBA", buffer));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 0u);
    buffer->Release();
    // With a null name the buffer may or may not be made, so it is released only when set.
    EXPECT_FALSE(Marendo3Hacks::GetShaderBinary(nullptr, buffer));
    if (buffer != nullptr)
        buffer->Release();

    // The movie player asks through the renderer link.
    std::vector<unsigned char> bytes;
    // The shell link copies the bytes into a vector. On a miss it returns false and leaves the
    // vector empty.
    ASSERT_TRUE(QV::GetShellLink().GetShaderBinary("StrYCrCbToRGBNoPixelAlpha", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), code);
    bytes.clear();
    EXPECT_FALSE(QV::GetShellLink().GetShaderBinary("StrYCrCbAToRGBA", bytes));
    EXPECT_TRUE(bytes.empty());
}

} // namespace Marendo3HacksDeviceTests
