// The render device: creation, the reset cycle, the clear, counted draws and statistics.
#include "qvDeviceFixture.h"
#include "TvnShaderAssembler.h"

#include "luaBase.h"
#include "reDeviceLostRestorer.h"
#include "reEngineLink.h"
#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

#include <string>
#include <thread>

namespace reRenderDeviceTests
{
using qvDeviceFixture::ScopedVar;

// Adds nothing to the base fixture; the tests use its Open, D3D() and device members.
class RenderDeviceTest : public qvDeviceFixture::Fixture
{
};

// Opens the device once per case and checks the back-buffer format, present interval, size, swap
// effect, multisampling and main depth format against the case. It then compares the engine's caps
// with the adapter's own, shows that a second Open on an open device returns false and keeps the
// device, and that Shutdown returns true once, then false, leaving D3D() null for the next case.
TEST_F(RenderDeviceTest, InitSetsPresentParametersCapsAndDepth)
{
    struct Case
    {
        unsigned flags;
        int customDepth;
        D3DFORMAT backBuffer; // 0: the desktop's, with X8R8G8B8 read as A8R8G8B8
        DWORD interval;
        // Expected main render-target depth format; only the case with customDepth 1 expects
        // QV::kFormatINTZ instead of D3DFMT_D24S8.
        D3DFORMAT depth;
    };
    const Case cases[] = {
        {0, 0, D3DFORMAT(0), D3DPRESENT_INTERVAL_IMMEDIATE, D3DFMT_D24S8},
        {0x4 | 0x8, 0, D3DFMT_R5G6B5, D3DPRESENT_INTERVAL_IMMEDIATE, D3DFMT_D24S8},
        {0x8 | 0x200, 1, D3DFMT_A8R8G8B8, D3DPRESENT_INTERVAL_DEFAULT, QV::kFormatINTZ},
    };
    for (const Case& c : cases)
    {
        // Tags any failure inside the loop with the flag word of the case that produced it.
        SCOPED_TRACE(c.flags);
        // UseCustomDepth is set for this iteration before Open, since Open is what picks the depth
        // format.
        ScopedVar<ZEK::LuaInt, int> depth(QV::Vars::UseCustomDepth, c.customDepth);
        ASSERT_TRUE(Open(c.flags));
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(QV::RenderDevice::GetMainInterface()->GetAdapterDisplayMode(0, &mode), D3D_OK);
        const D3DFORMAT desktop = mode.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : mode.Format;
        const D3DPRESENT_PARAMETERS& params = QV::RenderDevice::GetPresentParams();
        // A zero backBuffer selects the desktop-derived format, so only the first case depends on
        // the adapter's current mode.
        EXPECT_EQ(params.BackBufferFormat, c.backBuffer != 0 ? c.backBuffer : desktop);
        EXPECT_EQ(params.PresentationInterval, c.interval);
        // 64 comes from the fixture, not from the case, so every case expects the same width.
        EXPECT_EQ(params.BackBufferWidth, 64u);
        EXPECT_EQ(params.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(params.MultiSampleType, D3DMULTISAMPLE_NONE);
        EXPECT_EQ(QV::RenderDevice::GetMainRenderTargetDepthFormat(), c.depth);

        D3DCAPS9 caps{};
        ASSERT_EQ(QV::RenderDevice::GetMainInterface()->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        // Guards the next check: the engine is expected to report 30 for vs_3_0, so an adapter
        // with another version stops the test here rather than failing on the engine's value.
        ASSERT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x0300u); // vs_3_0
        EXPECT_EQ(QV::RenderDevice::GetCapsInt(QV::RenderDevice::CapsVertexShaderVersion), 30);
        EXPECT_EQ(QV::RenderDevice::GetCapsInt(QV::RenderDevice::CapsMaxSimultaneousTextures),
                  int(caps.MaxSimultaneousTextures));
        EXPECT_EQ(QV::RenderDevice::GetCapsInt(QV::RenderDevice::CapsMaxStreams), int(caps.MaxStreams));
        EXPECT_TRUE(QV::RenderDevice::IsAntialiasingModeSupported(0));
        // Entry 0 is the back buffer.
        ASSERT_EQ(QV::RenderDevice::GetRenderTargetTableSize(), 1u);
        EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), 0);

        // Kept so the refused second Open can be shown to leave the same device in place.
        IDirect3DDevice9* before = D3D();
        EXPECT_FALSE(Open(c.flags)); // a second Init changes nothing
        EXPECT_EQ(D3D(), before);
        // Shutdown returns true only while a device is open, so the second call returns false and
        // D3D() ends up null.
        EXPECT_TRUE(device->Shutdown());
        EXPECT_FALSE(device->Shutdown());
        EXPECT_EQ(D3D(), nullptr);
    }
}

// ChangeVideoMode outside a BeginChangeVideoMode/FinishChangeVideoMode pair returns false and
// leaves the 64-wide back buffer. Inside the pair, the 128x96 size reaches the present parameters
// and render-target entry 0, and vsync is on afterwards.
TEST_F(RenderDeviceTest, ChangeVideoModeNeedsAnOpenChange)
{
    ASSERT_TRUE(Open());
    EXPECT_FALSE(device->ChangeVideoMode(128, 96, 32, 60, false, true));
    EXPECT_EQ(QV::RenderDevice::GetPresentParams().BackBufferWidth, 64u);
    device->BeginChangeVideoMode();
    // A resource failure during the change is accepted, so only the resulting sizes are checked,
    // not the return value.
    EXPECT_TRUE(device->ChangeVideoMode(128, 96, 32, 60, false, true) || QV::RenderDevice::DoResourceFailed());
    device->FinishChangeVideoMode();
    EXPECT_EQ(QV::RenderDevice::GetPresentParams().BackBufferWidth, 128u);
    EXPECT_TRUE(QV::RenderDevice::IsVSync());
    int width = 0, height = 0;
    QV::RenderDevice::GetRenderTargetDims(0, width, height);
    EXPECT_EQ(width, 128); // entry 0 follows the new back buffer
    EXPECT_EQ(height, 96);
}

// The order of a reset as its participants see it.
std::vector<std::string> g_resetLog;
// What RestorerFunction returns; SetUp sets it back to true so a failure set by one test does not
// carry into the next.
bool g_functionResult = true;

// Probes from a separate thread so that a lock held by the calling thread reads as held; on
// success the probe leaves at once, so the check itself holds nothing. The join finishes before
// free is read.
bool HeldByOther(const YOK::CCriticalSection& lock)
{
    bool free = false;
    std::thread probe([&] {
        free = lock.TryEnter();
        if (free)
            lock.Leave();
    });
    probe.join();
    return !free;
}

// Builds a three-character signature, T, S and P for the terrain, Lua/game-state and
// particle-update locks when held and '-' otherwise, so "TSP" means all three are held and "---"
// none.
std::string Locks()
{
    std::string held;
    held += HeldByOther(g_csTerrain) ? 'T' : '-';
    held += HeldByOther(ZEK::s_LuaAndGameStateCS) ? 'S' : '-';
    held += HeldByOther(g_csParticlesUpdate) ? 'P' : '-';
    return held;
}

// Each engine callback only appends to g_resetLog, so the calls a reset makes into the engine
// appear in order; CleanupFrames also records which locks are held.
class LoggingLink : public QV::EngineLink
{
  public:
    void CleanupFrames() override { g_resetLog.push_back("frames " + Locks()); }
    void PostProcessClearRenderTargets() override { g_resetLog.push_back("pp clear"); }
    void PostProcessReload(bool) override { g_resetLog.push_back("pp reload"); }
    void TriggerSceneBuilding() override { g_resetLog.push_back("build"); }
};

// Constructing one is enough for it to take part in a reset, as the tests show. Clears are logged
// with the lock signature, restores with the pass number, and a restore returns the result given
// at construction.
class LoggingRestorer : public QV::DeviceLostRestorer
{
  public:
    // flags is the pass mask: 1 restores in pass 1, 2 in pass 2 and 3 in both, as the expected
    // logs show.
    LoggingRestorer(const char* name, unsigned flags, bool result = true)
        : DeviceLostRestorer(flags), m_name(name), m_result(result)
    {
    }
    virtual ~LoggingRestorer() = default;
    void ClearDevResources() override { g_resetLog.push_back(std::string("clear ") + m_name + " " + Locks()); }
    bool RestoreDevResources(unsigned pass) override
    {
        g_resetLog.push_back(std::string("restore ") + m_name + " " + std::to_string(pass));
        return m_result;
    }

  private:
    const char* m_name;
    bool m_result;
};

void Cleaner()
{
    g_resetLog.push_back("cleaner");
}
// Logged after every restorer object's pass 2; its return value decides whether the function step
// fails.
bool RestorerFunction()
{
    g_resetLog.push_back("function");
    return g_functionResult;
}

// Installs the logging engine link and the function cleaner and restorer before each test, and
// removes them again before the base fixture's teardown.
class ResetCycle : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        g_resetLog.clear();
        g_functionResult = true;
        QV::SetEngineLink(&link);
        QV::RenderDevice::RegisterDeviceCleaner(&Cleaner);
        QV::RenderDevice::RegisterDeviceRestorer(&RestorerFunction);
    }
    void TearDown() override
    {
        QV::RenderDevice::UnregisterDeviceCleaner(&Cleaner);
        QV::RenderDevice::UnregisterDeviceRestorer(&RestorerFunction);
        QV::SetEngineLink(nullptr);
        Fixture::TearDown();
    }
    // A member, so it lives as long as the fixture that registered it.
    LoggingLink link;
};

// Expects the frames cleanup and post-process clear first, then a clear for each restorer and the
// function cleaner, all under the three locks. Next come the restores by pass, the function
// restorer, the post-process reload and scene building, with no lock still held afterwards and the
// reset count up by one.
TEST_F(ResetCycle, ReleasesResetsAndRestoresInOrderUnderTheLocks)
{
    ASSERT_TRUE(Open());
    LoggingRestorer second("second", QV::DeviceLostRestorer::RestorePass2);
    LoggingRestorer first("first", QV::DeviceLostRestorer::RestorePass1);
    LoggingRestorer both("both", 3);
    // Emptied right before the reset so the comparison covers only the reset's entries.
    g_resetLog.clear();
    const uint32_t resets = QV::RenderDevice::GetNumReset();
    const bool ok = device->Reset();
    // Clears reach the restorers in registration order (second, first, both) whatever their masks.
    // Restores walk that list once per pass: pass 1 runs first and both, pass 2 runs second and
    // both, so mask 3 appears in both passes.
    const std::vector<std::string> expected = {"frames TSP",     "pp clear",         "clear second TSP",
                                               "clear first TSP", "clear both TSP",  "cleaner",
                                               "restore first 1", "restore both 1",  "restore second 2",
                                               "restore both 2",  "function",        "pp reload",
                                               "build"};
    EXPECT_EQ(g_resetLog, expected);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QV::RenderDevice::DoResourceFailed());
    EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets + 1);
    EXPECT_EQ(Locks(), "---");
}

// A restorer returning false in pass 1 ends RestoreResources at once and sets the failure flag.
TEST_F(ResetCycle, AFailingFirstPassRestorerStopsEveryLaterRestore)
{
    ASSERT_TRUE(Open());
    LoggingRestorer late("late", 2);
    LoggingRestorer before("before", 1);
    LoggingRestorer failing("failing", 1, false);
    LoggingRestorer after("after", 3);
    g_resetLog.clear();
    EXPECT_FALSE(QV::RenderDevice::RestoreResources(true));
    // Both "after" (registered after the failing one) and "late" (pass 2 only) never run.
    EXPECT_EQ(g_resetLog, (std::vector<std::string>{"restore before 1", "restore failing 1"}));
    EXPECT_TRUE(QV::RenderDevice::DoResourceFailed());

    // All succeeding: pass 1 in list order, then pass 2, then the functions.
    QV::RenderDevice::ClearResourceFailureStatus();
    g_resetLog.clear();
    // Makes only the function fail, to show that it alone sets the failure flag even when every
    // object succeeds.
    g_functionResult = false;
    QV::RenderDevice::UnregisterRestorerObject(&failing);
    EXPECT_FALSE(QV::RenderDevice::RestoreResources(true));
    EXPECT_EQ(g_resetLog, (std::vector<std::string>{"restore before 1", "restore after 1", "restore late 2",
                                                    "restore after 2", "function"}));
    EXPECT_TRUE(QV::RenderDevice::DoResourceFailed()); // the function failed
    QV::RenderDevice::RegisterRestorerObject(&failing); // its destructor unregisters it

    // A reset that failed before its restores (ok false) restores nothing.
    g_resetLog.clear();
    EXPECT_FALSE(QV::RenderDevice::RestoreResources(false));
    EXPECT_TRUE(g_resetLog.empty());
}

// With the failure flag set, a draw inside a scene reaches neither the scene counters nor the
// recorded draws, and ClearResourceFailureStatus clears the flag.
TEST_F(ResetCycle, WithTheFailureFlagDrawsAreNeitherDrawnNorCounted)
{
    ASSERT_TRUE(Open());
    QV::RenderDevice::ReportResourceFailure();
    TakeLog();
    QV::RenderDevice::BeginScene();
    QV::RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2, 1);
    QV::RenderDevice::EndScene();
    EXPECT_EQ(QV::RenderDevice::GetSceneDrawCalls(), 0u);
    EXPECT_EQ(QV::RenderDevice::GetScenePrimitives(), 0u);
    EXPECT_TRUE(TakeDraws().empty());
    QV::RenderDevice::ClearResourceFailureStatus();
    EXPECT_FALSE(QV::RenderDevice::DoResourceFailed());
}

// IsRenderingPossible resets the device when ForceReset changes value, not while it stays the
// same, so setting it, checking twice and restoring it give exactly two resets.
TEST_F(ResetCycle, ForceResetRunsTheCycleOnce)
{
    ASSERT_TRUE(Open());
    EXPECT_TRUE(device->IsRenderingPossible());
    const uint32_t resets = QV::RenderDevice::GetNumReset();
    {
        ScopedVar<ZEK::LuaInt, int> force(QV::Vars::ForceReset, 7);
        device->IsRenderingPossible();
        EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets + 1);
        device->IsRenderingPossible();
        EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets + 1);
    }
    device->IsRenderingPossible(); // back to 0 is a change too
    EXPECT_EQ(QV::RenderDevice::GetNumReset(), resets + 2);
}

// vs_2_0: dcl_position v0; mov oPos, v0. ps_2_0: mov oC0, c0.
using namespace TvnShaderAssembler;
// Each stream ends with kSmEnd, the end token that D3D9 shader bytecode must carry for the create
// calls to accept it.
const std::vector<DWORD> kVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};
const std::vector<DWORD> kPixelTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};

// Opens the device, points the buffer classes at it and binds a position-only declaration with the
// pass-through shaders. It then makes a 300-vertex buffer with a 12-byte stride and a 300-entry
// 16-bit index buffer filled with 0 to 299, so index i names vertex i. TearDown unbinds everything
// before freeing the buffers and releasing the objects.
class DrawTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        QV::VertexBuffer::SetDevice(D3D());
        QV::IndexBuffer::SetDevice(D3D());
        // One FLOAT3 position is 12 bytes, the stride the vertex buffer is created with.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(D3D()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        ASSERT_EQ(D3D()->CreateVertexShader(kVertexTokens.data(), &vs), D3D_OK);
        ASSERT_EQ(D3D()->CreatePixelShader(kPixelTokens.data(), &ps), D3D_OK);
        D3D()->SetVertexDeclaration(declaration);
        D3D()->SetVertexShader(vs);
        D3D()->SetPixelShader(ps);
        ASSERT_TRUE(QV::GetEngineLink().CreateVertexBuffer(vertices, 300, 12, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED,
                                                           __FILE__, __LINE__));
        ASSERT_TRUE(QV::GetEngineLink().CreateIndexBuffer(indices, 300, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED,
                                                          __FILE__, __LINE__));
        auto* index = static_cast<uint16_t*>(indices.Lock(0, 300, QV::LockDiscard));
        ASSERT_NE(index, nullptr);
        for (uint16_t i = 0; i < 300; ++i)
            index[i] = i;
        indices.Unlock();
    }
    void TearDown() override
    {
        D3D()->SetVertexShader(nullptr);
        D3D()->SetPixelShader(nullptr);
        D3D()->SetVertexDeclaration(nullptr);
        D3D()->SetStreamSource(0, nullptr, 0, 0);
        D3D()->SetIndices(nullptr);
        vertices.Free();
        indices.Free();
        declaration->Release();
        vs->Release();
        ps->Release();
        QV::VertexBuffer::SetDevice(nullptr);
        QV::IndexBuffer::SetDevice(nullptr);
        Fixture::TearDown();
    }
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    QV::VertexBuffer vertices{"test"};
    QV::IndexBuffer indices;
};

// With RenderSingleTriangle on, a draw of 100 triangles and 3 instances becomes one recorded draw
// of 3 indices. The counters still show 1 call, 3 primitives and 300 × 3 = 900 vertices.
TEST_F(DrawTest, SingleTriangleModeDrawsOnePrimitiveAndCountsInstances)
{
    vertices.Activate(0, 0, true, 0);
    indices.Activate();
    TakeLog();
    {
        ScopedVar<ZEK::LuaInt, int> single(QV::Vars::RenderSingleTriangle, 1);
        QV::RenderDevice::BeginScene();
        QV::RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 300, 0, 100, 3);
        QV::RenderDevice::EndScene();
    }
    EXPECT_EQ(QV::RenderDevice::GetSceneDrawCalls(), 1u);
    EXPECT_EQ(QV::RenderDevice::GetScenePrimitives(), 3u);
    EXPECT_EQ(QV::RenderDevice::GetSceneVertices(), 900u);
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indexCount, 3u);
}

TEST_F(DrawTest, BytesWrittenThroughALockedRangeAreWhatTheDrawBinds)
{
    // A range in the middle of the buffer: vertices 100-102.
    QV::VertexBuffer range("range");
    // A view over the shared buffer starting at byte 100 × 12 = 1200, three elements of 12 bytes
    // each.
    range.Set(vertices.GetBuffer(), 100 * 12, 3, 12);
    // Locks elements 1 and 2 of the view, bytes 1212 to 1235 of the buffer: room for the six
    // floats written below.
    auto* data = static_cast<float*>(range.Lock(1, 2, QV::LockNoOverwrite));
    ASSERT_NE(data, nullptr);
    const float written[6] = {0.25f, -0.5f, 0.0f, 0.75f, 0.5f, 0.0f};
    std::memcpy(data, written, sizeof(written)); // vertices 101 and 102
    range.Unlock();

    range.Activate(0, 0, true, 0);
    indices.Activate();
    TakeLog();
    QV::RenderDevice::BeginScene();
    QV::RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1, 1);
    QV::RenderDevice::EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    // Checked against the parent buffer with stride 12, showing that the draw reads from the bytes
    // written through the view.
    EXPECT_TRUE(DrawBindsBytes(draws[0], vertices.GetBuffer(), 12, written, sizeof(written)));
}

// Rasterize issues one non-indexed 4-vertex triangle strip and leaves AllocQuadVD's declaration
// bound. That declaration has two elements, the second a TEXCOORD at offset 8.
TEST_F(DrawTest, RasterizeDrawsOneFullScreenStrip)
{
    TakeLog();
    QV::RenderDevice::Rasterize();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, MTLCommandKind::Draw);
    EXPECT_EQ(draws[0].vertexCount, 4u);
    EXPECT_EQ(draws[0].primitiveType, MTLPrimitiveTypeTriangleStrip);
    IDirect3DVertexDeclaration9* bound = nullptr;
    // GetVertexDeclaration adds a reference, which the Release at the end drops.
    ASSERT_EQ(D3D()->GetVertexDeclaration(&bound), D3D_OK);
    EXPECT_EQ(bound, QV::RenderDevice::AllocQuadVD());
    D3DVERTEXELEMENT9 elements[3];
    UINT count = 3;
    ASSERT_EQ(bound->GetDeclaration(elements, &count), D3D_OK);
    // D3D9 counts the D3DDECL_END entry, so 3 means two real elements.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(elements[1].Offset, 8);
    EXPECT_EQ(elements[1].Usage, D3DDECLUSAGE_TEXCOORD);
    bound->Release();
}

// Mask 1 fills all 64 × 64 texels with the clear colour. Mask 2, on a device with no depth-stencil
// surface, leaves the back buffer as it was, but with RenderSingleTriangle on it clears the
// colour; in wireframe mode, mask 0 clears the colour too.
TEST_F(RenderDeviceTest, ClearWritesTheColourAndSkipsAMissingDepthBuffer)
{
    ASSERT_TRUE(Open());
    QV::RenderDevice::SetClearColor(0xFF204060);
    QV::RenderDevice::Clear(1);
    std::vector<uint32_t> texels = ReadBackBuffer();
    ASSERT_EQ(texels.size(), 64u * 64u);
    for (uint32_t texel : texels)
        ASSERT_EQ(texel, 0xFF204060u);

    IDirect3DSurface9* depth = nullptr;
    // Confirms there is no depth-stencil surface, the condition the next Clear relies on.
    ASSERT_NE(D3D()->GetDepthStencilSurface(&depth), D3D_OK);
    QV::RenderDevice::SetClearColor(0xFF000000);
    QV::RenderDevice::Clear(2); // no depth-stencil surface: nothing to clear
    EXPECT_EQ(ReadBackBuffer(), texels);
    {
        ScopedVar<ZEK::LuaInt, int> single(QV::Vars::RenderSingleTriangle, 1);
        QV::RenderDevice::Clear(2); // the colour is always cleared then
    }
    texels = ReadBackBuffer();
    ASSERT_FALSE(texels.empty());
    EXPECT_EQ(texels[0], 0xFF000000u);
    QV::RenderDevice::SetWireframe(true);
    QV::RenderDevice::SetClearColor(0xFF0000FF);
    QV::RenderDevice::Clear(0);
    EXPECT_EQ(ReadBackBuffer()[0], 0xFF0000FFu);
    QV::RenderDevice::SetWireframe(false);
}

// Before Open all three statistics are zero. The two render targets take slots 1 and 2 behind the
// back buffer, and releasing the first leaves its slot empty. Two frames in 2.0 give 1.00 fps and
// 1000.00 ms per frame, and formatting empties the accumulators.
TEST_F(RenderDeviceTest, StatisticsAverageOverFramesAndListTargets)
{
    // Started at -1 so a sum of 0 shows the call wrote all three.
    int calls = -1, tris = -1, verts = -1;
    QV::GetRenderDeviceStats(calls, tris, verts);
    EXPECT_EQ(calls + tris + verts, 0);
    ASSERT_TRUE(Open());
    QV::RenderDevice::RTCreateInfo info;
    info.SetSize(16);
    info.name = YOK::StrID("first");
    const int first = QV::RenderDevice::CreateRenderTarget(info);
    info.name = YOK::StrID("second");
    info.depthType = 2;
    const int second = QV::RenderDevice::CreateRenderTarget(info);
    ASSERT_EQ(second, 2);
    QV::RenderDevice::ReleaseRenderTarget(first);

    device->OnNextFrame();
    device->OnNextFrame();
    QV::GetRenderDeviceStats(calls, tris, verts);
    EXPECT_EQ(calls, 0);
    // PrintRT makes FormatStatistics list the render targets.
    ScopedVar<ZEK::LuaInt, int> print(QV::Vars::PrintRT, 1);
    char text[1024];
    const int length = device->FormatStatistics(2.0f, text, sizeof(text));
    // Built from the returned length instead of relying on a terminator.
    const std::string line(text, size_t(length));
    // rfind at position 0 returns 0 only when the line starts with that text.
    EXPECT_EQ(line.rfind("1.00 fps 1000.00 ms", 0), 0u) << line;
    EXPECT_NE(line.find("  3 render targets\n"), std::string::npos) << line; // the empty slot counts
    // depthType 2 gives the target a depth surface of the same 16x16 size.
    EXPECT_NE(line.find("    second, color=16x16 depth=16x16\n"), std::string::npos) << line;
    EXPECT_EQ(line.find("first"), std::string::npos);
    QV::GetRenderDeviceStats(calls, tris, verts); // the accumulators were emptied
    EXPECT_EQ(calls + tris + verts, 0);
    QV::RenderDevice::ReleaseRenderTarget(second);
}

// Constructing a RenderDevice makes the constructing thread the render thread without opening a
// device; another thread reports false.
TEST(RenderThreadTest, OnlyTheConstructingThreadIsTheRenderThread)
{
    QV::RenderDevice device;
    EXPECT_TRUE(QV::IsRenderThread());
    bool other = true;
    std::thread([&] { other = QV::IsRenderThread(); }).join();
    EXPECT_FALSE(other);
}

} // namespace reRenderDeviceTests

namespace reRenderDeviceTests
{

// The depth resolve's draw goes through the post-processing shader's "copy" pass.
class DepthResolveShader : public qvDeviceFixture::ShaderFixture
{
};

// Loading the post-processing effect is a precondition; the copy pass must begin successfully,
// then end, and the reflection-blur resources are freed.
TEST_F(DepthResolveShader, CopyPassOfThePostProcessingShader)
{
    ASSERT_TRUE(OpenWithEffects({"shaders/QV/PostProcCommon.fx"}));
    ASSERT_TRUE(QV::BeginDepthCopyPass());
    QV::EndDepthCopyPass();
    QV::FreeReflectionBlurResources();
}

} // namespace reRenderDeviceTests
