#pragma once

// Packed runtime meshes and animations: the vertex, index and instance-vertex pack files, the mesh records and the
// animation records, turned into meshes and animations at start-up and looked up by lower-cased name.

#include <cstdint>

#include "crRefCounted.h"

namespace QV
{

class IMesh;
class IRenderAnim;
class VertexBuffer;
class IndexBuffer;

// Where a mesh record's vertices and indices come from: memory (split mode) or the pack buffers (shared mode).
struct GrannyMeshLoadInplaceState
{
    uint8_t* record = nullptr;    // the record body
    uint32_t recordSize = 0;      // its bytes
    bool split = false;
    const uint8_t* vertexMemory = nullptr;
    const uint8_t* indexMemory = nullptr;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    uint32_t vertexBytes = 0; // size of the vertex pack
    uint32_t indexBytes = 0;  // size of the index pack
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
};

class GrannyBinaryPack
{
  public:
    using TMeshLoadInplaceState = GrannyMeshLoadInplaceState;

    // Each returns null or an error text.
    static const char* InitMeshes(const char* folder);
    static const char* LoadMeshes();
    static const char* LoadAnimations(const char* folder);
    static void FinalizeMeshes();
    static bool GetMesh(const char* name, YOK::RCPtr<IMesh>& out);
    static bool GetAnimation(const char* name, YOK::RCPtr<IRenderAnim>& out);
    static void Shutdown();

    // The game shell's choice of per-mesh buffers (split) over the shared pack buffers; false until it is set.
    static void SetSplitMeshBuffers(bool split);
};

} // namespace QV
