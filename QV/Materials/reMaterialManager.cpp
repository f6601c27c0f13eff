/*
 * Finds materials by name: Get tries an XML material file of that name first, keeping each parsed
 * Material it owns, then asks each binary material set in the order Init loaded them. A binary set
 * is three files read whole: a name table parsed by YOK::SSV, a records file of 108-byte records
 * that fill Material fields, and a strings pool the records' name offsets point into. Init must
 * run before Get, since it installs the shader cache and builds the list of sets, and a set that
 * fails any check is dropped whole.
 */
#include "reMaterialManager.h"

#include <cstring>

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "crError.h"
#include "reLogCategories.h"
#include "reMaterialPersist.h"

namespace QV
{

namespace
{
// Returns the open or read error text, or null. An empty file gives an empty vector and null
// without a read, so the size checks in LoadImages decide.
const char* ReadMaterialFile(const char* path, std::vector<uint8_t>& out)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return error;
    if (!block)
        return ErrInvalidFormat;
    out.resize(block->GetSize());
    return out.empty() ? nullptr : block->Read(0, out.data(), uint32_t(out.size()));
}

// These read 4-byte fields at any offset in host byte order; memcpy avoids unaligned loads at
// offsets such as 52 or 104.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float F32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

const char* MaterialManager::ChunkedMaterials::Load(const char* path)
{
    std::vector<uint8_t> table, records, strings;
    if (const char* error = ReadMaterialFile(path, table))
        return error;
    const std::string recordsPath = std::string(path) + ".materials";
    if (const char* error = ReadMaterialFile(recordsPath.c_str(), records))
        return error;
    const std::string stringsPath = std::string(path) + ".strings";
    if (const char* error = ReadMaterialFile(stringsPath.c_str(), strings))
        return error;
    return LoadImages(path, table.data(), table.size(), records.data(), records.size(), strings.data(),
                      strings.size());
}

const char* MaterialManager::ChunkedMaterials::LoadImages(const char* path, const void* table, size_t tableSize,
                                                          const void* records, size_t recordsSize,
                                                          const void* strings, size_t stringsSize)
{
    // Cleared first so an early return leaves Find finding nothing; the table bytes stay in
    // m_tableImage, which m_table.Init is given and the index check below reads directly.
    m_materials.clear();
    const auto* t = static_cast<const uint8_t*>(table);
    m_tableImage.assign(t, t + tableSize);
    if (tableSize > UINT32_MAX || !m_table.Init(m_tableImage.data(), uint32_t(m_tableImage.size())))
        return ErrorRaise(ErrInvalidFormat, "Failed parsing of materials SSV %s", path);

    const std::string recordsPath = std::string(path) + ".materials";
    const auto* r = static_cast<const uint8_t*>(records);
    if (recordsSize < 8 || std::memcmp(r, "SLTM", 4) != 0)
        return ErrorRaise(ErrInvalidFormat, "Invalid header of materials file %s", recordsPath.c_str());
    if (U32(r + 4) != 0)
        return ErrorRaise(ErrInvalidFormat, "Unsupported version of materials file %s", recordsPath.c_str());
    // A trailing partial record is ignored: 224 bytes give (224 - 8) / 108 = 2 records.
    const size_t count = (recordsSize - 8) / kRecordSize;
    m_materials.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* rec = r + 8 + i * kRecordSize;
        Material& m = m_materials[i];
        // Layout: texture ids at 0-27, name and shader offsets at 28 and 32, features and geometry
        // at 40 and 44, 2-byte pass and hardware at 48 and 50, render values at 52-75, remap
        // floats at 76-91, noStreaming at 92, priority weight at 104; bytes 36-39 and 93-103 are
        // not read.
        for (int k = 0; k < MtlTextureCount; ++k)
            m.textures[k] = U32(rec + 4 * k);
        m.nameOffset = U32(rec + 28);
        m.shaderOffset = U32(rec + 32);
        m.def.features = U32(rec + 40);
        m.def.geometry = U32(rec + 44);
        std::memcpy(&m.def.pass, rec + 48, 2);
        std::memcpy(&m.def.hardware, rec + 50, 2);
        m.renderFlags = U32(rec + 52);
        m.opacity = I32(rec + 56);
        m.instanceCount = I32(rec + 60);
        m.alphaBlendMode = I32(rec + 64);
        m.texScrollTime = I32(rec + 68);
        m.wind = I32(rec + 72);
        for (int k = 0; k < 4; ++k)
            m.texRemap[k] = F32(rec + 76 + 4 * k);
        m.noStreaming = rec[92];
        m.texPriorityWeight = F32(rec + 104);
    }

    // Every name in the table must index a record (the image's value column follows hashes and offsets).
    const size_t names = m_table.GetCount();
    // With 3 names the values lie at 32 + 24 = 56, then 60 and 64; any index past the records
    // rejects the whole set.
    for (size_t i = 0; i < names; ++i)
        if (U32(m_tableImage.data() + 32 + 8 * names + 4 * i) >= count)
        {
            m_materials.clear();
            return ErrorRaise(ErrInvalidFormat, "Failed parsing of materials SSV %s", path);
        }

    const std::string stringsPath = std::string(path) + ".strings";
    const auto* s = static_cast<const uint8_t*>(strings);
    // The pool starts after this 8-byte header, so record offsets count from byte 8 of the file.
    if (stringsSize < 8 || std::memcmp(s, "SRTS", 4) != 0)
    {
        m_materials.clear();
        return ErrorRaise(ErrInvalidFormat, "Invalid header of materials strings file %s", stringsPath.c_str());
    }
    if (U32(s + 4) != 0)
    {
        m_materials.clear();
        return ErrorRaise(ErrInvalidFormat, "Unsupported version of materials strings %s", stringsPath.c_str());
    }
    const char* pool = reinterpret_cast<const char*>(s + 8);
    // One bad offset in any record clears every material of the set.
    for (Material& m : m_materials)
        if (!m.InitFromMaterialData(pool, stringsSize - 8))
        {
            m_materials.clear();
            return ErrorRaise(ErrInvalidFormat, "Invalid string offset in materials file %s", recordsPath.c_str());
        }
    return nullptr;
}

// The pointer is into m_materials and is valid only until the next LoadImages clears or resizes
// it.
Material* MaterialManager::ChunkedMaterials::Find(const char* name)
{
    uint32_t index = 0;
    if (name == nullptr || !m_table.Lookup(name, &index) || index >= m_materials.size())
        return nullptr;
    return &m_materials[index];
}

MaterialManager::MaterialManager() : m_xml(193) {}

// Null entries, stored for missing files, make delete a no-op; chunks free themselves through
// unique_ptr.
MaterialManager::~MaterialManager()
{
    for (auto& [name, material] : m_xml)
        delete material;
    m_xml.clear();
    m_chunks.clear();
}

// A failing set is only logged, so Init always returns null; m_chunks keeps the listing order,
// which is the precedence in Get.
const char* MaterialManager::Init(IShaderCache* cache)
{
    Material::SetShaderCache(cache);
    std::vector<std::string> files;
    YOK::GetFilesList(files, "Materials/", "*.mtlbin");
    for (const std::string& file : files)
    {
        auto chunk = std::make_unique<ChunkedMaterials>();
        if (chunk->Load(file.c_str()) != nullptr)
        {
            QV_ERROR(DbgCat_QV, "Failed loading binary materials from %s\n", file.c_str());
            continue;
        }
        m_chunks.push_back(std::move(chunk));
    }
    return nullptr;
}

// The caller owns the new Material; null when the file is missing, unreadable or malformed.
Material* MaterialManager::LoadFromXml(const char* path)
{
    MaterialPersist persist;
    if (!persist.Load(path, nullptr))
        return nullptr;
    auto* material = new Material();
    material->LoadFrom(&persist, path);
    return material;
}

// For a name not on disk, the first call fails the XML load, records the name in m_tried and
// stores a null entry; later calls see that entry and go straight to the binary sets, where the
// first set holding the name wins.
Material* MaterialManager::Get(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::string key = name;
    auto it = m_xml.find(key);
    if (it != m_xml.end() && it->second != nullptr)
        return it->second;
    // A file that failed once is not parsed again; the name falls back to the binary sets every time.
    if (it == m_xml.end() && m_tried.count(key) == 0)
    {
        if (Material* m = LoadFromXml(name))
        {
            m_xml[key] = m;
            return m;
        }
        m_tried.insert(key);
        if (!YOK::FS::Exists(name))
            m_xml[key] = nullptr;
        else
            QV_ERROR(DbgCat_QV, "Failed loading material from %s\n", name);
    }
    for (auto& chunk : m_chunks)
        if (Material* m = chunk->Find(name))
            return m;
    return nullptr;
}

// The caller owns the manager and must call Init before Get.
IMaterialManager* CreateMaterialManager()
{
    return new MaterialManager();
}

} // namespace QV
