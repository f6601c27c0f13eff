#pragma once

// Materials by name: XML material files loaded on first request, then the binary material sets listed at start
// in their listing order.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dtSSV.h"
#include "reMaterial.h"

namespace QV
{

class IShaderCache;

class IMaterialManager
{
  public:
    virtual ~IMaterialManager() = default;
    virtual const char* Init(IShaderCache* cache) = 0;
    virtual Material* Get(const char* name) = 0;
};

class MaterialManager : public IMaterialManager
{
  public:
    // One binary material set: X.mtlbin (name table), X.mtlbin.materials (records), X.mtlbin.strings.
    class ChunkedMaterials
    {
      public:
        static constexpr size_t kRecordSize = 108;

        // Null or an error text.
        const char* Load(const char* path);
        // The same from the three images (copied).
        const char* LoadImages(const char* path, const void* table, size_t tableSize, const void* records,
                               size_t recordsSize, const void* strings, size_t stringsSize);
        Material* Find(const char* name);
        size_t GetCount() const { return m_materials.size(); }

      private:
        YOK::SSV m_table;
        std::vector<uint8_t> m_tableImage;
        std::vector<Material> m_materials;
    };

    MaterialManager();
    ~MaterialManager() override;

    const char* Init(IShaderCache* cache) override;
    Material* Get(const char* name) override;
    Material* LoadFromXml(const char* path);
    // Adds a loaded chunk after those already listed.
    void AddChunk(std::unique_ptr<ChunkedMaterials> chunk) { m_chunks.push_back(std::move(chunk)); }

  private:
    std::vector<std::unique_ptr<ChunkedMaterials>> m_chunks;
    std::unordered_map<std::string, Material*> m_xml;
    std::set<std::string> m_tried;
};

IMaterialManager* CreateMaterialManager();

} // namespace QV
