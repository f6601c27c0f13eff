/*
 * Maps DXGI format numbers to a support mask, a copy group and a 3D-layer format, and judges
 * whether two DXGI formats may be copied between each other. BuildTable fills kTable at compile
 * time from the sparse kRows list plus a generated block of ASTC rows. Every lookup bounds the
 * index by kFormatCount and answers 0 outside it. GetDXGIFormat maps back by searching the table,
 * and AreFormatsCopyable compares groups before falling back on listed block sizes.
 */
#include "Direct3D/DXGI/TvnDXGI.h"

#include "Core/Vodir3DPixelFormat.h"

#include <array>

namespace TvnDXGI
{
namespace
{
// An all-zero row means no support, no group and 3D-layer format 0.
struct FormatRow
{
    uint32_t support = 0;
    uint32_t group = 0;
    uint16_t format = 0;
};

// Field order in kRows: DXGI index, 3D-layer format, support mask, group.
struct FormatEntry
{
    uint32_t dxgi;
    uint16_t format;
    uint32_t support;
    uint32_t group;
};

// Rows 0 to 115 with content; every row not listed is all zero.
constexpr FormatEntry kRows[] = {
    {0, 0, 0x20001, 0},          {1, 79, 0x1210f0, 1},       {2, 82, 0x2f6f3fb, 1},      {3, 80, 0x27251fb, 1},
    {4, 81, 0x27251fb, 1},       {5, 75, 0x1210f0, 5},       {6, 78, 0x5611fb, 5},       {7, 76, 0x5211fb, 5},
    {8, 77, 0x5211fb, 5},        {9, 68, 0x1210f0, 9},       {10, 74, 0x32fef3f3, 9},    {11, 69, 0x2f6f3f3, 9},
    {12, 71, 0x27251f3, 9},      {13, 70, 0x2f6f3f3, 9},     {14, 72, 0x27251f3, 9},     {15, 64, 0x1210f0, 15},
    {16, 67, 0x2f6f3fb, 15},     {17, 65, 0x27251fb, 15},    {18, 66, 0x27251fb, 15},    {19, 159, 0x1210b0, 19},
    {20, 160, 0x3310b0, 19},     {21, 161, 0x4d217b0, 19},   {22, 162, 0x5211b0, 19},    {23, 57, 0x1210f0, 23},
    {24, 58, 0x33fef3f3, 23},    {25, 60, 0x27251f3, 23},    {26, 62, 0x2e6f3f3, 23},    {27, 41, 0x1210f0, 27},
    {28, 42, 0x33fef3f3, 27},    {29, 43, 0x31fef3f0, 27},   {30, 45, 0x27251f3, 27},    {31, 44, 0x2f6f3f3, 27},
    {32, 46, 0x27251f3, 27},     {33, 34, 0x1210f0, 33},     {34, 40, 0x2f6f3f3, 33},    {35, 35, 0x2f6f3f3, 33},
    {36, 37, 0x27251f3, 33},     {37, 36, 0x2f6f3f3, 33},    {38, 38, 0x27251f3, 33},    {39, 30, 0x1210f0, 39},
    {40, 158, 0x3310b0, 39},     {41, 33, 0x6f6f7fb, 39},    {42, 31, 0x27251ff, 39},    {43, 32, 0x27251fb, 39},
    {44, 153, 0x1210b0, 44},     {45, 154, 0x3310b0, 44},    {46, 155, 0x4d217b0, 44},   {47, 156, 0x5211b0, 44},
    {48, 16, 0x1210f0, 48},      {49, 17, 0x2f6f3f3, 48},    {50, 19, 0x27251f3, 48},    {51, 18, 0x2f6f3f3, 48},
    {52, 20, 0x27251f3, 48},     {53, 9, 0x1210f0, 53},      {54, 14, 0x2f6f3f3, 53},    {55, 151, 0x3310b0, 53},
    {56, 10, 0x6f6f7f3, 53},     {57, 12, 0x27251f7, 53},    {58, 11, 0x2f6f3f3, 53},    {59, 13, 0x27251f3, 53},
    {60, 1, 0x1210f0, 60},       {61, 3, 0x2f6f3f3, 60},     {62, 5, 0x27251f3, 60},     {63, 4, 0x2f6f3f3, 60},
    {64, 6, 0x27251f3, 60},      {65, 2, 0x2e6f3f0, 60},     {66, 0, 0, 66},             {67, 63, 0x8213f0, 0},
    {68, 147, 0x8213f0, 68},     {69, 148, 0x8213f0, 69},    {70, 83, 0x1210e0, 0},      {71, 84, 0x9213e0, 0},
    {72, 85, 0x9213e0, 0},       {73, 86, 0x1210e0, 0},      {74, 87, 0x9213e0, 0},      {75, 88, 0x9213e0, 0},
    {76, 89, 0x1210e0, 0},       {77, 90, 0x9213e0, 0},      {78, 91, 0x9213e0, 0},      {79, 92, 0x1210e0, 0},
    {80, 93, 0x9213e0, 0},       {81, 94, 0x9213e0, 0},      {82, 95, 0x1210e0, 0},      {83, 96, 0x9213e0, 0},
    {84, 97, 0x9213e0, 0},       {85, 22, 0xe6f3f0, 85},     {86, 24, 0xe6f3f0, 86},     {87, 51, 0x31fef3f3, 90},
    {88, 54, 0x30f6f3f3, 92},    {89, 0, 0x311a0020, 89},    {90, 50, 0x1210f0, 90},     {91, 52, 0x31fef3f0, 90},
    {92, 53, 0x1210f0, 92},      {93, 55, 0xf6f3f0, 92},     {94, 98, 0x1210e0, 0},      {95, 99, 0x9213e0, 0},
    {96, 100, 0x9213e0, 0},      {97, 101, 0x1210e0, 0},     {98, 102, 0x9213e0, 0},     {99, 103, 0x9213e0, 0},
    {103, 0, 0x3a82c320, 0},     {106, 0, 0x38000020, 0},    {107, 0, 0x32820320, 0},    {115, 27, 0xe6f3f0, 115},
};

// Rows are placed by their DXGI index, so kRows needs no order and unlisted indices stay zero.
constexpr std::array<FormatRow, kFormatCount> BuildTable()
{
    std::array<FormatRow, kFormatCount> table{};
    for (const FormatEntry& entry : kRows)
        table[entry.dxgi] = {entry.support, entry.group, entry.format};
    // ASTC: fourteen block sizes, each a TYPELESS, UNORM and UNORM_SRGB row and one empty row.
    for (uint32_t k = 0; k < 14; ++k)
        for (uint32_t i = 0; i < 3; ++i)
            table[133 + 4 * k + i] = {0, 133 + 4 * k, uint16_t(105 + 3 * k + i)};
    // For k = 0, rows 133 to 135 get group 133 and formats 105 to 107, and row 136 stays empty; k
    // = 13 reaches rows 185 to 187 and formats 144 to 146. Only row 134 gets a support mask; the
    // other generated rows keep 0.
    table[134].support = 0x213a0;
    return table;
}

constexpr std::array<FormatRow, kFormatCount> kTable = BuildTable();

bool IsIn(DXGI_FORMAT format, std::initializer_list<unsigned> list)
{
    for (unsigned value : list)
        if (value == format)
            return true;
    return false;
}

bool Is64BitBlock(DXGI_FORMAT format)
{
    return IsIn(format, {70, 71, 72, 79, 80, 81});
}

// Three closed ranges of DXGI numbers.
bool Is128BitBlock(DXGI_FORMAT format)
{
    return (format >= 73 && format <= 78) || (format >= 82 && format <= 84) || (format >= 94 && format <= 99);
}
} // namespace

uint32_t GetFormatSupport(DXGI_FORMAT format)
{
    // Numbers at or past kFormatCount report no support instead of reading past the table.
    return format < kFormatCount ? kTable[format].support : 0;
}

Vodir3D::Format GetVodir3DFormat(DXGI_FORMAT format)
{
    return Vodir3D::Format(format < kFormatCount ? kTable[format].format : 0);
}

// The lowest matching index wins, so 3D-layer format 0 gives index 0 (DXGI_FORMAT_UNKNOWN) even
// though other rows also hold 0. A format that no row holds also gives DXGI_FORMAT_UNKNOWN.
DXGI_FORMAT GetDXGIFormat(Vodir3D::Format format)
{
    for (unsigned i = 0; i < kFormatCount; ++i)
        if (kTable[i].format == uint32_t(format))
            return DXGI_FORMAT(i);
    return DXGI_FORMAT_UNKNOWN;
}

uint64_t CalculateStorageForFormat(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t depth)
{
    // An unknown or out-of-range DXGI format reaches the storage calculation as 3D-layer format 0.
    return Vodir3DPixelFormat::CalculateStorageForFormat(GetVodir3DFormat(format), width, height, depth);
}

bool AreFormatsCopyable(DXGI_FORMAT a, DXGI_FORMAT b)
{
    // UNKNOWN pairs only with itself: its row's group is 0, and 0 appears in none of the lists
    // below.
    if (a == DXGI_FORMAT_UNKNOWN && b == DXGI_FORMAT_UNKNOWN)
        return true;
    if (a >= kFormatCount || b >= kFormatCount)
        return false;
    // Two grouped formats copy only within one group. Rows 87 and 91 both carry group 90, so they
    // copy, while 87 and 88 do not.
    if (kTable[a].group != 0 && kTable[b].group != 0)
        return kTable[a].group == kTable[b].group;
    if (a == DXGI_FORMAT_R9G9B9E5_SHAREDEXP || b == DXGI_FORMAT_R9G9B9E5_SHAREDEXP)
    {
        const DXGI_FORMAT other = a == DXGI_FORMAT_R9G9B9E5_SHAREDEXP ? b : a;
        return IsIn(other, {67, 42, 43});
    }
    // A format from the 64-bit block list copies with another from that list or with one of four
    // listed formats; the 128-bit check below works the same way with its own ranges and two
    // formats.
    if (Is64BitBlock(a) || Is64BitBlock(b))
    {
        const DXGI_FORMAT other = Is64BitBlock(a) ? b : a;
        return Is64BitBlock(other) || IsIn(other, {12, 14, 17, 18});
    }
    if (Is128BitBlock(a) || Is128BitBlock(b))
    {
        const DXGI_FORMAT other = Is128BitBlock(a) ? b : a;
        return Is128BitBlock(other) || IsIn(other, {3, 4});
    }
    return false;
}
} // namespace TvnDXGI
