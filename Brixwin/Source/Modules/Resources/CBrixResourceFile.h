#pragma once

#include "Modules/Resources/CBrixResourceInfo.h"

#include <NFile.h>
#include <NFileMap.h>

#include <vector>

// The resource directory of a PE file: every resource recorded once, in directory walk order. Every offset,
// size and count read from the file is checked against the image, so a damaged file loads no records.
class CBrixResourceFile
{
  public:
    static constexpr int32_t kStatusNotPE = -10;
    static constexpr int32_t kStatusMapFailed = -11;

    CBrixResourceFile() = default;
    CBrixResourceFile(const CBrixResourceFile&) = delete;
    CBrixResourceFile& operator=(const CBrixResourceFile&) = delete;
    virtual ~CBrixResourceFile();

    // Maps the file copy-on-write and records its resources; 0 on success.
    int32_t LoadFile(const NFile& file);
    // The same over a copy of an image held in memory.
    int32_t LoadImage(const void* data, size_t size);
    void UnloadFile();

    // The first record, in walk order, with this name and type; the language is not consulted.
    bool GetResourceInfo(const CBrixResourceID& name, const CBrixResourceID& type,
                         CBrixResourceInfo& record) const;
    uint8_t* GetResourceData(const CBrixResourceInfo& record) const;

    size_t GetRecordCount() const { return mRecords.size(); }
    const std::vector<CBrixResourceInfo>& GetRecords() const { return mRecords; }

  private:
    int32_t ReadDirectory();

    NFileMap mMap;
    std::vector<uint8_t> mCopy;
    uint8_t* mImage = nullptr;
    size_t mImageSize = 0;
    std::vector<CBrixResourceInfo> mRecords;
};
