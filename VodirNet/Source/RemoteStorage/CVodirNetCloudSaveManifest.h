#pragma once

#include "RemoteStorage/CVodirNetSaveFile.h"

#include "NFile.h"
#include "NFileHandle.h"

#include <cstdint>
#include <string>
#include <vector>

// The list of save files kept in step with the cloud: per file its name, item id, size and CRC-32, and one
// timestamp for the whole list. Stored as the tag C1 F0 followed by a scrambled stream: a 14-byte header
// (count, reserved, timestamp) and per entry a 24-byte head and the name. No lock: the owner serialises use.
class CVodirNetCloudSaveManifest
{
  public:
    enum FlushResult
    {
        kFlushUnchanged, // nothing to write
        kFlushWritten,
        kFlushFailed, // the file could not be written; the previous file stays as it was
    };
    using Clock = uint64_t (*)();

    static constexpr uint16_t kFormatTag = 0xF0C1;
    static constexpr uint64_t kOldestTimestamp = 1514764799; // 2017-12-31 23:59:59 UTC and before are refused
    static constexpr size_t kHeaderSize = 14;
    static constexpr size_t kEntryHeadSize = 24;
    static constexpr size_t kMaxNameLength = 256;
    // Scrambling of the stream after the tag.
    static constexpr int kScrambleModulus = 65521;
    static constexpr int kScrambleAddend = 40503;
    static constexpr int kScrambleMultiplier = 1103515245;
    static constexpr int kScrambleSeed = 0x2F0C1;
    static constexpr unsigned char kScrambleFeedback = 0x6B;

    // The check value of an entry: its 24-byte head (check field read as zero) and its name.
    static uint32_t ComputeCheckValue(const uint8_t* head, const std::string& name);

    CVodirNetCloudSaveManifest() = default;

    // True when the file was read, or is absent (an empty manifest). A file too short to hold a manifest, or
    // not a regular file, is deleted and counts as absent.
    bool LoadManifest(const NFile& file) { return Deserialise(file); }
    // Re-records dirty entries; when anything changed, takes the current time as the timestamp and writes the
    // manifest to a temporary file that then replaces `file`.
    FlushResult FlushChanges(const NFile& file);
    // Drops entries whose files are gone and marks changed files dirty.
    void UpdateFileInfoFromDisk();

    const NFile& GetLoadedManifestFile() const { return mLoadedFile; }
    uint64_t GetTimestamp() const { return mTimestamp; }
    CVodirNetSaveFile* GetSaveFile(uint32_t index);
    const CVodirNetSaveFile* GetSaveFile(uint32_t index) const;
    std::vector<uint32_t> GetAllSaves() const;
    size_t GetSaveCount() const { return mEntries.size(); }
    // Registers a save file by name (marked dirty so the next flush records it); 0 for a name that is
    // invalid, leaves the save folder or is listed already.
    uint32_t AddSave(const NString& name);

    // Same timestamp and the same entries (by name) with the same item id, size and checksum.
    bool operator==(const CVodirNetCloudSaveManifest& other) const;

    bool Serialise(const NFile& file);
    bool Deserialise(const NFile& file);

    // The clock of the timestamps (seconds since 1970); tests set their own.
    static void SetClock(Clock clock);

  private:
    void Clear();
    bool ReadManifestV1(NFileHandle& handle);
    const CVodirNetSaveFile* FindByName(const NString& name) const;

    NFile mLoadedFile;
    std::vector<CVodirNetSaveFile> mEntries;
    uint32_t mIndexCounter = 1;
    uint64_t mTimestamp = 0;
    bool mChanged = false;
};
