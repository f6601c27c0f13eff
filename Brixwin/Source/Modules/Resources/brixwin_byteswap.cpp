/*
 * Walks the little-endian layouts of bitmap, string-table, menu and dialog resources inside one
 * memory block. It reads each multi-byte field and, on a big-endian host, reverses that field in
 * place. Field, Skip and Align are the only steps that move the cursor. The structure walkers
 * chain them in layout order and size the variable parts from fields they have already read.
 * mPosition never passes mSize; the first step that would leave the block sets the failed flag,
 * after which Field answers 0 and neither Field nor Skip moves, so one Failed check after a walk
 * is enough.
 */
#include "Modules/Resources/brixwin_byteswap.h"

#include <bit>
#include <cstdlib>

namespace
{
// A menu item with this option bit set carries no id word.
constexpr uint16_t kMenuPopup = 0x10;
constexpr uint32_t kDialogSetFont = 0x40;
constexpr uint32_t kDialogFontMask = 0x48; // DS_SETFONT or DS_FIXEDSYS
// Compression value whose header is followed by three masks, walked here as three extra colour
// entries.
constexpr uint32_t kBitFields = 3;
} // namespace

// Builds the value from the last byte down, so bytes 34 12 give 0x1234 on any host, because the
// value is taken before the swap. Widths up to four fit the 32-bit result.
uint32_t CBrixByteSwapCursor::Field(size_t width)
{
    // Written as a subtraction so the test cannot overflow; this holds because mPosition never
    // exceeds mSize.
    if (mFailed || width > mSize - mPosition)
    {
        mFailed = true;
        return 0;
    }
    uint8_t* field = mStart + mPosition;
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = value << 8 | field[i];
    if constexpr (std::endian::native == std::endian::big)
    {
        for (size_t i = 0; i < width / 2; ++i)
            std::swap(field[i], field[width - 1 - i]);
    }
    mPosition += width;
    return value;
}

void CBrixByteSwapCursor::Skip(size_t count)
{
    if (mFailed || count > mSize - mPosition)
    {
        mFailed = true;
        return;
    }
    mPosition += count;
}

// Padding is measured from the memory address, not from the offset, so it matches the format only
// when mStart itself is aligned. For example, an address ending in 6 with boundary 4 gives a pad
// of 2.
void CBrixByteSwapCursor::Align(size_t boundary)
{
    auto address = reinterpret_cast<uintptr_t>(mStart + mPosition);
    size_t pad = (boundary - address % boundary) % boundary;
    if (pad > mSize - mPosition)
        pad = mSize - mPosition; // the last structure may end without its padding
    mPosition += pad;
}

void CBrixByteSwapCursor::WideString()
{
    Align(2);
    // The 0 unit is consumed as well, and running off the end fails the walk instead of looping.
    while (!mFailed && Field(2) != 0)
    {
    }
}

void CBrixByteSwapCursor::StringOrOrdinal()
{
    Align(2);
    if (mFailed || mSize - mPosition < 2)
    {
        mFailed = true;
        return;
    }
    // Peeks at the first unit by hand, without moving or swapping, so the test reads the same on
    // either host; the branch below then consumes it through Field.
    uint16_t first = uint16_t(mStart[mPosition] | mStart[mPosition + 1] << 8);
    if (first == 0)
        Field(2);
    else if (first == 0xFFFF)
    {
        Field(2);
        Field(2);
    }
    else
        WideString();
}

// Covers the 40-byte header field by field and hands back only the five values that size what
// follows.
void CBrixByteSwapCursor::BitmapInfoHeader(uint32_t& width, int32_t& height, uint16_t& bitCount,
                                           uint32_t& compression, uint32_t& coloursUsed)
{
    Field(4);
    width = Field(4);
    height = int32_t(Field(4));
    Field(2);
    bitCount = uint16_t(Field(2));
    compression = Field(4);
    Field(4);
    Field(4);
    Field(4);
    coloursUsed = Field(4);
    Field(4);
}

void CBrixByteSwapCursor::BitmapInfo()
{
    uint32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    BitmapInfoHeader(width, height, bitCount, compression, coloursUsed);
    uint64_t colours = coloursUsed;
    // A zero count at 8 bits or fewer means a full table: 8 bits gives 1 << 8 = 256 entries, 1024
    // bytes; above 8 bits a zero count means no table.
    if (colours == 0 && bitCount <= 8)
        colours = uint64_t(1) << bitCount;
    if (compression == kBitFields)
        colours += 3;
    // A count above mSize becomes mSize + 1, so Skip fails rather than colours * 4 overflowing
    // size_t.
    Skip(size_t(colours > mSize ? mSize + 1 : colours * 4));
    // Pixel rows are bytes to a byte swap: walked, not reversed.
    uint64_t rowSize = ((uint64_t(width) * bitCount + 31) / 32) * 4;
    // Rows are padded to four bytes: width 10 at 24 bits is (240 + 31) / 32 = 8 words, 32 bytes
    // per row. A negative height counts by its absolute value.
    uint64_t rows = uint64_t(std::llabs(int64_t(height)));
    // Tested by division so the product cannot wrap; a total that is too large becomes mSize + 1
    // and fails the Skip. Zero rows give zero bytes.
    uint64_t pixels =
        rows != 0 && rowSize > (uint64_t(mSize) + 1) / rows ? uint64_t(mSize) + 1 : rowSize * rows;
    Skip(size_t(pixels));
}

// A unit count followed by that many UTF-16 units with no terminator; a count of 0 reads one field
// only.
void CBrixByteSwapCursor::StringTableEntry()
{
    uint32_t length = Field(2);
    for (uint32_t i = 0; i < length && !mFailed; ++i)
        Field(2);
}

void CBrixByteSwapCursor::MenuHeader(uint16_t& offset)
{
    Field(2);
    offset = uint16_t(Field(2));
}

void CBrixByteSwapCursor::MenuItem()
{
    uint32_t option = Field(2);
    if ((option & kMenuPopup) == 0)
        Field(2);
    WideString();
}

void CBrixByteSwapCursor::DialogTemplate()
{
    uint32_t style = Field(4);
    Field(4);
    uint32_t items = Field(2);
    for (int i = 0; i < 4; ++i)
        Field(2);
    StringOrOrdinal();
    StringOrOrdinal();
    StringOrOrdinal();
    if (style & kDialogSetFont)
    {
        Field(2);
        WideString();
    }
    // items comes from the block itself; a failed header gives 0, and a failure partway through
    // the list stops the loop.
    for (uint32_t item = 0; item < items && !mFailed; ++item)
    {
        Align(4);
        Field(4);
        Field(4);
        for (int i = 0; i < 5; ++i)
            Field(2);
        StringOrOrdinal();
        StringOrOrdinal();
        // Creation data is a byte count followed by bytes that are skipped unswapped.
        Skip(Field(2));
    }
}

void CBrixByteSwapCursor::DialogTemplateEx()
{
    Field(2);
    Field(2);
    Field(4);
    Field(4);
    uint32_t style = Field(4);
    uint32_t items = Field(2);
    for (int i = 0; i < 4; ++i)
        Field(2);
    StringOrOrdinal();
    StringOrOrdinal();
    // In this form the title is always a string, never an ordinal.
    WideString();
    if (style & kDialogFontMask)
    {
        Field(2);
        Field(2);
        Skip(2); // italic and charset: single bytes
        WideString();
    }
    for (uint32_t item = 0; item < items && !mFailed; ++item)
    {
        Align(4);
        Field(4);
        Field(4);
        Field(4);
        for (int i = 0; i < 4; ++i)
            Field(2);
        Field(4);
        StringOrOrdinal();
        StringOrOrdinal();
        Skip(Field(2));
    }
}
