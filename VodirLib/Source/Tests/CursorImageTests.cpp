/*
 * Covers CImage buffers and layers, file-type sniffing, and CVodirCursor: the current-cursor
 * global, image animation on a timer, and scaling of large images. Cursor shows are posted to the
 * main run loop and logged in the global state's shown list under its lock. The cursor tests
 * therefore turn the main loop on this thread and read that list through RunUntilShown and
 * ClearShown.
 */
#include "Cursors/CVodirCursor.h"
#include "Images/CImage.h"

#include "NRunLoop.h"
#include "NTimeUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace cursor_image_tests
{
TEST(ImageLayers, NewImagesAreClearOrEmpty)
{
    // Four 32-bit pixels give 16 bytes per row with no padding, and two rows give 32 bytes, all
    // zero.
    CImage image(4, 2, 32, 1);
    EXPECT_EQ(image.GetImageFormat(), kIBPixelFormatA8R8G8B8);
    EXPECT_EQ(image.GetRowBytes(), 16u);
    EXPECT_EQ(image.GetByteSize(), 32u);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    ASSERT_NE(image.GetImageBuffer().GetData(), nullptr);
    const auto* bytes = static_cast<const uint8_t*>(image.GetImageBuffer().GetData());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 32), std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(image.IsValid());

    // A zero-sized image still makes its two layers but is not valid.
    CImage layers(0, 0, 32, 2);
    EXPECT_EQ(layers.GetLayerCount(), 2u);
    EXPECT_FALSE(layers.IsValid());
    EXPECT_EQ(layers.GetCurrentLayerIndex(), 1u) << "the last layer made is current";

    // Reshapes the existing image: three 24-bit pixels give 9 bytes per row, and with two layers
    // the second is current.
    EXPECT_EQ(image.CreateEmpty(NRectangleT<float>(0, 0, 3, 3), kIBPixelFormatR8G8B8, 2), kNoErr);
    EXPECT_EQ(image.GetRowBytes(), 9u);
    EXPECT_EQ(image.GetLayerCount(), 2u);
    EXPECT_EQ(image.GetCurrentLayerIndex(), 1u);
    CImage made(2, 2, 32, 3);
    EXPECT_EQ(made.GetCurrentLayerIndex(), 2u);
    image.Dispose();
    EXPECT_EQ(image.GetLayerCount(), 0u);
    EXPECT_FALSE(image.IsValid());
}

TEST(ImageLayers, CopiesDropRowPaddingAndConvert)
{
    // Two rows of 4 pixels with 4 bytes of padding each.
    std::vector<uint8_t> padded(40, 0xEE);
    // The pixel bytes count 0 to 31 across both rows, while each row's last 4 bytes stay 0xEE, so
    // any copied padding would show.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t i = 0; i < 16; ++i)
            padded[y * 20 + i] = uint8_t(y * 16 + i);
    const CImageBuffer source(4, 2, kIBPixelFormatA8R8G8B8, 20, static_cast<const void*>(padded.data()));
    CImage image;
    ASSERT_EQ(image.CreateFromImageBuffer(source), kNoErr);
    // The image is packed tightly at 16 bytes per row instead of the source's 20, so its bytes run
    // 0 to 31 with no 0xEE.
    EXPECT_EQ(image.GetRowBytes(), 16u);
    const auto* bytes = static_cast<const uint8_t*>(image.GetImageBuffer().GetData());
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(bytes[i], uint8_t(i)) << i;

    std::unique_ptr<CImage> copy(image.CopyAsFormat(kIBPixelFormatA8R8G8B8));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy->GetImageBuffer().GetData(), bytes, 32), 0);
    std::unique_ptr<CImage> narrow(image.CopyAsFormat(kIBPixelFormatR8G8B8));
    ASSERT_NE(narrow, nullptr);
    // Four 24-bit pixels per row give 12 bytes.
    EXPECT_EQ(narrow->GetRowBytes(), 12u);
    // No target format gives no copy.
    EXPECT_EQ(image.CopyAsFormat(kIBPixelFormatNone), nullptr);

    void* unpadded = image.GetUnpaddedImageData();
    ASSERT_NE(unpadded, nullptr);
    EXPECT_EQ(std::memcmp(unpadded, bytes, 32), 0);
    // The caller owns the unpadded buffer and releases it with std::free.
    std::free(unpadded);
}

TEST(ImageLayers, FileTypesAreSniffedFromTheFirstBytes)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        CImageFileType type;
    };
    // Only the first four bytes decide. Changing just the fourth byte turns a TGA or PNG signature
    // into unknown, and three bytes are too few.
    const Case cases[] = {
        {{0x42, 0x4D, 0x00}, kCImageFileUnknown}, // fewer than 4 bytes
        {{0x42, 0x4D, 0x12, 0x34}, kCImageFileBMP},
        {{0x00, 0x01, 0x02, 0x00}, kCImageFileTGA},
        {{0x00, 0x01, 0x02, 0x03}, kCImageFileUnknown},
        {{0x44, 0x44, 0x53, 0x20}, kCImageFileDDS},
        {{0x89, 0x50, 0x4E, 0x47}, kCImageFilePNG},
        {{0x89, 0x50, 0x4E, 0x58}, kCImageFileUnknown},
        {{0xFF, 0xD8, 0xFF, 0xE0}, kCImageFileJPEG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImage::GuessFileTypeFromDataInMemory(c.bytes.data(), uint32_t(c.bytes.size())), c.type);
    // A null pointer is unknown whatever size is passed.
    EXPECT_EQ(CImage::GuessFileTypeFromDataInMemory(nullptr, 8), kCImageFileUnknown);
}

// Runs the main loop (this thread) until `count` shows are logged, within a bound.
std::vector<uint64_t> RunUntilShown(size_t count)
{
    // The 10-second bound keeps a stalled animation from hanging the test. The list returned then
    // is short, and the caller's comparison fails.
    const double deadline = NTimeUtilities::GetTime() + 10.0;
    for (;;)
    {
        {
            // The inner block ends the lock's scope before the run loop turns, so posted work does
            // not run while the state is held locked.
            CVodirCursor::GlobalState& state = CVodirCursor::GetGlobalState();
            StNMutex lock(state.lock);
            if (state.shown.size() >= count || NTimeUtilities::GetTime() > deadline)
                return state.shown;
        }
        NRunLoop::GetMain()->Run(0.02);
    }
}

void ClearShown()
{
    // Running the loop once first lets shows that were already posted land before the clear rather
    // than after it.
    NRunLoop::GetMain()->Run(0.0);
    CVodirCursor::GlobalState& state = CVodirCursor::GetGlobalState();
    StNMutex lock(state.lock);
    state.shown.clear();
}

std::unique_ptr<CImage> MakeImage(uint32_t width, uint32_t height)
{
    return std::make_unique<CImage>(width, height, 32, 1);
}

TEST(Cursor, TheDefaultIsCurrentUntilReplacedAndComesBackWhenTheCurrentGoes)
{
    const std::shared_ptr<CVodirCursor> first = CVodirCursor::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), kCursorTypeBuiltIn);
    EXPECT_EQ(first->GetNativeCursorCount(), 1u);
    EXPECT_EQ(first->GetImageCount(), 0u) << "a system cursor keeps no image";

    auto image = MakeImage(8, 8);
    auto cursor = std::make_shared<CVodirCursor>(*image, NPointT<float>(2, 3));
    EXPECT_EQ(cursor->GetImageCount(), 1u);
    // Only index 0 exists, so index 5 yields null.
    EXPECT_EQ(cursor->GetCursor(5), nullptr);
    CVodirCursor::Set(cursor, false);
    EXPECT_EQ(CVodirCursor::Get(), cursor);
    NRunLoop::GetMain()->Run(0.0); // the posted show holds the cursor until it has run
    cursor.reset();
    // The global keeps no owning reference: once the test's last shared_ptr is gone, Get falls
    // back to the default.
    EXPECT_EQ(CVodirCursor::Get(), first) << "dropping the current cursor restores the default";

    CVodirCursor::SetEmpty();
    EXPECT_EQ(CVodirCursor::Get(), CVodirCursor::GetEmpty());
    CVodirCursor::SetDefault();
    // Lets the posted show of the default run before the next test.
    NRunLoop::GetMain()->Run(0.0);
}

TEST(Cursor, ImagesAnimateInTurnUntilAnotherCursorIsSet)
{
    std::vector<std::unique_ptr<CImage>> owned;
    std::vector<CImage*> images;
    for (int i = 0; i < 3; ++i)
    {
        owned.push_back(MakeImage(4, 4));
        images.push_back(owned.back().get());
    }
    // Three frames at intervals of 0.1 seconds.
    auto animated = std::make_shared<CVodirCursor>(images, NPointT<float>(), 0.1);
    ClearShown();
    CVodirCursor::Set(animated, false);
    EXPECT_NE(animated->GetTimer(), kNTimerNone);
    // The frames show in order and wrap back to 0 after the last one.
    EXPECT_EQ(RunUntilShown(4), (std::vector<uint64_t>{0, 1, 2, 0}));

    CVodirCursor::Set(animated, false); // the current one without force: nothing
    CVodirCursor::SetDefault();
    // Switching to the default removes the animation's timer from the global timer set.
    EXPECT_FALSE(CVodirCursor::GetGlobalState().timers.HasTimer(animated->GetTimer())) << "the animation stops";
    NRunLoop::GetMain()->Run(0.0);
}

TEST(Cursor, LargeImagesAreScaledDownButNotTheirHotSpot)
{
    const NSizeT<float> saved = CVodirCursor::sMaxSize;
    // The limit only matters while the cursor is built, so it is restored right after
    // construction.
    CVodirCursor::sMaxSize = NSizeT<float>(32, 32);
    auto image = MakeImage(64, 48);
    image->FillColor(NColor(1, 0, 0, 1));
    CVodirCursor cursor(*image, NPointT<float>(40, 30));
    CVodirCursor::sMaxSize = saved;
    ASSERT_NE(cursor.GetCursor(0), nullptr);
    EXPECT_EQ(cursor.GetCursor(0)->GetWidth(), 32u);
    // 64 x 48 scaled by one half fits inside 32 x 32 as 32 x 24, keeping its aspect ratio.
    EXPECT_EQ(cursor.GetCursor(0)->GetHeight(), 24u);
    // The red fill survives scaling as opaque ARGB red.
    EXPECT_EQ(cursor.GetCursor(0)->GetImageBuffer().GetPixel(10, 10), 0xFFFF0000u);
    // The hot spot stays in the original image's coordinates.
    EXPECT_EQ(cursor.GetHotSpot(), NPointT<float>(40, 30));
}
} // namespace cursor_image_tests
