/*
 * Tests CImageFilter::ApplyFilter on small A8R8G8B8 pictures. It checks scaling with each kernel,
 * exact box averaging, flipping, copying into a smaller source rectangle, converting to 16-bit
 * formats and dithering. It also checks the values of a few kernel functions. Picture keeps the
 * pixel vector and a CImageBuffer that points into it, so the filter writes straight into the
 * vectors the tests compare.
 */
#include "Images/CImageFilter.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ImageFilterTests
{
// A packed A8R8G8B8 image that owns its pixels.
struct Picture
{
    // The size in pixels, which also sets the row stride of four bytes per pixel.
    uint32_t width, height;
    // Owns the pixel memory. It is declared before buffer, so it is built first and buffer takes a
    // pointer to storage that already exists.
    std::vector<uint32_t> pixels;
    // Views pixels as packed A8R8G8B8 and is what ApplyFilter reads or writes.
    CImageBuffer buffer;

    // Rows are packed with no padding, so row bytes are the width times 4.
    Picture(uint32_t w, uint32_t h, uint32_t fill = 0)
        : width(w), height(h), pixels(size_t(w) * h, fill),
          buffer(w, h, kIBPixelFormatA8R8G8B8, w * 4, static_cast<void*>(pixels.data()))
    {
    }
    // Row-major index: y rows of width pixels, then x.
    uint32_t& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    // The source or target rectangle covering every pixel.
    NRectangleT<float> Whole() const { return NRectangleT<float>(0, 0, float(width), float(height)); }
};

// The scaling kernels; each is expected to copy an image of equal size exactly and to keep a flat
// colour flat.
const IFOperation kScales[] = {kIFOperationScaleHermite, kIFOperationScaleNearest, kIFOperationScaleBox,
                               kIFOperationScaleTriangle, kIFOperationScaleBell,    kIFOperationScaleBSpline,
                               kIFOperationScaleFilter,   kIFOperationScaleLanczos3, kIFOperationScaleMitchell};

TEST(ImageFilter, EqualSizesCopyWithEveryKernel)
{
    Picture source(3, 3);
    for (uint32_t index = 0; index < 9; ++index)
        source.pixels[index] = 0x10203040u * (index + 1);
    CImageFilter filter;
    for (IFOperation operation : kScales)
    {
        // The fill shows any pixel the filter failed to write.
        Picture target(3, 3, 0xDEADBEEF);
        filter.ApplyFilter(operation, source.buffer, source.Whole(), target.buffer, target.Whole());
        EXPECT_EQ(target.pixels, source.pixels) << operation;
    }
    Picture untouched(3, 3, 0xDEADBEEF);
    // A source rectangle of zero width and an operation value outside the known ones both leave
    // the target untouched.
    filter.ApplyFilter(kIFOperationScaleBell, source.buffer, NRectangleT<float>(0, 0, 0, 3), untouched.buffer,
                       untouched.Whole());
    filter.ApplyFilter(IFOperation(13), source.buffer, source.Whole(), untouched.buffer, untouched.Whole());
    EXPECT_EQ(untouched.pixels, std::vector<uint32_t>(9, 0xDEADBEEF));
}

TEST(ImageFilter, FlatColourScalesToItselfWithEveryKernel)
{
    const uint32_t colour = 0xC0306090;
    CImageFilter filter;
    for (IFOperation operation : kScales)
    {
        // Scales up from 2 by 2 to 5 by 3 and down from 4 by 2 to 3 by 1, so both directions are
        // covered.
        Picture small(2, 2, colour), large(5, 3), shrunk(3, 1);
        filter.ApplyFilter(operation, small.buffer, small.Whole(), large.buffer, large.Whole());
        EXPECT_EQ(large.pixels, std::vector<uint32_t>(15, colour)) << operation;
        Picture big(4, 2, colour);
        filter.ApplyFilter(operation, big.buffer, big.Whole(), shrunk.buffer, shrunk.Whole());
        EXPECT_EQ(shrunk.pixels, std::vector<uint32_t>(3, colour)) << operation;
    }
}

TEST(ImageFilter, ExactHalvingAveragesByTruncation)
{
    Picture source(4, 2, 0x01010101);
    source.At(0, 0) = 0;
    source.At(2, 0) = 0xFF000000;
    source.At(3, 0) = 0xFF000000;
    source.At(2, 1) = 0xFF000000;
    source.At(3, 1) = 0xFF000000;
    // Halving 4 by 2 to 2 by 1 makes each target pixel the average of a 2 by 2 block.
    Picture target(2, 1, 0xDEADBEEF);
    CImageFilter filter;
    filter.ApplyFilter(kIFOperationScaleBox, source.buffer, source.Whole(), target.buffer, target.Whole());
    // Each channel of the left block sums to 3, and 3 divided by 4 truncates to 0.
    EXPECT_EQ(target.pixels[0], 0u);          // 0, 1, 1, 1 averages to 0
    EXPECT_EQ(target.pixels[1], 0xFF000000u);
}

TEST(ImageFilter, KernelScalingBlendsNeighbours)
{
    Picture source(2, 1, 0xFF000000);
    source.At(1, 0) = 0xFFFFFFFF;
    Picture target(4, 1);
    CImageFilter filter;
    // Scaling 2 to 4 samples the source at half-pixel steps.
    filter.ApplyFilter(kIFOperationScaleTriangle, source.buffer, source.Whole(), target.buffer, target.Whole());
    // Centres 0, 0.5, 1, 1.5 in source pixels; edges repeat.
    EXPECT_EQ(target.pixels, (std::vector<uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF}));
    // Kernel values at the centre: Mitchell gives 16/18 and Lanczos3 gives 1.
    EXPECT_FLOAT_EQ(CImageFilter::GetScaleMitchell(0.0f), 16.0f / 18.0f);
    EXPECT_FLOAT_EQ(CImageFilter::GetScaleLanczos3(0.0f), 1.0f);
    // The box kernel counts +0.5 as inside and -0.5 as outside.
    EXPECT_EQ(CImageFilter::GetScaleBox(-0.5f), 0.0f);
    EXPECT_EQ(CImageFilter::GetScaleBox(0.5f), 1.0f);
}

TEST(ImageFilter, NearestCopyFlipAndClear)
{
    Picture source(2, 1);
    source.pixels = {0xFF0000FF, 0xFF00FF00};
    Picture wide(4, 1);
    CImageFilter filter;
    // Nearest scaling repeats each source pixel twice when doubling the width.
    filter.ApplyFilter(kIFOperationScaleNearest, source.buffer, source.Whole(), wide.buffer, wide.Whole());
    EXPECT_EQ(wide.pixels, (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00}));

    Picture column(1, 3);
    column.pixels = {1, 2, 3};
    Picture flipped(1, 3);
    filter.ApplyFilter(kIFOperationFlipY, column.buffer, column.Whole(), flipped.buffer, flipped.Whole());
    EXPECT_EQ(flipped.pixels, (std::vector<uint32_t>{3, 2, 1}));

    // A smaller source clears the whole destination first.
    Picture target(2, 2, 0xDEADBEEF);
    // The rectangle picks the column's third pixel, value 3. It lands at the target's first pixel,
    // and the other three are zeroed.
    filter.ApplyFilter(kIFOperationCopy, column.buffer, NRectangleT<float>(0, 2, 1, 1), target.buffer,
                       target.Whole());
    EXPECT_EQ(target.pixels, (std::vector<uint32_t>{3, 0, 0, 0}));

    // Between formats the copy converts.
    std::vector<uint16_t> packed(2, 0);
    CImageBuffer r565(2, 1, kIBPixelFormatR5G6B5, 4, static_cast<void*>(packed.data()));
    filter.ApplyFilter(kIFOperationCopy, source.buffer, source.Whole(), r565, NRectangleT<float>(0, 0, 2, 1));
    // The blue and green sources map to the full 5-bit and 6-bit fields: blue 0xFF gives 0x001F
    // and green 0xFF gives 0x07E0.
    EXPECT_EQ(packed, (std::vector<uint16_t>{0x001F, 0x07E0}));
}

TEST(ImageFilter, DitheringMixesLevels)
{
    // Grey 128 on a 5-bit red scale is about 15.6, between levels 15 and 16, so dithering has to
    // mix the two.
    Picture grey(8, 4, 0xFF808080);
    std::vector<uint16_t> packed(32, 0);
    CImageBuffer r565(8, 4, kIBPixelFormatR5G6B5, 16, static_cast<void*>(packed.data()));
    CImageFilter filter;
    filter.ApplyFilter(kIFOperationDither, grey.buffer, grey.Whole(), r565, NRectangleT<float>(0, 0, 8, 4));
    std::set<int> firstRow, laterRows;
    for (uint32_t index = 0; index < 32; ++index)
        (index < 8 ? firstRow : laterRows).insert(packed[index] >> 11);
    EXPECT_TRUE(laterRows.count(15) == 1 && laterRows.count(16) == 1);
    EXPECT_EQ(firstRow.count(17), 0u);
    // The first pixel rounds down to 15, and the first row never reaches 17.
    EXPECT_EQ(packed[0] >> 11, 15);

    // Alpha quantised to one bit only when asked.
    Picture translucent(1, 1, 0x80FFFFFF);
    uint16_t pixel = 0;
    CImageBuffer a1(1, 1, kIBPixelFormatA1R5G5B5, 2, static_cast<void*>(&pixel));
    filter.ApplyFilter(kIFOperationDitherAlpha, translucent.buffer, translucent.Whole(), a1,
                       NRectangleT<float>(0, 0, 1, 1));
    // An alpha of 0x80 quantises to a clear alpha bit, giving 0x7FFF.
    EXPECT_EQ(pixel, 0x7FFF);
    filter.ApplyFilter(kIFOperationDither, translucent.buffer, translucent.Whole(), a1, NRectangleT<float>(0, 0, 1, 1));
    // Without alpha dithering the alpha bit stays set, giving 0xFFFF.
    EXPECT_EQ(pixel, 0xFFFF);
}
} // namespace ImageFilterTests
