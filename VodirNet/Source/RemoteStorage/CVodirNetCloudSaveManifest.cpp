/*
 * Reads, writes and keeps current the manifest of cloud save files. Deserialise checks the
 * two-byte tag and hands the rest to ReadManifestV1. That reads the 14-byte header and then
 * entries until the stream ends, checking each entry's salted CRC-32 and its name before adding
 * it; Serialise writes the same layout. FlushChanges re-records dirty entries and writes through a
 * temporary file that is renamed over the target. UpdateFileInfoFromDisk prunes entries and marks
 * changed ones so the next flush records them. Timestamps come from a replaceable clock held in an
 * atomic function pointer.
 */
#include "RemoteStorage/CVodirNetCloudSaveManifest.h"

#include "Util/CVodirNetObfuscatedStream.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
// Both the reading stream and the writing stream take these same values, so reader and writer stay
// in step.
constexpr int kModulus = CVodirNetCloudSaveManifest::kScrambleModulus;
constexpr int kAddend = CVodirNetCloudSaveManifest::kScrambleAddend;
constexpr int kMultiplier = CVodirNetCloudSaveManifest::kScrambleMultiplier;
constexpr int kSeed = CVodirNetCloudSaveManifest::kScrambleSeed;
constexpr unsigned char kFeedback = CVodirNetCloudSaveManifest::kScrambleFeedback;
constexpr uint32_t kCheckSalt = 0x5AFE0C1u;

// Null means the system clock is used. The pointer is atomic so that SetClock and Now can run on
// different threads without racing on it.
std::atomic<CVodirNetCloudSaveManifest::Clock> sManifestClock{nullptr};

uint64_t Now()
{
    const CVodirNetCloudSaveManifest::Clock clock = sManifestClock.load();
    return clock != nullptr ? clock() : uint64_t(std::time(nullptr));
}

// Little-endian, low byte first: Put16 of 0xF0C1 writes C1 then F0, which is the tag order the
// header describes.
void Put16(uint8_t* out, uint16_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}
void Put64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(value >> (8 * i));
}
// Inverse of Put16: the bytes C1 F0 read back as 0xF0C1.
uint16_t Get16(const uint8_t* in)
{
    return uint16_t(in[0] | (in[1] << 8));
}
uint32_t Get32(const uint8_t* in)
{
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}
// Reads the low four bytes first, then the high four shifted up by 32, matching Put64.
uint64_t Get64(const uint8_t* in)
{
    return uint64_t(Get32(in)) | (uint64_t(Get32(in + 4)) << 32);
}

} // namespace

// CRC-32 of the head (its check field as zero) and the name, salted.
uint32_t CVodirNetCloudSaveManifest::ComputeCheckValue(const uint8_t* head, const std::string& name)
{
    // Works on a copy so the caller's head keeps its stored check value. Zeroing offset 16 lets
    // Serialise compute the value before storing it, and lets ReadManifestV1 recompute it over a
    // head that already holds it.
    uint8_t copy[CVodirNetCloudSaveManifest::kEntryHeadSize];
    std::memcpy(copy, head, sizeof(copy));
    Put32(copy + 16, 0);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, copy, sizeof(copy));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()));
    // Because of the salt XOR, a bare CRC-32 of the same bytes does not match the stored value.
    return uint32_t(crc) ^ kCheckSalt;
}

namespace
{

// Reads exactly `size` bytes through the stream.
bool ReadExactly(CVodirNetObfuscatedStream& stream, void* buffer, unsigned long size)
{
    unsigned long done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The stream may return fewer bytes than asked, so this loops. A read of 0 means the data
    // ended early, and the whole read fails.
    while (done < size)
    {
        const unsigned long got = stream.Read(bytes + done, size - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}
} // namespace

void CVodirNetCloudSaveManifest::SetClock(Clock clock)
{
    sManifestClock.store(clock);
}

// mIndexCounter is left alone, so indices handed out after a reload never repeat earlier ones.
void CVodirNetCloudSaveManifest::Clear()
{
    mLoadedFile.Clear();
    mEntries.clear();
    mTimestamp = 0;
    mChanged = false;
}

CVodirNetSaveFile* CVodirNetCloudSaveManifest::GetSaveFile(uint32_t index)
{
    // Linear search by index. Indices are unique because each one comes from ++mIndexCounter.
    for (CVodirNetSaveFile& entry : mEntries)
        if (entry.GetIndex() == index)
            return &entry;
    return nullptr;
}

const CVodirNetSaveFile* CVodirNetCloudSaveManifest::GetSaveFile(uint32_t index) const
{
    return const_cast<CVodirNetCloudSaveManifest*>(this)->GetSaveFile(index);
}

std::vector<uint32_t> CVodirNetCloudSaveManifest::GetAllSaves() const
{
    std::vector<uint32_t> indices;
    for (const CVodirNetSaveFile& entry : mEntries)
        indices.push_back(entry.GetIndex());
    return indices;
}

const CVodirNetSaveFile* CVodirNetCloudSaveManifest::FindByName(const NString& name) const
{
    for (const CVodirNetSaveFile& entry : mEntries)
        if (entry.GetName() == name)
            return &entry;
    return nullptr;
}

uint32_t CVodirNetCloudSaveManifest::AddSave(const NString& name)
{
    // Every rejection gives 0, which no entry can have: the counter starts at 1 and is incremented
    // before use, so the first save gets 2.
    if (name.GetStdString().size() > kMaxNameLength || !CVodirNetSaveFile::IsInsideSaveFolder(name) ||
        FindByName(name) != nullptr)
        return 0;
    mEntries.emplace_back(name, ++mIndexCounter);
    // Marked dirty so the next FlushChanges reads its details from disk and writes the manifest.
    mEntries.back().SetDirty(true);
    return mEntries.back().GetIndex();
}

bool CVodirNetCloudSaveManifest::operator==(const CVodirNetCloudSaveManifest& other) const
{
    // Entries are matched by name, not by position, so the same entries in another order compare
    // equal. Equal counts plus every name being found covers all entries, because names are
    // unique.
    if (mTimestamp != other.mTimestamp || mEntries.size() != other.mEntries.size())
        return false;
    for (const CVodirNetSaveFile& entry : mEntries)
    {
        const CVodirNetSaveFile* match = other.FindByName(entry.GetName());
        if (match == nullptr || match->GetItemId() != entry.GetItemId() || match->GetSize() != entry.GetSize() ||
            match->GetChecksum() != entry.GetChecksum())
            return false;
    }
    return true;
}

bool CVodirNetCloudSaveManifest::Deserialise(const NFile& file)
{
    Clear();
    const NFileKind kind = file.GetKind();
    // A path that exists but is not a regular file, or a file of 15 bytes or less, is deleted and
    // then treated as absent. The tag and header alone need 2 + 14 = 16 bytes. If the delete
    // fails, the load fails.
    if (kind != NFileKind::None && (kind != NFileKind::File || file.GetSize() <= 15))
    {
        if (NFile(file).Delete() != kNoErr)
            return false;
    }
    // No file means an empty manifest, not an error; mLoadedFile stays cleared.
    if (!file.Exists())
        return true;

    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read, false) != kNoErr)
        return false;
    uint8_t tag[2] = {};
    uint64_t got = 0;
    // kNErrExhausted still counts as success when both bytes arrived. Any short read, other error
    // or different tag rejects the file.
    const NStatus status = handle.Read(2, tag, got);
    if ((status != kNoErr && status != kNErrExhausted) || got < 2 || Get16(tag) != kFormatTag)
        return false;
    if (!ReadManifestV1(handle))
    {
        // A failed read must not leave half a list behind. mTimestamp may already hold the value
        // read from the header.
        mEntries.clear();
        return false;
    }
    mLoadedFile = file;
    return true;
}

bool CVodirNetCloudSaveManifest::ReadManifestV1(NFileHandle& handle)
{
    // Everything after the raw two-byte tag goes through the scrambling stream, with the same
    // settings Serialise uses.
    CVodirNetObfuscatedStream stream(handle, kModulus, kAddend, kMultiplier, kSeed, kFeedback);
    uint8_t header[kHeaderSize];
    if (!ReadExactly(stream, header, sizeof(header)))
        return false;
    // Header layout: the count at offset 0 and the timestamp at offset 6; bytes 2 to 5 are not
    // read.
    const uint16_t count = Get16(header);
    const uint64_t timestamp = Get64(header + 6);
    // A timestamp at or below kOldestTimestamp, including 0, rejects the whole file.
    if (timestamp <= kOldestTimestamp)
        return false;
    mTimestamp = timestamp;

    size_t read = 0;
    while (true)
    {
        // The count is only checked once the stream ends: exactly `count` entries is valid, and
        // fewer or more fails.
        if (stream.HasFinished())
            return read == count;
        uint8_t head[kEntryHeadSize];
        if (!ReadExactly(stream, head, sizeof(head)))
            return false;
        // Entry head layout: item id at 0 (8 bytes), size at 8, checksum at 12, check value at 16,
        // two reserved bytes at 20, and the name length at 22.
        const uint16_t length = Get16(head + 22);
        if (length > kMaxNameLength)
            return false;
        std::string name(length, '\0');
        if (length != 0 && !ReadExactly(stream, name.data(), length))
            return false;
        if (ComputeCheckValue(head, name) != Get32(head + 16))
            return false;
        // Names come from outside: each must be a plain relative path that stays in the save folder.
        const NString entryName(name);
        if (name.find('\0') != std::string::npos || !CVodirNetSaveFile::IsValidName(entryName))
            return false;
        // The folder check only applies once a save folder is set; with an empty base path, any
        // valid name passes.
        if (!CVodirNetSaveFile::GetBasePath().IsEmpty() && !CVodirNetSaveFile::IsInsideSaveFolder(entryName))
            return false;
        // A repeated name fails the whole manifest, which keeps names unique for FindByName,
        // AddSave and operator==.
        if (FindByName(entryName) != nullptr)
            return false;
        CVodirNetSaveFile entry(entryName, ++mIndexCounter);
        entry.SetItemId(Get64(head));
        entry.SetSize(Get32(head + 8));
        entry.SetChecksum(Get32(head + 12));
        mEntries.push_back(entry);
        ++read;
    }
}

bool CVodirNetCloudSaveManifest::Serialise(const NFile& file)
{
    NFileHandle handle;
    if (!file.IsValid() || handle.Open(file, NFilePermission::ReadWrite, true) != kNoErr)
        return false;
    // Truncates first, so a shorter manifest leaves no old bytes at the end of the file.
    if (handle.SetSize(0) != kNoErr)
    {
        handle.Close();
        return false;
    }
    uint8_t tag[2];
    Put16(tag, kFormatTag);
    uint64_t written = 0;
    if (handle.Write(2, tag, written) != kNoErr || written != 2)
    {
        handle.Close();
        NFile(file).Delete();
        return false;
    }
    // The tag is written raw; only the header and the entries pass through the stream, as
    // ReadManifestV1 expects.
    CVodirNetObfuscatedStream stream(handle, kModulus, kAddend, kMultiplier, kSeed, kFeedback);
    uint8_t header[kHeaderSize] = {};
    Put16(header, uint16_t(mEntries.size()));
    Put64(header + 6, mTimestamp);
    bool ok = stream.Write(header, sizeof(header));
    for (size_t index = 0; ok && index < mEntries.size(); ++index)
    {
        const CVodirNetSaveFile& entry = mEntries[index];
        const std::string& name = entry.GetName().GetStdString();
        uint8_t head[kEntryHeadSize] = {};
        Put64(head, entry.GetItemId());
        Put32(head + 8, uint32_t(entry.GetSize()));
        Put32(head + 12, entry.GetChecksum());
        // The reserved bytes are written as zero. The check value is computed last, after every
        // other field and the name length are in place.
        Put16(head + 20, 0);
        Put16(head + 22, uint16_t(name.size()));
        Put32(head + 16, ComputeCheckValue(head, name));
        ok = stream.Write(head, sizeof(head)) && stream.Write(name.data(), name.size());
    }
    // The close result is checked as well. Any write or close failure deletes the partial file, so
    // no half-written manifest stays under that name.
    const bool closed = handle.Close() == kNoErr;
    if (!ok || !closed)
    {
        NFile(file).Delete();
        return false;
    }
    return true;
}

CVodirNetCloudSaveManifest::FlushResult CVodirNetCloudSaveManifest::FlushChanges(const NFile& file)
{
    bool changed = mChanged;
    for (CVodirNetSaveFile& entry : mEntries)
    {
        // Each dirty entry is re-read from disk before writing, and its flag is cleared even if
        // the write later fails.
        if (entry.GetAndClearDirtyFlag())
        {
            entry.UpdateFromDisk();
            changed = true;
        }
    }
    if (!changed)
        return kFlushUnchanged;

    const uint64_t previous = mTimestamp;
    // The new timestamp goes into the written file. On failure the old timestamp is restored, so
    // memory matches the file still on disk.
    mTimestamp = Now();
    // Written beside the file and renamed over it, so a failed write never leaves a damaged manifest.
    const NFile temporary = file.IsValid() ? file.GetParent().GetChild(NString(file.GetName().GetStdString() + ".tmp"))
                                           : NFile();
    bool ok = temporary.IsValid() && Serialise(temporary);
    if (ok)
    {
        NFile moved = temporary;
        ok = moved.RenameTo(file) == kNoErr;
        if (!ok)
            moved.Delete();
    }
    if (!ok)
    {
        // Kept as changed so that a later flush tries again.
        mTimestamp = previous;
        mChanged = true;
        return kFlushFailed;
    }
    mChanged = false;
    // Records the file now holding this manifest, as Deserialise does after a successful read.
    mLoadedFile = file;
    return kFlushWritten;
}

void CVodirNetCloudSaveManifest::UpdateFileInfoFromDisk()
{
    // erase returns the next iterator, so the loop only advances when it keeps the entry.
    for (auto it = mEntries.begin(); it != mEntries.end();)
    {
        const NFile file = it->GetFile(false);
        if (!file.IsValid() || !file.Exists())
        {
            // A removal sets mChanged directly, since no entry is left to carry a dirty flag.
            it = mEntries.erase(it);
            mChanged = true;
            continue;
        }
        if (!it->MatchesDisk())
        {
            // A changed file is re-read now and also marked dirty, so FlushChanges counts it as a
            // change and refreshes it again before writing.
            it->UpdateFromDisk();
            it->SetDirty(true);
        }
        ++it;
    }
}
