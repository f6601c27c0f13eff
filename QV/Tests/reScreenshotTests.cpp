// Screenshots and captures of the back buffer: the crop of a resized shot, single pixels, the in-memory copy,
// files by extension, and upsampled and motion-blur captures summed in memory or on the graphics processor.
#include "qvTextureFixture.h"

#include "reRenderConfig.h"
#include "reScreenshot.h"

#include <fstream>
#include <iterator>
#include <thread>

namespace reScreenshotTests
{
using qvTextureFixture::Bytes;

// The crop keeps the full frame height or width and centres the other axis. For 800x800 from
// 1600x900, the full height of 900 gives a width of 900 starting at (1600 - 900) / 2 = 350. For
// 1600x400, the full width gives 400 rows starting at 250. A size of 0x0 keeps the whole frame,
// with right and bottom inclusive.
TEST(ScreenshotRect, CropKeepsTheRequestedAspect)
{
    struct Case
    {
        uint32_t W, H, width, height;
        RECT rect;
    } cases[] = {
        {1600, 900, 800, 800, {350, 0, 1250, 899}},
        {1600, 900, 1600, 400, {0, 250, 1599, 650}},
        {1600, 900, 0, 0, {0, 0, 1599, 899}},
        {64, 64, 32, 32, {0, 0, 63, 64}}, // same aspect: the height branch
    };
    for (const Case& c : cases)
    {
        const RECT r = QV::ScreenshotSourceRect(c.W, c.H, c.width, c.height);
        EXPECT_EQ((std::array<LONG, 4>{r.left, r.top, r.right, r.bottom}),
                  (std::array<LONG, 4>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.width << "x" << c.height;
    }
}

struct Targa
{
    uint32_t width = 0, height = 0;
    Bytes bgr; // rows top to bottom
};

class ScreenshotTest : public qvTextureFixture::Fixture
{
  protected:
    void TearDown() override
    {
        QV::ReleaseScreenshotData();
        qvTextureFixture::Fixture::TearDown();
    }
    // Fills the back buffer: the left half one colour, the right half another.
    static void Fill(D3DCOLOR left, D3DCOLOR right)
    {
        D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, right, 1.0f, 0);
        const D3DRECT half{0, 0, 32, 64};
        D3D()->Clear(1, &half, D3DCLEAR_TARGET, left, 1.0f, 0);
    }
    // A missing file reads as empty bytes, which tests use to check that nothing was written.
    Bytes Read(const std::string& path) const
    {
        std::ifstream in(m_root + "/Temp/" + path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Reads an 18-byte Targa header with little-endian width at bytes 12–13 and height at bytes
    // 14–15. It expects uncompressed 24-bit pixels right after the header and reverses the rows. A
    // file shorter than the header gives a 0x0 image; a size mismatch fails the test and copies no
    // rows.
    Targa ReadTarga(const std::string& path) const
    {
        const Bytes file = Read(path);
        Targa t;
        if (file.size() < 18)
            return t;
        t.width = file[12] | file[13] << 8;
        t.height = file[14] | file[15] << 8;
        const size_t row = size_t(t.width) * 3;
        EXPECT_EQ(file.size(), 18 + row * t.height);
        for (uint32_t y = 0; y < t.height && file.size() >= 18 + row * t.height; ++y)
        {
            const auto at = file.begin() + ptrdiff_t(18 + (t.height - 1 - y) * row); // stored bottom row first
            t.bgr.insert(t.bgr.end(), at, at + ptrdiff_t(row));
        }
        return t;
    }
    // In BGR order, red is byte 2 of each pixel.
    static uint8_t Red(const Targa& t, uint32_t x, uint32_t y) { return t.bgr[(size_t(y) * t.width + x) * 3 + 2]; }
};

TEST_F(ScreenshotTest, PixelsAndTheInMemoryCopy)
{
    Fill(0xFFFF0000, 0xFF0000FF);
    EXPECT_EQ(QV::GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(QV::GetPixel(63, 10), 0xFF0000FFu);
    // Coordinates outside the 64x64 buffer, on either side, return 0.
    EXPECT_EQ(QV::GetPixel(64, 0), 0u);
    EXPECT_EQ(QV::GetPixel(-1, 0), 0u);
    QV::PrepareScreenshot();
    ASSERT_EQ(QV::s_ScreenshotData.width, 64u);
    ASSERT_EQ(QV::s_ScreenshotData.height, 64u);
    ASSERT_EQ(QV::s_ScreenshotData.pixels->GetSize(), 64u * 64 * 4);
    uint8_t px[8] = {};
    QV::s_ScreenshotData.pixels->Read(0, px, 4);
    QV::s_ScreenshotData.pixels->Read((10 * 64 + 63) * 4, px + 4, 4);
    // The in-memory copy stores B, G, R, A: red at (0, 0) reads 0, 0, 255, 255 and blue at (63,
    // 10) reads 255, 0, 0, 255.
    EXPECT_EQ(Bytes(px, px + 8), (Bytes{0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST_F(ScreenshotTest, FilesByExtension)
{
    Fill(0xFF102030, 0xFF102030);
    QV::WriteScreenshot("shot.gif", 0, 0);
    QV::WriteScreenshot(".jpg", 0, 0);
    QV::WriteScreenshot("shot.tga", 0, 0); // the image saver refuses Targa
    QV::WriteScreenshot("shot.JPG", 0, 0);
    QV::WriteScreenshot("small.jpg", 16, 8);
    // A .gif and a .tga name write nothing.
    EXPECT_TRUE(Read("shot.gif").empty());
    EXPECT_TRUE(Read("shot.tga").empty());
    for (const char* jpg : {"shot.JPG", "small.jpg"})
    {
        const Bytes file = Read(jpg);
        ASSERT_GT(file.size(), 2u) << jpg;
        // FF D8 is the JPEG start-of-image marker, so an uppercase extension and a 16x8 size both
        // still produce a JPEG.
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
    }
}

TEST_F(ScreenshotTest, CpuUpsampledScreenshotSumsSubPixelSamples)
{
    qvDeviceFixture::ScopedVar cpu(QV::RenderConfig::UseGPUScreenshotAccumulation, 0);
    const uint8_t reds[2][2] = {{10, 20}, {30, 41}}; // [y][x]
    auto Capture = [&] {
        QV::BeginUpsampledScreenshot(2);
        ASSERT_TRUE(QV::DoingUpsampledScreenshot());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
            {
                // Both halves get the same colour, with the red value in bits 16–23.
                Fill(D3DCOLOR(0xFF000000u | uint32_t(reds[y][x]) << 16), 0xFF000000u | uint32_t(reds[y][x]) << 16);
                QV::AddUpsampledScreenshotSample(x, y);
            }
        QV::AddUpsampledScreenshotSample(2, 0); // outside the factor: ignored
    };
    // With arguments 4, 1, the four 2x-upsampled samples come out as a 64x64 image of their mean,
    // (10 + 20 + 30 + 41) / 4 = 25 by integer division.
    Capture();
    QV::EndUpsampledScreenshot("mean.tga", 4, 1);
    EXPECT_FALSE(QV::DoingUpsampledScreenshot());
    Targa mean = ReadTarga("mean.tga");
    ASSERT_EQ(mean.width, 64u);
    ASSERT_EQ(mean.height, 64u);
    EXPECT_EQ(Red(mean, 0, 0), (10 + 20 + 30 + 41) / 4);
    EXPECT_EQ(Red(mean, 63, 63), (10 + 20 + 30 + 41) / 4);

    Capture();
    // With arguments 1, 1, the full 128x128 image keeps each sample at its sub-pixel: sample (x,
    // y) lands at pixel (x, y) of every 2x2 block, so pixel (127, 127) comes from sample (1, 1),
    // which is 41.
    QV::EndUpsampledScreenshot("whole.tga", 1, 1);
    const Targa whole = ReadTarga("whole.tga");
    ASSERT_EQ(whole.width, 128u);
    ASSERT_EQ(whole.height, 128u);
    EXPECT_EQ(Red(whole, 0, 0), 10);
    EXPECT_EQ(Red(whole, 1, 0), 20);
    EXPECT_EQ(Red(whole, 0, 1), 30);
    EXPECT_EQ(Red(whole, 127, 127), 41);

    // A file that cannot be opened keeps the capture; the motion-blur end frees it in every case.
    Capture();
    QV::EndUpsampledScreenshot("no/such/dir/x.tga", 4, 1);
    EXPECT_TRUE(QV::DoingUpsampledScreenshot());
    QV::EndAAMotionBlurScreenshot("black.tga", 0);
    EXPECT_FALSE(QV::DoingUpsampledScreenshot());
    const Targa black = ReadTarga("black.tga");
    ASSERT_EQ(black.width, 64u);
    EXPECT_EQ(black.bgr, Bytes(64 * 64 * 3, 0));

    // Factor 0 counts as 1; a factor whose image would not fit is refused.
    QV::BeginUpsampledScreenshot(0);
    Fill(0xFF050000, 0xFF050000);
    QV::AddUpsampledScreenshotSample(0, 0);
    QV::EndUpsampledScreenshot("one.tga", 0, 0);
    EXPECT_EQ(ReadTarga("one.tga").width, 64u);
    // A factor of 1 << 20 would give an image too large to fit, so the capture never starts.
    QV::BeginUpsampledScreenshot(1 << 20);
    EXPECT_FALSE(QV::DoingUpsampledScreenshot());
}

TEST_F(ScreenshotTest, CpuMotionBlurCaptureLivesFromBeginToEndRequest)
{
    qvDeviceFixture::ScopedVar cpu(QV::RenderConfig::UseGPUScreenshotAccumulation, 0);
    const size_t targets = QV::RenderDevice::GetRenderTargetTableSize();
    QV::BeginAAMotionBlurMovie(); // on the render thread without a request: nothing
    // The request comes from another thread, and the next call on the render thread acts on it and
    // adds render targets.
    std::thread([] { QV::BeginAAMotionBlurMovie(); }).join();
    QV::BeginAAMotionBlurMovie();
    ASSERT_GT(QV::RenderDevice::GetRenderTargetTableSize(), targets);
    QV::BeginUpsampledScreenshot(1);
    for (int i = 0; i < 300; ++i) // more full-intensity samples than 16-bit sums hold
    {
        Fill(0xFFFF0000, 0xFFFF0000);
        QV::AddUpsampledScreenshotSample(0, 0);
    }
    // 300 samples at full red still average to 255, which needs sums wider than 16 bits.
    QV::EndAAMotionBlurScreenshot("movie.tga", 300);
    const Targa movie = ReadTarga("movie.tga");
    ASSERT_EQ(movie.width, 64u);
    EXPECT_EQ(Red(movie, 5, 5), 255);
    // Ending also goes through a request from another thread that the render thread then carries
    // out.
    std::thread([] { QV::EndAAMotionBlurMovie(); }).join();
    QV::EndAAMotionBlurMovie();
    EXPECT_FALSE(QV::DoingUpsampledScreenshot());
}

TEST_F(ScreenshotTest, GpuCaptureCountsSamplesAndWritesBottomUp)
{
    // On the graphics-processor path, samples are counted there and the upsampled end writes no
    // file.
    qvDeviceFixture::ScopedVar gpu(QV::RenderConfig::UseGPUScreenshotAccumulation, 1);
    std::thread([] { QV::BeginAAMotionBlurMovie(); }).join();
    QV::BeginAAMotionBlurMovie();
    QV::BeginUpsampledScreenshot(4);
    EXPECT_TRUE(QV::DoingUpsampledScreenshot());
    Fill(0xFF808080, 0xFF808080);
    QV::AddUpsampledScreenshotSample(0, 0);
    QV::EndUpsampledScreenshot("ignored.tga", 1, 1); // the CPU path only
    EXPECT_TRUE(Read("ignored.tga").empty());
    // A request from another thread is written by the render thread's next call.
    std::thread([] { QV::EndAAMotionBlurScreenshot("gpu.tga", 1); }).join();
    EXPECT_TRUE(Read("gpu.tga").empty());
    // This render-thread call with no name writes the file requested earlier from the other thread
    // and ends the capture.
    QV::EndAAMotionBlurScreenshot(nullptr, 0);
    const Targa shot = ReadTarga("gpu.tga");
    EXPECT_EQ(shot.width, 64u);
    EXPECT_EQ(shot.height, 64u);
    EXPECT_FALSE(QV::DoingUpsampledScreenshot());
    std::thread([] { QV::EndAAMotionBlurMovie(); }).join();
    QV::EndAAMotionBlurMovie();
}

} // namespace reScreenshotTests
