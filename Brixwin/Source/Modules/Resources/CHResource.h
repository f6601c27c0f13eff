#pragma once

#include "Modules/Resources/CBrixResourceInfo.h"
#include "System/CHObject.h"

// A resource handle: a record of a module's resource and its data inside the module's image. Made and held
// by the module; callers only borrow it.
class CHResource : public CHObject
{
  public:
    CHResource(HMODULE module, const CBrixResourceInfo& record, uint8_t* data);
    ~CHResource() override = default;

    HMODULE GetModule() const { return mModule; }
    CBrixResourceInfo GetInfo() const { return mInfo; }
    uint8_t* GetData() const { return mData; }
    bool IsSwapped() const { return mSwapped != 0; }

    // Converts the data to host byte order, once.
    void SwapData();
    // Converts a resource's data by its type; answers the size walked, never past the record's size.
    static int64_t SwapData(const CBrixResourceInfo& record, uint8_t* data);
    static int64_t SwapMenu(int64_t size, uint8_t* data);

  private:
    HMODULE mModule;
    CBrixResourceInfo mInfo;
    uint8_t mSwapped = 0;
    uint8_t* mData;
};
