/*
 * Loads prebuilt mesh and animation packs into process-wide tables and serves lookups by name. The
 * mesh path relies on an order of calls. SetSplitMeshBuffers comes first, then InitMeshes, which
 * sizes the three mesh data files and prepares destinations for them. LoadMeshes then fills those
 * destinations and builds a GrannyMesh for each record, and FinalizeMeshes releases the
 * destinations. LoadAnimations needs no setup and registers each animation under every key in its
 * list. Record bodies stay in the shared state until Shutdown, because the loaded objects are
 * built in place on them.
 */
#include "qvGrannyBinaryPack.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileSystems/fsFacade.h"
#include "crDebug.h"
#include "crStrID.h"
#include "crTimeScope.h"
#include "qvGrannyAnim.h"
#include "qvGrannyFactory.h"
#include "qvGrannyMesh.h"
#include "reEngineLink.h"
#include "reIndexBuffer.h"
#include "reRenderConfig.h"
#include "reVertexBuffer.h"

namespace QV
{

namespace
{

struct Packs
{
    std::mutex lock; // lookups may come from several threads at once
    // 193 buckets to start; keys are StrIDs of the names as the records give them.
    std::unordered_map<YOK::StrID, YOK::RCPtr<IMesh>> meshes{193};
    std::unordered_map<YOK::StrID, YOK::RCPtr<IRenderAnim>> animations{193};
    // Read by InitMeshes and LoadMeshes: true puts mesh data in malloc'd memory, false in managed
    // vertex and index buffers.
    bool split = false;

    std::string vertexName, instanceName, indexName, recordName;
    uint32_t vertexBytes = 0, indexBytes = 0, instanceBytes = 0;
    // Destinations: plain memory (split mode) or the locked pack buffers (shared mode).
    uint8_t* vertexDest = nullptr;
    uint8_t* indexDest = nullptr;
    uint8_t* instanceDest = nullptr;
    // True when the destinations came from malloc, so FreeDestinations frees them instead of
    // unlocking buffers.
    bool ownsDest = false;
    VertexBuffer vertexBuffer{"GrannyBinaryPack"};
    IndexBuffer indexBuffer;
    VertexBuffer instanceBuffer{"GrannyBinaryPack instancing"};
    // Record bodies, each in its own block so its records are aligned; kept until Shutdown.
    std::vector<std::unique_ptr<uint8_t[]>> records;
};

YOK::time_scope_hook_t s_timeLoadMeshes("GrannyBinaryPack :: LoadMeshes");
YOK::time_scope_hook_t s_timeLoadAnimations("GrannyBinaryPack :: LoadAnimations");

Packs& PackState()
{
    // Built on first use; C++ makes this first initialisation thread-safe.
    static Packs packs;
    return packs;
}

YOK::StrID LowerKey(const char* name)
{
    // Lookup names are lower-cased byte by byte; the cast keeps tolower's argument in unsigned
    // char range.
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    return YOK::StrID(lower.c_str());
}

void FreeDestinations(Packs& s)
{
    // std::free ignores null, so a zero size that left a destination null needs no check.
    if (s.ownsDest)
    {
        std::free(s.vertexDest);
        std::free(s.indexDest);
        std::free(s.instanceDest);
    }
    else
    {
        if (s.vertexDest != nullptr)
            s.vertexBuffer.Unlock();
        if (s.indexDest != nullptr)
            s.indexBuffer.Unlock();
        if (s.instanceDest != nullptr)
            s.instanceBuffer.Unlock();
    }
    // Reset, so a later call from InitMeshes, FinalizeMeshes or Shutdown finds nothing left to
    // release.
    s.vertexDest = s.indexDest = s.instanceDest = nullptr;
    s.ownsDest = false;
}

// Reads the whole file into dest of exactly size bytes; null or the error text.
const char* ReadInto(const std::string& name, uint8_t* dest, uint32_t size)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, name.c_str(), 1))
        return error;
    // The size must match the one InitMeshes measured, because dest was allocated or locked for
    // exactly that many bytes.
    if (!block || block->GetSize() != size)
        return "GrannyBinaryPack: pack file changed size";
    return block->Read(0, dest, size);
}

// Reads a whole record file; null or the error text.
const char* ReadPackFile(const std::string& name, std::vector<uint8_t>& out)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, name.c_str(), 1))
        return error;
    if (!block)
        return "GrannyBinaryPack: cannot open file";
    out.resize(block->GetSize());
    // An empty file is a success with no records.
    if (out.empty())
        return nullptr;
    return block->Read(0, out.data(), uint32_t(out.size()));
}

// Calls body(record, size) for each whole record; a size past the file ends the walk.
template <class F> void ForEachRecord(const std::vector<uint8_t>& file, const char* what, F body)
{
    size_t at = 0;
    // Each record is a 4-byte length in host byte order followed by that many bytes; 1 to 3
    // trailing bytes are ignored. at never passes the end, so the subtraction cannot wrap.
    while (file.size() - at >= 4)
    {
        uint32_t n;
        std::memcpy(&n, &file[at], 4);
        at += 4;
        // Records read before this one stay loaded: 12 bytes holding length 4, four bytes, then
        // length 9 yield one record and stop.
        if (n > file.size() - at)
        {
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("GrannyBinaryPack: %s record of %u bytes past the end of the file!\n", what, n);
            return;
        }
        // Each record gets its own block of at least one byte, so a zero-length record still has
        // an address. It is stored before body runs, so objects built on it last until Shutdown.
        std::unique_ptr<uint8_t[]> record(new uint8_t[n == 0 ? 1 : n]);
        std::memcpy(record.get(), &file[at], n);
        at += n;
        uint8_t* data = record.get();
        PackState().records.push_back(std::move(record));
        body(data, n);
    }
}

} // namespace

const char* GrannyBinaryPack::InitMeshes(const char* folder)
{
    Packs& s = PackState();
    const std::string base = folder != nullptr ? folder : "";
    s.vertexName = base + "meshes.vb" + ".bin";
    s.instanceName = base + "meshes.ivb" + ".bin";
    s.indexName = base + "meshes.ib" + ".bin";
    s.recordName = base + "meshes.gr2" + ".bin";
    // Earlier destinations are released first, so a repeated call neither leaks memory nor leaves
    // a buffer locked.
    FreeDestinations(s);
    s.vertexBytes = YOK::FS::GetSize(s.vertexName.c_str());
    s.indexBytes = YOK::FS::GetSize(s.indexName.c_str());
    s.instanceBytes = YOK::FS::GetSize(s.instanceName.c_str());
    // No vertex data means nothing to load. This is a success, and LoadMeshes later returns at
    // once because vertexDest stays null.
    if (s.vertexBytes == 0)
        return nullptr;
    const char* error = nullptr;
    if (s.split)
    {
        s.ownsDest = true;
        // Each else-if runs only when the step before it succeeded, so error names the first
        // failure.
        if ((s.vertexDest = static_cast<uint8_t*>(std::malloc(s.vertexBytes))) == nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock vertex buffer";
        else if (s.indexBytes > 0 && (s.indexDest = static_cast<uint8_t*>(std::malloc(s.indexBytes))) == nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock index buffer";
        else if (s.instanceBytes > 0 &&
                 (s.instanceDest = static_cast<uint8_t*>(std::malloc(s.instanceBytes))) == nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock vertex 'index' buffer";
    }
    else
    {
        EngineLink& link = GetEngineLink();
        if (!link.CreateVertexBuffer(s.vertexBuffer, int(s.vertexBytes), 1, 0, D3DPOOL_MANAGED, __FILE__, __LINE__))
            error = "GrannyBinaryPack::InitMeshes: fail to create vertex buffer";
        else if (s.indexBytes > 0 &&
                 !link.CreateIndexBuffer(s.indexBuffer, s.indexBytes / 2, 0, D3DPOOL_MANAGED, __FILE__, __LINE__))
            error = "GrannyBinaryPack::InitMeshes: fail to create index buffer";
        else if (s.instanceBytes > 0 && !link.CreateVertexBuffer(s.instanceBuffer, int(s.instanceBytes), 1, 0,
                                                                 D3DPOOL_MANAGED, __FILE__, __LINE__))
            error = "GrannyBinaryPack::InitMeshes: fail to create vertex 'index' buffer";
        else if ((s.vertexDest = static_cast<uint8_t*>(s.vertexBuffer.Lock(0, s.vertexBytes, LockNoOverwrite))) ==
                 nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock vertex buffer";
        else if (s.indexBytes > 0 && (s.indexDest = static_cast<uint8_t*>(
                                          s.indexBuffer.Lock(0, s.indexBytes / 2, LockNoOverwrite))) == nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock index buffer";
        else if (s.instanceBytes > 0 && (s.instanceDest = static_cast<uint8_t*>(s.instanceBuffer.Lock(
                                             0, s.instanceBytes, LockNoOverwrite))) == nullptr)
            error = "GrannyBinaryPack::InitMeshes: fail to lock vertex 'index' buffer";
    }
    // Any failure undoes every step, including buffers created before it.
    if (error != nullptr)
    {
        FreeDestinations(s);
        s.vertexBuffer.Free();
        s.indexBuffer.Free();
        s.instanceBuffer.Free();
    }
    return error;
}

const char* GrannyBinaryPack::LoadMeshes()
{
    if (RenderConfig::InstancingMethod.m_Value == 0)
        return "Inplace granny meshes do not support InstancingMethod == 0";
    Packs& s = PackState();
    // InitMeshes found no vertex data or failed.
    if (s.vertexDest == nullptr)
        return nullptr;
    YOK::time_scope_t scope(s_timeLoadMeshes);
    if (const char* error = ReadInto(s.vertexName, s.vertexDest, s.vertexBytes))
        return error;
    if (s.indexDest != nullptr)
        if (const char* error = ReadInto(s.indexName, s.indexDest, s.indexBytes & ~1u))
            return error;
    if (s.instanceDest != nullptr)
        if (const char* error = ReadInto(s.instanceName, s.instanceDest, s.instanceBytes))
            return error;
    std::vector<uint8_t> file;
    if (const char* error = ReadPackFile(s.recordName, file))
        return error;
    // One state is reused for every record; only record and recordSize change.
    GrannyMeshLoadInplaceState state;
    state.split = s.split;
    state.vertexMemory = s.vertexDest;
    state.indexMemory = s.indexDest;
    // Split mode passes memory only; shared mode also passes the buffers that the memory is locked
    // from.
    state.vertexBuffer = s.split ? nullptr : &s.vertexBuffer;
    state.indexBuffer = s.split || s.indexDest == nullptr ? nullptr : &s.indexBuffer;
    state.vertexBytes = s.vertexBytes;
    state.indexBytes = s.indexDest != nullptr ? s.indexBytes & ~1u : 0;
    ForEachRecord(file, "mesh", [&](uint8_t* record, uint32_t size) {
        state.record = record;
        state.recordSize = size;
        YOK::RCPtr<GrannyMesh> mesh = new GrannyMesh();
        if (!mesh->LoadInplace(state))
        {
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("GrannyBinaryPack :: LoadMeshes: mesh inplace load failed!\n");
            // A record that fails to load is skipped, but its bytes stay in records.
            return;
        }
        const YOK::StrID key(mesh->GetKey());
        // The lock is held only for the insert, so meshes are built without it.
        std::lock_guard<std::mutex> guard(s.lock);
        s.meshes.emplace(key, YOK::RCPtr<IMesh>(mesh.Get())); // a repeated key keeps the first
    });
    return nullptr;
}

const char* GrannyBinaryPack::LoadAnimations(const char* folder)
{
    YOK::time_scope_t scope(s_timeLoadAnimations);
    Packs& s = PackState();
    const std::string name = std::string(folder != nullptr ? folder : "") + "animations.bin";
    std::vector<uint8_t> file;
    if (const char* error = ReadPackFile(name, file))
        return error;
    ForEachRecord(file, "animation", [&](uint8_t* record, uint32_t size) {
        YOK::RCPtr<GrannyAnim> anim = new GrannyAnim();
        // Records that fail are skipped without a message.
        if (!anim->LoadInplace(record, size, "inplace"))
            return;
        // The key string is a comma-separated list: "walk,run" registers the same animation under
        // walk and run, and "a,,b" stops after a.
        const std::string keys = anim->GetKeyString();
        size_t start = 0;
        while (start < keys.size())
        {
            size_t end = keys.find(',', start);
            if (end == std::string::npos)
                end = keys.size();
            if (end == start)
                break; // an empty piece ends the list
            const std::string piece = keys.substr(start, end - start);
            const YOK::StrID key(piece.c_str());
            std::lock_guard<std::mutex> guard(s.lock);
            // A repeated key keeps the animation registered first and is logged.
            if (!s.animations.emplace(key, YOK::RCPtr<IRenderAnim>(anim.Get())).second && DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("packed animation '%s' already loaded!\n", piece.c_str());
            // After the last piece, start passes the end and the loop stops, so a trailing comma
            // adds nothing.
            start = end + 1;
        }
    });
    return nullptr;
}

void GrannyBinaryPack::FinalizeMeshes()
{
    Packs& s = PackState();
    // Unlocks the shared buffers or frees the split copies once LoadMeshes has written them;
    // property resolution runs either way.
    if (s.vertexDest != nullptr)
        FreeDestinations(s);
    GrannyFactory::ResolveMeshProperties();
}

bool GrannyBinaryPack::GetMesh(const char* name, YOK::RCPtr<IMesh>& out)
{
    if (name == nullptr)
        return false;
    const YOK::StrID key = LowerKey(name);
    // The lock keeps the lookup from racing inserts made by the loaders on other threads.
    std::lock_guard<std::mutex> guard(PackState().lock);
    auto found = PackState().meshes.find(key);
    if (found == PackState().meshes.end())
        return false;
    // out shares the stored object, and the table keeps its own reference.
    out = found->second;
    return true;
}

bool GrannyBinaryPack::GetAnimation(const char* name, YOK::RCPtr<IRenderAnim>& out)
{
    if (name == nullptr)
        return false;
    const YOK::StrID key = LowerKey(name);
    std::lock_guard<std::mutex> guard(PackState().lock);
    auto found = PackState().animations.find(key);
    if (found == PackState().animations.end())
        return false;
    out = found->second;
    return true;
}

void GrannyBinaryPack::Shutdown()
{
    Packs& s = PackState();
    // The tables drop their references before the record memory that the objects were built on is
    // freed.
    FreeDestinations(s);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.meshes.clear();
        s.animations.clear();
    }
    s.records.clear();
    // Buffers are freed last, after FreeDestinations has unlocked them.
    s.vertexBuffer.Free();
    s.indexBuffer.Free();
    s.instanceBuffer.Free();
}

void GrannyBinaryPack::SetSplitMeshBuffers(bool split)
{
    // InitMeshes chooses the destinations by this flag, and LoadMeshes reads it again, so it must
    // hold the same value across both.
    PackState().split = split;
}

} // namespace QV
