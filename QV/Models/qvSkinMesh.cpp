/*
 * Loads skinned meshes and their animations from streams. SkinMesh::Load reads either the
 * MeshLoader layout or an older fixed header, and gathers both into SourceVertex records, bone
 * records and an index list. It then checks counts and indices, and PackVertex writes 32-byte
 * (format 1) or 40-byte (format 2) vertices. When buffer lists are set, it copies the vertices and
 * two bytes per index into GPU buffers. SkinMeshAnim::Load reads per-frame bone matrices, and
 * CheckForMesh tells whether an animation's bone count and names cover a given skin mesh.
 */
#include "qvSkinMesh.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qvMeshLoader.h"
#include "qvModelInternal.h"
#include "qvStaticMesh.h"
#include "reBufferLists.h"
#include "reLogCategories.h"

YOK::Debug::Category DbgCat_SkMeshDbg("SkMeshDbg", 0xFFFFFFF);

namespace QV
{

namespace
{

// The older layout reads pos, normal and uv as one 32-byte run (3+3+2 floats), so those three
// fields must stay adjacent and in this order.
struct SourceVertex
{
    float pos[3];
    float normal[3];
    float uv[2];
    uint8_t bones[4];
    float weights[4];
    float tangent[4];
    float binormal[3];
};

// Lowercases the name so bone lookups ignore case. Only the first 63 characters count, so names
// that differ only after that give the same id.
YOK::StrID BoneName(const char* name)
{
    char lower[64];
    size_t n = 0;
    for (; n < 63 && name[n] != 0; ++n)
        lower[n] = char(std::tolower((unsigned char)name[n]));
    lower[n] = 0;
    return YOK::StrID(lower);
}

// The record's matrix becomes inverseBind, and its inverse becomes bind. When D3DXMatrixInverse
// fails on a singular matrix, bind falls back to identity.
void MakeBone(const SkinMeshDefs::Bone2& in, SkinMesh::Bone& out)
{
    out.name = BoneName(in.name);
    out.parent = in.parent;
    out.extra = in.extra;
    D3DXMATRIX m;
    std::memcpy(&m, in.matrix, sizeof(m));
    ConvertMatrixToMat3x4(m, out.inverseBind);
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &m) == nullptr)
    {
        std::memset(&inverse, 0, sizeof(inverse));
        inverse._11 = inverse._22 = inverse._33 = inverse._44 = 1.0f;
    }
    ConvertMatrixToMat3x4(inverse, out.bind);
}

// A weight under the threshold (0.0038 for format 2, 0.01 for format 1) zeroes both the weight and
// its bone index.
void PackVertex(const SourceVertex& v, int format, uint8_t* p)
{
    const float threshold = format == 2 ? 0.0038f : 0.01f;
    uint8_t idx[4];
    float w[4];
    for (int i = 0; i < 4; ++i)
    {
        const bool keep = v.weights[i] >= threshold;
        idx[i] = keep ? v.bones[i] : 0;
        w[i] = keep ? v.weights[i] : 0.0f;
    }
    // Each kept index is multiplied by 3 and cut to 8 bits, with bone 3 in the top byte and then
    // bones 0, 1 and 2. Example: bones {1,2,3,4}, all kept, give 0x0C030609.
    const uint32_t word = uint32_t(uint8_t(3 * idx[3])) << 24 | uint32_t(uint8_t(3 * idx[0])) << 16 |
                          uint32_t(uint8_t(3 * idx[1])) << 8 | uint32_t(uint8_t(3 * idx[2]));
    int16_t swaySin = 0, swayCos = 0;
    MeshSway(v.pos, swaySin, swayCos);
    // Positions are stored times 1000, so 1.5 becomes 1500. UVs are stored times 5000 and weights
    // times 10000, so a weight of 0.5 becomes 5000.
    for (int c = 0; c < 3; ++c)
        Put16(p + 2 * c, MeshS16(v.pos[c] * 1000.0f));
    Put16(p + 8, MeshS16(v.uv[0] * 5000.0f));
    Put16(p + 10, MeshS16(v.uv[1] * 5000.0f));
    // The format 2 layout is 40 bytes: position 0-5, sway sine 6, uv 8-11, index word 12, weights
    // 16-23, tangent 24-31, binormal 32-37 and sway cosine 38. It stores no normal.
    if (format == 2)
    {
        Put16(p + 6, swaySin);
        std::memcpy(p + 12, &word, 4);
        for (int i = 0; i < 4; ++i)
            Put16(p + 16 + 2 * i, MeshS16(w[i] * 10000.0f));
        for (int i = 0; i < 4; ++i)
            Put16(p + 24 + 2 * i, MeshS16(v.tangent[i] * 1000.0f));
        for (int i = 0; i < 3; ++i)
            Put16(p + 32 + 2 * i, MeshS16(v.binormal[i] * 1000.0f));
        Put16(p + 38, swayCos);
        return;
    }
    // The format 1 layout is 32 bytes: position 0-5, the constant 1 at 6, uv 8-11, normal colour
    // 12, index word 16, weights 20-27, and sway sine and cosine at 28 and 30.
    Put16(p + 6, 1);
    const uint32_t normal = MeshNormalColour(v.normal);
    std::memcpy(p + 12, &normal, 4);
    std::memcpy(p + 16, &word, 4);
    for (int i = 0; i < 4; ++i)
        Put16(p + 20 + 2 * i, MeshS16(w[i] * 10000.0f));
    Put16(p + 28, swaySin);
    Put16(p + 30, swayCos);
}

} // namespace

// Treats each 3x4 as an affine matrix with an implied last row of 0 0 0 1, and returns b times a,
// so a is applied first. It builds the result in a temporary, so out may be the same object as a
// or b.
void MulMat3x4(const Mat3x4& a, const Mat3x4& b, Mat3x4& out)
{
    Mat3x4 r;
    for (int row = 0; row < 3; ++row)
    {
        for (int c = 0; c < 4; ++c)
        {
            float sum = c == 3 ? b.m[row][3] : 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += b.m[row][k] * a.m[k][c];
            r.m[row][c] = sum;
        }
    }
    out = r;
}

// The message is cut to 255 characters. It always returns false, so a caller can write return
// Fail(...).
bool SkinMesh::Fail(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_Error = text;
    QV_ERROR(DbgCat_QV, "%s\n", text);
    return false;
}

// The first two words choose the layout: the MeshLoader magic and version together, or otherwise
// the older header checked against Magic.
bool SkinMesh::Load(YOK::RCPtr<YOK::IReadStream>& streamRef, const char* name)
{
    m_Error.clear();
    if (!streamRef)
        return false;
    if (name == nullptr)
        name = "";
    YOK::IReadStream& stream = *streamRef;
    uint64_t magic = 0, version = 0;
    if (!ReadValue(stream, magic) || !ReadValue(stream, version))
        return false;
    std::vector<SkinMeshDefs::Bone2> bones;
    std::vector<SourceVertex> vertices;
    std::vector<uint32_t> indices;
    uint64_t numBones = 0, numVertices = 0, numIndices = 0;
    if (magic == MeshLoader::Magic && version == MeshLoader::Version)
    {
        MeshLoader loader;
        if (!loader.Load(stream))
            return false;
        // The tangent-space flag selects format 2; anything else is format 1.
        m_Format = (loader.m_Flags & MeshLoader::FlagTangentSpace) != 0 ? 2 : 1;
        m_Value = uint32_t(loader.m_SkinValue);
        numBones = loader.m_Bones.size();
        numVertices = loader.m_NumVertices;
        numIndices = loader.m_Indices.size();
        // The number of bone records read must equal the declared bone count.
        if (loader.m_NumBones != numBones)
            return Fail("SkinMesh '%s' has %llu bone records for %llu bones!", name, (unsigned long long)numBones,
                        (unsigned long long)loader.m_NumBones);
        // The vertex limit keeps every vertex reachable by a 16-bit index.
        if (numBones > MaxBones || numVertices > MaxIndexedVertices)
            return Fail("SkinMesh '%s' has %llu bones and %llu vertices (at most %u and %u)!", name,
                        (unsigned long long)numBones, (unsigned long long)numVertices, MaxBones, MaxIndexedVertices);
        bones = loader.m_Bones;
        vertices.assign(size_t(numVertices), SourceVertex{});
        const size_t v = size_t(numVertices);
        for (size_t i = 0; i < v; ++i)
        {
            SourceVertex& out = vertices[i];
            // An attribute is copied only when its array has exactly one entry per vertex;
            // otherwise it stays zero. With all weights zero, every weight falls under the
            // threshold and is dropped.
            if (loader.m_Positions.size() == v)
                std::memcpy(out.pos, &loader.m_Positions[i], 12);
            if (loader.m_Normals.size() == v && m_Format == 1)
                std::memcpy(out.normal, &loader.m_Normals[i], 12);
            if (loader.m_UV0.size() == v)
                std::memcpy(out.uv, &loader.m_UV0[i], 8);
            if (loader.m_BoneIndices.size() == v)
                for (int b = 0; b < 4; ++b)
                    out.bones[b] = uint8_t(loader.m_BoneIndices[i] >> (8 * b));
            if (loader.m_Weights.size() == v)
                std::memcpy(out.weights, &loader.m_Weights[i], 16);
            if (loader.m_Tangents.size() == v && m_Format == 2)
                std::memcpy(out.tangent, &loader.m_Tangents[i], 16);
            if (loader.m_Binormals.size() == v && m_Format == 2)
                std::memcpy(out.binormal, &loader.m_Binormals[i], 12);
        }
        indices = loader.m_Indices;
    }
    else
    {
        // In the older layout the second word read above is ignored. These seven words hold the
        // layout, bone, value, vertex and index counts and the format.
        uint64_t head[7];
        if (stream.Read(head, sizeof(head)) != nullptr)
            return false;
        if (magic != Magic)
        {
            char text[256];
            std::snprintf(text, sizeof(text), "[Load error] SkinMesh '%s' has bad header!", name);
            m_Error = text;
            QV_CRITICAL(DbgCat_QV, "%s\n", text);
            return false;
        }
        const uint64_t layout = head[0];
        numBones = uint32_t(head[1]);
        m_Value = uint32_t(head[2]);
        numVertices = uint32_t(head[3]);
        numIndices = uint32_t(head[4]);
        m_Format = head[5] == 2 ? 2 : 1;
        if (numBones > MaxBones || numVertices > MaxIndexedVertices)
            return Fail("SkinMesh '%s' has %llu bones and %llu vertices (at most %u and %u)!", name,
                        (unsigned long long)numBones, (unsigned long long)numVertices, MaxBones, MaxIndexedVertices);
        // Layouts above 1 store 136-byte bone records and earlier ones 132. In a short record the
        // last 4 bytes stay zero from Bone2{}.
        const size_t recordSize = layout > 1 ? 136 : 132;
        bones.assign(size_t(numBones), SkinMeshDefs::Bone2{});
        for (SkinMeshDefs::Bone2& bone : bones)
            if (stream.Read(&bone, unsigned(recordSize)) != nullptr)
                return false;
        for (SkinMeshDefs::Bone2& bone : bones)
            bone.name[63] = 0;
        // Grown as the records arrive.
        for (uint64_t i = 0; i < numVertices; ++i)
        {
            // Tangent and binormal stay zero, since this layout has none.
            SourceVertex v{};
            if (stream.Read(v.pos, 32) != nullptr || stream.Read(v.bones, 4) != nullptr ||
                stream.Read(v.weights, 16) != nullptr)
                return false;
            vertices.push_back(v);
        }
        // Indices in this layout are 16-bit, and they are widened to the shared 32-bit list.
        std::vector<uint16_t> shortIndices;
        if (!MeshReadArray(stream, shortIndices, numIndices))
            return false;
        indices.assign(shortIndices.begin(), shortIndices.end());
    }
    // Both paths pass through here, so every name is terminated within its 64 bytes before
    // BoneName reads it.
    for (SkinMeshDefs::Bone2& bone : bones)
        bone.name[63] = 0;
    // Every index is checked before anything is packed or uploaded.
    for (uint32_t index : indices)
        if (index >= numVertices)
            return Fail("SkinMesh '%s' has an index past its %llu vertices!", name, (unsigned long long)numVertices);

    m_Bones.assign(bones.size(), Bone{});
    for (size_t i = 0; i < bones.size(); ++i)
        MakeBone(bones[i], m_Bones[i]);
    m_NumVertices = int(numVertices);
    m_NumIndices = int(indices.size());

    const size_t stride = m_Format == 2 ? 40 : 32;
    m_Packed.assign(vertices.size() * stride, 0);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        PackVertex(vertices[i], m_Format, &m_Packed[i * stride]);
        // The weights that stay must name bones the shader constants can reach.
        for (int b = 0; b < 4; ++b)
            if (vertices[i].weights[b] >= (m_Format == 2 ? 0.0038f : 0.01f) && vertices[i].bones[b] > MaxBoneIndex)
                return Fail("SkinMesh '%s' has bone index %u (at most %u)!", name, unsigned(vertices[i].bones[b]),
                            MaxBoneIndex);
    }
    m_Indices.assign(indices.begin(), indices.end());

    // GPU buffers are made only when a list is set and there is data. The locked region receives
    // exactly vertex count x stride bytes.
    if (m_VertexList != nullptr && !vertices.empty())
    {
        if (!m_VertexList->CreateVb(m_VB, unsigned(vertices.size()), unsigned(stride), 2))
            return false;
        void* dst = m_VB.Lock(0, unsigned(vertices.size()), LockNoOverwrite);
        if (dst == nullptr)
            return false;
        std::memcpy(dst, m_Packed.data(), m_Packed.size());
        m_VB.Unlock();
    }
    if (m_IndexList != nullptr && !m_Indices.empty())
    {
        if (!m_IndexList->CreateIb(m_IB, unsigned(m_Indices.size()), 2))
            return false;
        void* dst = m_IB.Lock(0, unsigned(m_Indices.size()), LockNoOverwrite);
        if (dst == nullptr)
            return false;
        // Copies two bytes per index; every index is already known to be below 65536.
        std::memcpy(dst, m_Indices.data(), m_Indices.size() * 2);
        m_IB.Unlock();
    }
    return true;
}

// Only skin meshes qualify, and the animation needs at least as many bones. An animation without
// names, from versions before 3, is judged on count alone. Otherwise every mesh bone name must
// appear among the animation's names, in any order.
bool SkinMeshAnim::CheckForMesh(IMesh* mesh)
{
    if (mesh == nullptr || mesh->GetMeshClass() != IMesh::ClassSkin)
        return false;
    const SkinMesh& skin = *static_cast<SkinMesh*>(mesh);
    if (m_NumBones < skin.GetNumBones())
        return false;
    if (m_BoneNames.empty())
        return true;
    for (int i = 0; i < skin.GetNumBones(); ++i)
    {
        bool found = false;
        for (const YOK::StrID& name : m_BoneNames)
            found = found || name == skin.GetBone(i).name;
        if (!found)
            return false;
    }
    return true;
}

bool SkinMeshAnim::Load(YOK::RCPtr<YOK::IReadStream>& streamRef, const char* name)
{
    m_Error.clear();
    if (!streamRef)
        return false;
    if (name == nullptr)
        name = "";
    YOK::IReadStream& stream = *streamRef;
    uint64_t head[6];
    float sphere[4];
    // The header is six words, followed by a bounding sphere of four floats.
    if (stream.Read(head, sizeof(head)) != nullptr || stream.Read(sphere, sizeof(sphere)) != nullptr)
        return false;
    char text[256];
    if (head[0] != Magic)
    {
        std::snprintf(text, sizeof(text), "[Load error] SkinMeshAnim '%s' has bad header!", name);
        m_Error = text;
        QV_CRITICAL(DbgCat_QV, "%s\n", text);
        return false;
    }
    const uint64_t version = head[1];
    const uint64_t frames = uint32_t(head[3]);
    const uint64_t bones = uint32_t(head[4]);
    const int32_t duration = int32_t(uint32_t(head[5]));
    // Nothing to play, or nothing to divide the play position by.
    if (frames < 1 || bones < 1 || duration <= 0 || frames * bones > (uint64_t(1) << 26))
    {
        std::snprintf(text, sizeof(text), "SkinMeshAnim '%s' has %llu frames of %llu bones over %d ms!", name,
                      (unsigned long long)frames, (unsigned long long)bones, duration);
        m_Error = text;
        QV_ERROR(DbgCat_QV, "%s\n", text);
        return false;
    }
    m_Value = uint32_t(duration);
    m_NumFrames = int(frames);
    m_NumBones = int(bones);
    std::memcpy(&m_Sphere, sphere, 16);
    m_BoneNames.clear();
    // From version 3 on, the bone records come first and then frames x bones Mat3x4 values,
    // frame-major, so bone b of frame f sits at f x bones + b.
    if (version >= 3)
    {
        std::vector<SkinMeshDefs::Bone2> records;
        if (!MeshReadArray(stream, records, bones))
            return false;
        for (SkinMeshDefs::Bone2& bone : records)
        {
            bone.name[63] = 0;
            m_BoneNames.push_back(BoneName(bone.name));
        }
        return MeshReadArray(stream, m_Frames, frames * bones);
    }
    // When bit 0 of the flags word is set, the last frame is not stored. Example: 10 frames of 20
    // bones reads 180 matrices and copies slots 0-19 into 180-199. A single frame with the bit set
    // leaves nothing to read and fails with m_Error empty.
    const uint64_t stored = (head[2] & 1) != 0 ? frames - 1 : frames;
    if (stored == 0)
        return false;
    std::vector<D3DXMATRIX> matrices;
    if (!MeshReadArray(stream, matrices, stored * bones))
        return false;
    m_Frames.assign(size_t(frames * bones), Mat3x4{});
    for (size_t i = 0; i < matrices.size(); ++i)
        ConvertMatrixToMat3x4(matrices[i], m_Frames[i]);
    // The missing last frame is the first.
    if (stored < frames)
        for (size_t b = 0; b < bones; ++b)
            m_Frames[size_t(stored * bones) + b] = m_Frames[b];
    return true;
}

} // namespace QV
