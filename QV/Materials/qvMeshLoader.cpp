/*
 * Parses a mesh stream into plain fields and arrays: a 52-byte header, an optional skin block,
 * then the per-vertex arrays and the indices. Each of these is read only when its flag bit is set.
 * The arrays must appear in the fixed order in which the code reads them. Any short read stops the
 * load with false and leaves the fields read so far in place.
 */
#include "qvMeshLoader.h"

#include "qvModelInternal.h"

#include <cstring>

namespace QV
{

namespace
{

// Reads count elements, growing the array a chunk at a time so that the allocation follows the bytes read.
template <class T> bool ReadArray(YOK::IReadStream& stream, std::vector<T>& out, uint64_t count)
{
    constexpr uint64_t chunk = 4096;
    out.clear();
    uint64_t done = 0;
    while (done < count)
    {
        // Example: 10000 elements are read as 4096, 4096 and 1808.
        const uint64_t n = count - done < chunk ? count - done : chunk;
        out.resize(size_t(done + n));
        // A non-null result from Read means the read failed. The array is then cut back to the
        // elements fully read before this chunk.
        if (stream.Read(out.data() + done, unsigned(n * sizeof(T))) != nullptr)
        {
            out.resize(size_t(done));
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool MeshLoader::Load(YOK::RCPtr<YOK::IReadStream>& stream)
{
    return stream ? Load(*stream) : false;
}

bool MeshLoader::Load(YOK::IReadStream& s)
{
    unsigned char header[52];
    if (s.Read(header, sizeof(header)) != nullptr)
        return false;
    // Each field is copied bytewise from a fixed offset, so the header buffer needs no alignment.
    // Each Vec3 takes 12 bytes.
    std::memcpy(&m_NumVertices, header + 0, 4);
    std::memcpy(&m_NumIndices, header + 4, 4);
    std::memcpy(&m_Flags, header + 8, 4);
    std::memcpy(&m_SphereCenter, header + 12, 12);
    std::memcpy(&m_SphereRadius, header + 24, 4);
    std::memcpy(&m_BoxMin, header + 28, 12);
    std::memcpy(&m_BoxMax, header + 40, 12);

    if (m_Flags & FlagSkin)
    {
        // The skin block comes before all vertex arrays, and its bone array is sized by the count
        // that was just read.
        if (!ReadValue(s, m_NumBones) || !ReadValue(s, m_SkinValue) || !ReadArray(s, m_Bones, m_NumBones))
            return false;
    }
    const uint64_t v = m_NumVertices;
    if ((m_Flags & FlagPositions) && !ReadArray(s, m_Positions, v))
        return false;
    if ((m_Flags & FlagNormals) && !ReadArray(s, m_Normals, v))
        return false;
    if ((m_Flags & FlagValues) && !ReadArray(s, m_Values, v))
        return false;
    if ((m_Flags & FlagUV0) && !ReadArray(s, m_UV0, v))
        return false;
    if ((m_Flags & FlagUV1) && !ReadArray(s, m_UV1, v))
        return false;
    // Paired arrays are read tangents then binormals, and bone indices then weights, each sized by
    // the vertex count.
    if ((m_Flags & FlagTangentSpace) && (!ReadArray(s, m_Tangents, v) || !ReadArray(s, m_Binormals, v)))
        return false;
    if ((m_Flags & FlagSkinWeights) && (!ReadArray(s, m_BoneIndices, v) || !ReadArray(s, m_Weights, v)))
        return false;
    // Indices use their own count from the header, not the vertex count.
    if ((m_Flags & FlagIndices) && !ReadArray(s, m_Indices, m_NumIndices))
        return false;
    return true;
}

} // namespace QV
