/*
 * Tests the UI layer's frame cycle: draw calls made inside a build callback queue items, and
 * render turns those items into clusters. Draw layers run in priority order, each queued item
 * copies the current draw state, and the item list is shared with a render thread under s_csUil.
 * The full-screen movie is also opened and closed from render. Build runs again only after
 * link.frame has advanced.
 */
#include "qvUILFixture.h"

#include "luaBase.h"
#include "qvBinkPlayer.h"

#include "Movies/CAVFMovie.h"
#include "Testing/AVTestMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace qvUILFrameTests
{

using qvUILFixture::Box;
using QV::UIL;

// Uses the shared fixture unchanged under a suite name of its own.
class UILFrame : public qvUILFixture::Fixture
{
};

TEST_F(UILFrame, BuildRunsOncePerFrameAndKeepsItemsWhileRebuildsAreOff)
{
    // Counts how many times the build callback runs.
    int runs = 0;
    Frame([&] {
        ++runs;
        UIL::DrawSolidRect(Box(0, 0, 10, 10), 0xFF00FF00, 0);
    });
    EXPECT_EQ(runs, 1);
    // A second build in the same engine frame does nothing, even when asked to rebuild.
    UIL::Invalidate();
    UIL::Build();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(UIL::s_items.size(), 1u);

    // With invalidation off, a build for a new engine frame keeps the queued item instead of
    // rerunning the callback, and render still turns that one item into a cluster.
    UIL::EnableInvalidate(false);
    // Build acts only after the engine frame moves on; without this step it would return early, as
    // in the step above.
    ++link.frame;
    UIL::Build();
    UIL::Render();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(UIL::s_items.size(), 1u);
    EXPECT_EQ(UIL::s_clusters.size(), 1u);
    // Turns invalidation back on before the fixture's teardown.
    UIL::EnableInvalidate(true);
}

TEST_F(UILFrame, EmptyRebuildDrawsNothingAndTouchesNoDevice)
{
    // Drains the device log so the check below sees only calls made by this frame.
    TakeLog();
    Frame([] {});
    EXPECT_TRUE(UIL::s_items.empty());
    EXPECT_TRUE(UIL::s_clusters.empty());
    EXPECT_TRUE(TakeLog().empty());
    // No atlas texture or vertex buffer is created when nothing was queued.
    EXPECT_EQ(UIL::s_atlasTexture, nullptr);
    EXPECT_EQ(UIL::s_vertexBuffer.GetBuffer(), nullptr);
}

TEST_F(UILFrame, LayersRunByPriorityAndBadPrioritiesAreClamped)
{
    std::vector<int> order;
    // The expected order is -1, -7, 3: both negative priorities are clamped and then run in
    // registration order, ahead of priority 3.
    UIL::RegisterRenderer(new qvUILFixture::FuncRenderer([&] { order.push_back(3); }), 3);
    UIL::RegisterRenderer(new qvUILFixture::FuncRenderer([&] { order.push_back(-1); }), -1);
    UIL::RegisterRenderer(new qvUILFixture::FuncRenderer([&] { order.push_back(-7); }), -7);
    EXPECT_EQ(UIL::s_layers.size(), 5u);
    UIL::Invalidate();
    ++link.frame;
    // Invalidate plus a new engine frame forces a rebuild that runs every layer's callback.
    UIL::Build();
    EXPECT_EQ(order, (std::vector<int>{-1, -7, 3}));
}

TEST_F(UILFrame, QueuedItemsTakeTheCurrentStateAndLineRectsSplitInFour)
{
    // This clip is copied into every item queued after it.
    UIL::SetClip(Box(1, 2, 30, 40));
    // A 2-pixel outline of (10,10)-(20,20) becomes four solid bars: the top spans y 10..12, the
    // bottom y 18..20, the left x 10..12 and the right x 18..20, each running the full length of
    // the box.
    UIL::DrawLineRect(Box(10, 10, 20, 20), 2, 0x80112233, 7);
    const std::vector<YOK::Box> expected = {Box(10, 10, 20, 12), Box(10, 18, 20, 20), Box(10, 10, 12, 20),
                                            Box(18, 10, 20, 20)};
    ASSERT_EQ(UIL::s_items.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(UIL::s_items[i].kind, QV::UILItem::KindSolidRect);
        EXPECT_EQ(UIL::s_items[i].dst, expected[i]) << i;
        EXPECT_EQ(UIL::s_items[i].clip, Box(1, 2, 30, 40));
        EXPECT_EQ(UIL::s_items[i].color, 0x80112233u);
        EXPECT_EQ(UIL::s_items[i].desaturation, 7);
    }
}

TEST_F(UILFrame, ScriptThreadQueuesWhileTheRenderThreadDraws)
{
    std::atomic<bool> stop{false};
    // Render spins on a second thread while the main thread builds frames.
    std::thread render([&] {
        while (!stop.load())
            UIL::Render();
    });
    for (int frame = 0; frame < 50; ++frame)
    {
        // The count cycles from 1 to 5, so consecutive frames differ in size.
        const int count = 1 + frame % 5;
        Frame([count] {
            for (int i = 0; i < count; ++i)
                UIL::DrawSolidRect(Box(i, i, i + 10, i + 10), 0xFFFFFFFF, 0);
        });
        // Reads the list under the same lock the render thread takes, so the list must already
        // hold the whole frame.
        YOK::CCriticalSectionGuard guard(UIL::s_csUil);
        // The render thread never sees a half-built list.
        EXPECT_EQ(UIL::s_items.size(), size_t(count));
    }
    stop = true;
    // The join ensures only the main thread touches UIL from here on.
    render.join();
    UIL::Render();
    // The last frame is 49, and 1 + 49 % 5 gives five rects, which render into five clusters.
    EXPECT_EQ(UIL::s_clusters.size(), 5u);
}

// The full-screen movie plays from the layer's render: a request is served there, a stop too, and the layer's
// shutdown closes a movie still playing.
TEST_F(UILFrame, RenderServesTheFullScreenMovieAndDoneClosesIt)
{
    av_test_movie::MovieSpec spec;
    spec.frames = 5;
    // mkstemps keeps the 4-character ".mov" suffix, hence the 4 passed on the next line.
    char name[] = "/tmp/qvuilmovie-XXXXXX.mov";
    const int descriptor = mkstemps(name, 4);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_TRUE(av_test_movie::WriteMovie(name, spec));
    std::ifstream in(name, std::ios::binary);
    // The movie is read whole into memory and the file is removed, so playback uses only these
    // bytes.
    const std::string movie{std::istreambuf_iterator<char>(in), {}};
    unlink(name);
    // Static, so the captureless runner lambda can reach it.
    static std::vector<std::string> callbacks;
    callbacks.clear();
    QV::BinkPlayer::SetCallbackRunner([](const char* callback) { callbacks.push_back(callback); });

    QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), true, 100);
    Frame([] { UIL::DrawSolidRect(Box(0, 0, 10, 10), 0xFFFFFFFF, 0); });
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_TRUE(QV::BinkPlayer::IsPlaying());
    QV::BinkPlayer::Stop();
    // The stop takes effect at this render, which closes the handle and runs OnBinkStopped exactly
    // once.
    UIL::Render();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(callbacks, (std::vector<std::string>{"OnBinkStopped"}));

    QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), true, 100);
    UIL::Render();
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    // Closing the still-playing movie here adds a second callback.
    UIL::Done();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(callbacks.size(), 2u);
    // Clears the runner so later code does not push into the static vector.
    QV::BinkPlayer::SetCallbackRunner(nullptr);
    ASSERT_TRUE(UIL::Init()); // for the fixture's own shutdown
}

} // namespace qvUILFrameTests
