// Runtime vertex types of the packed formats, and the lookups over a runtime mesh.
#include <cstring>
#include <strings.h>

#include "qvGrannyVF.h"

namespace QV
{

namespace
{

using granny::data_type_definition;
constexpr granny::uint32 R32 = granny::Real32Member, NU8 = granny::NormalUInt8Member,
                         UI8 = granny::UInt8Member, END = granny::EndMember;

// Each list ends with an END member, which SameLayout uses to stop. The third field is null
// throughout and is never compared.
data_type_definition NUVDef[] = {
    {R32, "Position", nullptr, 3}, {R32, "Normal", nullptr, 3}, {R32, "TextureCoordinates0", nullptr, 2}, {END}};
data_type_definition NUV2SDef[] = {{R32, "Position", nullptr, 3},
                                   {R32, "Normal", nullptr, 3},
                                   {R32, "TextureCoordinates0", nullptr, 2},
                                   {R32, "TextureCoordinates1", nullptr, 2},
                                   {END}};
data_type_definition TSUVSDef[] = {{R32, "Position", nullptr, 3}, {R32, "Normal", nullptr, 3},
                                   {R32, "Tangent", nullptr, 3},  {R32, "Binormal", nullptr, 3},
                                   {R32, "TextureCoordinates0", nullptr, 2}, {END}};
data_type_definition TSUV2Def[] = {{R32, "Position", nullptr, 3},
                                   {R32, "Normal", nullptr, 3},
                                   {R32, "Tangent", nullptr, 3},
                                   {R32, "Binormal", nullptr, 3},
                                   {R32, "TextureCoordinates0", nullptr, 2},
                                   {R32, "TextureCoordinates1", nullptr, 2},
                                   {END}};
data_type_definition TSUV3SDef[] = {{R32, "Position", nullptr, 3},
                                    {R32, "Normal", nullptr, 3},
                                    {R32, "Tangent", nullptr, 3},
                                    {R32, "Binormal", nullptr, 3},
                                    {R32, "TextureCoordinates0", nullptr, 2},
                                    {R32, "TextureCoordinates1", nullptr, 2},
                                    {R32, "TextureCoordinates2", nullptr, 2},
                                    {END}};
data_type_definition SKINNUVSDef[] = {
    {R32, "Position", nullptr, 3}, {NU8, "BoneWeights", nullptr, 4},         {UI8, "BoneIndices", nullptr, 4},
    {R32, "Normal", nullptr, 3},   {R32, "TextureCoordinates0", nullptr, 2}, {END}};
data_type_definition SKINNUV2Def[] = {{R32, "Position", nullptr, 3},
                                      {NU8, "BoneWeights", nullptr, 4},
                                      {UI8, "BoneIndices", nullptr, 4},
                                      {R32, "Normal", nullptr, 3},
                                      {R32, "TextureCoordinates0", nullptr, 2},
                                      {R32, "TextureCoordinates1", nullptr, 2},
                                      {END}};
data_type_definition SKINTSUVSDef[] = {{R32, "Position", nullptr, 3},
                                       {NU8, "BoneWeights", nullptr, 4},
                                       {UI8, "BoneIndices", nullptr, 4},
                                       {R32, "Normal", nullptr, 3},
                                       {R32, "Tangent", nullptr, 3},
                                       {R32, "Binormal", nullptr, 3},
                                       {R32, "TextureCoordinates0", nullptr, 2},
                                       {END}};
data_type_definition SKINTSUV2Def[] = {{R32, "Position", nullptr, 3},
                                       {NU8, "BoneWeights", nullptr, 4},
                                       {UI8, "BoneIndices", nullptr, 4},
                                       {R32, "Normal", nullptr, 3},
                                       {R32, "Tangent", nullptr, 3},
                                       {R32, "Binormal", nullptr, 3},
                                       {R32, "TextureCoordinates0", nullptr, 2},
                                       {R32, "TextureCoordinates1", nullptr, 2},
                                       {END}};

// Rows 0 and 1 share NUVDef, and rows 4 and 5 share TSUV2Def. For those pairs only the option
// check in GrannyVF_FindVertexFormat tells them apart, and the lower row wins when both allow the
// asked options.
const data_type_definition* const g_Types[11] = {NUVDef,   NUVDef,      NUV2SDef,    TSUVSDef,
                                                 TSUV2Def, TSUV2Def,    TSUV3SDef,   SKINNUVSDef,
                                                 SKINNUV2Def, SKINTSUVSDef, SKINTSUV2Def};

// A width of 0 or less counts as 1, so a scalar declared with width 0 matches one declared with
// width 1.
int Width(const data_type_definition& member) { return member.ArrayWidth > 0 ? member.ArrayWidth : 1; }

// Walks both member lists in step until either one reaches END. Member type and width must be
// equal, and names are compared ignoring case.
bool SameLayout(const data_type_definition* a, const data_type_definition* b)
{
    for (;; ++a, ++b)
    {
        // Equal only if both lists end together, so a mesh with extra trailing members, or with
        // too few, does not match.
        if (a->Type == END || b->Type == END)
            return a->Type == END && b->Type == END;
        // A member with a null name never matches, even against another null name.
        if (a->Type != b->Type || Width(*a) != Width(*b) || a->Name == nullptr || b->Name == nullptr ||
            strcasecmp(a->Name, b->Name) != 0)
            return false;
    }
}

} // namespace

const granny::data_type_definition* GrannyVF_GetGrannyVertexType(int row)
{
    return row >= 0 && row < 11 ? g_Types[row] : nullptr;
}

int GrannyVF_FindVertexFormat(const granny::mesh* mesh, unsigned options)
{
    // No vertex data means there is no type to compare, so the mesh can match no row.
    if (mesh == nullptr || mesh->PrimaryVertexData == nullptr)
        return -1;
    const data_type_definition* type = mesh->PrimaryVertexData->VerticesType;
    if (type == nullptr || type->Type == END)
        return -1;
    // A row is accepted only when every asked option bit is among the row's options, so options 0
    // accepts any row. Example: asking for 3 (instancing and wind) against a row with options 1
    // gives 3 & ~1 = 2, and the row is rejected.
    for (int row = 0; row < 11; ++row)
        if ((options & ~GrannyVF_GetOptions(row)) == 0 && SameLayout(type, g_Types[row]))
            return row;
    return -1;
}

// min and max must each point at three floats. They are zeroed first, so every false return leaves
// a zero box.
bool GrannyVF_FindBoxAroundMesh(const granny::mesh* mesh, float* min, float* max)
{
    for (int i = 0; i < 3; ++i)
        min[i] = max[i] = 0.0f;
    if (mesh == nullptr || mesh->PrimaryVertexData == nullptr)
        return false;
    const granny::vertex_data& data = *mesh->PrimaryVertexData;
    const data_type_definition* type = data.VerticesType;
    // The first member must be a Real32 at least three wide; its first three reals are read as the
    // position.
    if (type == nullptr || type->Type != R32 || Width(*type) < 3 || data.Vertices == nullptr ||
        data.VerticesCount <= 0)
        return false;
    // The stride is the whole vertex size, so positions are read at offsets 0, stride, 2 x stride
    // and so on. A stride under 12 bytes could not hold three floats.
    const int stride = GrannyGetTotalObjectSize(type);
    if (stride < 12)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data.Vertices);
    for (int v = 0; v < data.VerticesCount; ++v)
    {
        float p[3];
        // Copied out with memcpy, so the vertex bytes need no float alignment.
        std::memcpy(p, bytes + size_t(v) * size_t(stride), 12);
        for (int i = 0; i < 3; ++i)
        {
            // The first vertex seeds both corners, so the zeroed start does not widen the box.
            // Example: if every x lies in 2..5, min x ends at 2, not 0.
            if (v == 0 || p[i] < min[i])
                min[i] = p[i];
            if (v == 0 || p[i] > max[i])
                max[i] = p[i];
        }
    }
    return true;
}

} // namespace QV
