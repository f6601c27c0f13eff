/*
 * Loads the two files of a vertex-animated mesh. VertexMesh::Load reads a header, per-vertex
 * texture coordinates and 16-bit indices, checks the indices, and copies them into an index buffer
 * from the index list when one is set. VertexMeshAnim::Load must run after it, because it takes
 * the loaded VertexMesh. It reads the stored frames of positions and normals and bakes each
 * consecutive frame pair into one packed record per vertex, carrying both frames and the mesh's
 * coordinates, then uploads the result to the vertex list when one is set. A failed read returns
 * false with no message, while header and range failures also set m_Error and log.
 */
#include "qvVertexMesh.h"

#include <cstdio>
#include <cstring>

#include "qvModelInternal.h"
#include "qvStaticMesh.h"
#include "reBufferLists.h"
#include "reLogCategories.h"

namespace QV
{

namespace
{
// 16-bit indices reach vertices 0 .. 65535, so a mesh may have at most 65536 vertices.
constexpr uint64_t MaxIndexedVertices64 = 65536;

// MeshReport and ReportCritical both store the text and return false. They differ only in log
// level, and the critical one is used for a bad magic.
bool MeshReport(std::string& error, const char* text)
{
    error = text;
    QV_ERROR(DbgCat_QV, "%s\n", text);
    return false;
}

bool ReportCritical(std::string& error, const char* text)
{
    error = text;
    QV_CRITICAL(DbgCat_QV, "%s\n", text);
    return false;
}
} // namespace

bool VertexMesh::Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name)
{
    m_Error.clear();
    if (!stream)
        return false;
    if (name == nullptr)
        name = "";
    // The header is four 64-bit words: the magic, an unread word, then the vertex and index counts
    // taken from the low 32 bits of words 2 and 3.
    uint64_t head[4];
    if (stream->Read(head, sizeof(head)) != nullptr)
        return false;
    char text[256];
    if (head[0] != Magic)
    {
        std::snprintf(text, sizeof(text), "[Load error] VertexMesh '%s' has bad header!", name);
        return ReportCritical(m_Error, text);
    }
    const uint64_t v = uint32_t(head[2]);
    const uint64_t i = uint32_t(head[3]);
    if (v > MaxIndexedVertices64)
    {
        std::snprintf(text, sizeof(text), "VertexMesh '%s' has %llu vertices (at most %llu)!", name,
                      (unsigned long long)v, (unsigned long long)MaxIndexedVertices64);
        return MeshReport(m_Error, text);
    }
    // Two floats of texture coordinates per vertex follow the header, then the indices.
    if (!MeshReadArray(*stream, m_UVs, v * 2) || !MeshReadArray(*stream, m_Indices, i))
        return false;
    // Example: with 100 vertices an index of 100 is rejected and 99 is accepted.
    for (uint16_t index : m_Indices)
        if (index >= v)
        {
            std::snprintf(text, sizeof(text), "VertexMesh '%s' has an index past its %llu vertices!", name,
                          (unsigned long long)v);
            return MeshReport(m_Error, text);
        }
    // The counts are set once the data is checked, before the upload.
    m_NumVertices = int(v);
    m_NumIndices = int(i);
    if (m_IndexList != nullptr && i > 0)
    {
        if (!m_IndexList->CreateIb(m_IB, unsigned(i), 2))
            return false;
        // The lock covers the i indices from the start, and i × 2 bytes are copied in.
        void* dst = m_IB.Lock(0, unsigned(i), LockNoOverwrite);
        if (dst == nullptr)
            return false;
        std::memcpy(dst, m_Indices.data(), i * 2);
        m_IB.Unlock();
    }
    return true;
}

bool VertexMeshAnim::Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name, const VertexMesh* mesh)
{
    m_Error.clear();
    if (mesh == nullptr || !stream)
        return false;
    if (name == nullptr)
        name = "";
    // The header is 48 bytes, then four floats that go into m_Sphere and 24 bytes that are
    // skipped, so the frames start after 88 bytes.
    uint64_t head[6];
    float sphere[4];
    uint8_t reserved[24];
    if (stream->Read(head, sizeof(head)) != nullptr || stream->Read(sphere, sizeof(sphere)) != nullptr ||
        stream->Read(reserved, sizeof(reserved)) != nullptr)
        return false;
    char text[256];
    if (head[0] != Magic)
    {
        std::snprintf(text, sizeof(text), "[Load error] VertexMeshAnim '%s' has bad header!", name);
        return ReportCritical(m_Error, text);
    }
    // Bit 0 of word 2 marks a looping animation. The counts and duration come from the low 32 bits
    // of words 3 to 5, and the duration is read as signed, so a value with the top bit set is
    // rejected as non-positive.
    const bool loop = (head[2] & 1) != 0;
    const uint64_t v = uint32_t(head[3]);
    const uint64_t n = uint32_t(head[4]);
    const int32_t duration = int32_t(uint32_t(head[5]));
    // The baking reads the mesh's coordinates for every vertex; a segment needs vertices, two frames and a length
    // (no vertices would leave the frame count unbounded by the file).
    if (v != uint64_t(mesh->GetNumVertices()) || v == 0 || n < 2 || duration <= 0)
    {
        std::snprintf(text, sizeof(text),
                      "VertexMeshAnim '%s' has %llu vertices for a mesh of %d, %llu frames over %d ms!", name,
                      (unsigned long long)v, mesh->GetNumVertices(), (unsigned long long)n, duration);
        return MeshReport(m_Error, text);
    }
    // A looping clip stores one frame fewer because its last frame is frame 0 again. Example: 4
    // looping frames store 3 and bake the segments 0→1, 1→2 and 2→0. Without looping, 4 frames are
    // stored and the segments are 0→1, 1→2 and 2→3.
    const uint64_t stored = loop ? n - 1 : n;
    std::vector<float> frames; // per stored frame, per vertex: position, normal
    if (!MeshReadArray(*stream, frames, stored * v * 6))
        return false;
    // Members change only after the frames are read, so a short file leaves the previous
    // animation's values in place.
    m_Loop = loop;
    m_NumVertices = int(v);
    m_NumFrames = int(n);
    m_Value = uint32_t(duration);
    std::memcpy(&m_Sphere, sphere, 16);

    const std::vector<float>& uv = mesh->GetUVs();
    // There is one record per vertex per segment: n − 1 segments of v records, each Stride bytes.
    m_Baked.assign(size_t((n - 1) * v) * Stride, 0);
    for (uint64_t k = 0; k + 1 < n; ++k)
    {
        const uint64_t next = loop && k == n - 2 ? 0 : k + 1;
        for (uint64_t j = 0; j < v; ++j)
        {
            uint8_t* p = &m_Baked[size_t(k * v + j) * Stride];
            const float* a = &frames[size_t(k * v + j) * 6];
            const float* b = &frames[size_t(next * v + j) * 6];
            for (int c = 0; c < 3; ++c)
            {
                // Positions are scaled by 300 and truncated to 16 bits, so coordinates fit only
                // within about ±109 units; for example, 1.5 becomes 450. Frame a fills bytes 0..5
                // and frame b fills bytes 8..13.
                Put16(p + 2 * c, MeshS16(a[c] * 300.0f));
                Put16(p + 8 + 2 * c, MeshS16(b[c] * 300.0f));
            }
            // The fourth short of each position is 1.
            Put16(p + 6, 1);
            Put16(p + 14, 1);
            // The normals of both frames go in as colour words at bytes 16 and 20.
            const uint32_t na = MeshNormalColour(a + 3), nb = MeshNormalColour(b + 3);
            std::memcpy(p + 16, &na, 4);
            std::memcpy(p + 20, &nb, 4);
            // Texture coordinates come from the mesh, scaled by 5000, so 0.25 becomes 1250. Bytes
            // 28 and 30 hold 1.
            Put16(p + 24, MeshS16(uv[size_t(j) * 2] * 5000.0f));
            Put16(p + 26, MeshS16(uv[size_t(j) * 2 + 1] * 5000.0f));
            Put16(p + 28, 1);
            Put16(p + 30, 1);
        }
    }
    const unsigned count = unsigned((n - 1) * v);
    if (m_VertexList != nullptr && count > 0)
    {
        // The vertex buffer holds all segments back to back, with segment k starting at vertex k ×
        // v.
        if (!m_VertexList->CreateVb(m_VB, count, Stride, 2))
            return false;
        void* dst = m_VB.Lock(0, count, LockNoOverwrite);
        if (dst == nullptr)
            return false;
        std::memcpy(dst, m_Baked.data(), m_Baked.size());
        m_VB.Unlock();
    }
    return true;
}

} // namespace QV
