#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

// A key numbering, and the column of a key-mapping record that holds it.
enum KKeyType : int32_t
{
    kKKeyTypeVodirKeyCode = 0,
    kKKeyTypeWinVirtualKey = 1,
    kKKeyTypeWinDirectInput = 2,
    kKKeyTypeWinScanCode = 3, // an extended key is 256 plus its scan code
    kKKeyTypeMacScanCode = 4,
    kKKeyTypeSDLScanCode = 5,
    kKKeyTypeHIDUsage = 6,
    kKKeyTypeRezuScanCode = 7,
};

// One key in every numbering, indexed by KKeyType.
struct SKeyMapping
{
    uint32_t values[8];
};

// Static tables that translate one key numbering into another.
class CVodirKeyConverter
{
  public:
    static constexpr uint32_t kNoValue = 0xFFFFFFFF;

    // The same key in the target numbering, or kNoValue.
    static uint32_t GetValue(KKeyType from, KKeyType to, uint32_t value);
    // The record carrying the value in the numbering, or null.
    static const SKeyMapping* GetKeyInfo(KKeyType type, uint32_t value);
    static void InitialiseTables();

  private:
    // Maps the letter virtual keys to the layout's letters (under the lock, before the flag is set).
    static void LocaliseLetterKeys();

    static std::map<uint32_t, const SKeyMapping*> mVodirKeyCode;
    static std::map<uint32_t, const SKeyMapping*> mWinVirtualKey;
    static std::map<uint32_t, const SKeyMapping*> mWinDirectInput;
    static std::map<uint32_t, const SKeyMapping*> mWinScanCode;
    static std::map<uint32_t, const SKeyMapping*> mMacScanCode;
    static std::map<uint32_t, const SKeyMapping*> mSDLScanCode;
    static std::map<uint32_t, const SKeyMapping*> mHIDUsage;
    static std::map<uint32_t, const SKeyMapping*> mRezuScanCode;
    static std::map<uint32_t, uint32_t> mWinVKLocaliseMap;
    static std::map<uint32_t, uint32_t> mWinVKUnlocaliseMap;
    static std::atomic<bool> mInitialised;
    static std::mutex mLock;
};
