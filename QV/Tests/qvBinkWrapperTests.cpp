/*
 * Exercises the script-driven movie wrapper with tiny test movies of 4 x 2 counting pictures:
 * opening from memory, the Lua methods of the registered "bink" type, loop points and the held
 * last frame, device loss, UIL movie items, and freeing wrappers that Lua has collected. Each test
 * gets an opened render device, a movie clock that moves only when the test changes g_now, and its
 * own Lua state. TearDown closes that state before it clears the UIL items and frees collected
 * wrappers.
 */
#include "qvBinkWrapper.h"
#include "qvDeviceFixture.h"
#include "qvUIL.h"
#include "qvUILLink.h"

#include "Movies/CAVFMovie.h"
#include "Testing/AVTestMovie.h"

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qvBinkWrapperTests
{

// Time returned by the movie clock hook. SetUp resets it to 100, and a test moves playback on only
// by adding to it.
double g_now = 100.0;

// Reports safe mode, so OpenHandle refuses a movie while this link is installed.
class SafeModeLink : public QV::UILLink
{
  public:
    bool IsSafeMode() override { return true; }
};

std::string MovieBytes(int frames)
{
    av_test_movie::MovieSpec spec;
    spec.frames = frames;
    spec.picture = [](int index) { return av_test_movie::CountingPicture(4, 2, index); };
    // mkstemps replaces the X's but keeps the 4-character ".mov" suffix. The descriptor is closed
    // at once because WriteMovie writes by path, and the file is unlinked once it has been read
    // back.
    char name[] = "/tmp/qvwrap-XXXXXX.mov";
    const int descriptor = mkstemps(name, 4);
    close(descriptor);
    av_test_movie::WriteMovie(name, spec);
    std::ifstream in(name, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    unlink(name);
    return bytes;
}

class Wrappers : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvDeviceFixture::Fixture::SetUp();
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 64, 32));
        g_now = 100.0;
        CAVFMovie::SetClock([] { return g_now; });
        L = luaL_newstate();
        QV::BinkWrapper::lua_RegisterBink(L);
    }
    void TearDown() override
    {
        // Closing the state first lets Lua collect the wrappers it still holds. The UIL items are
        // cleared next, so FreeCollected finds none of those wrappers in use.
        lua_close(L);
        QV::UIL::s_items.clear();
        QV::BinkWrapper::FreeCollected();
        QV::BinkWrapper::ShutdownBinks();
        QV::SetUILLink(nullptr);
        CAVFMovie::SetClock(nullptr);
        qvDeviceFixture::Fixture::TearDown();
    }
    bool OpenMovie(QV::BinkWrapper& wrapper, int frames)
    {
        // The bytes are kept in the fixture because BinkOpen gets BINK_FROMMEMORY and a pointer
        // into them, so they stay valid for the whole test.
        bytes = MovieBytes(frames);
        return wrapper.OpenHandle(BinkOpen(bytes.data(), BINK_FROMMEMORY | BINK_NOFRAMEBUFFERS, uint32_t(bytes.size())));
    }
    // Runs a chunk with the wrapper as the global "m"; the error text, or "".
    std::string Run(QV::BinkWrapper* wrapper, const char* chunk)
    {
        QV::BinkWrapper::CreateBink(L, wrapper);
        lua_setfield(L, LUA_GLOBALSINDEX, "m");
        // A load or run error leaves its message on top of the stack; it is read, popped to keep
        // the stack balanced, and returned.
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    double Global(const char* name)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    lua_State* L = nullptr;
    std::string bytes;
};

TEST_F(Wrappers, ScriptMethods)
{
    auto* closed = new QV::BinkWrapper(); // never opened: neutral answers
    EXPECT_EQ(Run(closed, "f = m:GetFrame() r, d = m:GetFrameRate() w, h = m:Measure()"), "");
    EXPECT_EQ(Global("f"), -1);
    EXPECT_EQ(Global("r"), 0);
    EXPECT_EQ(Global("d"), 1);
    EXPECT_EQ(Global("w") + Global("h"), 0);
    // The dot call passes 5 as self instead of the wrapper, so the type check fails with "'bink'
    // expected".
    EXPECT_NE(Run(closed, "m.GetFrame(5)").find("'bink' expected"), std::string::npos);

    auto* wrapper = new QV::BinkWrapper();
    ASSERT_TRUE(OpenMovie(*wrapper, 5));
    EXPECT_EQ(Run(wrapper, "m:SetVolume(150) v = m:GetVolume() m:SetLoopPoints(2, 3) a, b = m:GetLoopPoints() "
                           "m:SetLoopPoints('x') c = m:GetFrameCount()"),
              "");
    // The script reads back 150 as it set it, while the wrapper holds 49152 on its own scale. The
    // 5 written frames show as a count of 4, and SetLoopPoints('x') raises no script error.
    EXPECT_EQ(wrapper->GetVolume(), 49152);
    EXPECT_EQ(Global("v"), 150);
    EXPECT_EQ(Global("a"), 2);
    EXPECT_EQ(Global("b"), 3);
    EXPECT_EQ(Global("c"), 4);

    // The engine's safe mode refuses movies.
    SafeModeLink safe;
    QV::SetUILLink(&safe);
    QV::BinkWrapper refused;
    EXPECT_FALSE(OpenMovie(refused, 3));
    QV::SetUILLink(nullptr);
}

TEST_F(Wrappers, LoopPointsJumpBackAndTheEndHolds)
{
    QV::BinkWrapper wrapper;
    ASSERT_TRUE(OpenMovie(wrapper, 25));
    ASSERT_TRUE(wrapper.Init());
    wrapper.SetLooping(true);
    wrapper.SetLoopPoints(10, 20);
    // The movie stands on the loop end, 20, so one DoFrame jumps back to the loop start, 10.
    BinkGoto(wrapper.GetHandle(), 20, 0);
    wrapper.DoFrame();
    EXPECT_EQ(wrapper.GetHandle()->frameNum, 10u);

    // Not looping: the last frame stays.
    wrapper.SetLooping(false);
    BinkGoto(wrapper.GetHandle(), wrapper.GetHandle()->frameCount, 0);
    g_now += 10;
    wrapper.DoFrame();
    EXPECT_EQ(wrapper.GetHandle()->frameNum, wrapper.GetHandle()->frameCount);

    // Device loss releases the textures and forces a re-seek; closing releases everything.
    wrapper.ClearDevResources();
    EXPECT_TRUE(wrapper.RestoreDevResources(2));
    EXPECT_TRUE(wrapper.TexturesReady());
    wrapper.Close();
    EXPECT_TRUE(wrapper.Done());
    EXPECT_EQ(wrapper.GetHandle(), nullptr);
    EXPECT_EQ(QV::BinkWrapper::s_Binks.count(&wrapper), 0u);
}

TEST_F(Wrappers, MovieItemsShowTheWholeFrameAndSwitchTheSecondTextureOff)
{
    QV::BinkWrapper wrapper;
    ASSERT_TRUE(OpenMovie(wrapper, 3));
    // BinkDraw switches off the second texture set before it. The item's source is the movie's
    // whole 4 x 2 picture, though the target is 8 x 4.
    QV::UIL::SetSecondTexture("overlay.tga", {}, true, true, 0, nullptr);
    QV::UIL::BinkDraw(&wrapper, {{0, 0, YOK::kUnsetZ}, {8, 4, YOK::kUnsetZ}}, 0xFFFFFFFF, 0);
    ASSERT_EQ(QV::UIL::s_items.size(), 1u);
    EXPECT_EQ(QV::UIL::s_items[0].src.min.x, 0);
    EXPECT_EQ(QV::UIL::s_items[0].src.max.x, 4); // the 4 x 2 movie
    EXPECT_EQ(QV::UIL::s_items[0].src.max.y, 2);
    EXPECT_TRUE(QV::UIL::s_secTexName.empty());
}

TEST_F(Wrappers, CollectedWrappersAreFreedOnceNoItemUsesThem)
{
    auto* wrapper = new QV::BinkWrapper();
    ASSERT_TRUE(OpenMovie(*wrapper, 3));
    QV::UIL::BinkDraw(wrapper, {{0, 0, YOK::kUnsetZ}, {4, 2, YOK::kUnsetZ}}, 0xFFFFFFFF, 0);
    // The Lua value is popped and a full collection runs, so the wrapper is closed and queued.
    // FreeCollected leaves it queued while a UIL item still uses it, and frees it, emptying
    // s_Binks, once the items are cleared.
    QV::BinkWrapper::CreateBink(L, wrapper);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(wrapper->IsClosed());
    ASSERT_EQ(QV::BinkWrapper::CountCollected(), 1u);
    QV::BinkWrapper::FreeCollected();
    EXPECT_EQ(QV::BinkWrapper::CountCollected(), 1u); // still queued
    QV::UIL::s_items.clear();
    QV::BinkWrapper::FreeCollected();
    EXPECT_EQ(QV::BinkWrapper::CountCollected(), 0u);
    EXPECT_TRUE(QV::BinkWrapper::s_Binks.empty());
}

} // namespace qvBinkWrapperTests
