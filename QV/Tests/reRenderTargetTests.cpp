// The render-target table: slots, binding, copies, resolves, the scene target and resets.
#include "qvDeviceFixture.h"

#include "reRenderTarget.h"

#include <cstdio>
#include <unistd.h>

namespace reRenderTargetTests
{
using qvDeviceFixture::ScopedVar;
using RTCreateInfo = QV::RenderDevice::RTCreateInfo;

// Every index that Create makes is recorded and released in TearDown before the base fixture tears
// down, so table slots do not carry over into the next test.
class RenderTargetTest : public qvDeviceFixture::Fixture
{
  protected:
    void TearDown() override
    {
        for (int index : created)
            QV::RenderDevice::ReleaseRenderTarget(index);
        Fixture::TearDown();
    }
    // Only indices above 0 are recorded: a failure returns -1, and entry 0 is the back buffer,
    // which is never released.
    int Create(int size, int colorType = 1, int depthType = 0, int aaMode = 0, const char* name = "target")
    {
        RTCreateInfo info;
        info.SetSize(size);
        info.colorType = colorType;
        info.depthType = depthType;
        info.aaMode = aaMode;
        info.depthFormat = D3DFMT_D24S8;
        info.name = YOK::StrID(name);
        const int index = QV::RenderDevice::CreateRenderTarget(info);
        if (index > 0)
            created.push_back(index);
        return index;
    }
    // The reference taken by GetRenderTarget is dropped at once, so repeated calls leak nothing.
    static IDirect3DSurface9* Bound()
    {
        IDirect3DSurface9* surface = nullptr;
        D3D()->GetRenderTarget(0, &surface);
        if (surface != nullptr)
            surface->Release(); // compared by identity only
        return surface;
    }
    // Level 0 of a texture target is the surface that is bound when that target is set, which is
    // why Bound is compared against it.
    static IDirect3DSurface9* Level0(IDirect3DTexture9* texture)
    {
        IDirect3DSurface9* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        if (level != nullptr)
            level->Release();
        return level;
    }
    std::vector<int> created;
};

TEST_F(RenderTargetTest, SlotsAreReusedAndEntryZeroStays)
{
    ASSERT_TRUE(Open());
    // a is a default colour target; b uses colour type 2 with depth type 2; c has depth type 1 and
    // no colour.
    const int a = Create(16), b = Create(16, 2, 2), c = Create(8, 0, 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    QV::RenderDevice::ReleaseRenderTarget(b);
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetInfo(b), nullptr);
    // The slot freed by b is taken by the next creation, not appended after c.
    EXPECT_EQ(Create(32, 1, 0, 0, "late"), 2);
    EXPECT_STREQ(QV::RenderDevice::GetRenderTargetInfo(2)->name.c_str(), "late");

    // Releasing entry 0 is ignored, so the back-buffer entry survives.
    QV::RenderDevice::ReleaseRenderTarget(0); // never released
    ASSERT_NE(QV::RenderDevice::GetRenderTargetObject(0), nullptr);
    EXPECT_TRUE(QV::RenderDevice::GetRenderTargetObject(0)->IsBackBuffer());

    // Queries on bad indices answer nothing and leave outputs alone.
    int width = -1, height = -1;
    QV::RenderDevice::GetRenderTargetDims(99, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetFormat(-1), D3DFORMAT(0));
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTexture(c), nullptr); // no colour
    EXPECT_NE(QV::RenderDevice::GetRenderTargetDepthTexture(c), nullptr);
    QV::RenderDevice::GetRenderTargetDims(a, width, height);
    EXPECT_EQ(width, 16);
    // A new target starts invalid until it is marked valid.
    EXPECT_FALSE(QV::RenderDevice::IsRenderTargetValid(a));
    QV::RenderDevice::SetRenderTargetValid(a);
    EXPECT_TRUE(QV::RenderDevice::IsRenderTargetValid(a));
}

TEST_F(RenderTargetTest, BindingFollowsTheCurrentIndex)
{
    ASSERT_TRUE(Open());
    IDirect3DSurface9* backBuffer = Bound();
    const int a = Create(16);
    QV::RenderDevice::SetRenderTarget(a);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), a);
    EXPECT_EQ(Bound(), Level0(QV::RenderDevice::GetRenderTargetTexture(a)));

    // The current index without force binds nothing.
    D3D()->SetRenderTarget(0, backBuffer);
    QV::RenderDevice::SetRenderTarget(a);
    EXPECT_EQ(Bound(), backBuffer);
    QV::RenderDevice::SetRenderTarget(a, true);
    EXPECT_NE(Bound(), backBuffer);

    // Releasing the current target binds entry 0 first.
    QV::RenderDevice::ReleaseRenderTarget(a);
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), 0);
    EXPECT_EQ(Bound(), backBuffer);
}

TEST_F(RenderTargetTest, FailedCreationSetsTheFailureFlag)
{
    ASSERT_TRUE(Open());
    RTCreateInfo info;
    info.SetSize(16);
    info.colorFormat = D3DFMT_UNKNOWN;
    EXPECT_EQ(QV::RenderDevice::CreateRenderTarget(info), -1);
    EXPECT_TRUE(QV::RenderDevice::DoResourceFailed());
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTableSize(), 1u);
}

TEST_F(RenderTargetTest, CopyCurrentTargetBlitsItsBytes)
{
    ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 16, 16));
    const int copy = Create(16);
    // The back buffer is the current target, so Clear fills it, and the copy moves those 16 × 16 =
    // 256 texels into the target's texture.
    QV::RenderDevice::SetClearColor(0xFF112233);
    QV::RenderDevice::Clear(1);
    QV::RenderDevice::CopyCurrentRenderTarget(copy);
    const std::vector<uint32_t> texels = ReadBack(Level0(QV::RenderDevice::GetRenderTargetTexture(copy)));
    ASSERT_EQ(texels.size(), 256u);
    EXPECT_EQ(texels[0], 0xFF112233u);
    EXPECT_EQ(texels[255], 0xFF112233u);
    // Copying into index 0, the current target, does nothing.
    QV::RenderDevice::CopyCurrentRenderTarget(0); // the current one: nothing
}

TEST_F(RenderTargetTest, ColourResolveOfATextureTargetWithoutASampledSurfaceIsSkipped)
{
    ASSERT_TRUE(Open());
    // Antialiasing mode 2 means four samples, as the depth surface check below shows.
    if (!QV::RenderDevice::IsAntialiasingModeSupported(2))
        GTEST_SKIP() << "no 4-sample support";
    // A colour texture target with mode 2 gets no multisampled colour surface, only a four-sample
    // D24S8 depth surface.
    const int target = Create(16, 1, 1, 2);
    ASSERT_GT(target, 0);
    QV::RenderTarget* object = QV::RenderDevice::GetRenderTargetObject(target);
    EXPECT_EQ(object->ColorSurface(), nullptr);
    ASSERT_NE(object->DepthSurface(), nullptr);
    D3DSURFACE_DESC desc{};
    object->DepthSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    // Discards earlier commands so that only the resolve's commands are inspected.
    TakeLog();
    QV::RenderDevice::ResolveRenderTarget(target, QV::RenderDevice::TRTBufferMask(3));
    for (const MTLCommandRecord& record : TakeLog())
        EXPECT_NE(record.kind, MTLCommandKind::CopyTextureToTexture);
}

TEST_F(RenderTargetTest, SceneWidthsFromPercentages)
{
    struct Case
    {
        int sceneWidth, backBuffer, expected;
    };
    // A negative width is a percentage of the back-buffer width: -50 of 1024 gives 512, and -50 of
    // 1000 gives 504 rather than 500. A positive width such as 96 is used as it stands.
    const Case cases[] = {{-50, 1000, 504}, {-100, 1024, 1024}, {-50, 1024, 512}, {96, 1024, 96}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sceneWidth);
        ScopedVar<ZEK::LuaInt, int> width(QV::Vars::SceneWidth, c.sceneWidth);
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, c.backBuffer, 8));
        QV::RenderDevice::ReallocMainRenderTarget();
        const int main = QV::RenderDevice::GetMainRenderTargetIndex();
        ASSERT_GT(main, 0);
        int w = 0, h = 0;
        QV::RenderDevice::GetRenderTargetDims(main, w, h);
        EXPECT_EQ(w, c.expected);
        EXPECT_EQ(h, 8);
        EXPECT_STREQ(QV::RenderDevice::GetRenderTargetInfo(main)->name.c_str(), "main_render_target");
        // Shutdown empties the whole table, so each case opens from scratch.
        EXPECT_TRUE(device->Shutdown()); // releases the scene target
        EXPECT_EQ(QV::RenderDevice::GetRenderTargetTableSize(), 0u);
    }
}

// Without antialiasing, entry 0 serves as the main target and holds depth type 2. Turning on mode
// 1 moves the depth to a separate scene target with its own colour; turning it off again frees
// that target and gives the depth back to entry 0.
TEST_F(RenderTargetTest, AntialiasingMovesTheDepthBetweenEntryZeroAndTheSceneTarget)
{
    ASSERT_TRUE(Open());
    if (!QV::RenderDevice::IsAntialiasingModeSupported(1))
        GTEST_SKIP() << "no 2-sample support";
    QV::RenderDevice::ReallocMainRenderTarget();
    QV::RenderTarget* zero = QV::RenderDevice::GetRenderTargetObject(0);
    EXPECT_EQ(QV::RenderDevice::GetMainRenderTargetIndex(), 0);
    ASSERT_NE(zero->DepthSurface(), nullptr);
    EXPECT_EQ(zero->Info().depthType, 2);
    // A second call with unchanged settings adds no table entry.
    QV::RenderDevice::ReallocMainRenderTarget(); // nothing changes
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTableSize(), 1u);
    {
        ScopedVar<ZEK::LuaInt, int> aa(QV::Vars::Antialiasing, 1);
        QV::RenderDevice::ReallocMainRenderTarget();
        const int main = QV::RenderDevice::GetMainRenderTargetIndex();
        ASSERT_GT(main, 0);
        EXPECT_EQ(zero->DepthSurface(), nullptr);
        EXPECT_EQ(zero->Info().depthType, 0);
        const RTCreateInfo* info = QV::RenderDevice::GetRenderTargetInfo(main);
        EXPECT_EQ(info->aaMode, 1);
        // The scene target takes the back-buffer width, 64 here.
        EXPECT_EQ(info->width, 64);
        EXPECT_EQ(info->colorType, 2);
        EXPECT_EQ(info->depthType, 2);
    }
    QV::RenderDevice::ReallocMainRenderTarget();
    EXPECT_EQ(QV::RenderDevice::GetMainRenderTargetIndex(), 0);
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetInfo(1), nullptr);
    EXPECT_NE(zero->DepthSurface(), nullptr);
}

TEST_F(RenderTargetTest, ResetKeepsSlotsAndInvalidatesContents)
{
    ASSERT_TRUE(Open());
    const int a = Create(16, 1, 1);
    QV::RenderDevice::SetRenderTargetValid(a);
    QV::RenderDevice::SetRenderTarget(a);
    // Reset keeps every slot and its textures but marks the contents invalid. It also rebuilds
    // entry 0 over the new back buffer and binds it, so the current index falls back from a to 0.
    device->Reset();
    QV::RenderTarget* object = QV::RenderDevice::GetRenderTargetObject(a);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(QV::RenderDevice::IsRenderTargetValid(a));
    EXPECT_TRUE(object->IsAllocated());
    EXPECT_NE(object->ColorTexture(), nullptr);
    // Entry 0 was made anew over the new back buffer and bound.
    EXPECT_EQ(QV::RenderDevice::GetRenderTarget(), 0);
    EXPECT_TRUE(QV::RenderDevice::GetRenderTargetObject(0)->IsBackBuffer());
}

TEST_F(RenderTargetTest, OnlyTextureTargetsAreSavedToFiles)
{
    ASSERT_TRUE(Open());
    const int texture = Create(8);
    // Colour type 2 gives a target without a texture, and its save is expected to write nothing. A
    // .gif name on a texture target is expected to write nothing too.
    const int surface = Create(8, 2);
    const std::string folder = mFolder.GetPath().GetUTF8();
    const std::string other = folder + "/surface.png", bad = folder + "/shot.gif";
    QV::RenderDevice::SaveRenderTargetImageToFile(surface, other.c_str());
    QV::RenderDevice::SaveRenderTargetImageToFile(texture, bad.c_str());
    QV::RenderDevice::SaveRenderTargetImageToFile(texture, "a.pn");
    // A nonzero result from access with F_OK means the file does not exist.
    EXPECT_NE(access(other.c_str(), F_OK), 0);
    EXPECT_NE(access(bad.c_str(), F_OK), 0);
}

} // namespace reRenderTargetTests
