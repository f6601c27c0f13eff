/*
 * Builds GrannyMesh objects from runtime model files, either read whole from a block or found in
 * place inside a pack record. Both paths validate the model and fill one SubMesh per mesh binding
 * with its vertex format, counts and material data. They then derive the bounding box, the
 * position unpack values and the sphere, create vertex and index buffers, and read the skeleton's
 * bone names last. The block path packs vertices itself and queues the uploads as delayed locks,
 * while the in-place path copies pack bytes into per-mesh buffers or points into shared pack
 * buffers. Any failure goes through Fail, which records the message and frees everything the mesh
 * holds.
 */
#include "qvGrannyMesh.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crDebug.h"
#include "qvGrannyBinaryPack.h"
#include "qvGrannyCallbacks.h"
#include "qvGrannyFactory.h"
#include "qvGrannyRenderObj.h"
#include "qvGrannyVF.h"
#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reEngineLink.h"
#include "reMaterial.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"

YOK::Debug::Category DbgCat_GrMesh("GrMesh", 0xFFFFFFF);

namespace QV
{

using granny::data_type_definition;

// The member layout read from a material's extended data; ReadExtMaterial converts it into
// GrannyExtMaterial in this order.
data_type_definition GrannyExtMaterialType[] = {{granny::Int32Member, "Material index"},
                                                {granny::Int32Member, "Wind"},
                                                {granny::Int32Member, "MaxBonesPerVertex"},
                                                {granny::EndMember}};
// The extended mesh data: a box of six floats, min xyz then max xyz, followed by eight padding
// ints.
data_type_definition GrannyExtMeshType[] = {{granny::Int32Member, "Version"},
                                            {granny::StringMember, "Vertex format"},
                                            {granny::Real32Member, "Box", nullptr, 6},
                                            {granny::Int32Member, "NumVertices"},
                                            {granny::Int32Member, "NumIndices"},
                                            {granny::Int32Member, "Pad", nullptr, 8},
                                            {granny::EndMember}};

namespace
{

int InstancingMethod() { return RenderConfig::InstancingMethod.m_Value; }

bool ReadExtMaterial(const granny::mesh& mesh, GrannyExtMaterial& out)
{
    // out is zeroed before any check, so on a false return every field reads 0; only the first
    // material binding is read.
    std::memset(&out, 0, sizeof(out));
    if (mesh.MaterialBindingsCount < 1 || mesh.MaterialBindings == nullptr)
        return false;
    const granny::material* material = mesh.MaterialBindings[0].Material;
    if (material == nullptr || material->ExtendedData.Type == nullptr || material->ExtendedData.Object == nullptr)
        return false;
    return GrannyConvertSingleObject(material->ExtendedData.Type, material->ExtendedData.Object,
                                     GrannyExtMaterialType, &out, nullptr);
}

bool ReadExtMesh(const granny::mesh& mesh, GrannyExtMesh& out)
{
    std::memset(&out, 0, sizeof(out));
    // version is 1 even when the mesh has no extended data, and every other field is zero,
    // including a null vertex format.
    out.version = 1;
    if (mesh.ExtendedData.Type == nullptr || mesh.ExtendedData.Object == nullptr)
        return false;
    return GrannyConvertSingleObject(mesh.ExtendedData.Type, mesh.ExtendedData.Object, GrannyExtMeshType, &out,
                                     nullptr);
}

const char* MeshName(const granny::mesh* mesh) { return mesh != nullptr && mesh->Name != nullptr ? mesh->Name : ""; }

// The source vertices of a mesh and their bytes; false when the array is missing or shorter than count records.
bool SourceVertices(const granny::mesh& mesh, int count, int recordSize, const uint8_t*& bytes)
{
    bytes = nullptr;
    const granny::vertex_data* data = mesh.PrimaryVertexData;
    // Zero vertices succeed with bytes left null.
    if (count == 0)
        return true;
    if (data == nullptr || data->Vertices == nullptr || data->VerticesType == nullptr || data->VerticesCount < count)
        return false;
    const int stored = GrannyGetTotalObjectSize(data->VerticesType);
    // Total bytes are compared in 64 bits, not record counts: for example, 10 stored records of 32
    // bytes hold 320 bytes, enough for 8 records of 40 but not for 9.
    if (stored <= 0 || int64_t(stored) * data->VerticesCount < int64_t(recordSize) * count)
        return false;
    bytes = static_cast<const uint8_t*>(data->Vertices);
    return true;
}

// Vertex-format rows 7 through 10 are the ones whose bone indices get checked.
bool IsSkinnedRow(int row) { return row >= 7 && row <= 10; }

// A stored box must give the quantisation of its packed positions: finite, with some extent.
bool UsableBox(const float* box)
{
    bool extent = false;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(box[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        extent = extent || box[i + 3] > box[i];
    return extent;
}

} // namespace

GrannyMesh::~GrannyMesh() { Free(); }

void GrannyMesh::Free()
{
    m_BoneNames.clear();
    m_RootBone = false;
    if (m_pFile != nullptr)
        GrannyFreeFile(m_pFile);
    m_pFile = nullptr;
    m_pModel = nullptr;
    m_pInplaceInfo = nullptr;
    for (SubMesh& sub : m_SubMeshes)
    {
        // Each sub-mesh's pending delayed locks are dropped before its buffers are freed.
        DelayForgetLocks(&sub.vertexBuffer);
        DelayForgetLocks(&sub.indexBuffer);
        sub.vertexBuffer.Free();
        sub.indexBuffer.Free();
        sub.instanceBuffer.Free();
    }
    m_SubMeshes.clear();
    m_NumVertices = m_NumTris = m_NumBones = 0;
}

bool GrannyMesh::Fail(size_t locks, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates the message to 511 characters.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_Error = text;
    if (DbgCat_GrMesh.IsEnabled())
        DbgCat_GrMesh.Error("%s\n", text);
    // Free drops exactly this mesh's queued uploads; reverting by count would drop other loaders' too.
    (void)locks;
    Free();
    return false;
}

const char* GrannyMesh::GetKey() const
{
    // Only in-place meshes have a key; a mesh loaded from a block returns an empty string.
    return m_pInplaceInfo != nullptr && m_pInplaceInfo->FromFileName != nullptr ? m_pInplaceInfo->FromFileName : "";
}

// Runtime meshes come from blocks, not streams.
bool GrannyMesh::Load(YOK::RCPtr<YOK::IReadStream>&, const char*) { return false; }

IRenderObj* GrannyMesh::CreateRenderObj() { return new GrannyRenderObj(); }

bool GrannyMesh::Load(YOK::RCPtr<YOK::IBlock>& block, const char* name, unsigned flags, int instances)
{
    if (name == nullptr)
        name = "";
    m_Error.clear();
    if (!block)
        return false;
    granny_file_reader reader{};
    Granny_SetupFileReader(block, reader);
    // The reader stays open for the whole load, and every later way out closes it through the
    // installed callback, which drops the thread's block.
    granny_file* file = GrannyReadEntireFileFromReader(&reader);
    granny::file_info* info = file != nullptr ? GrannyGetFileInfo(file) : nullptr;
    if (info == nullptr)
    {
        if (file != nullptr)
            GrannyFreeFile(file);
        reader.CloseFileReaderCallback(&reader);
        m_Error = "unreadable file";
        return false;
    }
    // Earlier contents are freed only after the new file proved readable, so an unreadable file
    // leaves the previous mesh intact.
    Free();
    m_pFile = file;
    bool ok = Load(info, name, flags, instances);
    if (ok)
    {
        // With a zero total over all sub-meshes, the file and the model pointer are released,
        // while the bone names and counts read earlier stay.
        int bones = 0;
        for (const SubMesh& sub : m_SubMeshes)
            bones += sub.maxBonesPerVertex;
        // A rigid mesh needs no runtime data after loading.
        if (m_SubMeshes.empty() || bones == 0)
        {
            GrannyFreeFile(m_pFile);
            m_pFile = nullptr;
            m_pModel = nullptr;
        }
    }
    reader.CloseFileReaderCallback(&reader);
    return ok;
}

bool GrannyMesh::ReadBones(const char* name)
{
    m_NumBones = 0;
    m_BoneNames.clear();
    m_RootBone = false;
    const granny::skeleton* skeleton = m_pModel != nullptr ? m_pModel->Skeleton : nullptr;
    if (skeleton == nullptr)
        return true;
    if (skeleton->BonesCount < 0 || (skeleton->BonesCount > 0 && skeleton->Bones == nullptr))
    {
        m_Error = std::string("GrannyMesh::Load(") + name + ") - bad skeleton!";
        return false;
    }
    m_NumBones = skeleton->BonesCount;
    m_BoneNames.reserve(size_t(m_NumBones));
    for (int i = 0; i < m_NumBones; ++i)
    {
        const char* bone = skeleton->Bones[i].Name != nullptr ? skeleton->Bones[i].Name : "";
        // strnlen stops at MaxBoneName, and a length at that cap is rejected, leaving room for the
        // terminator that the loop below copies (c <= length).
        const size_t length = strnlen(bone, MaxBoneName);
        if (length >= MaxBoneName)
        {
            m_Error = std::string("GrannyMesh::Load(") + name + ") - bone name of 128 characters or more!";
            return false;
        }
        char lower[MaxBoneName];
        for (size_t c = 0; c <= length; ++c)
            lower[c] = char(std::tolower((unsigned char)bone[c]));
        // The match uses the lower-cased name, so grannyrootbone in any case marks the root bone.
        if (std::strstr(lower, "grannyrootbone") != nullptr)
            m_RootBone = true;
        m_BoneNames.emplace_back(lower);
    }
    return true;
}

bool GrannyMesh::Load(granny::file_info* info, const char* name, unsigned flags, int instances)
{
    if (name == nullptr)
        name = "";
    m_Error.clear();
    const size_t locks = DelayGetNumLocks();
    if (info == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - multiple models per file!", name);
    if (info->ModelsCount != 1 || info->Models == nullptr || info->Models[0] == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - multiple models per file!", name);
    if (info->MeshesCount > MaxMeshes)
        return Fail(locks, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", name, info->MeshesCount,
                    MaxMeshes);
    if (info->MeshesCount < 1 || info->Meshes == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - no mesh found inside the file!", name);
    for (int i = 0; i < info->MeshesCount; ++i)
    {
        const granny::mesh* mesh = info->Meshes[i];
        if (mesh == nullptr)
            return Fail(locks, "GrannyMesh::Load(%s) - no mesh found inside the file!", name);
        if (mesh->MaterialBindingsCount > 1)
            return Fail(locks, "GrannyMesh::Load(%s) - multiple materials (%d) per mesh (%s)!", name,
                        mesh->MaterialBindingsCount, MeshName(mesh));
        if (mesh->MaterialBindingsCount == 1 &&
            (mesh->MaterialBindings == nullptr || mesh->MaterialBindings[0].Material == nullptr ||
             mesh->MaterialBindings[0].Material->ExtendedData.Type == nullptr))
            return Fail(locks,
                        "GrannyMesh::Load(%s) - material for mesh (%s) don't contain extended data! Preprocess mesh "
                        "first!",
                        name, MeshName(mesh));
        // Missing 16-bit indices only log a message; the mesh goes on with whatever Indices16Count
        // holds.
        if (mesh->PrimaryTopology != nullptr && mesh->PrimaryTopology->Indices16Count == 0 &&
            DbgCat_GrMesh.IsEnabled())
            DbgCat_GrMesh.Error("GrannyMesh::Load(%s) - no 16-bit indices found for mesh '%s'!\n", name,
                                MeshName(mesh));
    }

    m_pModel = info->Models[0];
    const granny::model& model = *m_pModel;
    if (model.MeshBindingsCount < 1 || model.MeshBindingsCount > MaxMeshes || model.MeshBindings == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - no mesh found inside the file!", name);
    for (int i = 0; i < model.MeshBindingsCount; ++i)
        if (model.MeshBindings[i].Mesh == nullptr || model.MeshBindings[i].Mesh->PrimaryVertexData == nullptr ||
            model.MeshBindings[i].Mesh->PrimaryTopology == nullptr)
            return Fail(locks, "GrannyMesh::Load(%s) - mesh binding %d holds no drawable mesh!", name, i);
    m_SubMeshes.clear();
    m_SubMeshes.resize(size_t(model.MeshBindingsCount));
    m_NumVertices = m_NumTris = 0;

    // Whether the model is preprocessed is decided from the first binding's extended data alone,
    // and the answer applies to every sub-mesh.
    const bool preprocessed = model.MeshBindings[0].Mesh->ExtendedData.Object != nullptr;
    // Preprocessed vertices are already in the packed form, so there are no source-format vertices
    // to keep in RAM.
    if ((flags & LoadRAMCopies) != 0 && preprocessed)
        return Fail(locks,
                    "GrannyMesh::Load(%s) - trying to load compressed mesh into RAM - FAILED! Set that mesh to "
                    "uncompressed export in the art spec and reexport it!",
                    name);

    // For example, 4 instances under method 0 give count 4 and copies 4, unless some binding has
    // 512 or more vertices, which makes both 1. Under another method count stays 4 but copies is
    // 1, and the vertex data is not duplicated.
    int count = instances < 1 ? 1 : instances;
    if (count > 1 && InstancingMethod() == 0)
        for (int i = 0; i < model.MeshBindingsCount; ++i)
            if (model.MeshBindings[i].Mesh->PrimaryVertexData->VerticesCount >= 512)
                count = 1;
    m_Instances = count;
    const int copies = InstancingMethod() == 0 ? count : 1;

    for (int i = 0; i < model.MeshBindingsCount; ++i)
    {
        const granny::mesh& mesh = *model.MeshBindings[i].Mesh;
        SubMesh& sub = m_SubMeshes[size_t(i)];
        GrannyExtMaterial ext;
        if (ReadExtMaterial(mesh, ext))
        {
            sub.maxBonesPerVertex = ext.maxBonesPerVertex;
            sub.materialIndex = ext.materialIndex;
            sub.wind = ext.wind;
        }
        // Preprocessed meshes name their format and carry the packing box, and only the first
        // sub-mesh's box is used.
        if (preprocessed)
        {
            GrannyExtMesh extMesh;
            ReadExtMesh(mesh, extMesh);
            const char* format = extMesh.vertexFormat != nullptr ? extMesh.vertexFormat : "";
            sub.vertexFormat = GrannyVF_GetVertexFormatByID(format);
            if (sub.vertexFormat < 0)
                return Fail(locks, "GrannyMesh::Load(%s) - can not locate the right vertex format by its name '%s'!",
                            name, format);
            if (i == 0)
            {
                if (!UsableBox(extMesh.box))
                    return Fail(locks, "GrannyMesh::Load(%s) - the packing box has no extent!", name);
                m_Box.min = D3DXVECTOR3(extMesh.box[0], extMesh.box[1], extMesh.box[2]);
                m_Box.max = D3DXVECTOR3(extMesh.box[3], extMesh.box[4], extMesh.box[5]);
            }
        }
        else
        {
            // Otherwise the format is chosen from the mesh's own vertex layout, with instancing
            // and wind as options.
            const unsigned options =
                (count > 1 ? GrannyVFOptionInstancing : 0u) | (sub.wind != 0 ? GrannyVFOptionWind : 0u);
            sub.vertexFormat = GrannyVF_FindVertexFormat(&mesh, options);
            if (sub.vertexFormat < 0)
                return Fail(locks, "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!",
                            name, MeshName(&mesh));
        }
        sub.declaration = GrannyVF_GetVertexDecl(sub.vertexFormat);
        sub.numVertices = mesh.PrimaryVertexData->VerticesCount;
        sub.numIndices = mesh.PrimaryTopology->Indices16Count;
        sub.numBoneBindings = mesh.BoneBindingsCount;
        if (sub.numVertices < 0 || sub.numIndices < 0 || (sub.numIndices > 0 && mesh.PrimaryTopology->Indices16 == nullptr))
            return Fail(locks, "GrannyMesh::Load(%s) - bad counts in mesh '%s'!", name, MeshName(&mesh));
        // All copies share one 16-bit index range, so vertices times copies must not exceed
        // MaxIndexedVertices; for example, 300 vertices with 4 copies need 1200.
        if (int64_t(sub.numVertices) * copies > MaxIndexedVertices)
            return Fail(locks, "GrannyMesh::Load(%s) - %d vertices x %d copies of mesh '%s' exceed 16-bit indices!",
                        name, sub.numVertices, copies, MeshName(&mesh));
        // Indices are checked against one copy's vertex count; each copy's offset is added later.
        for (int k = 0; k < sub.numIndices; ++k)
            if (uint16_t(mesh.PrimaryTopology->Indices16[k]) >= sub.numVertices)
                return Fail(locks, "GrannyMesh::Load(%s) - index past the %d vertices of mesh '%s'!", name,
                            sub.numVertices, MeshName(&mesh));
        // Preprocessed data is stored at the packed stride, raw data at the source stride.
        const int recordSize = preprocessed ? GrannyVF_GetPackedVertexSize(sub.vertexFormat)
                                            : GrannyVF_GetGrannyVertexSize(sub.vertexFormat);
        const uint8_t* source = nullptr;
        if (!SourceVertices(mesh, sub.numVertices, recordSize, source))
            return Fail(locks, "GrannyMesh::Load(%s) - vertices of mesh '%s' are shorter than their format!", name,
                        MeshName(&mesh));
        // Bone indices are stored times three in a byte.
        if (!preprocessed && IsSkinnedRow(sub.vertexFormat))
            for (int v = 0; v < sub.numVertices; ++v)
                for (int b = 0; b < 4; ++b)
                    if (source[size_t(v) * size_t(recordSize) + 16 + size_t(b)] > MaxBoneIndex)
                        return Fail(locks, "GrannyMesh::Load(%s) - bone index above %d in mesh '%s'!", name,
                                    MaxBoneIndex, MeshName(&mesh));
        m_NumVertices += sub.numVertices;
        m_NumTris += sub.numIndices / 3;
        // Without preprocessing, the box is the union of every sub-mesh's computed box, taken per
        // axis with fmin and fmax.
        if (!preprocessed)
        {
            float lo[3], hi[3];
            GrannyVF_FindBoxAroundMesh(&mesh, lo, hi);
            if (i == 0)
            {
                m_Box.min = D3DXVECTOR3(lo[0], lo[1], lo[2]);
                m_Box.max = D3DXVECTOR3(hi[0], hi[1], hi[2]);
            }
            else
            {
                m_Box.min = D3DXVECTOR3(std::fmin(m_Box.min.x, lo[0]), std::fmin(m_Box.min.y, lo[1]),
                                        std::fmin(m_Box.min.z, lo[2]));
                m_Box.max = D3DXVECTOR3(std::fmax(m_Box.max.x, hi[0]), std::fmax(m_Box.max.y, hi[1]),
                                        std::fmax(m_Box.max.z, hi[2]));
            }
        }
    }

    float packScale[3], packOffset[3];
    // packScale and packOffset feed GrannyVF_PackVertices below, while m_Unpack and m_UnpackCoef
    // stay with the mesh.
    GrannyVF_ComputePositionPackUnpackInfo(m_Box, packScale, packOffset, m_Unpack, m_UnpackCoef);
    m_Sphere.center = (m_Box.min + m_Box.max) * 0.5f;
    const D3DXVECTOR3 half = m_Box.max - m_Sphere.center;
    // The radius is half the box diagonal: a box from (0,0,0) to (2,2,2) gives centre (1,1,1) and
    // radius sqrt(3).
    m_Sphere.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);

    VertexBufferList* vertexList = GrannyFactory::GetVertexBufferList();
    IndexBufferList* indexList = GrannyFactory::GetIndexBufferList();
    for (int i = 0; i < model.MeshBindingsCount; ++i)
    {
        const granny::mesh& mesh = *model.MeshBindings[i].Mesh;
        SubMesh& sub = m_SubMeshes[size_t(i)];
        const int packed = GrannyVF_GetPackedVertexSize(sub.vertexFormat);
        const int grannySize = GrannyVF_GetGrannyVertexSize(sub.vertexFormat);
        const auto* indices16 = reinterpret_cast<const uint16_t*>(mesh.PrimaryTopology->Indices16);
        const uint8_t* source = nullptr;
        // The result is not checked because the same call, with the same stride, succeeded in the
        // first loop.
        SourceVertices(mesh, sub.numVertices, preprocessed ? packed : grannySize, source);
        const unsigned vertexCount = unsigned(copies * sub.numVertices);
        const unsigned indexCount = unsigned(copies * sub.numIndices);
        // GPU buffers hold copies times vertices at the packed stride and copies times indices.
        if ((flags & LoadGPUBuffers) != 0)
        {
            if (vertexCount > 0 &&
                (vertexList == nullptr || !vertexList->CreateVb(sub.vertexBuffer, vertexCount, unsigned(packed), 2)))
                return Fail(locks, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", name,
                            sub.numVertices, MeshName(&mesh));
            if (indexCount > 0 && (indexList == nullptr || !indexList->CreateIb(sub.indexBuffer, indexCount, 2)))
                return Fail(locks, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", name,
                            sub.numIndices, MeshName(&mesh));
        }
        // RAM copies keep a single copy at the source stride, which GetRAWMesh later reads back.
        if ((flags & LoadRAMCopies) != 0)
        {
            sub.ramVertices.assign(source, source + size_t(sub.numVertices) * size_t(grannySize));
            sub.ramIndices.assign(indices16, indices16 + sub.numIndices);
        }
        if ((flags & LoadGPUBuffers) == 0)
            continue;
        if (vertexCount > 0)
        {
            const size_t copyBytes = size_t(sub.numVertices) * size_t(packed);
            // Zero-filled and passed to DelayLock with DelayLockGive, whereas the single-copy
            // index path passes the file's own indices with DelayLockCopy.
            auto* packedVertices = new uint8_t[copyBytes * size_t(copies)]();
            if (preprocessed)
            {
                const int member = GrannyVF_GetInstanceMemberOffset(sub.vertexFormat);
                for (int c = 0; c < copies; ++c)
                {
                    uint8_t* dst = packedVertices + size_t(c) * copyBytes;
                    std::memcpy(dst, source, copyBytes);
                    // Copy 0 keeps the stored member, and each later copy writes its copy number
                    // as a 16-bit value at the instance member offset of every vertex (copy 2
                    // writes 2). Formats without that member, shown by a negative offset, get
                    // plain duplicates.
                    if (c > 0 && member >= 0)
                        for (int v = 0; v < sub.numVertices; ++v)
                        {
                            const uint16_t number = uint16_t(c);
                            std::memcpy(dst + size_t(v) * size_t(packed) + size_t(member), &number, 2);
                        }
                }
            }
            else
                GrannyVF_PackVertices(source, (unsigned long)sub.numVertices, sub.vertexFormat, packScale, packOffset,
                                      packedVertices, copies, sub.wind, false);
            // The upload is queued rather than written now; the last argument tells DelayLock
            // whether this is the render thread.
            if (!DelayLock(&sub.vertexBuffer, LockNoOverwrite, packedVertices, DelayLockGive, IsRenderThread()))
                return Fail(locks, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", name,
                            sub.numVertices, MeshName(&mesh));
        }
        if (indexCount > 0)
        {
            bool queued;
            if (copies == 1)
                queued = DelayLock(&sub.indexBuffer, LockNoOverwrite, const_cast<uint16_t*>(indices16), DelayLockCopy,
                                   IsRenderThread());
            else
            {
                // Each copy's indices are shifted by the copy number times numVertices: with 100
                // vertices, index 5 in copy 2 becomes 205. The 16-bit result cannot wrap because
                // vertices times copies was bounded above.
                auto* all = new uint16_t[indexCount];
                for (int c = 0; c < copies; ++c)
                    for (int k = 0; k < sub.numIndices; ++k)
                        all[size_t(c) * size_t(sub.numIndices) + size_t(k)] =
                            uint16_t(indices16[k] + uint32_t(c) * uint32_t(sub.numVertices));
                queued = DelayLock(&sub.indexBuffer, LockNoOverwrite, all, DelayLockGive, IsRenderThread());
            }
            if (!queued)
                return Fail(locks, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", name,
                            sub.numIndices, MeshName(&mesh));
        }
    }

    if (!ReadBones(name))
    {
        // The text is copied out of m_Error first, because Fail formats its message and then
        // assigns it to m_Error.
        const std::string error = m_Error;
        return Fail(locks, "%s", error.c_str());
    }
    return true;
}

bool GrannyMesh::LoadInplace(GrannyMeshLoadInplaceState& state)
{
    Free();
    m_Error.clear();
    const size_t locks = DelayGetNumLocks();
    // The record must hold at least a file_info, and GrannyRebasePointers rebases its pointers in
    // place against the record's own address, within recordSize bytes.
    if (state.record == nullptr || state.recordSize < sizeof(granny::file_info) ||
        !GrannyRebasePointers(GrannyFileInfoType, state.record, (long long)(reinterpret_cast<uintptr_t>(state.record)),
                              true, state.recordSize))
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Failed to rebase pointers of granny mesh!\n");
        // This failure sets the message directly instead of going through Fail, since Free has
        // already run.
        m_Error = "Failed to rebase pointers of granny mesh!";
        return false;
    }
    m_pInplaceInfo = reinterpret_cast<granny::file_info*>(state.record);
    const char* key = GetKey();
    const granny::file_info& info = *m_pInplaceInfo;
    if (info.ModelsCount < 1 || info.Models == nullptr || info.Models[0] == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - multiple models per file!", key);
    granny::model* model = info.Models[0];
    if (model->MeshBindingsCount < 1 || model->MeshBindingsCount > MaxMeshes || model->MeshBindings == nullptr)
        return Fail(locks, "GrannyMesh::Load(%s) - no mesh found inside the file!", key);
    m_SubMeshes.resize(size_t(model->MeshBindingsCount));
    for (int i = 0; i < model->MeshBindingsCount; ++i)
    {
        const granny::mesh* mesh = model->MeshBindings[i].Mesh;
        if (mesh == nullptr)
            return Fail(locks, "GrannyMesh::Load(%s) - mesh binding %d holds no drawable mesh!", key, i);
        SubMesh& sub = m_SubMeshes[size_t(i)];
        GrannyExtMaterial ext;
        if (ReadExtMaterial(*mesh, ext))
        {
            sub.maxBonesPerVertex = ext.maxBonesPerVertex;
            sub.materialIndex = ext.materialIndex;
            sub.wind = ext.wind;
        }
        GrannyExtMesh extMesh;
        ReadExtMesh(*mesh, extMesh);
        const char* format = extMesh.vertexFormat != nullptr ? extMesh.vertexFormat : "";
        sub.vertexFormat = GrannyVF_GetVertexFormatByID(format);
        if (sub.vertexFormat < 0)
            return Fail(locks, "GrannyMesh::Load(%s) - can not locate the right vertex format by its name '%s'!", key,
                        format);
        if (i == 0)
        {
            if (!UsableBox(extMesh.box))
                return Fail(locks, "GrannyMesh::Load(%s) - the packing box has no extent!", key);
            m_Box.min = D3DXVECTOR3(extMesh.box[0], extMesh.box[1], extMesh.box[2]);
            m_Box.max = D3DXVECTOR3(extMesh.box[3], extMesh.box[4], extMesh.box[5]);
        }
        // The counts come from the extended data, not from the runtime topology.
        sub.numVertices = extMesh.numVertices;
        sub.numIndices = extMesh.numIndices;
        // No copies are made here, so the vertex bound applies to each mesh alone.
        if (sub.numVertices < 0 || sub.numVertices > MaxIndexedVertices || sub.numIndices < 0)
            return Fail(locks, "GrannyMesh::Load(%s) - bad counts (%d vertices, %d indices)!", key, sub.numVertices,
                        sub.numIndices);
        sub.numBoneBindings = mesh->BoneBindingsCount;
        sub.declaration = GrannyVF_GetVertexDecl(sub.vertexFormat);
        m_NumVertices += sub.numVertices;
        m_NumTris += sub.numIndices / 3;
    }
    float packScale[3], packOffset[3];
    GrannyVF_ComputePositionPackUnpackInfo(m_Box, packScale, packOffset, m_Unpack, m_UnpackCoef);
    m_Sphere.center = (m_Box.min + m_Box.max) * 0.5f;
    const D3DXVECTOR3 half = m_Box.max - m_Sphere.center;
    m_Sphere.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);

    for (SubMesh& sub : m_SubMeshes)
    {
        // state's offsets are advanced in place, so after this call they point past this mesh's
        // data in both packs.
        const uint64_t stride = uint64_t(GrannyVF_GetPackedVertexSize(sub.vertexFormat));
        const uint64_t vertexBytes = uint64_t(sub.numVertices) * stride;
        const uint64_t indexBytes = uint64_t(sub.numIndices) * 2;
        // The ranges must lie inside the pack files.
        if (uint64_t(state.vertexOffset) + vertexBytes > state.vertexBytes ||
            uint64_t(state.indexOffset) + indexBytes > state.indexBytes)
            return Fail(locks, "GrannyMesh::Load(%s) - mesh data past the pack files!", key);
        // Split mode copies each range into its own managed buffer through a lock, and it needs
        // vertexMemory and indexMemory to be set. Shared mode points the sub-buffers into the pack
        // buffers at the current offsets.
        if (state.split)
        {
            if (sub.numVertices > 0)
            {
                if (!GetEngineLink().CreateVertexBuffer(sub.vertexBuffer, sub.numVertices, int(stride), 0,
                                                        D3DPOOL_MANAGED, __FILE__, __LINE__))
                    return Fail(locks, "GrannyMesh::Load(%s) - cannot allocate vertex buffer!", key);
                void* dst = sub.vertexBuffer.Lock(0, unsigned(sub.numVertices), LockNoOverwrite);
                if (dst == nullptr)
                    return Fail(locks, "GrannyMesh::Load(%s) - cannot allocate vertex buffer!", key);
                std::memcpy(dst, state.vertexMemory + state.vertexOffset, size_t(vertexBytes));
                sub.vertexBuffer.Unlock();
            }
            if (sub.numIndices > 0)
            {
                if (!GetEngineLink().CreateIndexBuffer(sub.indexBuffer, unsigned(sub.numIndices), 0, D3DPOOL_MANAGED,
                                                       __FILE__, __LINE__))
                    return Fail(locks, "GrannyMesh::Load(%s) - cannot allocate index buffer!", key);
                void* dst = sub.indexBuffer.Lock(0, unsigned(sub.numIndices), LockNoOverwrite);
                if (dst == nullptr)
                    return Fail(locks, "GrannyMesh::Load(%s) - cannot allocate index buffer!", key);
                std::memcpy(dst, state.indexMemory + state.indexOffset, size_t(indexBytes));
                sub.indexBuffer.Unlock();
            }
        }
        else
        {
            // A null pack buffer leaves that sub-buffer unset rather than failing.
            if (state.vertexBuffer != nullptr)
                sub.vertexBuffer.Set(state.vertexBuffer->GetBuffer(), state.vertexOffset, unsigned(sub.numVertices),
                                     unsigned(stride));
            if (state.indexBuffer != nullptr)
                sub.indexBuffer.Set(state.indexBuffer->GetBuffer(), state.indexOffset, unsigned(sub.numIndices));
        }
        // Each following mesh starts on a 32-byte boundary: an offset of 0 plus 2000 bytes becomes
        // 2016.
        state.vertexOffset = uint32_t((uint64_t(state.vertexOffset) + vertexBytes + 31) & ~uint64_t(31));
        state.indexOffset = uint32_t((uint64_t(state.indexOffset) + indexBytes + 31) & ~uint64_t(31));
    }
    // The model is set only now because ReadBones reads its skeleton.
    m_pModel = model;
    if (!ReadBones(key))
    {
        const std::string error = m_Error;
        return Fail(locks, "%s", error.c_str());
    }
    // The model is kept exactly when its skeleton has bones.
    if (m_NumBones == 0)
        m_pModel = nullptr;
    return true;
}

// Shaders are initialised once per sub-material. A null material counts as success, and sub-meshes
// whose material index is out of range, or whose sub-material is already initialised, are skipped.
bool GrannyMesh::InitShaders(Material* material)
{
    if (material == nullptr)
        return true;
    const int method = InstancingMethod();
    for (const SubMesh& sub : m_SubMeshes)
    {
        if (sub.materialIndex < 0 || sub.materialIndex >= material->GetNumSubMaterials())
            continue;
        Material* subMaterial = material->GetSubMaterial(sub.materialIndex);
        if (subMaterial == nullptr || subMaterial->AreShadersInitialized())
            continue;
        TShaderDef def;
        const char* shader = "shaders/qv/MeshShader.fx";
        // Water materials use their own effect and get no geometry bits.
        if ((subMaterial->renderFlags & MTL_WATER) != 0)
            shader = "shaders/qv/GrannyWaterObj.fx";
        else
        {
            // The vertex format plus one goes from bit 7, the bones per vertex from bit 12, and an
            // instance field from bit 24. For example, format 3 with 2 bones gives (4<<7)|(2<<12)
            // = 512 + 8192 = 8704.
            uint32_t bits = (uint32_t(sub.vertexFormat + 1) << 7) | (uint32_t(sub.maxBonesPerVertex) << 12);
            const bool rigid = sub.maxBonesPerVertex == 0;
            // Methods 1 and 2 set the instance field only for rigid sub-meshes; method 0 uses the
            // sub-material's instance count minus one when that count is at least 2.
            if (method == 1 && rigid)
                bits |= uint32_t(RenderConfig::MaxInstanceCap - 1) << 24;
            else if (method == 2 && rigid)
                bits |= 1u << 24;
            else if (method == 0 && subMaterial->instanceCount >= 2)
                bits |= uint32_t(subMaterial->instanceCount - 1) << 24;
            def.geometry = bits;
        }
        subMaterial->InitShaders2(YOK::StrID(shader), def);
    }
    return true;
}

} // namespace QV
