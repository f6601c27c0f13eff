/*
 * Turns a static mesh file into packed vertex and index data. StaticMeshSource::Read accepts
 * either the exporter stream, converted by FromExporter, or the engine's own file, and leaves one
 * float record per vertex plus range-checked 16-bit indices. StaticMesh::Load then takes one of
 * two paths. It either copies that data to a MeshRawData and stops, or it packs each vertex into
 * 16-bit fields of 24 or 32 bytes with sway values. Packed vertices can be repeated as numbered
 * copies, with indices offset per copy, and both arrays are uploaded to the buffer lists given.
 * Packing and index building both force format 5 to a single copy, so they always agree.
 */
#include "qvStaticMesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvMeshLoader.h"
#include "qvModelInternal.h"
#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reRenderDevice.h"
#include "reLogCategories.h"

namespace QV
{

namespace
{
// One full turn in 512 steps: entry k holds the sine and cosine of 2*pi*k/512, so entry 128 is a
// quarter turn.
struct SinCos512
{
    float sin[512];
    float cos[512];
    SinCos512()
    {
        for (int k = 0; k < 512; ++k)
        {
            const double a = 2.0 * 3.14159265358979323846 * k / 512.0;
            sin[k] = float(std::sin(a));
            cos[k] = float(std::cos(a));
        }
    }
};

const SinCos512& Table()
{
    // Built once on the first call; C++ guarantees that static initialisation runs only once, even
    // across threads.
    static const SinCos512 table;
    return table;
}

uint8_t NormalByte(float n)
{
    // Maps [-1, 1] onto [0, 255]: -1 gives 0, 0 gives 127 after truncation, and 1 gives 255. NaN
    // fails v > 0 and gives 0.
    const float v = (n + 1.0f) * 127.5f;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

void Sway(const float* pos, int16_t& swaySin, int16_t& swayCos)
{
    // The sway amplitude is half of z times 4096, so it grows with height.
    const float s = pos[2] * 4096.0f * 0.5f;
    const float k = (pos[0] + pos[1]) * 40.743664f;
    // The phase comes from x + y, masked into the 512-entry table. A non-finite value, or one
    // outside the int range, uses entry 0 instead of an out-of-range conversion.
    const int index = std::isfinite(k) && std::fabs(k) < 2147483648.0f ? int(int32_t(k) & 511) : 0;
    swaySin = S16(s * Table().sin[index]);
    swayCos = S16(s * Table().cos[index]);
}

template <class T> bool ReadChunked(YOK::IReadStream& stream, std::vector<T>& out, uint64_t count)
{
    // Grows the vector by at most 8192 elements per read, so a count taken from a file only
    // allocates as far as the stream really holds data. A non-null result from Read counts as
    // failure.
    out.clear();
    constexpr uint64_t chunk = 8192;
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t n = count - done < chunk ? count - done : chunk;
        out.resize(size_t(done + n));
        if (stream.Read(out.data() + done, unsigned(n * sizeof(T))) != nullptr)
            return false;
        done += n;
    }
    return true;
}

// Source records from the exporter stream's arrays.
bool FromExporter(const MeshLoader& loader, StaticMeshSource& src, std::string& error)
{
    const bool uv1 = (loader.m_Flags & MeshLoader::FlagUV1) != 0;
    const bool tangents = (loader.m_Flags & MeshLoader::FlagTangentSpace) != 0;
    // Tangents with a second UV set choose format 5, tangents alone 2, a second UV set alone 3,
    // and neither 1.
    src.format = tangents ? (uv1 ? 5 : 2) : (uv1 ? 3 : 1);
    src.numVertices = loader.m_NumVertices;
    src.numIndices = loader.m_NumIndices;
    std::memcpy(src.center, &loader.m_SphereCenter, 12);
    src.radius = loader.m_SphereRadius;
    std::memcpy(src.boxMin, &loader.m_BoxMin, 12);
    std::memcpy(src.boxMax, &loader.m_BoxMax, 12);
    // The count is checked before the float array is sized, so an oversized count never allocates.
    if (src.numVertices > MaxIndexedVertices)
    {
        error = "too many vertices";
        return false;
    }
    const size_t v = src.numVertices;
    // Arrays the stream lacks leave their fields zero.
    auto copy = [v](float* out, const auto& array, size_t i, size_t bytes) {
        if (array.size() == v)
            std::memcpy(out, &array[i], bytes);
    };
    // Record layout: position 3, then normal 3 or tangent 4 plus binormal 3, then uv0 2 and an
    // optional uv1 2. So formats 1, 2, 3 and 5 take 8, 12, 10 and 14 floats.
    const int floats = StaticMeshSource::FloatsPerVertex(src.format);
    src.vertices.assign(v * size_t(floats), 0.0f);
    for (size_t i = 0; i < v; ++i)
    {
        float* out = &src.vertices[i * size_t(floats)];
        copy(out, loader.m_Positions, i, 12);
        out += 3;
        if (tangents)
        {
            copy(out, loader.m_Tangents, i, 16);
            copy(out + 4, loader.m_Binormals, i, 12);
            out += 7;
        }
        else
        {
            copy(out, loader.m_Normals, i, 12);
            out += 3;
        }
        copy(out, loader.m_UV0, i, 8);
        if (uv1)
            copy(out + 2, loader.m_UV1, i, 8);
    }
    // Indices are cut to 16 bits after the range check of the caller sees the full values.
    src.numIndices = uint32_t(loader.m_Indices.size());
    src.indices.resize(loader.m_Indices.size());
    for (size_t i = 0; i < loader.m_Indices.size(); ++i)
    {
        // Example: an index of 70000 fails here instead of wrapping to a valid-looking 16-bit
        // value.
        if (loader.m_Indices[i] >= src.numVertices)
        {
            error = "index past the vertices"; // message names the mesh in Read
            return false;
        }
        src.indices[i] = uint16_t(loader.m_Indices[i]);
    }
    return true;
}

} // namespace

int16_t MeshS16(float value) { return S16(value); }

uint32_t MeshNormalColour(const float* n)
{
    // x goes to bits 16 to 23, y to bits 8 to 15 and z to bits 0 to 7.
    return uint32_t(NormalByte(n[0])) << 16 | uint32_t(NormalByte(n[1])) << 8 | uint32_t(NormalByte(n[2]));
}

void MeshSway(const float* pos, int16_t& swaySin, int16_t& swayCos) { Sway(pos, swaySin, swayCos); }

int StaticMeshSource::FloatsPerVertex(int format)
{
    switch (format)
    {
    case 1: return 8;
    case 2: return 12;
    case 3: return 10;
    case 5: return 14;
    default: return 0;
    }
}

int StaticMeshPackedStride(int format) { return format == 2 || format == 5 ? 32 : 24; }

bool StaticMeshSource::Read(YOK::IReadStream& stream, const char* name, std::string& error)
{
    char text[256];
    uint64_t magic = 0;
    uint64_t version = 0;
    if (!ReadValue(stream, magic) || !ReadValue(stream, version))
    {
        error = "short file";
        return false;
    }
    // A matching exporter magic and version take the exporter path; anything else is read as the
    // engine's own file.
    if (magic == MeshLoader::Magic && version == MeshLoader::Version)
    {
        MeshLoader loader;
        if (!loader.Load(stream))
        {
            error = "short file";
            return false;
        }
        if (!FromExporter(loader, *this, error))
            return false;
    }
    else
    {
        uint64_t v = 0, i = 0, fmt = 0, reserved = 0;
        float floats[10];
        // The whole header is read before magic and version are checked, so a truncated file
        // reports a short file rather than a bad header.
        if (!ReadValue(stream, v) || !ReadValue(stream, i) || !ReadValue(stream, fmt) || !ReadValue(stream, reserved) ||
            stream.Read(floats, sizeof(floats)) != nullptr)
        {
            error = "short file";
            return false;
        }
        if (magic != Magic)
        {
            std::snprintf(text, sizeof(text), "[Load error] StaticMesh '%s' has bad header!", name);
            error = text;
            critical = true;
            return false;
        }
        if (version != Version)
        {
            std::snprintf(text, sizeof(text), "StaticMesh '%s' has incorrect version %d (must be %d)!", name,
                          int(version), int(Version));
            error = text;
            critical = true;
            return false;
        }
        numVertices = uint32_t(v);
        numIndices = uint32_t(i);
        // Only formats 1, 2, 3 and 5 pass; every other value is rejected.
        format = FloatsPerVertex(int(fmt)) != 0 && fmt < 8 ? int(fmt) : 0;
        if (format == 0)
        {
            std::snprintf(text, sizeof(text), "StaticMesh '%s' has unknown vertex format %llu!", name,
                          (unsigned long long)fmt);
            error = text;
            return false;
        }
        // The ten header floats are the sphere centre, its radius, then the box minimum and
        // maximum.
        std::memcpy(center, floats, 12);
        radius = floats[3];
        std::memcpy(boxMin, floats + 4, 12);
        std::memcpy(boxMax, floats + 7, 12);
        if (!ReadChunked(stream, vertices, uint64_t(numVertices) * uint64_t(FloatsPerVertex(format))) ||
            !ReadChunked(stream, indices, numIndices))
        {
            error = "short file";
            return false;
        }
    }
    // Both paths meet here, so the vertex limit and every index are checked whichever header was
    // read.
    if (numVertices > MaxIndexedVertices)
    {
        std::snprintf(text, sizeof(text), "StaticMesh '%s' has %u vertices (at most %u)!", name, numVertices,
                      MaxIndexedVertices);
        error = text;
        return false;
    }
    for (uint16_t index : indices)
    {
        if (index >= numVertices)
        {
            std::snprintf(text, sizeof(text), "StaticMesh '%s' has an index past its %u vertices!", name, numVertices);
            error = text;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> PackStaticVertices(const StaticMeshSource& src, int copies, bool grow, float& radius)
{
    // Format 5 stores uv1 in bytes 12 to 15, where the 32-byte layout keeps its copy number, so it
    // never gets copies.
    if (src.format == 5)
        copies = 1;
    const size_t stride = size_t(StaticMeshPackedStride(src.format));
    const size_t floats = size_t(StaticMeshSource::FloatsPerVertex(src.format));
    const size_t v = src.numVertices;
    // Example: 100 vertices of 24 bytes in 3 copies take 7200 bytes, with copy 2 starting at byte
    // 4800.
    std::vector<uint8_t> out(v * stride * size_t(copies), 0);
    for (size_t i = 0; i < v; ++i)
    {
        const float* in = &src.vertices[i * floats];
        uint8_t* p = &out[i * stride];
        int16_t swaySin = 0, swayCos = 0;
        Sway(in, swaySin, swayCos);
        // For recentred meshes, the radius grows to reach the farthest vertex from the zeroed
        // centre. The 0.001 margin stops rounding from growing it for vertices already on the
        // sphere.
        if (grow)
        {
            const float dx = in[0] - src.center[0], dy = in[1] - src.center[1], dz = in[2] - src.center[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 >= radius * radius + 0.001f)
                radius = std::sqrt(d2);
        }
        // Positions, scaled by 300, fill bytes 0 to 5. In the 24-byte layout, bytes 6 and 7 stay
        // zero here and later hold the copy number.
        for (int c = 0; c < 3; ++c)
            Put16(p + 2 * c, S16(in[c] * 300.0f));
        // 24-byte layout: normal colour at 8, uv0 at 12, uv1 or (1, 1) at 16, and sway at 20 and
        // 22.
        if (stride == 24)
        {
            const uint32_t colour =
                uint32_t(NormalByte(in[3])) << 16 | uint32_t(NormalByte(in[4])) << 8 | uint32_t(NormalByte(in[5]));
            std::memcpy(p + 8, &colour, 4);
            Put16(p + 12, S16(in[6] * 5000.0f));
            Put16(p + 14, S16(in[7] * 5000.0f));
            if (src.format == 3)
            {
                Put16(p + 16, S16(in[8] * 5000.0f));
                Put16(p + 18, S16(in[9] * 5000.0f));
            }
            else
            {
                Put16(p + 16, 1);
                Put16(p + 18, 1);
            }
            Put16(p + 20, swaySin);
            Put16(p + 22, swayCos);
        }
        else
        {
            // position (3), tangent (4), binormal (3), uv0 (2)[, uv1 (2)]
            Put16(p + 6, swaySin);
            // 32-byte layout: sway sine at 6, uv0 at 8, uv1 at 12, or 1 at 12 with the copy number
            // at 14. Then tangent at 16, binormal at 24 and sway cosine at 30.
            Put16(p + 8, S16(in[10] * 5000.0f));
            Put16(p + 10, S16(in[11] * 5000.0f));
            if (src.format == 5)
            {
                Put16(p + 12, S16(in[12] * 5000.0f));
                Put16(p + 14, S16(in[13] * 5000.0f));
            }
            else
                Put16(p + 12, 1);
            for (int c = 0; c < 4; ++c)
                Put16(p + 16 + 2 * c, S16(in[3 + c] * 1000.0f));
            for (int c = 0; c < 3; ++c)
                Put16(p + 24 + 2 * c, S16(in[7 + c] * 1000.0f));
            Put16(p + 30, swayCos);
        }
    }
    // Copies differ only in their copy number.
    for (int c = 1; c < copies && v > 0; ++c)
    {
        // Copy 0 is cloned, and only the copy number slot (byte 6 or 14) is overwritten with c.
        uint8_t* dst = &out[size_t(c) * v * stride];
        std::memcpy(dst, out.data(), v * stride);
        for (size_t i = 0; i < v; ++i)
            Put16(dst + i * stride + (stride == 24 ? 6 : 14), int16_t(c));
    }
    return out;
}

std::vector<uint16_t> BuildStaticIndices(const StaticMeshSource& src, int copies)
{
    if (src.format == 5)
        copies = 1;
    std::vector<uint16_t> out;
    out.reserve(src.indices.size() * size_t(copies));
    for (int c = 0; c < copies; ++c)
        for (uint16_t index : src.indices)
            out.push_back(uint16_t(uint32_t(c) * src.numVertices + index));
    return out;
}

StaticMesh::~StaticMesh()
{
    // An upload still queued for the render thread must not reach the freed range.
    DelayForgetLocks(&m_VB);
}

bool StaticMesh::Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name)
{
    return Load(stream, name, LoadParams());
}

bool StaticMesh::Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name, const LoadParams& params)
{
    // Reset first, so a failed load leaves one instance, no second UV and only this load's error.
    m_Instances = 1;
    m_SecondUV = false;
    m_Error.clear();
    if (!stream)
        return false;
    if (name == nullptr)
        name = "";
    StaticMeshSource src;
    if (!src.Read(*stream, name, m_Error))
    {
        // Bad headers and versions log as critical, a short file is not logged, and all other
        // errors log as errors.
        if (src.critical)
            QV_CRITICAL(DbgCat_QV, "%s\n", m_Error.c_str());
        else if (m_Error != "short file")
            QV_ERROR(DbgCat_QV, "%s\n", m_Error.c_str());
        return false;
    }
    m_NumVertices = int(src.numVertices);
    m_NumIndices = int(src.numIndices);
    std::memcpy(m_Center, src.center, 12);
    m_Radius = src.radius;
    std::memcpy(m_BoxMin, src.boxMin, 12);
    std::memcpy(m_BoxMax, src.boxMax, 12);
    // The raw sphere holds the file's own sphere, also when a small mesh is recentred below.
    const float fileCentreDistance =
        std::sqrt(src.center[0] * src.center[0] + src.center[1] * src.center[1] + src.center[2] * src.center[2]);
    // A radius below about 0.316 (squared below 0.1) moves the centre to the origin, and packing
    // then grows the radius to reach every vertex.
    const bool recentre = m_Radius * m_Radius < 0.1f;
    if (recentre)
        m_Center[0] = m_Center[1] = m_Center[2] = 0.0f;
    src.center[0] = m_Center[0];
    src.center[1] = m_Center[1];
    src.center[2] = m_Center[2];

    // When raw output is requested, the data are copied out and the load ends before any packing
    // or buffer upload.
    if (MeshRawData* raw = params.raw)
    {
        raw->numVertices = src.numVertices;
        raw->numIndices = src.numIndices;
        const size_t floats = size_t(StaticMeshSource::FloatsPerVertex(src.format));
        // Only formats 1 and 2 fill vertex records: kind 0 carries normals, and kind 1 carries
        // tangents and binormals.
        if (src.format == 1 || src.format == 2)
        {
            raw->kind = src.format == 1 ? 0 : 1;
            raw->vertices = new MeshRawData::Vertex[src.numVertices]();
            for (size_t i = 0; i < src.numVertices; ++i)
            {
                const float* in = &src.vertices[i * floats];
                MeshRawData::Vertex& out = raw->vertices[i];
                std::memcpy(out.pos, in, 12);
                if (src.format == 1)
                {
                    std::memcpy(out.normal, in + 3, 12);
                    std::memcpy(out.uv0, in + 6, 8);
                }
                else
                {
                    std::memcpy(out.tangent, in + 3, 16);
                    std::memcpy(out.binormal, in + 7, 12);
                    std::memcpy(out.uv0, in + 10, 8);
                }
            }
        }
        raw->center[0] = raw->center[1] = raw->center[2] = 0.0f;
        // The raw sphere is centred at the origin and widened to cover the file's sphere: centre
        // (3, 4, 0) with radius 2 gives radius 7.
        raw->radius = src.radius + fileCentreDistance;
        raw->indices = new uint16_t[src.numIndices];
        std::memcpy(raw->indices, src.indices.data(), src.indices.size() * 2);
        return true;
    }

    int copies = params.instances < 1 ? 1 : params.instances;
    if (src.format == 5)
        copies = 1;
    // All copies share one 16-bit index range, so the total vertex count, not each copy's, must
    // stay within MaxIndexedVertices.
    if (uint64_t(src.numVertices) * uint64_t(copies) > MaxIndexedVertices)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "StaticMesh '%s': %u vertices x %d copies exceed 16-bit indices!", name,
                      src.numVertices, copies);
        m_Error = text;
        QV_ERROR(DbgCat_QV, "%s\n", text);
        return false;
    }
    m_Packed = PackStaticVertices(src, copies, recentre, m_Radius);
    m_PackedIndices = BuildStaticIndices(src, copies);
    m_Instances = copies;
    m_TangentSpace = src.format == 2 || src.format == 5;
    m_SecondUV = src.format == 3;

    const unsigned stride = unsigned(StaticMeshPackedStride(src.format));
    const unsigned vertexCount = src.numVertices * unsigned(copies);
    // Vertices are uploaded only when a vertex list is given and there is at least one vertex. A
    // failed create or lock fails the load, but the packed arrays are already stored.
    if (params.vertexList != nullptr && vertexCount > 0)
    {
        if (!params.vertexList->CreateVb(m_VB, vertexCount, stride, 2))
            return false;
        if (src.format == 1)
        {
            // Uploaded on the render thread; the lock owns the copy.
            uint8_t* copy = new uint8_t[m_Packed.size()];
            std::memcpy(copy, m_Packed.data(), m_Packed.size());
            if (!DelayLock(&m_VB, LockNoOverwrite, copy, DelayLockGive, IsRenderThread()))
                return false;
        }
        else
        {
            // Other formats are written through a direct lock of the whole vertex range.
            void* dst = m_VB.Lock(0, vertexCount, LockNoOverwrite);
            if (dst == nullptr)
                return false;
            std::memcpy(dst, m_Packed.data(), m_Packed.size());
            m_VB.Unlock();
        }
    }
    if (params.indexList != nullptr && !m_PackedIndices.empty())
    {
        const unsigned count = unsigned(m_PackedIndices.size());
        // The index buffer holds every copy's indices at 2 bytes each.
        if (!params.indexList->CreateIb(m_IB, count, 2))
            return false;
        void* dst = m_IB.Lock(0, count, LockNoOverwrite);
        if (dst == nullptr)
            return false;
        std::memcpy(dst, m_PackedIndices.data(), count * 2);
        m_IB.Unlock();
    }
    return true;
}

} // namespace QV
