#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// CRC-64 (reflected ECMA-182 polynomial, register starting at all ones, no final XOR) of an export name's
// bytes: case-sensitive, nothing trimmed. Names are found by this hash alone; their text is never stored.
constexpr uint64_t BrixExportNameHash(const char* name)
{
    uint64_t hash = ~uint64_t(0);
    for (; *name != '\0'; ++name)
    {
        hash ^= uint8_t(*name);
        for (int bit = 0; bit < 8; ++bit)
            hash = (hash & 1) != 0 ? (hash >> 1) ^ 0xC96C5795D7870F42ull : hash >> 1;
    }
    return hash;
}

// The 256-entry table of the hash, for the one-pass lookup at run time.
extern const std::array<uint64_t, 256> kStringHashConstants;
uint64_t BrixExportNameHashRuntime(const char* name);

// One exported name of an emulated DLL. A null function marks a pending name, one whose function a library
// above the emulation hands over at its start-up (FillPending); until then the name answers null.
struct CWPEFakeExportRecord
{
    uint64_t hash;
    void* function;
};

// The exports of one emulated system DLL: a name table, or (COMCTL32) an ordinal vector.
class CWPEFakeExportInfo
{
  public:
    CWPEFakeExportInfo(const CWPEFakeExportRecord* records, size_t count);
    // The vector must outlive the table.
    CWPEFakeExportInfo(const std::vector<void*>* ordinals, uint32_t base);

    void* operator[](const char* name) const;
    void* operator[](unsigned short ordinal) const;

    size_t GetRecordCount() const;

    // Points a pending name at its function. A library above the emulation calls this at its start-up for
    // the names it builds; false for a name that is not pending in this table (or already filled).
    bool FillPending(const char* name, void* function) const;

  private:
    struct IdentityHash
    {
        size_t operator()(uint64_t value) const noexcept { return size_t(value); }
    };

    mutable std::mutex mMutex; // pending names are filled while others may look names up
    mutable std::unordered_map<uint64_t, void*, IdentityHash> mFunctions;
    mutable std::unordered_set<uint64_t, IdentityHash> mPending;
    const std::vector<void*>* mOrdinals = nullptr;
    uint32_t mOrdinalBase = 1;
};

#define BRIX_EXPORT(name)                                                                                    \
    {                                                                                                        \
        BrixExportNameHash(#name), reinterpret_cast<void*>(&name)                                            \
    }
#define BRIX_EXPORT_AS(name, function)                                                                       \
    {                                                                                                        \
        BrixExportNameHash(#name), reinterpret_cast<void*>(&function)                                        \
    }
#define BRIX_EXPORT_PENDING(name)                                                                            \
    {                                                                                                        \
        BrixExportNameHash(#name), nullptr                                                                   \
    }

// The tables, one per emulated DLL, each built on first use.
const CWPEFakeExportInfo& GetADVAPI32_dllExportInfo();
const CWPEFakeExportInfo& Getapi_ms_win_crt_heap_l1_1_0_dllExportInfo();
const CWPEFakeExportInfo& GetCOMCTL32_dllExportInfo();
const CWPEFakeExportInfo& Getd3d8_dllExportInfo();
const CWPEFakeExportInfo& Getd3d9_dllExportInfo();
const CWPEFakeExportInfo& Getd3d10_dllExportInfo();
const CWPEFakeExportInfo& Getd3d11_dllExportInfo();
const CWPEFakeExportInfo& GetD3DCOMPILER_46_dllExportInfo();
const CWPEFakeExportInfo& Getdbghelp_dllExportInfo();
const CWPEFakeExportInfo& Getddraw_dllExportInfo();
const CWPEFakeExportInfo& GetDINPUT8_dllExportInfo();
const CWPEFakeExportInfo& GetDSOUND_dllExportInfo();
const CWPEFakeExportInfo& Getdxgi_dllExportInfo();
const CWPEFakeExportInfo& GetIMM32_dllExportInfo();
const CWPEFakeExportInfo& GetGDI32_dllExportInfo();
const CWPEFakeExportInfo& GetKERNEL32_dllExportInfo();
const CWPEFakeExportInfo& Getole32_dllExportInfo();
const CWPEFakeExportInfo& GetSHELL32_dllExportInfo();
const CWPEFakeExportInfo& GetUSER32_dllExportInfo();
const CWPEFakeExportInfo& GetUSERENV_dllExportInfo();
const CWPEFakeExportInfo& GetUSP10_dllExportInfo();
const CWPEFakeExportInfo& GetVERSION_dllExportInfo();
const CWPEFakeExportInfo& GetWINHTTP_dllExportInfo();
const CWPEFakeExportInfo& GetWININET_dllExportInfo();
const CWPEFakeExportInfo& GetWindowsCodecs_dllExportInfo();
const CWPEFakeExportInfo& GetXINPUT1_3_dllExportInfo();
const CWPEFakeExportInfo& GetXINPUT9_1_0_dllExportInfo();
