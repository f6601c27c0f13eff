#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>

// One save file of the cloud-save manifest: its name inside the save folder, the storage item that holds it
// in the cloud, and the size and CRC-32 it had when last recorded.
class CVodirNetSaveFile
{
  public:
    CVodirNetSaveFile(const NString& name, uint32_t index);

    const NString& GetName() const { return mName; }
    uint32_t GetIndex() const { return mIndex; }
    uint64_t GetItemId() const { return mItemId; }
    void SetItemId(uint64_t id) { mItemId = id; }
    uint64_t GetSize() const { return mSize; }
    void SetSize(uint64_t size) { mSize = size; }
    uint32_t GetChecksum() const { return mChecksum; }
    void SetChecksum(uint32_t checksum) { mChecksum = checksum; }
    bool IsDirty() const { return mDirty; }
    void SetDirty(bool dirty) { mDirty = dirty; }
    bool GetAndClearDirtyFlag();

    // The save's file in the save folder, created empty first when asked and missing. Invalid when no save
    // folder is set or when the path would lead outside the save folder (through a link).
    NFile GetFile(bool create) const;
    // Current size and CRC-32 equal the recorded ones (a missing file counts as size 0, checksum 0).
    bool MatchesDisk() const;
    void UpdateFromDisk();

    // Makes the folder (replacing anything else at its path) and takes it as the save folder.
    static void SetSaveFolder(const NFile& folder);
    // The save folder's path followed by "/"; empty until set.
    static NString GetBasePath();
    // A relative path of plain parts: not empty, no leading "/", no empty, "." or ".." part, no backslash and
    // no control character.
    static bool IsValidName(const NString& name);
    // The name is valid and its path stays inside the save folder once existing links are followed.
    static bool IsInsideSaveFolder(const NString& name);
    // CRC-32 of a file's bytes, 0 when it cannot be read.
    static uint32_t ComputeChecksum(const NFile& file);

  private:
    NString mName;
    uint32_t mIndex;
    uint64_t mItemId = 0;
    uint64_t mSize = 0;
    uint32_t mChecksum = 0;
    bool mDirty = false;
};
