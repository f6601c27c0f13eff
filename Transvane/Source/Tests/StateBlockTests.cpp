// State blocks of the Direct3D 9 front end: recording, capture and apply in recording order, the predefined blocks.
#include "TvnD3D9DeviceFixture.h"
#include "TvnShaderAssembler.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DStateBlock9.h"

namespace state_block_tests
{
using namespace TvnShaderAssembler;

// ps_2_0: mov oC0, c0.
const std::vector<DWORD> kPixelTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};

class StateBlock : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The front end is set before CreateDevice, which builds the device with it. CoreOf then
        // gives the core device behind the returned interface.
        TvnDirect3D9::SetDeviceFrontEnd(TvnDirect3DDevice9::FrontEnd());
        // A 32 by 32 back buffer.
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
    }
    void TearDown() override
    {
        // Drop runs before the fixture's own teardown.
        Drop();
        Fixture::TearDown();
    }
    // A failed get is recorded as a non-fatal failure and returns 0.
    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        EXPECT_EQ(d3dDevice->GetRenderState(state, &value), D3D_OK);
        return value;
    }
    // Records what `record` sets into a new block.
    IDirect3DStateBlock9* Record(const std::function<void()>& record)
    {
        // While recording, the setters called inside record go into the block rather than the
        // device. Begin and End are checked without stopping the test, so callers assert that the
        // block is non-null.
        EXPECT_EQ(d3dDevice->BeginStateBlock(), D3D_OK);
        record();
        IDirect3DStateBlock9* block = nullptr;
        EXPECT_EQ(d3dDevice->EndStateBlock(&block), D3D_OK);
        return block;
    }
};

TEST_F(StateBlock, RecordingLeavesTheDeviceAndAppliesTheLastValueOnce)
{
    // Set before recording so the check after recording shows that the recorded values did not
    // reach the device.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 1), D3D_OK);
    IDirect3DStateBlock9* block = Record(
        [&]
        {
            EXPECT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 2), D3D_OK);
            EXPECT_EQ(d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
            // A second ALPHAREF replaces the first in the same record, so the block holds 3.
            EXPECT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 3), D3D_OK);
            EXPECT_EQ(d3dDevice->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, 2), D3D_OK);
            // A failing setter records nothing.
            EXPECT_EQ(d3dDevice->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
        });
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 1u);
    // Two records remain: ALPHAREF and CULLMODE.
    EXPECT_EQ(static_cast<TvnDirect3DStateBlock9*>(block)->GetRecordCount(), 2u); // sampler 257 is not recorded
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 3u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    // Capture reads the device's values into the same records.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 9), D3D_OK);
    // Capture refreshes the existing records from the device, so ALPHAREF now holds 9, and the
    // apply below restores it over 10.
    ASSERT_EQ(block->Capture(), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 10), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 9u);
    IDirect3DDevice9* owner = nullptr;
    // GetDevice adds a reference, which is released below.
    ASSERT_EQ(block->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, d3dDevice);
    owner->Release();
    // The reference from EndStateBlock is the block's last, so Release returns 0.
    EXPECT_EQ(block->Release(), 0u);
}

TEST_F(StateBlock, PixelStateBlockRestoresPixelStatesOnly)
{
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 0x40), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    IDirect3DStateBlock9* block = nullptr;
    // A pixel-state block captures the current pixel states when it is created, ALPHAREF among
    // them, but not CULLMODE.
    ASSERT_EQ(d3dDevice->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 0x40u);
    // CULLMODE keeps the value set after creation.
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    block->Release();
    // A null output pointer is refused.
    EXPECT_EQ(d3dDevice->CreateStateBlock(D3DSBT_PIXELSTATE, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(StateBlock, AllStateBlockRestoresResourcesTransformsAndMaterial)
{
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &shader), D3D_OK);
    ASSERT_EQ(d3dDevice->SetPixelShader(shader), D3D_OK);
    D3DMATERIAL9 material{};
    material.Power = 4.0f;
    ASSERT_EQ(d3dDevice->SetMaterial(&material), D3D_OK);
    D3DMATRIX view{};
    view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 2.0f;
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    // Register 0 of each constant kind makes its record, which captures every register.
    const float high[4] = {5, 6, 7, 8};
    // Vertex float register 200 and pixel boolean register 10 are set before the capture; both
    // come back after apply.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(200, high, 1), D3D_OK);
    const BOOL on = TRUE;
    ASSERT_EQ(d3dDevice->SetPixelShaderConstantB(10, &on, 1), D3D_OK);

    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(d3dDevice->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    const float zero[4] = {};
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantF(200, zero, 1), D3D_OK);
    const BOOL off = FALSE;
    ASSERT_EQ(d3dDevice->SetPixelShaderConstantB(10, &off, 1), D3D_OK);
    ASSERT_EQ(d3dDevice->SetPixelShader(nullptr), D3D_OK);
    shader->Release(); // the block keeps it alive
    D3DMATERIAL9 other{};
    ASSERT_EQ(d3dDevice->SetMaterial(&other), D3D_OK);
    D3DMATRIX identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    ASSERT_EQ(d3dDevice->SetTransform(D3DTS_VIEW, &identity), D3D_OK);

    // Apply restores the shader, material, view transform and both constants changed after the
    // capture.
    ASSERT_EQ(block->Apply(), D3D_OK);
    IDirect3DPixelShader9* current = nullptr;
    ASSERT_EQ(d3dDevice->GetPixelShader(&current), D3D_OK);
    // GetPixelShader added a reference, which is released after the shader is unbound below.
    EXPECT_EQ(current, shader);
    D3DMATERIAL9 applied{};
    ASSERT_EQ(d3dDevice->GetMaterial(&applied), D3D_OK);
    EXPECT_EQ(applied.Power, 4.0f);
    D3DMATRIX appliedView{};
    ASSERT_EQ(d3dDevice->GetTransform(D3DTS_VIEW, &appliedView), D3D_OK);
    EXPECT_EQ(appliedView.m[0][0], 2.0f);
    float appliedHigh[4] = {};
    ASSERT_EQ(d3dDevice->GetVertexShaderConstantF(200, appliedHigh, 1), D3D_OK);
    EXPECT_EQ(appliedHigh[3], 8.0f);
    BOOL appliedOn = FALSE;
    ASSERT_EQ(d3dDevice->GetPixelShaderConstantB(10, &appliedOn, 1), D3D_OK);
    EXPECT_EQ(appliedOn, TRUE);
    // Unbinding first lets the last references go with current and the block.
    ASSERT_EQ(d3dDevice->SetPixelShader(nullptr), D3D_OK);
    current->Release();
    block->Release();
}

TEST_F(StateBlock, IntegerRangesOneRegisterApartApplyAsOne)
{
    const int a[4] = {1, 1, 1, 1};
    const int b[4] = {2, 2, 2, 2};
    IDirect3DStateBlock9* block = Record(
        [&]
        {
            // Registers 0 and 2 are recorded; register 1 between them is not set during recording.
            EXPECT_EQ(d3dDevice->SetVertexShaderConstantI(0, a, 1), D3D_OK);
            EXPECT_EQ(d3dDevice->SetVertexShaderConstantI(2, b, 1), D3D_OK);
            // Past the record's 16 registers: clipped to register 15.
            EXPECT_EQ(d3dDevice->SetPixelShaderConstantI(15, a, 4), D3D_OK);
        });
    const int between[4] = {7, 7, 7, 7};
    // Register 1 is changed on the device so the check shows what apply writes over it.
    ASSERT_EQ(d3dDevice->SetVertexShaderConstantI(1, between, 1), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    int registers[4][4] = {};
    ASSERT_EQ(d3dDevice->GetVertexShaderConstantI(0, &registers[0][0], 4), D3D_OK);
    EXPECT_EQ(registers[0][0], 1);
    EXPECT_EQ(registers[1][0], 0); // sent with the record's value for it
    EXPECT_EQ(registers[2][0], 2);
    int last[4] = {};
    ASSERT_EQ(d3dDevice->GetPixelShaderConstantI(15, last, 1), D3D_OK);
    EXPECT_EQ(last[0], 1);
    block->Release();
}

TEST_F(StateBlock, RecordingStateErrors)
{
    // A block made directly, with no records and not recording.
    TvnDirect3DStateBlock9* block = TvnDirect3DStateBlock9::Create(*device, *d3dDevice);
    EXPECT_EQ(block->Capture(), D3D_OK); // no records
    EXPECT_EQ(block->Apply(), D3D_OK);
    // Recording can be switched on only once. A second switch fails, and while recording, Capture
    // and Apply are refused.
    ASSERT_EQ(block->SetRecordingState(true), D3D_OK);
    EXPECT_EQ(block->SetRecordingState(true), D3DERR_INVALIDCALL);
    EXPECT_EQ(block->Capture(), D3DERR_INVALIDCALL);
    EXPECT_EQ(block->Apply(), D3DERR_INVALIDCALL);
    // Destroying the recording block leaves the device with none.
    block->Release();
    EXPECT_EQ(device->GetRecordingStateBlock(), nullptr);

    // With no recording under way, EndStateBlock fails.
    EXPECT_EQ(d3dDevice->EndStateBlock(nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3dDevice->BeginStateBlock(), D3D_OK);
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 5), D3D_OK);
    // The null output pointer is refused here too.
    EXPECT_EQ(d3dDevice->EndStateBlock(nullptr), D3DERR_INVALIDCALL);
    // Recording ended: setters reach the device again.
    ASSERT_EQ(d3dDevice->SetRenderState(D3DRS_ALPHAREF, 6), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 6u);
    IDirect3DStateBlock9* none = nullptr;
    // Recording has already ended, so this End fails.
    EXPECT_EQ(d3dDevice->EndStateBlock(&none), D3DERR_INVALIDCALL);
}

TEST_F(StateBlock, NullDeclarationKeepsAndNullPixelShaderClears)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(d3dDevice->CreatePixelShader(kPixelTokens.data(), &shader), D3D_OK);
    IDirect3DStateBlock9* block = Record(
        [&]
        {
            // A null declaration is recorded along with a null pixel shader.
            d3dDevice->SetVertexDeclaration(nullptr);
            d3dDevice->SetPixelShader(nullptr);
        });
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(declaration), D3D_OK);
    ASSERT_EQ(d3dDevice->SetPixelShader(shader), D3D_OK);
    // Apply leaves in place the declaration set after recording, but it clears the pixel shader.
    ASSERT_EQ(block->Apply(), D3D_OK);
    IDirect3DVertexDeclaration9* currentDeclaration = nullptr;
    IDirect3DPixelShader9* currentShader = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexDeclaration(&currentDeclaration), D3D_OK);
    ASSERT_EQ(d3dDevice->GetPixelShader(&currentShader), D3D_OK);
    EXPECT_EQ(currentDeclaration, declaration);
    EXPECT_EQ(currentShader, nullptr);
    // GetVertexDeclaration added a reference. The declaration is unbound before its last release.
    currentDeclaration->Release();
    d3dDevice->SetVertexDeclaration(nullptr);
    block->Release();
    declaration->Release();
    shader->Release();
}
} // namespace state_block_tests
