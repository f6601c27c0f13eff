/*
 * Exercises the WIC imaging layer by decoding small PNG and JPEG files made in memory with
 * stb_image_write, and by probing decoders, streams and unimplemented entry points for their
 * return codes. The WIC fixture creates the factory for each test. Decode wraps the bytes in a
 * factory stream, asks the factory for a decoder, and releases its own stream reference before
 * returning. Frames come out as 32-bit BGRA, and the tests show that S_FALSE and E_NOTIMPL mark
 * what the layer does not serve.
 */
#include "Images/CImage.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wincodec.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <vector>

namespace WICTests
{
// A small image file made in memory: 3 x 2 pixels, PNG with alpha or JPEG.
std::vector<uint8_t> Encode(bool png)
{
    // Row-major RGBA, 3 pixels by 2 rows. The top row is opaque red, green at alpha 128, and
    // opaque blue; the bottom row is white, fully transparent black, and a gray with alpha 9.
    const uint8_t rgba[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255,
                                     255, 255, 255, 255, 0, 0, 0, 0, 9, 9, 9, 9};
    std::vector<uint8_t> out;
    // stb's write callback, which appends each chunk to the vector passed as context.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (png)
        stbi_write_png_to_func(append, &out, 3, 2, 4, rgba, 12);
    else
        stbi_write_jpg_to_func(append, &out, 3, 2, 4, rgba, 90);
    return out;
}

class WIC : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, 1, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&mFactory)),
                  S_OK);
        ASSERT_NE(mFactory, nullptr);
    }
    void TearDown() override
    {
        // The check covers a SetUp that failed before mFactory was set.
        if (mFactory != nullptr)
            mFactory->Release();
    }
    IWICBitmapDecoder* Decode(std::vector<uint8_t>& bytes)
    {
        IWICStream* stream = nullptr;
        EXPECT_EQ(mFactory->CreateStream(&stream), S_OK);
        EXPECT_EQ(stream->InitializeFromMemory(bytes.data(), DWORD(bytes.size())), S_OK);
        IWICBitmapDecoder* decoder = nullptr;
        // Failures here are only recorded, so the caller's ASSERT_NE on the returned decoder is
        // what stops the test.
        EXPECT_EQ(mFactory->CreateDecoderFromStream(stream, nullptr, 0, &decoder), S_OK);
        stream->Release();
        return decoder;
    }
    IWICImagingFactory* mFactory = nullptr;
};
} // namespace WICTests

using namespace WICTests;

TEST_F(WIC, DecodesPNGAndJPEGIntoBGRAFrames)
{
    struct Case
    {
        bool png;
        GUID container;
    };
    // Each case encodes, decodes, and then checks the container, frame count, size, pixel format
    // and pixels.
    for (const Case& c : {Case{true, GUID_ContainerFormatPng}, Case{false, GUID_ContainerFormatJpeg}})
    {
        std::vector<uint8_t> bytes = Encode(c.png);
        IWICBitmapDecoder* decoder = Decode(bytes);
        ASSERT_NE(decoder, nullptr);
        GUID container{};
        EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
        EXPECT_EQ(container, c.container);
        UINT frames = 0;
        EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
        EXPECT_EQ(frames, 1u);
        IWICBitmapFrameDecode* frame = nullptr;
        ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
        decoder->Release(); // the frame keeps what it reads
        UINT w = 0, h = 0;
        EXPECT_EQ(frame->GetSize(&w, &h), S_OK);
        EXPECT_EQ(w, 3u);
        EXPECT_EQ(h, 2u);
        GUID format{};
        frame->GetPixelFormat(&format);
        EXPECT_EQ(format, GUID_WICPixelFormat32bppBGRA);
        std::vector<BYTE> pixels(3 * 2 * 4, 0xEE);
        // A null rectangle means the whole frame. A stride of 999 is accepted with the 24-byte
        // buffer.
        EXPECT_EQ(frame->CopyPixels(nullptr, 999, UINT(pixels.size()), pixels.data()), S_OK);
        if (c.png)
        {
            // Blue, green, red, alpha: a red pixel, then a half-covered green one.
            EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 8),
                      (std::vector<BYTE>{0, 0, 255, 255, 0, 255, 0, 128}));
        }
        else
            EXPECT_NE(pixels[0], 0xEE); // written
        // A short buffer is refused and left alone; a rectangle is not served.
        std::vector<BYTE> small(pixels.size() - 1, 0xEE);
        EXPECT_EQ(frame->CopyPixels(nullptr, 12, UINT(small.size()), small.data()), WINCODEC_ERR_INSUFFICIENTBUFFER);
        EXPECT_EQ(small[0], 0xEE);
        const WICRect rect{0, 0, 1, 1};
        EXPECT_EQ(frame->CopyPixels(&rect, 12, UINT(pixels.size()), pixels.data()), S_FALSE);

        IWICMetadataQueryReader* reader = nullptr;
        ASSERT_EQ(frame->GetMetadataQueryReader(&reader), S_OK);
        PROPVARIANT value{};
        value.vt = 99;
        // The sRGB path returns S_OK even though it writes nothing, while an unknown path returns
        // S_FALSE.
        EXPECT_EQ(reader->GetMetadataByName(u"/sRGB/RenderingIntent", &value), S_OK);
        EXPECT_EQ(value.vt, 99); // no such property: untouched
        EXPECT_EQ(reader->GetMetadataByName(u"/other", &value), S_FALSE);
        reader->Release();
        frame->Release();
    }
}

TEST_F(WIC, OtherFilesAndStubsReportWhatTheyAre)
{
    // DDS magic followed by zeros: a decoder is still created, but it reports no known container.
    std::vector<uint8_t> dds = {'D', 'D', 'S', ' ', 0, 0, 0, 0};
    IWICBitmapDecoder* decoder = Decode(dds);
    ASSERT_NE(decoder, nullptr);
    GUID container{};
    EXPECT_EQ(decoder->GetContainerFormat(&container), S_FALSE);
    // Preset to 1 so the test can see that a failed call nulls its output pointer.
    IWICBitmapFrameDecode* frame = reinterpret_cast<IWICBitmapFrameDecode*>(1);
    EXPECT_EQ(decoder->GetFrame(5, &frame), WINCODEC_ERR_FRAMEMISSING);
    EXPECT_EQ(frame, nullptr);
    decoder->Release();

    IWICFormatConverter* converter = reinterpret_cast<IWICFormatConverter*>(1);
    EXPECT_EQ(mFactory->CreateFormatConverter(&converter), E_NOTIMPL);
    EXPECT_EQ(converter, nullptr);
    IWICStream* stream = nullptr;
    mFactory->CreateStream(&stream);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    ULONG read = 77;
    // Reading from a factory stream is not implemented, and the read count is reset to 0.
    EXPECT_EQ(stream->Read(buffer, 4, &read), E_NOTIMPL);
    EXPECT_EQ(read, 0u);
    // Only the factory's own streams can be decoded.
    IWICBitmapDecoder* none = nullptr;
    EXPECT_EQ(mFactory->CreateDecoderFromStream(nullptr, nullptr, 0, &none), E_INVALIDARG);
    stream->Release();
    // Conversion to BGRA reports S_FALSE even with a null source and destination.
    EXPECT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, nullptr, nullptr), S_FALSE);
}
