#pragma once

// The resources every trail ribbon shares: the slot table, one vertex buffer of ring vertices, the vertex
// declaration, the trail shader and one index buffer per ring size (2 to 7 vertices).

#include "crStrID.h"
#include "reIndexBuffer.h"
#include "reShader.h"
#include "reVertexBuffer.h"

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace QV
{

// Position and a 16-bit texture coordinate pair.
struct TrailVertex
{
    float x, y, z;
    int16_t u, v;
};
static_assert(sizeof(TrailVertex) == 16);

class TrailRenderObj
{
  public:
    // Once per run: nothing when already initialised (or done).
    static void Init();
    static void Done();

    // −1 before Init, the slot count after it, 0 after Done.
    static int GetMaxTrails();
    // Rings per trail (at least 2).
    static int GetTrailLength();
    static const std::vector<uint8_t>& GetSlots();
    static IndexBuffer* GetRingIndexBuffer(int ringSize);
    static VertexBuffer& GetVertexBuffer();
    static IDirect3DVertexDeclaration9* GetDeclaration();
    static Shader* GetShader();

    // The index list of rings of ringSize vertices in a circular history of length rings:
    // (length − 1) × (ringSize − 1) × 12 indices, 2 × length − 2 segments.
    static std::vector<uint16_t> RingIndices(int ringSize, int length);

    // Property names of trail-carrying objects.
    static const YOK::StrID& idEndpoint();
    static const YOK::StrID& idHasHistory();
    static const YOK::StrID& idHistoryPoints();
    static const YOK::StrID& idTrailLength();
};

} // namespace QV
