/*
 * Builds the byte table for the run-time form of the export-name hash and keeps each emulated
 * DLL's exports keyed by that hash. Named tables store filled names in a map and pending names in
 * a set; FillPending moves a name from the set to the map under the mutex. Ordinal tables only
 * index a caller-owned vector.
 */
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

#include <utility>

namespace
{
// Runs the header hash's eight bit steps, with the same constant, on one byte value, giving that
// byte's table entry.
constexpr uint64_t TableEntry(uint64_t index)
{
    uint64_t value = index;
    for (int bit = 0; bit < 8; ++bit)
        value = (value & 1) != 0 ? (value >> 1) ^ 0xC96C5795D7870F42ull : value >> 1;
    return value;
}

template <size_t... Index> constexpr std::array<uint64_t, 256> MakeTable(std::index_sequence<Index...>)
{
    return {TableEntry(Index)...};
}
} // namespace

// Filled during static initialization, before any run-time hash can use it.
const std::array<uint64_t, 256> kStringHashConstants = MakeTable(std::make_index_sequence<256>());

uint64_t BrixExportNameHashRuntime(const char* name)
{
    uint64_t hash = ~uint64_t(0);
    // One table lookup per byte replaces the eight shifts of the constexpr form and gives the same
    // result; an empty name hashes to all ones.
    for (const auto* byte = reinterpret_cast<const uint8_t*>(name); *byte != 0; ++byte)
        hash = kStringHashConstants[(*byte ^ hash) & 0xFF] ^ (hash >> 8);
    return hash;
}

CWPEFakeExportInfo::CWPEFakeExportInfo(const CWPEFakeExportRecord* records, size_t count)
{
    // The identity hash uses the CRC value directly as the bucket hash.
    mFunctions.max_load_factor(1.0f);
    for (size_t i = 0; i < count; ++i)
    {
        // With duplicate hashes, emplace keeps the first record.
        if (records[i].function != nullptr)
            mFunctions.emplace(records[i].hash, records[i].function);
        else
            mPending.insert(records[i].hash);
    }
}

CWPEFakeExportInfo::CWPEFakeExportInfo(const std::vector<void*>* ordinals, uint32_t base)
    : mOrdinals(ordinals), mOrdinalBase(base)
{
    mFunctions.max_load_factor(1.0f);
}

size_t CWPEFakeExportInfo::GetRecordCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFunctions.size();
}

bool CWPEFakeExportInfo::FillPending(const char* name, void* function) const
{
    if (name == nullptr || function == nullptr)
        return false;
    const uint64_t hash = BrixExportNameHashRuntime(name);
    std::lock_guard<std::mutex> lock(mMutex);
    // A name that is not in the set returns zero here, so each pending name can be filled only
    // once and later calls return false.
    if (mPending.erase(hash) == 0)
        return false;
    mFunctions.emplace(hash, function);
    return true;
}

void* CWPEFakeExportInfo::operator[](const char* name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFunctions.empty() || name == nullptr)
        return nullptr;
    auto found = mFunctions.find(BrixExportNameHashRuntime(name));
    return found != mFunctions.end() ? found->second : nullptr;
}

void* CWPEFakeExportInfo::operator[](unsigned short ordinal) const
{
    // With base 17 and one entry, ordinal 17 maps to index 0, while 16 and 18 answer null. No lock
    // is taken because the vector is not changed through this table.
    if (mOrdinals == nullptr || ordinal < mOrdinalBase || ordinal - mOrdinalBase >= mOrdinals->size())
        return nullptr;
    return (*mOrdinals)[ordinal - mOrdinalBase];
}
