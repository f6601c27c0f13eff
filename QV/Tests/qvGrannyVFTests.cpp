/*
 * Checks the Granny vertex-format table: finding formats by name and index, their sizes and
 * declaration templates, how positions are quantised into a box, and the bytes
 * GrannyVF_PackVertices writes for positions, normals, texture coordinates, tangent handedness and
 * skinning data. Packed output is read back through At, which copies bytes so that reads at any
 * offset are well defined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qvGrannyVF.h"

namespace qvGrannyVFTests
{

// memcpy is used instead of a pointer cast, so reads at unaligned offsets are well defined; offset
// + sizeof(T) must lie inside the vector.
template <class T> T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, &bytes[offset], sizeof(T));
    return v;
}

TEST(GrannyVF, TableAndLookupByName)
{
    // Eleven formats, indexed 0 to 10; index 11 is past the table and gives no name.
    EXPECT_EQ(QV::GrannyVF_GetNumVertexFormats(), 11);
    EXPECT_EQ(QV::GrannyVF_GetVertexFormatByID("tsuv2s"), 5);
    EXPECT_EQ(QV::GrannyVF_GetVertexFormatByID("SkinTsUv2"), 10);
    // An unknown name and a null pointer both give -1.
    EXPECT_EQ(QV::GrannyVF_GetVertexFormatByID("TSUV4"), -1);
    EXPECT_EQ(QV::GrannyVF_GetVertexFormatByID(nullptr), -1);
    EXPECT_EQ(QV::GrannyVF_GetVertexFormatID(11), nullptr);
    EXPECT_EQ(QV::GrannyVF_GetPackedVertexSize(0), 16);
    EXPECT_EQ(QV::GrannyVF_GetGrannyVertexSize(9), 64);
    EXPECT_EQ(QV::GrannyVF_GetInstanceMemberOffset(7), -1);
    D3DVERTEXELEMENT9 elements[8];
    // The template of format 9 has six elements, the sixth being the blend weights at byte 28; the
    // array of 8 leaves room for them.
    ASSERT_EQ(QV::GrannyVF_GetVertexDeclTemplate(9, elements), 6);
    EXPECT_EQ(elements[5].Usage, D3DDECLUSAGE_BLENDWEIGHT);
    EXPECT_EQ(elements[5].Offset, 28);
}

TEST(GrannyVF, QuantisationOfABox)
{
    QV::AABB box{{-1, -2, -3}, {1, 2, 3}};
    float scale[3], offset[3], coef[4];
    D3DXMATRIX unpack;
    QV::GrannyVF_ComputePositionPackUnpackInfo(box, scale, offset, unpack, coef);
    // The scale is the same on every axis: even x, whose half-extent is 1, gets 32767 over the
    // largest half-extent, 3. coef[3] and the unpack matrix hold the inverse.
    EXPECT_FLOAT_EQ(scale[0], 32767.0f / 3.0f);
    EXPECT_FLOAT_EQ(offset[2], 0.0f);
    EXPECT_FLOAT_EQ(coef[3], 3.0f / 32767.0f);
    EXPECT_FLOAT_EQ(unpack._11, 3.0f / 32767.0f);

    // Off-centre: the offset moves the centre to 0; a point box gets a finite scale.
    QV::AABB shifted{{9, 10, 10}, {11, 10, 10}};
    QV::GrannyVF_ComputePositionPackUnpackInfo(shifted, scale, offset, unpack, coef);
    // coef[0] keeps the centre, 10, and the offset sends that centre to 0.
    EXPECT_FLOAT_EQ(coef[0], 10.0f);
    EXPECT_FLOAT_EQ(10.0f * scale[0] + offset[0], 0.0f);
    QV::AABB point{{1, 1, 1}, {1, 1, 1}};
    QV::GrannyVF_ComputePositionPackUnpackInfo(point, scale, offset, unpack, coef);
    // A box with zero extent on every axis must not produce a division by zero.
    EXPECT_TRUE(std::isfinite(scale[0]));
}

TEST(GrannyVF, PacksNuvCopiesAndColours)
{
    // Position (1, 0, 0), normal (0, 0, 1), uv (0.25, -0.5).
    const float vertex[8] = {1, 0, 0, 0, 0, 1, 0.25f, -0.5f};
    const float scale[3] = {1000, 1000, 1000}, offset[3] = {0, 0, 0};
    std::vector<uint8_t> out(3 * 16, 0);
    // Three copies of one vertex in format 0, 16 bytes each.
    ASSERT_TRUE(QV::GrannyVF_PackVertices(vertex, 1, 0, scale, offset, out.data(), 3, 0, false));
    // x 1 times the scale 1000. The uv values at bytes 8 and 10 come out as 0.25 and -0.5 times
    // 4000.
    EXPECT_EQ(At<int16_t>(out, 0), 1000);
    EXPECT_EQ(At<int16_t>(out, 8), 1000);
    EXPECT_EQ(At<int16_t>(out, 10), -2000);
    // Normal components map as n x 127 + 127, so 1 gives 254 and 0 gives 127; they are stored z,
    // y, x.
    EXPECT_EQ(out[12], 254); // z first
    EXPECT_EQ(out[13], 127);
    EXPECT_EQ(out[14], 127);
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_EQ(At<int16_t>(out, size_t(copy) * 16 + 6), copy);

    std::vector<uint8_t> big(16, 0x11);
    // With the last argument true, byte 12 is left alone and the normal moves to bytes 13 to 15 in
    // x, y, z order.
    ASSERT_TRUE(QV::GrannyVF_PackVertices(vertex, 1, 0, scale, offset, big.data(), 1, 0, true));
    EXPECT_EQ(big[12], 0x11); // byte 3 as it was, then x, y, z
    EXPECT_EQ(big[13], 127);
    EXPECT_EQ(big[15], 254);

    // Format 11, one past the table, is refused.
    EXPECT_FALSE(QV::GrannyVF_PackVertices(vertex, 1, 11, scale, offset, out.data(), 1, 0, false));
}

TEST(GrannyVF, TangentHandednessAndBones)
{
    // TSUV2: position, normal (0,0,1), tangent (1,0,0), binormal (0,1,0), uv0, uv1.
    float ts[16] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const float scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
    std::vector<uint8_t> out(24, 0);
    ASSERT_TRUE(QV::GrannyVF_PackVertices(ts, 1, 4, scale, offset, out.data(), 1, 0, false));
    EXPECT_EQ(out[16 + 2], 238); // tangent x: 1 x 110 + 128
    EXPECT_EQ(out[16 + 3], 255); // right-handed
    ts[10] = -1;                 // binormal flipped: left-handed
    // With binormal y at -1 and format 3, the handedness byte drops to 0.
    ASSERT_TRUE(QV::GrannyVF_PackVertices(ts, 1, 3, scale, offset, out.data(), 1, 0, false));
    EXPECT_EQ(out[16 + 3], 0);

    // SKINNUVS: indices x 3 reordered like a colour; weights reordered.
    uint8_t skin[40] = {};
    const uint8_t weights[4] = {10, 20, 30, 40}, indices[4] = {1, 2, 3, 85};
    std::memcpy(skin + 12, weights, 4);
    std::memcpy(skin + 16, indices, 4);
    std::vector<uint8_t> packed(28, 0);
    ASSERT_TRUE(QV::GrannyVF_PackVertices(skin, 1, 7, scale, offset, packed.data(), 1, 0, false));
    // Indices 1, 2, 3, 85 times 3 give 3, 6, 9, 255, stored with the first and third swapped: 9,
    // 6, 3, 255.
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 20, packed.begin() + 24), (std::vector<uint8_t>{9, 6, 3, 255}));
    // Weights 10, 20, 30, 40 get the same swap: 30, 20, 10, 40.
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 24, packed.end()), (std::vector<uint8_t>{30, 20, 10, 40}));
}

} // namespace qvGrannyVFTests
