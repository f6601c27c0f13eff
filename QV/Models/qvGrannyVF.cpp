/*
 * Describes eleven vertex formats in one fixed table (name, options, source and packed vertex
 * sizes, instance offset and Direct3D 9 declaration template) and answers queries by row index.
 * GrannyVF_Init makes one declaration per row, adding a second-stream instance element for method
 * 1 and none for method 2 or without a device, and GrannyVF_Done releases them.
 * GrannyVF_ComputePositionPackUnpackInfo gives the per-mesh scale and offset that
 * GrannyVF_PackVertices uses to turn float source vertices into 16-bit and byte components, and
 * the unpack matrix and coefficients that reverse them. Rows 0 to 6 are rigid formats, 7 to 10
 * skinned.
 */
#include "qvGrannyVF.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "crDebug.h"
#include "qvModelInternal.h"

YOK::Debug::Category DbgCat_GrVF("GrVF", 0xFFFFFFF);

namespace QV
{

namespace
{

// Every template element is on stream 0 with the default method.
constexpr D3DVERTEXELEMENT9 E(WORD offset, BYTE type, BYTE usage, BYTE index)
{
    return {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}
constexpr D3DVERTEXELEMENT9 End = D3DDECL_END();

// grannySize and packedSize are source and packed strides in bytes; instanceOffset is -1 for
// skinned rows; decl holds up to six elements and the end marker.
struct Row
{
    const char* name;
    unsigned options;
    int grannySize;
    int packedSize;
    int instanceOffset;
    D3DVERTEXELEMENT9 decl[7];
};

constexpr BYTE SH4 = D3DDECLTYPE_SHORT4, SH2 = D3DDECLTYPE_SHORT2, COL = D3DDECLTYPE_D3DCOLOR;
constexpr BYTE POS = D3DDECLUSAGE_POSITION, TEX = D3DDECLUSAGE_TEXCOORD, CLR = D3DDECLUSAGE_COLOR,
               BIDX = D3DDECLUSAGE_BLENDINDICES, BWT = D3DDECLUSAGE_BLENDWEIGHT;
constexpr unsigned I = GrannyVFOptionInstancing, W = GrannyVFOptionWind;

// Each packed layout starts with a SHORT4 position at 0; the second SHORT4 or SHORT2 texcoords
// carry two UV pairs or a UV pair and a noise pair, as PackOne writes them.
const Row g_Rows[11] = {
    {"NUV", I, 32, 16, 6, {E(0, SH4, POS, 0), E(8, SH2, TEX, 0), E(12, COL, CLR, 0), End}},
    {"NUVS", I | W, 32, 24, 6, {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), End}},
    {"NUV2S", I | W, 40, 24, 6, {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, SH2, TEX, 1), E(20, COL, CLR, 0), End}},
    {"TSUVS", I | W, 56, 24, 6, {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, CLR, 1), End}},
    {"TSUV2", I, 64, 24, 6, {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, CLR, 1), End}},
    {"TSUV2S", I | W, 64, 32, 6,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, SH2, TEX, 1), E(20, COL, CLR, 0), E(24, COL, CLR, 1), End}},
    {"TSUV3S", I | W, 72, 32, 6,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, SH4, TEX, 1), E(24, COL, CLR, 0), E(28, COL, CLR, 1), End}},
    {"SKINNUVS", W, 40, 28, -1,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, BIDX, 0), E(24, COL, BWT, 0), End}},
    {"SKINNUV2", 0, 48, 28, -1,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, BIDX, 0), E(24, COL, BWT, 0), End}},
    {"SKINTSUVS", W, 64, 32, -1,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, CLR, 1), E(24, COL, BIDX, 0),
      E(28, COL, BWT, 0), End}},
    {"SKINTSUV2", 0, 72, 32, -1,
     {E(0, SH4, POS, 0), E(8, SH4, TEX, 0), E(16, COL, CLR, 0), E(20, COL, CLR, 1), E(24, COL, BIDX, 0),
      E(28, COL, BWT, 0), End}},
};

IDirect3DVertexDeclaration9* g_Decls[11] = {};
// Filled by GrannyVF_Init from whether a row's first element is a SHORT4, which is true for each
// row of the table.
bool g_PositionPacked[11] = {};
bool g_Created = false;

bool ValidRow(int row) { return row >= 0 && row < 11; }

int TemplateCount(int row)
{
    int n = 0;
    // The end marker is the element whose Stream is 0xFF; row must already be valid.
    while (g_Rows[row].decl[n].Stream != 0xFF)
        ++n;
    return n;
}

uint8_t U8(float value)
{
    // Non-finite or out-of-int32 values give 0; others truncate toward zero and keep the low byte,
    // e.g. 254.9 gives 254, 300 gives 44 and -1 gives 255.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return 0;
    return uint8_t(uint32_t(int32_t(value)));
}

struct Packer
{
    const float* scale;
    const float* offset;
    bool bigEndian;
    bool heightNoise;

    // Writes three shorts; the fourth component at offset 6 is left for PackOne.
    void Position(uint8_t* dst, const float* p) const
    {
        for (int c = 0; c < 3; ++c)
            Put16(dst + 2 * c, S16(p[c] * scale[c] + offset[c]));
    }
    static void UV(uint8_t* dst, const float* t)
    {
        // UVs are scaled by 4000, e.g. 0.5 becomes 2000.
        Put16(dst, S16(t[0] * 4000.0f));
        Put16(dst + 2, S16(t[1] * 4000.0f));
    }
    // Bytes z, y, x little-endian; big-endian puts byte 3 first.
    void Colour(uint8_t* dst, const float* v, float mul, float add, bool setW, uint8_t w) const
    {
        // Normals map -1, 0 and 1 to 0, 127 and 254.
        const uint8_t x = U8(v[0] * mul + add), y = U8(v[1] * mul + add), z = U8(v[2] * mul + add);
        // Without setW, little-endian output keeps the byte already at 3, and big-endian moves
        // that byte to the front.
        const uint8_t last = setW ? w : dst[3];
        if (bigEndian)
        {
            dst[0] = last;
            dst[1] = x;
            dst[2] = y;
            dst[3] = z;
        }
        else
        {
            dst[0] = z;
            dst[1] = y;
            dst[2] = x;
            if (setW)
                dst[3] = w;
        }
    }
    void Normal(uint8_t* dst, const float* n) const { Colour(dst, n, 127.0f, 127.0f, false, 0); }
    void TangentSpace(uint8_t* tdst, uint8_t* bdst, const float* n, const float* t, const float* b, bool tsuv2) const
    {
        // The sign of (tangent x binormal) dot normal gives the handedness; the small tolerance
        // counts near-zero as right-handed.
        const float cx = t[1] * b[2] - t[2] * b[1], cy = t[2] * b[0] - t[0] * b[2], cz = t[0] * b[1] - t[1] * b[0];
        const bool right = cx * n[0] + cy * n[1] + cz * n[2] > -0.00001f;
        // TSUV2 scales by 110 around 128, so -1 and 1 become 18 and 238.
        const float mul = tsuv2 ? 110.0f : 127.0f, add = tsuv2 ? 128.0f : 127.0f;
        // The handedness goes in the tangent's fourth byte: 254 (255 for TSUV2) when right-handed,
        // 0 otherwise.
        Colour(tdst, t, mul, add, true, right ? (tsuv2 ? 255 : 254) : 0);
        Colour(bdst, b, mul, add, false, 0);
    }
    void Noise(uint8_t* dst, const float* p) const
    {
        // 512 sine and cosine samples over one full turn, built on first use.
        static const struct Table
        {
            float s[512], c[512];
            Table()
            {
                for (int i = 0; i < 512; ++i)
                {
                    s[i] = float(std::sin(2.0 * 3.14159265358979323846 * i / 512.0));
                    c[i] = float(std::cos(2.0 * 3.14159265358979323846 * i / 512.0));
                }
            }
        } table;
        const float k = heightNoise ? (p[0] + p[1]) * 40.7436637878418f : (3 * p[0] + 5 * p[1]) * 40.7436637878418f;
        // The position picks a table entry by the low nine bits of the scaled sum; a non-finite or
        // out-of-range sum uses entry 0.
        const int i = std::isfinite(k) && std::fabs(k) < 2147483648.0f ? int(int32_t(k) & 511) : 0;
        // Height noise scales with the vertex height (z times 2048); otherwise the amplitude is a
        // constant 40960.
        const float a = heightNoise ? p[2] * 4096.0f * 0.5f : 40960.0f;
        Put16(dst, S16(table.s[i] * a));
        Put16(dst + 2, S16(table.c[i] * a));
    }
    void Bones(uint8_t* dst, const uint8_t* s, bool indices) const
    {
        uint8_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = indices ? uint8_t(s[k] * 3) : s[k];
        if (bigEndian)
        {
            dst[0] = v[3];
            dst[1] = v[0];
            dst[2] = v[1];
            dst[3] = v[2];
        }
        else
        {
            dst[0] = v[2];
            dst[1] = v[1];
            dst[2] = v[0];
            dst[3] = v[3];
        }
    }
};

// Sources are floats at fixed byte offsets: for rigid rows position 0, normal 12, tangent 24 and
// binormal 36 for rows 3 to 6, then UV pairs in 8-byte steps from 24 or 48. copy is the instance
// copy number.
void PackOne(const Packer& k, int row, const uint8_t* s, uint8_t* d, int copy)
{
    float tmp[16];
    // Copies through a buffer so source floats may sit at any alignment.
    auto fl = [&](int byteOffset, int n) {
        std::memcpy(tmp, s + byteOffset, size_t(n) * 4);
        return tmp;
    };
    float p[3]{}, n[3]{}, t[3]{}, b[3]{}, uv0[2]{}, uv1[2]{}, uv2[2]{};
    std::memcpy(p, fl(0, 3), 12);
    if (row <= 6)
    {
        std::memcpy(n, fl(12, 3), 12);
        const bool ts = row >= 3;
        if (ts)
        {
            std::memcpy(t, fl(24, 3), 12);
            std::memcpy(b, fl(36, 3), 12);
        }
        const int uvAt = ts ? 48 : 24;
        std::memcpy(uv0, fl(uvAt, 2), 8);
        if (row == 2 || row >= 4)
            std::memcpy(uv1, fl(uvAt + 8, 2), 8);
        if (row == 6)
            std::memcpy(uv2, fl(uvAt + 16, 2), 8);
        k.Position(d, p);
        // The copy number fills the position's fourth component at offset 6.
        Put16(d + 6, int16_t(copy));
        k.UV(d + 8, uv0);
        // Output offsets follow the row's declaration; e.g. row 5 puts uv0 and uv1 in the SHORT4
        // texcoord at 8, the noise pair at 16 and the two colours at 20 and 24.
        switch (row)
        {
        case 0: k.Normal(d + 12, n); break;
        case 1:
            k.Noise(d + 12, p);
            k.Normal(d + 16, n);
            break;
        case 2:
            k.UV(d + 12, uv1);
            k.Noise(d + 16, p);
            k.Normal(d + 20, n);
            break;
        case 3:
            k.Noise(d + 12, p);
            k.TangentSpace(d + 16, d + 20, n, t, b, false);
            break;
        case 4:
            k.UV(d + 12, uv1);
            k.TangentSpace(d + 16, d + 20, n, t, b, true);
            break;
        case 5:
            k.UV(d + 12, uv1);
            k.Noise(d + 16, p);
            k.TangentSpace(d + 20, d + 24, n, t, b, false);
            break;
        case 6:
            k.UV(d + 12, uv1);
            k.UV(d + 16, uv2);
            k.Noise(d + 20, p);
            k.TangentSpace(d + 24, d + 28, n, t, b, false);
            break;
        }
        return;
    }
    // Skinned: position, weight bytes at 12, index bytes at 16, normal at 20.
    const uint8_t* weights = s + 12;
    const uint8_t* bones = s + 16;
    // The normal sits after the four weight and four index bytes, so skinned UVs start at 32, or
    // 56 with tangent space.
    std::memcpy(n, fl(20, 3), 12);
    const bool ts = row >= 9;
    if (ts)
    {
        std::memcpy(t, fl(32, 3), 12);
        std::memcpy(b, fl(44, 3), 12);
    }
    const int uvAt = ts ? 56 : 32;
    std::memcpy(uv0, fl(uvAt, 2), 8);
    if (row == 8 || row == 10)
        std::memcpy(uv1, fl(uvAt + 8, 2), 8);
    k.Position(d, p);
    k.UV(d + 8, uv0);
    // Rows 7 and 9 carry the noise pair in the second half of the SHORT4 texcoord, rows 8 and 10
    // the second UV pair.
    if (row == 7 || row == 9)
        k.Noise(d + 12, p);
    else
        k.UV(d + 12, uv1);
    if (ts)
    {
        k.TangentSpace(d + 16, d + 20, n, t, b, false);
        k.Bones(d + 24, bones, true);
        k.Bones(d + 28, weights, false);
    }
    else
    {
        k.Normal(d + 16, n);
        k.Bones(d + 20, bones, true);
        k.Bones(d + 24, weights, false);
    }
}

} // namespace

void GrannyVF_Init(IDirect3DDevice9* device, int instancingMethod)
{
    // Releases any earlier declarations first, so Init may be called again.
    GrannyVF_Done();
    for (int row = 0; row < 11; ++row)
        g_PositionPacked[row] = g_Rows[row].decl[0].Stream != 0xFF && g_Rows[row].decl[0].Type == D3DDECLTYPE_SHORT4;
    if (instancingMethod == 2 || device == nullptr)
        return;
    g_Created = true;
    for (int row = 0; row < 11; ++row)
    {
        // Nine slots hold six template elements, the instance element and the end marker.
        D3DVERTEXELEMENT9 elements[9];
        const int n = GrannyVF_GetVertexDeclTemplate(row, elements);
        int count = n;
        if (instancingMethod == 1)
            elements[count++] = {1, 0, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7};
        elements[count] = End;
        // A negative HRESULT is failure; that row then has no declaration and
        // GrannyVF_GetVertexDecl returns null for it.
        if (device->CreateVertexDeclaration(elements, &g_Decls[row]) < 0)
        {
            g_Decls[row] = nullptr;
            if (DbgCat_GrVF.IsEnabled())
                DbgCat_GrVF.Print("GrannyVF_Init(): unable to create a vertex declaration for vertex format %d ('%s')!\n",
                                  row, g_Rows[row].name);
        }
    }
}

void GrannyVF_Done()
{
    for (IDirect3DVertexDeclaration9*& decl : g_Decls)
    {
        if (decl != nullptr)
            decl->Release();
        decl = nullptr;
    }
    g_Created = false;
}

// Out-of-range rows give null, 0, false or -1 from these queries.
int GrannyVF_GetNumVertexFormats() { return 11; }
const char* GrannyVF_GetVertexFormatID(int row) { return ValidRow(row) ? g_Rows[row].name : nullptr; }
int GrannyVF_GetGrannyVertexSize(int row) { return ValidRow(row) ? g_Rows[row].grannySize : 0; }
int GrannyVF_GetPackedVertexSize(int row) { return ValidRow(row) ? g_Rows[row].packedSize : 0; }
unsigned GrannyVF_GetOptions(int row) { return ValidRow(row) ? g_Rows[row].options : 0; }
IDirect3DVertexDeclaration9* GrannyVF_GetVertexDecl(int row) { return ValidRow(row) ? g_Decls[row] : nullptr; }
bool GrannyVF_IsPositionPacked(int row) { return ValidRow(row) && g_PositionPacked[row]; }
int GrannyVF_GetInstanceMemberOffset(int row) { return ValidRow(row) ? g_Rows[row].instanceOffset : -1; }

// out must have room for the row's elements; the count returned leaves out the end marker.
int GrannyVF_GetVertexDeclTemplate(int row, D3DVERTEXELEMENT9* out)
{
    if (!ValidRow(row) || out == nullptr)
        return 0;
    const int n = TemplateCount(row);
    std::memcpy(out, g_Rows[row].decl, sizeof(D3DVERTEXELEMENT9) * size_t(n));
    return n;
}

int GrannyVF_GetVertexFormatByID(const char* name)
{
    if (name == nullptr)
        return -1;
    // Names match regardless of case, e.g. "skinnuvs" gives row 7; an unknown name gives -1.
    for (int row = 0; row < 11; ++row)
        if (strcasecmp(g_Rows[row].name, name) == 0)
            return row;
    return -1;
}

// One uniform scale for all axes maps the box centre to 0 and the half-width b to 32767. E.g. min
// (-1,-2,0) and max (3,2,1) give centre (1,0,0.5) and b 2, so the scale is 16383.5 and x 3 packs
// to 32767.
void GrannyVF_ComputePositionPackUnpackInfo(const AABB& box, float* packScale, float* packOffset, D3DXMATRIX& unpack,
                                            float* unpackCoef)
{
    const float c[3] = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
    const float pos = std::fmax(std::fmax(box.max.x - c[0], box.max.y - c[1]), box.max.z - c[2]);
    const float neg = std::fmin(std::fmin(box.min.x - c[0], box.min.y - c[1]), box.min.z - c[2]);
    // Rounding out to whole units makes b at least the largest half-extent.
    float b = (std::ceil(pos) - std::floor(neg)) / 2;
    if (!(b > 0.0f))
        b = 1.0f; // a box of one point: any scale keeps it at the centre, and none divides by zero
    const float m = 32767.0f / b;
    for (int i = 0; i < 3; ++i)
    {
        packScale[i] = m;
        packOffset[i] = -m * c[i];
    }
    D3DXMATRIX scale, move;
    D3DXMatrixScaling(&scale, b / 32767.0f, b / 32767.0f, b / 32767.0f);
    D3DXMatrixTranslation(&move, c[0], c[1], c[2]);
    // Scale then translate: a packed value times b/32767 plus the centre gives the position back.
    D3DXMatrixMultiply(&unpack, &scale, &move);
    unpackCoef[0] = c[0];
    unpackCoef[1] = c[1];
    unpackCoef[2] = c[2];
    // The centre and the step of one packed unit, the same values the unpack matrix holds.
    unpackCoef[3] = b / 32767.0f;
}

bool GrannyVF_PackVertices(const void* src, unsigned long count, int row, const float* packScale,
                           const float* packOffset, void* dst, int copies, TWindType wind, bool bigEndian)
{
    if (!ValidRow(row) || src == nullptr || dst == nullptr)
        return false;
    // Every wind type but 3 makes noise from the vertex height.
    const Packer packer{packScale, packOffset, bigEndian, wind != 3};
    // The copy count is kept to its low byte, so 256 copies write nothing yet return true.
    const uint8_t copyCount = uint8_t(copies);
    const size_t inStride = size_t(g_Rows[row].grannySize), outStride = size_t(g_Rows[row].packedSize);
    auto* out = static_cast<uint8_t*>(dst);
    // Each copy is a full pass over the source, so dst needs copies * count * packedSize bytes;
    // e.g. 100 row-0 vertices with 4 copies fill 6400 bytes.
    for (unsigned copy = 0; copy < copyCount; ++copy)
        for (unsigned long v = 0; v < count; ++v, out += outStride)
            PackOne(packer, row, static_cast<const uint8_t*>(src) + v * inStride, out, int(copy));
    return true;
}

} // namespace QV
