#include "qvBinkPlayer.h"
#include "qvDeviceFixture.h"
#include "reShellLink.h"

#include "Movies/CAVFMovie.h"
#include "Testing/AVTestMovie.h"
#include "TvnShaderAssembler.h"

#include <NLog.h>
#include <gtest/gtest.h>

#include <fstream>
#include <atomic>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace qvBinkPlayerTests
{

double g_now = 100.0;
uint32_t g_ticks = 0;
std::vector<std::string> g_callbacks;

// Two small YCrCb shader binaries (ps_2_0: mov oC0, c0).
class ShaderShell : public QV::ShellLink
{
  public:
    bool GetShaderBinary(const char* name, std::vector<unsigned char>& out) override
    {
        using namespace TvnShaderAssembler;
        if (std::string(name) != QV::kBinkShaderNoAlpha && std::string(name) != QV::kBinkShaderAlpha)
            return false;
        const std::vector<DWORD> tokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0),
                                           kSmEnd};
        out.resize(tokens.size() * 4);
        std::memcpy(out.data(), tokens.data(), out.size());
        return true;
    }
};

std::string MovieBytes(int frames)
{
    av_test_movie::MovieSpec spec;
    spec.frames = frames;
    spec.picture = [](int index) { return av_test_movie::CountingPicture(4, 2, index); };
    char name[] = "/tmp/qvbink-XXXXXX.mov";
    const int descriptor = mkstemps(name, 4);
    close(descriptor);
    av_test_movie::WriteMovie(name, spec);
    std::ifstream in(name, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    unlink(name);
    return bytes;
}

class BinkPlayerTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvDeviceFixture::Fixture::SetUp();
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 64, 32));
        QV::SetShellLink(&shell);
        g_now = 100.0;
        g_ticks = 1000;
        g_callbacks.clear();
        CAVFMovie::SetClock([] { return g_now; });
        QV::BinkPlayer::SetCallbackRunner([](const char* name) { g_callbacks.push_back(name); });
        QV::BinkPlayer::SetTickSource([] { return g_ticks; });
        ASSERT_TRUE(QV::BinkPlayer::Init());
    }
    void TearDown() override
    {
        QV::BinkPlayer::Done();
        QV::BinkPlayer::SetCallbackRunner(nullptr);
        QV::BinkPlayer::SetTickSource(nullptr);
        CAVFMovie::SetClock(nullptr);
        QV::SetShellLink(nullptr);
        qvDeviceFixture::Fixture::TearDown();
    }
    void Render()
    {
        QV::RenderDevice::BeginScene();
        QV::BinkPlayer::Render();
        QV::RenderDevice::EndScene();
        g_now += 1.0 / 30;
    }
    ShaderShell shell;
};

TEST_F(BinkPlayerTest, StopIsServedBeforeAPendingPlayAndTheEndStopsTheMovie)
{
    const std::string first = MovieBytes(4), second = MovieBytes(6);
    QV::BinkPlayer::PlayFromMemory(first.data(), uint32_t(first.size()), false, 150);
    EXPECT_TRUE(QV::BinkPlayer::IsPlaying());
    Render();
    BinkMovieHandle* opened = QV::BinkPlayer::GetHandle();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->frameCount, 3u);
    EXPECT_EQ(opened->frameNum, 1u); // the first render shows frame 1 without advancing
    EXPECT_EQ(QV::BinkPlayer::GetVolume(), 150);
    EXPECT_EQ(QV::BinkPlayer::GetAppliedVolume(), 49152);
    EXPECT_TRUE(g_callbacks.empty());

    QV::BinkPlayer::Stop();
    QV::BinkPlayer::PlayFromMemory(second.data(), uint32_t(second.size()), false, 100);
    Render();
    EXPECT_EQ(g_callbacks, (std::vector<std::string>{"OnBinkStopped"}));
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(QV::BinkPlayer::GetHandle()->frameCount, 5u);

    // Play through: the frame to show reaches the count, the movie stops.
    for (int i = 0; i < 10 && QV::BinkPlayer::GetHandle() != nullptr; ++i)
        Render();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(g_callbacks, (std::vector<std::string>{"OnBinkStopped", "OnBinkStopped"}));
    EXPECT_FALSE(QV::BinkPlayer::IsPlaying());
}

TEST_F(BinkPlayerTest, LoopingMoviesReportEachLoop)
{
    const std::string movie = MovieBytes(4);
    QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), true, 100);
    for (int i = 0; i < 8; ++i)
        Render();
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_GE(std::count(g_callbacks.begin(), g_callbacks.end(), "OnBinkLooped"), 2);
    EXPECT_EQ(std::count(g_callbacks.begin(), g_callbacks.end(), "OnBinkStopped"), 0);
}

TEST_F(BinkPlayerTest, DesaturationFadesFromThePreviousTarget)
{
    QV::BinkPlayer::SetDesaturation(1.0f, 0);
    EXPECT_FLOAT_EQ(QV::BinkPlayer::GetDesaturation(g_ticks), 1.0f);
    QV::BinkPlayer::SetDesaturation(0.0f, 1000);
    EXPECT_FLOAT_EQ(QV::BinkPlayer::GetDesaturation(g_ticks + 250), 0.75f);
    EXPECT_FLOAT_EQ(QV::BinkPlayer::GetDesaturation(g_ticks + 5000), 0.0f);
    g_ticks += 500;
    QV::BinkPlayer::SetDesaturation(1.0f, 1000); // from 0, the previous target, not the 0.5 reached
    EXPECT_FLOAT_EQ(QV::BinkPlayer::GetDesaturation(g_ticks), 0.0f);
}

TEST_F(BinkPlayerTest, DamagedMoviesAreReportedAndLeaveThePlayerIdle)
{
    // Not a movie at all: the open fails and logs its reason, nothing plays, no callback.
    const std::string junk = "this is no movie, just some bytes";
    QV::BinkPlayer::PlayFromMemory(junk.data(), uint32_t(junk.size()), false, 100);
    EXPECT_TRUE(QV::BinkPlayer::IsPlaying()); // until the render thread has served the request
    std::string logged;
    NLog::SetHandler([&logged](const NString& line) { logged += line.GetStdString() + "\n"; });
    Render();
    NLog::SetHandler(nullptr);
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_FALSE(QV::BinkPlayer::IsPlaying());
    EXPECT_TRUE(g_callbacks.empty());
    EXPECT_NE(logged.find("not a movie the reader can play"), std::string::npos);

    // Damaged: cut short, or its frames' chunks placed past the end of the file. Whatever the reader makes of
    // them, the player never hangs on them: each stops by itself, with at most one "OnBinkStopped".
    const std::string whole = MovieBytes(12);
    std::string pastTheEnd = whole;
    const size_t stco = pastTheEnd.find("stco");
    ASSERT_NE(stco, std::string::npos);
    const uint32_t chunks = uint32_t(uint8_t(pastTheEnd[stco + 8])) << 24 | uint32_t(uint8_t(pastTheEnd[stco + 9])) << 16 |
                            uint32_t(uint8_t(pastTheEnd[stco + 10])) << 8 | uint32_t(uint8_t(pastTheEnd[stco + 11]));
    for (uint32_t c = chunks / 2; c < chunks && stco + 16 + 4 * c <= pastTheEnd.size(); ++c)
        pastTheEnd.replace(stco + 12 + 4 * c, 4, "\x7f\xff\xff\x00", 4);
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 20),
                                       pastTheEnd})
    {
        g_callbacks.clear();
        QV::BinkPlayer::PlayFromMemory(damaged.data(), uint32_t(damaged.size()), false, 100);
        for (int i = 0; i < 40 && QV::BinkPlayer::IsPlaying(); ++i)
            Render();
        EXPECT_FALSE(QV::BinkPlayer::IsPlaying()) << damaged.size();
        EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr) << damaged.size();
        EXPECT_LE(g_callbacks.size(), 1u) << damaged.size();
    }
}

TEST_F(BinkPlayerTest, AStopIsPendingUntilServedAndPlayingEndsWithTheMovie)
{
    const std::string movie = MovieBytes(4);
    EXPECT_FALSE(QV::BinkPlayer::IsPlaying());
    QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), true, 100);
    Render();
    EXPECT_TRUE(QV::BinkPlayer::IsPlaying());
    QV::BinkPlayer::Stop();
    EXPECT_FALSE(QV::BinkPlayer::IsPlaying()); // a pending stop counts at once
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    Render();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(g_callbacks, (std::vector<std::string>{"OnBinkStopped"}));
    // A stop with nothing open raises nothing.
    QV::BinkPlayer::Stop();
    Render();
    EXPECT_EQ(g_callbacks.size(), 1u);
    // Done closes a playing movie as a stop does.
    QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), true, 100);
    Render();
    ASSERT_NE(QV::BinkPlayer::GetHandle(), nullptr);
    QV::BinkPlayer::Done();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_EQ(g_callbacks.size(), 2u);
    EXPECT_FALSE(QV::BinkPlayer::IsPlaying());
}

// The scripts' requests come from their own thread while the render thread plays (run under ThreadSanitizer too):
// the last stop is served and the player ends idle. IsPlaying answers false as soon as a stop is asked for, before
// the render thread has closed the movie, so the render thread serves once more after it is told to finish.
TEST_F(BinkPlayerTest, ScriptThreadRequestsWhileTheRenderThreadPlays)
{
    const std::string movie = MovieBytes(6);
    std::atomic<bool> done{false};
    std::thread render([&] {
        while (!done.load())
            Render();
        Render();
    });
    for (int i = 0; i < 200; ++i)
    {
        if (i % 20 == 0)
            QV::BinkPlayer::PlayFromMemory(movie.data(), uint32_t(movie.size()), i % 40 == 0, 100);
        if (i % 30 == 7)
            QV::BinkPlayer::Stop();
        QV::BinkPlayer::SetVolume(i % 101);
        QV::BinkPlayer::SetDesaturation(float(i % 3) / 2, unsigned(i % 5));
        (void)QV::BinkPlayer::IsPlaying();
        std::this_thread::yield();
    }
    QV::BinkPlayer::Stop();
    while (QV::BinkPlayer::IsPlaying())
        std::this_thread::yield();
    done = true;
    render.join();
    EXPECT_EQ(QV::BinkPlayer::GetHandle(), nullptr);
    EXPECT_GE(std::count(g_callbacks.begin(), g_callbacks.end(), "OnBinkStopped"), 1);
    EXPECT_EQ(QV::BinkPlayer::GetVolume(), 199 % 101);
}

} // namespace qvBinkPlayerTests
