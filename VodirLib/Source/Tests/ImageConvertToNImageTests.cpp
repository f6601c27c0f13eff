/*
 * Checks CImage::ConvertToNImage: the kit layout chosen for each source pixel format, with or
 * without keeping alpha for JPEG, and that the conversion keeps the image's own row bytes. It also
 * checks that empty images and sizes the kit cannot hold yield an NImage that is not valid.
 */
#include "Images/CImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace ImageConvertToNImageTests
{
TEST(ImageConvertToNImage, LayoutsFollowThePixelFormat)
{
    struct Case
    {
        IBPixelFormat format;
        bool forJpeg;
        NImageFormat layout;
    };
    // Asking for JPEG swaps alpha layouts for their NoAlpha forms. X8B8G8R8 maps to the NoAlpha
    // form of A8B8G8R8, and A16 and R5G6B5 go through another format before the layout is picked.
    const Case cases[] = {
        {kIBPixelFormatA8, false, kNImageFormatA8},
        {kIBPixelFormatR8G8B8, false, kNImageFormatR8G8B8},
        {kIBPixelFormatA8R8G8B8, false, kNImageFormatA8R8G8B8},
        {kIBPixelFormatA8R8G8B8, true, kNImageFormatA8R8G8B8_NoAlpha},
        {kIBPixelFormatX8R8G8B8, false, kNImageFormatX8R8G8B8},
        {kIBPixelFormatR8G8B8A8, false, kNImageFormatR8G8B8A8},
        {kIBPixelFormatR8G8B8A8, true, kNImageFormatR8G8B8A8_NoAlpha},
        {kIBPixelFormatX8B8G8R8, false, kNImageFormatA8B8G8R8_NoAlpha},
        {kIBPixelFormatA8B8G8R8, false, kNImageFormatA8B8G8R8},
        {kIBPixelFormatA16, false, kNImageFormatA8},                 // converted first
        {kIBPixelFormatR5G6B5, true, kNImageFormatA8B8G8R8_NoAlpha}, // converted first
    };
    for (const Case& c : cases)
    {
        CImage image;
        const uint32_t pixel = CImageBuffer::GetPixelSize(c.format);
        // Two tightly packed rows of three pixels, all bytes 0x40.
        std::vector<uint8_t> bytes(size_t(3) * pixel * 2, 0x40);
        ASSERT_EQ(image.CreateFromData(3, 2, c.format, 3 * pixel, bytes.data()), kNoErr) << c.format;
        const NImage converted = image.ConvertToNImage(c.forJpeg);
        EXPECT_EQ(converted.GetFormat(), c.layout) << c.format;
        EXPECT_EQ(converted.GetWidth(), 3u) << c.format;
        EXPECT_EQ(converted.GetHeight(), 2u) << c.format;
        // Each converted row is packed tightly: three pixels times the layout's bytes per pixel.
        EXPECT_EQ(converted.GetRowBytes(), 3 * NImage::GetBytesPerPixel(c.layout)) << c.format;
    }

    // The kit image takes the image's own rows: the second row starts with the source's second row.
    CImage padded;
    // The source rows are 20 bytes long but hold 16 bytes of pixels, four pixels of four bytes
    // each.
    std::vector<uint8_t> rows(20 * 2);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i);
    ASSERT_EQ(padded.CreateFromData(4, 2, kIBPixelFormatA8R8G8B8, 20, rows.data()), kNoErr);
    const NImage copy = padded.ConvertToNImage(false);
    ASSERT_EQ(copy.GetByteSize(), size_t(padded.GetRowBytes()) * 2);
    EXPECT_EQ(copy.GetRowBytes(), padded.GetRowBytes());
    // Whatever row length the image keeps, the copy uses the same one, and its second row begins
    // with byte 20 of the source.
    EXPECT_EQ(copy.GetPixels()[padded.GetRowBytes()], rows[20]);
}

TEST(ImageConvertToNImage, EmptyImagesGiveEmptyKitImages)
{
    CImage empty;
    EXPECT_FALSE(empty.ConvertToNImage(false).IsValid());
    // The kit refuses sizes it cannot hold rather than wrapping them.
    EXPECT_FALSE(NImage(NSizeT<float>(-4, 2), kNImageFormatA8).IsValid());
    EXPECT_FALSE(NImage(NSizeT<float>(4, 2), kNImageFormatNone).IsValid());
    // Four pixels of four bytes need 16 row bytes, so 8 is too few.
    EXPECT_FALSE(NImage(NSizeT<float>(4, 2), kNImageFormatA8R8G8B8, nullptr, 8).IsValid()); // rows too short
    EXPECT_FALSE(NImage(NSizeT<float>(1048575, 1048575), kNImageFormatA8R8G8B8).IsValid()); // 4 TiB
    // 4 by 2 pixels at four bytes each make 32 bytes.
    EXPECT_EQ(NImage(NSizeT<float>(4, 2), kNImageFormatA8R8G8B8).GetByteSize(), 32u);
}
} // namespace ImageConvertToNImageTests
