/*
 * Copies, rescales, flips and dithers a rectangle of one CImageBuffer into a rectangle of another,
 * with ApplyFilter choosing the routine from an IFOperation. Float rectangles are cut to whole
 * pixels by Rect. The scaling routines hand off to FilterCopy when sizes match, and the dither
 * does so for 8-bit formats or when it cannot allocate. Kernel scaling runs through
 * FilterScalePerPixel as two separable passes, over contribution lists from calc_x_contrib that
 * must be released with FreeContribList. FilterCopy and FilterFlipY share the member buffer
 * mScratch for format conversion and resize it on each call.
 */
#include "Images/CImageFilter.h"

#include "NMathUtilities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace
{
uint32_t ToCount(float value)
{
    // Truncates toward zero and maps zero, negatives and NaN to 0: 3.7 gives 3, and -2 gives 0.
    return value > 0.0f ? uint32_t(value) : 0;
}

// Whole-pixel form of a float rectangle, with each field truncated through ToCount.
struct Rect
{
    uint32_t x, y, width, height;
    explicit Rect(const NRectangleT<float>& rect)
        : x(ToCount(rect.origin.x)), y(ToCount(rect.origin.y)), width(ToCount(rect.size.width)),
          height(ToCount(rect.size.height))
    {
    }
};

bool SameSize(const NRectangleT<float>& a, const NRectangleT<float>& b)
{
    // Exact float comparison, so only identical sizes count as a plain copy.
    return a.size.width == b.size.width && a.size.height == b.size.height;
}

uint32_t ReadPixel(const CImageBuffer& buffer, uint32_t x, uint32_t y)
{
    // Yields the pixel in the packed 32-bit form that GetPixels produces, whatever the buffer's
    // own format.
    uint32_t colour = 0;
    CImageBuffer::GetPixels(buffer.GetPixelPtr(x, y), buffer.GetFormat(), 1, &colour);
    return colour;
}

uint32_t Channel(uint32_t colour, int shift)
{
    // Returns the byte starting at bit shift; shifts 0, 8, 16 and 24 give the four channels.
    return (colour >> shift) & 0xFFu;
}

// Tables of the dither: an 8-bit value to the level at or below it that `bits` can hold, expanded back to
// the lowest 8-bit value of that level, so the destination's floor reduction writes the same level.
template <int Bits> constexpr std::array<uint8_t, 256> MakeQuantiseTable()
{
    std::array<uint8_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value)
    {
        if constexpr (Bits == 0)
            table[value] = 0;
        else if constexpr (Bits == 8)
            table[value] = uint8_t(value);
        else
        {
            constexpr uint32_t top = (1u << Bits) - 1;
            // Example with Bits = 5 (top = 31): 200 floors to level 200·31/255 = 24, and 24
            // expands to (24·255 + 30)/31 = 198, which floors back to 24. The ceiling in the
            // expansion keeps each entry at or below its index, so dither errors are never
            // negative.
            table[value] = uint8_t(((value * top / 255) * 255 + top - 1) / top);
        }
    }
    return table;
}

// One table per channel width the dither targets: 0 drops a channel to zero, and 8 keeps it
// unchanged.
constexpr std::array<uint8_t, 256> sTableQuantize0 = MakeQuantiseTable<0>();
constexpr std::array<uint8_t, 256> sTableQuantize1 = MakeQuantiseTable<1>();
constexpr std::array<uint8_t, 256> sTableQuantize4 = MakeQuantiseTable<4>();
constexpr std::array<uint8_t, 256> sTableQuantize5 = MakeQuantiseTable<5>();
constexpr std::array<uint8_t, 256> sTableQuantize6 = MakeQuantiseTable<6>();
constexpr std::array<uint8_t, 256> sTableQuantize8 = MakeQuantiseTable<8>();

// Share of an error passed to one neighbour: floor(error x n / 16).
template <uint32_t N> constexpr std::array<uint8_t, 256> MakeShareTable()
{
    std::array<uint8_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value)
        table[value] = uint8_t(value * N / 16);
    return table;
}

constexpr std::array<uint8_t, 256> sTable8To7Over16 = MakeShareTable<7>();
constexpr std::array<uint8_t, 256> sTable8To3Over16 = MakeShareTable<3>();
constexpr std::array<uint8_t, 256> sTable8To5Over16 = MakeShareTable<5>();
constexpr std::array<uint8_t, 256> sTable8To1Over16 = MakeShareTable<1>();

// Adds an error share to each channel of a working pixel, saturating at 255.
void AddError(uint32_t& pixel, const std::array<uint8_t, 256>& share, const uint32_t errors[4])
{
    // errors holds one value per channel in the same byte order as pixel. Each is 0 to 255, so it
    // indexes the share table directly.
    uint32_t result = 0;
    for (int channel = 0; channel < 4; ++channel)
    {
        const int shift = channel * 8;
        const uint32_t value = std::min<uint32_t>(255, Channel(pixel, shift) + share[errors[channel]]);
        result |= value << shift;
    }
    pixel = result;
}

uint32_t SumChannel(float sum)
{
    // Kernels with negative lobes can overshoot, so 260.4 becomes 255 and -3 becomes 0.
    return uint32_t(std::clamp(std::round(sum), 0.0f, 255.0f));
}

// The weighted sum of colour values; the first pixel unchanged when every contributing pixel equals it.
uint32_t WeightedSum(const IFContribList& list, const uint32_t* pixels)
{
    // An empty list gives 0. Contribution indices address pixels directly, so pixels must hold
    // every index the list names.
    if (list.count == 0)
        return 0;
    const uint32_t first = pixels[list.contributions[0].pixel];
    bool allEqual = true;
    float sums[4] = {0, 0, 0, 0};
    for (int index = 0; index < list.count; ++index)
    {
        const uint32_t colour = pixels[list.contributions[index].pixel];
        allEqual = allEqual && colour == first;
        for (int channel = 0; channel < 4; ++channel)
            sums[channel] += float(Channel(colour, channel * 8)) * list.contributions[index].weight;
    }
    // Returning the first pixel keeps flat areas exact even where the weights do not add up to
    // one.
    if (allEqual)
        return first;
    return SumChannel(sums[0]) | (SumChannel(sums[1]) << 8) | (SumChannel(sums[2]) << 16) | (SumChannel(sums[3]) << 24);
}
} // namespace

void CImageFilter::ApplyFilter(IFOperation operation, const CImageBuffer& src, const NRectangleT<float>& srcRect,
                               CImageBuffer& dst, const NRectangleT<float>& dstRect)
{
    // A zero-sized rectangle on either side does nothing, and unknown operations also fall through
    // without effect.
    if (NMathUtilities::IsZero(srcRect.size.width) || NMathUtilities::IsZero(srcRect.size.height) ||
        NMathUtilities::IsZero(dstRect.size.width) || NMathUtilities::IsZero(dstRect.size.height))
        return;
    switch (operation)
    {
        case kIFOperationCopy:
            FilterCopy(src, srcRect, dst, dstRect);
            break;
        // Hermite and the generic scale filter share the Hermite kernel with support 1.
        case kIFOperationScaleHermite:
        case kIFOperationScaleFilter:
            FilterScalePerPixel(GetScaleHermite, 1.0f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleNearest:
            FilterScaleNearest(src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleBox:
            // An exact 2:1 reduction on both axes uses the 2×2 averaging routine; any other box
            // scale runs the kernel with support 0.5.
            if (dstRect.size.width * 2.0f == srcRect.size.width && dstRect.size.height * 2.0f == srcRect.size.height)
                FilterScaleBoxQuart(src, srcRect, dst, dstRect);
            else
                FilterScalePerPixel(GetScaleBox, 0.5f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleTriangle:
            FilterScalePerPixel(GetScaleTriangle, 1.0f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleBell:
            FilterScalePerPixel(GetScaleBell, 1.5f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleBSpline:
            FilterScalePerPixel(GetScaleBSpline, 2.0f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleLanczos3:
            FilterScalePerPixel(GetScaleLanczos3, 3.0f, src, srcRect, dst, dstRect);
            break;
        case kIFOperationScaleMitchell:
            FilterScalePerPixel(GetScaleMitchell, 2.0f, src, srcRect, dst, dstRect);
            break;
        // The alpha variant quantises alpha as well, while the plain one keeps all 8 bits of
        // alpha.
        case kIFOperationDitherAlpha:
            FilterDitherFloydSteinberg(true, src, srcRect, dst, dstRect);
            break;
        case kIFOperationDither:
            FilterDitherFloydSteinberg(false, src, srcRect, dst, dstRect);
            break;
        case kIFOperationFlipY:
            FilterFlipY(src, srcRect, dst, dstRect);
            break;
        default:
            break;
    }
}

void CImageFilter::FilterCopy(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                              const NRectangleT<float>& dstRect)
{
    if (!dst.IsWritable() || src.GetData() == nullptr)
        return;
    const Rect from(srcRect), to(dstRect);
    // Only the overlap of the two rectangles' sizes is copied, anchored at each origin.
    const uint32_t width = std::min(from.width, to.width), height = std::min(from.height, to.height);
    // When the source is smaller, the destination is first cleared to 0, so pixels the copy does
    // not reach hold no old content.
    if (srcRect.size.width < dstRect.size.width || srcRect.size.height < dstRect.size.height)
        dst.ClearImage(0);

    if (src.GetFormat() == dst.GetFormat())
    {
        if (src.GetFormat() == kIBPixelFormatMono1)
        {
            // Bits need not start on a byte: copy pixel by pixel.
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                    dst.SetPixel(to.x + x, to.y + y, src.GetPixel(from.x + x, from.y + y));
            }
            return;
        }
        // With one format, rows are copied as raw bytes, and memmove stays correct when the rows
        // overlap within one buffer.
        const size_t rowSize = size_t(width) * src.GetPixelBytes();
        for (uint32_t y = 0; y < height; ++y)
            std::memmove(dst.GetPixelPtr(to.x, to.y + y), src.GetPixelPtr(from.x, from.y + y), rowSize);
        return;
    }

    // Different formats convert through one row of packed pixels in mScratch: 64 bits each when
    // the source has 16-bit components, 32 bits otherwise. A failed resize copies nothing.
    const bool wide = src.GetComponentBits() == 16;
    if (!mScratch.SetSize(size_t(width) * (wide ? 8 : 4)))
        return;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* in = src.GetPixelPtr(from.x, from.y + y);
        uint8_t* out = dst.GetPixelPtr(to.x, to.y + y);
        if (wide)
        {
            auto* row = reinterpret_cast<uint64_t*>(mScratch.GetMutableData());
            CImageBuffer::GetPixels64(in, src.GetFormat(), width, row);
            CImageBuffer::SetPixels64(out, dst.GetFormat(), width, row);
        }
        else
        {
            auto* row = reinterpret_cast<uint32_t*>(mScratch.GetMutableData());
            CImageBuffer::GetPixels(in, src.GetFormat(), width, row);
            CImageBuffer::SetPixels(out, dst.GetFormat(), width, row);
        }
    }
}

void CImageFilter::FilterScaleNearest(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                                      const NRectangleT<float>& dstRect)
{
    // Equal sizes need no sampling and go straight to FilterCopy.
    if (SameSize(srcRect, dstRect))
    {
        FilterCopy(src, srcRect, dst, dstRect);
        return;
    }
    if (!dst.IsWritable())
        return;
    const Rect from(srcRect), to(dstRect);
    std::vector<uint32_t> columns, rows, line;
    // A failed allocation leaves the destination untouched.
    try
    {
        columns.resize(to.width);
        rows.resize(to.height);
        line.resize(to.width);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    // Each destination column and row maps to a source index once, by truncation. Ten source
    // columns into four give a step of 2.5 and columns 0, 2, 5 and 7.
    const float xStep = srcRect.size.width / dstRect.size.width;
    const float yStep = srcRect.size.height / dstRect.size.height;
    for (uint32_t i = 0; i < to.width; ++i)
        columns[i] = from.x + ToCount(float(i) * xStep);
    for (uint32_t j = 0; j < to.height; ++j)
        rows[j] = from.y + ToCount(float(j) * yStep);
    // Each destination row is gathered in packed form and written with one SetPixels call.
    for (uint32_t j = 0; j < to.height; ++j)
    {
        for (uint32_t i = 0; i < to.width; ++i)
            line[i] = src.GetPixel(columns[i], rows[j]);
        CImageBuffer::SetPixels(dst.GetPixelPtr(to.x, to.y + j), dst.GetFormat(), to.width, line.data());
    }
}

int CImageFilter::calc_x_contrib(IFContribList& list, float scale, float support, int sourceWidth, Kernel kernel,
                                 int index)
{
    // When shrinking (scale < 1), the kernel is stretched by 1/scale and its weights multiplied by
    // scale, so more source pixels share each output. Example: scale 0.5 with support 1 gives
    // width 2 and room for 5 entries; index 3 centres on 6 and takes sources 4 to 8, each weighted
    // kernel((6 - j)·0.5)·0.5.
    const float width = scale < 1.0f ? support / scale : support;
    const int capacity = int(2.0f * width + 1.0f);
    list.count = 0;
    // Returns 1 when the array cannot be allocated and 0 otherwise; a list built successfully must
    // be released with FreeContribList.
    list.contributions = new (std::nothrow) IFContrib[size_t(std::max(capacity, 1))];
    if (list.contributions == nullptr)
        return 1;
    const float centre = float(index) / scale;
    const int left = int(std::ceil(centre - width));
    const int right = int(std::floor(centre + width));
    // The capacity check keeps the loop from writing past the array.
    for (int j = left; j <= right && list.count < capacity; ++j)
    {
        const float weight = scale < 1.0f ? kernel((centre - float(j)) * scale) * scale : kernel(centre - float(j));
        // Taps past either edge are clamped to the first or last source pixel, so borders repeat.
        // Growing by 2 with support 1, index 3 centres on 1.5 and takes sources 1 and 2, each at
        // kernel(±0.5).
        list.contributions[list.count].pixel = std::clamp(j, 0, sourceWidth - 1);
        list.contributions[list.count].weight = weight;
        ++list.count;
    }
    return 0;
}

void CImageFilter::FreeContribList(IFContribList& list)
{
    // Leaves the list empty with a null array, so freeing it a second time is harmless.
    delete[] list.contributions;
    list.contributions = nullptr;
    list.count = 0;
}

void CImageFilter::FilterScalePerPixel(Kernel kernel, float support, const CImageBuffer& src,
                                       const NRectangleT<float>& srcRect, CImageBuffer& dst,
                                       const NRectangleT<float>& dstRect)
{
    if (SameSize(srcRect, dstRect))
    {
        FilterCopy(src, srcRect, dst, dstRect);
        return;
    }
    if (!dst.IsWritable() || src.GetData() == nullptr)
        return;
    const Rect from(srcRect), to(dstRect);
    if (from.width == 0 || from.height == 0)
        return;
    // Scale is destination size over source size, so values above 1 enlarge.
    const float xScale = dstRect.size.width / srcRect.size.width;
    const float yScale = dstRect.size.height / srcRect.size.height;

    // Vertical lists for every destination row are built once and reused for each column. Once
    // they exist, freeAll releases them on every exit.
    std::vector<IFContribList> rowLists(to.height);
    std::vector<uint32_t> column, sourceRow;
    auto freeAll = [&rowLists] {
        for (IFContribList& list : rowLists)
            FreeContribList(list);
    };
    try
    {
        column.resize(from.height);
        sourceRow.resize(from.width);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    for (uint32_t y = 0; y < to.height; ++y)
    {
        if (calc_x_contrib(rowLists[y], yScale, support, int(from.height), kernel, int(y)) != 0)
        {
            freeAll();
            return;
        }
    }

    // For each destination column, the horizontal pass reduces every source row to one value in
    // column. The vertical pass then combines column into each destination row of that column.
    for (uint32_t x = 0; x < to.width; ++x)
    {
        IFContribList columnList;
        // If a column's list cannot be allocated, that column and the remaining ones are left as
        // they were, and the row lists are still freed.
        if (calc_x_contrib(columnList, xScale, support, int(from.width), kernel, int(x)) != 0)
            break;
        for (uint32_t y = 0; y < from.height; ++y)
        {
            // Only the source pixels this column's list names are read, each stored in sourceRow
            // at its own index, which is where WeightedSum looks.
            for (int index = 0; index < columnList.count; ++index)
            {
                const int pixel = columnList.contributions[index].pixel;
                sourceRow[pixel] = ReadPixel(src, from.x + uint32_t(pixel), from.y + y);
            }
            column[y] = WeightedSum(columnList, sourceRow.data());
        }
        FreeContribList(columnList);
        for (uint32_t y = 0; y < to.height; ++y)
        {
            const uint32_t colour = WeightedSum(rowLists[y], column.data());
            // Pixels are written one at a time because output advances down a column, not along a
            // row.
            CImageBuffer::SetPixels(dst.GetPixelPtr(to.x + x, to.y + y), dst.GetFormat(), 1, &colour);
        }
    }
    freeAll();
}

void CImageFilter::FilterScaleBoxQuart(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                                       const NRectangleT<float>& dstRect)
{
    if (SameSize(srcRect, dstRect))
    {
        FilterCopy(src, srcRect, dst, dstRect);
        return;
    }
    if (!dst.IsWritable() || src.GetData() == nullptr)
        return;
    const Rect from(srcRect), to(dstRect);
    // Exact halving: never read past the source rectangle.
    const uint32_t width = std::min(to.width, from.width / 2), height = std::min(to.height, from.height / 2);
    const bool wide = src.GetComponentBits() == 16;
    // Each pixel is held in a 64-bit word with four lanes of 8 or 16 bits. The narrow path widens
    // its 32-bit pixels into the same vectors, so one averaging loop serves both.
    std::vector<uint64_t> upper(from.width), lower(from.width), out(width);
    // Each pair is halved before the final halving, and each shift floors: 10, 11, 20 and 21 give
    // (10 + 20) >> 1 = 15, where the exact mean is 15.5.
    auto average = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return (((a + b) >> 1) + ((c + d) >> 1)) >> 1; };
    // Output row i comes from source rows 2i and 2i+1, and output column k from source columns 2k
    // and 2k+1. An odd source width leaves its last column unread.
    for (uint32_t i = 0; i < height; ++i)
    {
        const uint8_t* top = src.GetPixelPtr(from.x, from.y + 2 * i);
        const uint8_t* bottom = src.GetPixelPtr(from.x, from.y + 2 * i + 1);
        if (wide)
        {
            CImageBuffer::GetPixels64(top, src.GetFormat(), from.width, upper.data());
            CImageBuffer::GetPixels64(bottom, src.GetFormat(), from.width, lower.data());
        }
        else
        {
            std::vector<uint32_t> row(from.width);
            CImageBuffer::GetPixels(top, src.GetFormat(), from.width, row.data());
            std::copy(row.begin(), row.end(), upper.begin());
            CImageBuffer::GetPixels(bottom, src.GetFormat(), from.width, row.data());
            std::copy(row.begin(), row.end(), lower.begin());
        }
        const int lanes = 4;
        const int laneBits = wide ? 16 : 8;
        const uint64_t mask = wide ? 0xFFFFu : 0xFFu;
        for (uint32_t k = 0; k < width; ++k)
        {
            uint64_t result = 0;
            for (int lane = 0; lane < lanes; ++lane)
            {
                const int shift = lane * laneBits;
                result |= average((upper[2 * k] >> shift) & mask, (upper[2 * k + 1] >> shift) & mask,
                                  (lower[2 * k] >> shift) & mask, (lower[2 * k + 1] >> shift) & mask)
                          << shift;
            }
            out[k] = result;
        }
        uint8_t* target = dst.GetPixelPtr(to.x, to.y + i);
        if (wide)
            CImageBuffer::SetPixels64(target, dst.GetFormat(), width, out.data());
        else
        {
            std::vector<uint32_t> row(out.begin(), out.end());
            CImageBuffer::SetPixels(target, dst.GetFormat(), width, row.data());
        }
    }
}

void CImageFilter::FilterDitherFloydSteinberg(bool quantiseAlpha, const CImageBuffer& src,
                                              const NRectangleT<float>& srcRect, CImageBuffer& dst,
                                              const NRectangleT<float>& dstRect)
{
    // Each destination format picks, per channel, the table for the bits it stores. The formats
    // sent to FilterCopy already keep 8 bits per channel, and any other format leaves the
    // destination untouched.
    const std::array<uint8_t, 256>* tables[4] = {}; // blue, green, red, alpha
    switch (dst.GetFormat())
    {
        case kIBPixelFormatR8G8B8:
        case kIBPixelFormatA8R8G8B8:
        case kIBPixelFormatX8R8G8B8:
            FilterCopy(src, srcRect, dst, dstRect);
            return;
        case kIBPixelFormatA8:
        case kIBPixelFormatP8:
            tables[0] = tables[1] = tables[2] = tables[3] = &sTableQuantize0;
            break;
        case kIBPixelFormatA4R4G4B4:
        case kIBPixelFormatX4R4G4B4:
            tables[0] = tables[1] = tables[2] = tables[3] = &sTableQuantize4;
            break;
        case kIBPixelFormatA1R5G5B5:
        case kIBPixelFormatX1R5G5B5:
            tables[0] = tables[1] = tables[2] = &sTableQuantize5;
            tables[3] = &sTableQuantize1;
            break;
        case kIBPixelFormatR5G6B5:
            tables[0] = tables[2] = &sTableQuantize5;
            tables[1] = &sTableQuantize6;
            tables[3] = &sTableQuantize0;
            break;
        default:
            return;
    }
    // Without alpha quantising, the 8-bit table keeps alpha exact, so alpha never carries error.
    if (!quantiseAlpha)
        tables[3] = &sTableQuantize8;
    if (!dst.IsWritable())
        return;

    const Rect to(dstRect);
    // The work copy is one pixel wider and taller than the destination. Errors spread past the
    // last column or the last row land in spare pixels, so no edge tests are needed.
    const size_t stride = size_t(to.width) + 1;
    NData block;
    // The width limit keeps (width + 1)·4, the row size the work buffer takes, below 2^32. If the
    // limit or the allocation fails, the destination gets a plain copy instead.
    if (to.width >= 0x3FFFFFFFu || !block.SetSize(stride * (size_t(to.height) + 1) * 4))
    {
        FilterCopy(src, srcRect, dst, dstRect);
        return;
    }
    CImageBuffer work(to.width + 1, to.height + 1, kIBPixelFormatA8R8G8B8, uint32_t(stride * 4),
                      static_cast<void*>(block.GetMutableData()));
    // Converting the source into the work buffer first makes every pixel A8R8G8B8, so quantising
    // reads packed bytes directly.
    FilterCopy(src, srcRect, work, NRectangleT<float>(0, 0, dstRect.size.width, dstRect.size.height));

    auto* pixels = reinterpret_cast<uint32_t*>(block.GetMutableData());
    for (uint32_t y = 0; y < to.height; ++y)
    {
        for (uint32_t x = 0; x < to.width; ++x)
        {
            const size_t at = y * stride + x;
            const uint32_t value = pixels[at];
            uint32_t quantised = 0, errors[4];
            bool anyError = false;
            for (int channel = 0; channel < 4; ++channel)
            {
                // Channel 0 is the low byte. kept never exceeds level, so level - kept cannot
                // wrap.
                const uint32_t level = Channel(value, channel * 8);
                const uint32_t kept = (*tables[channel])[level];
                quantised |= kept << (channel * 8);
                errors[channel] = level - kept;
                anyError = anyError || errors[channel] != 0;
            }
            dst.SetPixel(to.x + x, to.y + y, quantised);
            // A pixel that quantised exactly passes nothing on.
            if (!anyError)
                continue;
            // Below left of the first column lands in the previous row's extra pixel.
            AddError(pixels[at + 1], sTable8To7Over16, errors);
            // The shares are 7/16 to the right, 3/16 below left, 5/16 below and 1/16 below right,
            // each added with saturation; an error of 16 gives 7, 3, 5 and 1.
            AddError(pixels[at + stride - 1], sTable8To3Over16, errors);
            AddError(pixels[at + stride], sTable8To5Over16, errors);
            AddError(pixels[at + stride + 1], sTable8To1Over16, errors);
        }
    }
}

void CImageFilter::FilterFlipY(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                               const NRectangleT<float>& dstRect)
{
    if (!dst.IsWritable() || src.GetData() == nullptr)
        return;
    const Rect from(srcRect), to(dstRect);
    // Only the rows both rectangles hold are moved: source row r goes to destination row to.height
    // - 1 - r, so with to.height 4, rows 0 to 3 land on 3 to 0. A shorter source leaves the top of
    // the destination rectangle as it was.
    const uint32_t rows = std::min(from.height, to.height);
    if (rows == 0)
        return;
    // Mono1 is excluded from byte copies because its pixels need not start on a byte.
    const bool sameFormat = src.GetFormat() == dst.GetFormat() && src.GetFormat() != kIBPixelFormatMono1;
    if (!sameFormat && !mScratch.SetSize(size_t(std::max(from.width, to.width)) * 4))
        return;
    for (uint32_t row = 0; row < rows; ++row)
    {
        const uint8_t* in = src.GetPixelPtr(from.x, from.y + row);
        uint8_t* out = dst.GetPixelPtr(to.x, to.y + to.height - 1 - row);
        if (sameFormat)
            std::memmove(out, in, size_t(std::min(from.width, to.width)) * src.GetPixelBytes());
        else
        {
            auto* line = reinterpret_cast<uint32_t*>(mScratch.GetMutableData());
            // The line is zeroed first, so destination pixels beyond the source width are written
            // as 0.
            std::fill(line, line + std::max(from.width, to.width), 0u);
            CImageBuffer::GetPixels(in, src.GetFormat(), from.width, line);
            CImageBuffer::SetPixels(out, dst.GetFormat(), to.width, line);
        }
    }
}

float CImageFilter::GetScaleHermite(float x)
{
    const float t = std::fabs(x);
    // The cubic 2t³ - 3t² + 1 is 1 at the centre and 0 at distance 1, with zero slope at both
    // ends.
    return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}

float CImageFilter::GetScaleBox(float x)
{
    // The interval (-0.5, 0.5] is half-open, so a tap exactly on a boundary counts on one side
    // only.
    return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

float CImageFilter::GetScaleTriangle(float x)
{
    const float t = std::fabs(x);
    // Weight falls off linearly to 0 at distance 1.
    return t < 1.0f ? 1.0f - t : 0.0f;
}

float CImageFilter::GetScaleBell(float x)
{
    // Two quadratic pieces meet at 0.5, where both give 0.5, and the weight reaches 0 at 1.5.
    const float t = std::fabs(x);
    if (t < 0.5f)
        return 0.75f - t * t;
    if (t < 1.5f)
        return 0.5f * (t - 1.5f) * (t - 1.5f);
    return 0.0f;
}

float CImageFilter::GetScaleBSpline(float x)
{
    const float t = std::fabs(x);
    // Gives 2/3 at the centre, 1/6 at distance 1 and 0 at 2. It is never negative, so it never
    // overshoots.
    if (t < 1.0f)
        return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
    if (t < 2.0f)
    {
        const float u = 2.0f - t;
        return u * u * u / 6.0f;
    }
    return 0.0f;
}

float CImageFilter::GetScaleLanczos3(float x)
{
    // sinc(0) is set to 1 to avoid dividing by zero. The window sinc(t/3) ends the kernel at
    // distance 3, and its lobes can be negative.
    auto sinc = [](float u) {
        if (u == 0.0f)
            return 1.0f;
        const float pu = std::numbers::pi_v<float> * u;
        return std::sin(pu) / pu;
    };
    const float t = std::fabs(x);
    return t < 3.0f ? sinc(t) * sinc(t / 3.0f) : 0.0f;
}

float CImageFilter::GetScaleMitchell(float x)
{
    const float t = std::fabs(x);
    // Gives 16/18 ≈ 0.889 at the centre. Between 1 and 2 it dips below zero (about -0.035 at 1.5),
    // which SumChannel clamps after summation.
    if (t < 1.0f)
        return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
    if (t < 2.0f)
        return (-7.0f / 3.0f * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}
