/*
 * A value record: the resource walk fills one per data entry and lookups copy it out, each getter
 * returning a copy. Records made by the walk have an offset from the image's start and a size
 * already checked to lie inside the image.
 */
#pragma once

#include "Modules/Resources/CBrixResourceID.h"

// The record of one resource of a PE file: its type, name and language and where its data lies.
class CBrixResourceInfo
{
  public:
    CBrixResourceInfo() = default;
    CBrixResourceInfo(const CBrixResourceInfo&) = default;
    CBrixResourceInfo& operator=(const CBrixResourceInfo&) = default;
    virtual ~CBrixResourceInfo() = default;

    CBrixResourceID GetType() const { return mType; }
    void SetType(const CBrixResourceID& type) { mType = type; }
    CBrixResourceID GetID() const { return mID; }
    void SetID(const CBrixResourceID& id) { mID = id; }
    CBrixResourceID GetLanguage() const { return mLanguage; }
    void SetLanguage(const CBrixResourceID& language) { mLanguage = language; }
    int64_t GetOffset() const { return mOffset; }
    void SetOffset(int64_t offset) { mOffset = offset; }
    int64_t GetSize() const { return mSize; }
    void SetSize(int64_t size) { mSize = size; }

  private:
    CBrixResourceID mType;
    CBrixResourceID mID;
    CBrixResourceID mLanguage;
    // Offset and size are 0 on a default record.
    int64_t mOffset = 0;
    int64_t mSize = 0;
};
