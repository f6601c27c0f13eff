/*
 * Translates a key from one numbering into another through lookup maps built on first use from the
 * static table kKeyMappings. Each map goes from a value in one numbering to the table row that
 * holds it. An atomic flag with a mutex and a second check makes the build happen once, and
 * readers who see the flag take no lock. Alongside, two maps swap letter virtual keys to and from
 * the letters that keyboard layout 0 puts on those keys. GetValue applies them on the virtual-key
 * side of a conversion.
 */
#include "Input/CVodirKeyConverter.h"

#include "Input/CVodirKeyboardLayout.h"

#include <iterator>
#include <vector>

namespace
{
// Order matters: where two rows share a value, the earlier one wins.
const SKeyMapping kKeyMappings[] = {
    {63, 65, 30, 30, 0, 4, 4, 4},
    {64, 66, 48, 48, 11, 5, 5, 5},
    {65, 67, 46, 46, 8, 6, 6, 6},
    {66, 68, 32, 32, 2, 7, 7, 7},
    {67, 69, 18, 18, 14, 8, 8, 8},
    {68, 70, 33, 33, 3, 9, 9, 9},
    {69, 71, 34, 34, 5, 10, 10, 10},
    {70, 72, 35, 35, 4, 11, 11, 11},
    {71, 73, 23, 23, 34, 12, 12, 12},
    {72, 74, 36, 36, 38, 13, 13, 13},
    {73, 75, 37, 37, 40, 14, 14, 14},
    {74, 76, 38, 38, 37, 15, 15, 15},
    {75, 77, 50, 50, 46, 16, 16, 16},
    {76, 78, 49, 49, 45, 17, 17, 17},
    {77, 79, 24, 24, 31, 18, 18, 18},
    {78, 80, 25, 25, 35, 19, 19, 19},
    {79, 81, 16, 16, 12, 20, 20, 20},
    {80, 82, 19, 19, 15, 21, 21, 21},
    {81, 83, 31, 31, 1, 22, 22, 22},
    {82, 84, 20, 20, 17, 23, 23, 23},
    {83, 85, 22, 22, 32, 24, 24, 24},
    {84, 86, 47, 47, 9, 25, 25, 25},
    {85, 87, 17, 17, 13, 26, 26, 26},
    {86, 88, 45, 45, 7, 27, 27, 27},
    {87, 89, 21, 21, 16, 28, 28, 28},
    {88, 90, 44, 44, 6, 29, 29, 29},
    {53, 48, 11, 11, 29, 39, 39, 39},
    {54, 49, 2, 2, 18, 30, 30, 30},
    {55, 50, 3, 3, 19, 31, 31, 31},
    {56, 51, 4, 4, 20, 32, 32, 32},
    {57, 52, 5, 5, 21, 33, 33, 33},
    {58, 53, 6, 6, 23, 34, 34, 34},
    {59, 54, 7, 7, 22, 35, 35, 35},
    {60, 55, 8, 8, 26, 36, 36, 36},
    {61, 56, 9, 9, 28, 37, 37, 37},
    {62, 57, 10, 10, 25, 38, 38, 38},
    {0, 112, 59, 59, 122, 58, 58, 58},
    {1, 113, 60, 60, 120, 59, 59, 59},
    {2, 114, 61, 61, 99, 60, 60, 60},
    {3, 115, 62, 62, 118, 61, 61, 61},
    {4, 116, 63, 63, 96, 62, 62, 62},
    {5, 117, 64, 64, 97, 63, 63, 63},
    {6, 118, 65, 65, 98, 64, 64, 64},
    {7, 119, 66, 66, 100, 65, 65, 65},
    {8, 120, 67, 67, 101, 66, 66, 66},
    {9, 121, 68, 68, 109, 67, 67, 67},
    {10, 122, 87, 87, 103, 68, 68, 68},
    {11, 123, 88, 88, 111, 69, 69, 69},
    {12, 124, 100, 100, 105, 104, 104, 104},
    {13, 125, 101, 101, 107, 105, 105, 105},
    {14, 126, 102, 102, 113, 106, 106, 106},
    {15, 127, 103, 103, 106, 107, 107, 107},
    {16, 128, 104, 104, 64, 108, 108, 108},
    {17, 129, 105, 105, 79, 109, 109, 109},
    {18, 130, 106, 106, 80, 110, 110, 110},
    {19, 131, 107, 107, 90, 111, 111, 111},
    {20, 40, 208, 336, 125, 81, 81, 81},
    {21, 37, 203, 331, 123, 80, 80, 80},
    {22, 39, 205, 333, 124, 79, 79, 79},
    {23, 38, 200, 328, 126, 82, 82, 82},
    {24, 8, 14, 14, 51, 42, 42, 42},
    {25, 20, 58, 58, 57, 57, 57, 57},
    {110, 188, 51, 51, 43, 54, 54, 54},
    {30, 46, 211, 339, 117, 76, 76, 76},
    {31, 35, 207, 335, 119, 77, 77, 77},
    {33, 27, 1, 1, 53, 41, 41, 41},
    {36, 36, 199, 327, 115, 74, 74, 74},
    {28, 162, 29, 29, 59, 224, 224, 224},
    {43, 160, 42, 42, 56, 225, 225, 225},
    {113, 189, 12, 12, 27, 45, 45, 45},
    {99, 144, 69, 325, 71, 83, 83, 83},
    {104, 109, 74, 74, 78, 86, 86, 86},
    {106, 107, 78, 78, 69, 87, 87, 87},
    {39, 34, 209, 337, 121, 78, 78, 78},
    {40, 33, 201, 329, 116, 75, 75, 75},
    {114, 190, 52, 52, 47, 55, 55, 55},
    {29, 163, 157, 285, 62, 228, 228, 228},
    {44, 161, 54, 54, 60, 229, 229, 229},
    {45, 32, 57, 57, 49, 44, 44, 44},
    {46, 9, 15, 15, 48, 43, 43, 43},
    {47, 174, 174, 302, 73, 129, 129, 129},
    {48, 173, 160, 288, 74, 127, 127, 127},
    {49, 175, 176, 304, 72, 128, 128, 128},
    {89, 96, 82, 82, 82, 98, 98, 98},
    {90, 97, 79, 79, 83, 89, 89, 89},
    {91, 98, 80, 80, 84, 90, 90, 90},
    {92, 99, 81, 81, 85, 91, 91, 91},
    {93, 100, 75, 75, 86, 92, 92, 92},
    {94, 101, 76, 76, 87, 93, 93, 93},
    {95, 102, 77, 77, 88, 94, 94, 94},
    {96, 103, 71, 71, 89, 95, 95, 95},
    {97, 104, 72, 72, 91, 96, 96, 96},
    {98, 105, 73, 73, 92, 97, 97, 97},
    {101, 111, 181, 309, 75, 84, 84, 84},
    {105, 106, 55, 55, 67, 85, 85, 85},
    {100, 110, 83, 83, 65, 99, 99, 99},
    {112, 192, 41, 41, 50, 53, 53, 53},
    {34, 0, 0, 0, 63, 0, 0, 0},
    {118, 178, 164, 292, 10, 260, 120, 120},
    {41, 44, 183, 311, 221, 70, 70, 70},
    {52, 93, 221, 349, 110, 101, 101, 101},
    {50, 19, 197, 69, 222, 72, 72, 72},
    {51, 145, 70, 70, 224, 71, 71, 71},
    {37, 164, 56, 56, 58, 226, 226, 226},
    {38, 165, 184, 312, 61, 230, 230, 230},
    {116, 186, 39, 39, 41, 51, 51, 51},
    {107, 220, 43, 43, 42, 49, 49, 49},
    {112, 192, 41, 41, 50, 53, 53, 53},
    {108, 219, 26, 26, 33, 47, 47, 47},
    {117, 191, 53, 53, 44, 56, 56, 56},
    {109, 221, 27, 27, 30, 48, 48, 48},
    {115, 222, 40, 40, 39, 52, 52, 52},
    {111, 187, 13, 13, 24, 46, 46, 46},
    {103, 146, 141, 269, 81, 103, 103, 103},
    {119, 226, 86, 86, 225, 100, 100, 100},
    {124, 179, 125, 125, 93, 137, 0, 0},
    {123, 176, 147, 403, 94, 258, 0, 0},
    {121, 21, 112, 112, 104, 146, 0, 0},
    {120, 177, 150, 406, 102, 259, 0, 0},
    {122, 0, 179, 307, 95, 133, 133, 0},
    {42, 13, 28, 28, 36, 40, 158, 40},
    {32, 13, 28, 28, 52, 40, 40, 40},
    {102, 13, 156, 284, 76, 88, 88, 88},
    {35, 45, 210, 338, 114, 73, 73, 73},
    {35, 47, 210, 338, 114, 117, 117, 117},
    {26, 91, 219, 347, 55, 227, 227, 227},
    {27, 92, 220, 348, 55, 231, 231, 231},
    {28, 17, 29, 29, 59, 224, 224, 224},
    {43, 16, 42, 42, 56, 225, 225, 225},
    {37, 18, 56, 56, 58, 226, 226, 226},
};

// Zero-based row positions in kKeyMappings; inserting or moving rows above them changes which row
// InitialiseTables leaves out.
constexpr size_t kFunctionRow = 97;
constexpr size_t kJISKeypadCommaRow = 119;
} // namespace

// Keys are values in one numbering, and the mapped pointers point into kKeyMappings, which has
// static storage, so they never dangle.
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mVodirKeyCode;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mWinVirtualKey;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mWinDirectInput;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mWinScanCode;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mMacScanCode;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mSDLScanCode;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mHIDUsage;
std::map<uint32_t, const SKeyMapping*> CVodirKeyConverter::mRezuScanCode;
// Localise maps a physical virtual key to the letter code the layout prints on it; unlocalise maps
// that letter code back. Both stay empty unless all 26 letters were found.
std::map<uint32_t, uint32_t> CVodirKeyConverter::mWinVKLocaliseMap;
std::map<uint32_t, uint32_t> CVodirKeyConverter::mWinVKUnlocaliseMap;
std::atomic<bool> CVodirKeyConverter::mInitialised{false};
std::mutex CVodirKeyConverter::mLock;

void CVodirKeyConverter::InitialiseTables()
{
    // Re-checks the flag under the lock, so when two threads race past the unlocked check, the
    // second waits and then returns without rebuilding.
    std::lock_guard guard(mLock);
    if (mInitialised.load())
        return;

    for (size_t row = 0; row < std::size(kKeyMappings); ++row)
    {
        const SKeyMapping* record = &kKeyMappings[row];
        const uint32_t* v = record->values;
        mVodirKeyCode.emplace(v[kKKeyTypeVodirKeyCode], record);
        mMacScanCode.emplace(v[kKKeyTypeMacScanCode], record);
        mWinScanCode.emplace(v[kKKeyTypeWinScanCode], record);
        // Row kFunctionRow enters only the key-code, Mac, Windows scan, HID and Rezu maps. Row
        // kJISKeypadCommaRow misses only the virtual-key map.
        if (row != kFunctionRow)
        {
            mSDLScanCode.emplace(v[kKKeyTypeSDLScanCode], record);
            mWinDirectInput.emplace(v[kKKeyTypeWinDirectInput], record);
            if (row != kJISKeypadCommaRow)
                mWinVirtualKey.emplace(v[kKKeyTypeWinVirtualKey], record);
        }
        // Zeros are skipped so that rows with no HID or Rezu value cannot claim key 0. For
        // example, row {124, 179, 125, 125, 93, 137, 0, 0} enters neither map.
        if (v[kKKeyTypeHIDUsage] != 0)
            mHIDUsage.emplace(v[kKKeyTypeHIDUsage], record);
        if (v[kKKeyTypeRezuScanCode] != 0)
            mRezuScanCode.emplace(v[kKKeyTypeRezuScanCode], record);
    }
    // Runs while the lock is still held, before the flag, because it reads mVodirKeyCode and fills
    // maps that lock-free readers use.
    LocaliseLetterKeys();
    // Only now: readers past the flag take no lock, so every map must be complete.
    mInitialised.store(true);
}

void CVodirKeyConverter::LocaliseLetterKeys()
{
    // Bend the letter virtual keys to the layout.
    CVodirKeyboardLayout layout(0);
    std::vector<uint32_t> strays;
    int letters = 0;
    // Scans key codes 53 to 124 inclusive. A key counts only when layout 0 gives it a lowercase a
    // to z with no modifiers and it has a row in mVodirKeyCode.
    for (int32_t key = 53; key <= 124; ++key)
    {
        uint32_t ch = layout.KeyCodeToUTF32(static_cast<KKeyCode>(key), 0);
        auto found = mVodirKeyCode.find(static_cast<uint32_t>(key));
        if (ch < 'a' || ch > 'z' || found == mVodirKeyCode.end())
            continue;
        uint32_t vk = found->second->values[kKKeyTypeWinVirtualKey];
        // Uppercase ASCII matches the letter virtual-key codes 65 to 90; for example, 'q' (113)
        // becomes 81.
        uint32_t upper = ch - 'a' + 'A';
        mWinVKLocaliseMap[vk] = upper;
        mWinVKUnlocaliseMap[upper] = vk;
        ++letters;
        // A stray is a virtual key outside 65 to 90 that carries a letter on this layout.
        if (vk < 65 || vk > 90)
            strays.push_back(vk);
    }
    // Unless exactly 26 letter keys were found, both maps are cleared, and GetValue then passes
    // virtual keys through unchanged.
    if (letters != 26)
    {
        mWinVKLocaliseMap.clear();
        mWinVKUnlocaliseMap.clear();
        return;
    }
    // Pairs each stray with the lowest letter code that no key took. Say the key with virtual key
    // 81 types no letter and a stray virtual key 186 types 'q'. Then 186 and 81 already map to
    // each other, 81 is free, and this loop adds 81 to 186 and 186 to 81, completing the swap.
    uint32_t next = 65;
    for (uint32_t vk : strays)
    {
        while (next <= 90 && mWinVKLocaliseMap.count(next) != 0)
            ++next;
        // With more strays than free letter codes, the leftover strays get no reverse pairing.
        if (next > 90)
            break;
        mWinVKLocaliseMap[next] = vk;
        mWinVKUnlocaliseMap[vk] = next;
        ++next;
    }
}

const SKeyMapping* CVodirKeyConverter::GetKeyInfo(KKeyType type, uint32_t value)
{
    // kNoValue is rejected before any lookup, so it never matches a row.
    if (value == kNoValue)
        return nullptr;
    const std::map<uint32_t, const SKeyMapping*>* map = nullptr;
    switch (type)
    {
    case kKKeyTypeVodirKeyCode: map = &mVodirKeyCode; break;
    case kKKeyTypeWinVirtualKey: map = &mWinVirtualKey; break;
    case kKKeyTypeWinDirectInput: map = &mWinDirectInput; break;
    case kKKeyTypeWinScanCode: map = &mWinScanCode; break;
    case kKKeyTypeMacScanCode: map = &mMacScanCode; break;
    case kKKeyTypeSDLScanCode: map = &mSDLScanCode; break;
    case kKKeyTypeHIDUsage: map = &mHIDUsage; break;
    case kKKeyTypeRezuScanCode: map = &mRezuScanCode; break;
    default: return nullptr;
    }
    // Lazy build on first use; the map pointer chosen above is static, so choosing it earlier is
    // harmless.
    if (!mInitialised.load())
        InitialiseTables();
    auto found = map->find(value);
    return found == map->end() ? nullptr : found->second;
}

uint32_t CVodirKeyConverter::GetValue(KKeyType from, KKeyType to, uint32_t value)
{
    if (!mInitialised.load())
        InitialiseTables();
    // A virtual key coming in is read as localised, and its letter is turned back into the
    // physical virtual key before the lookup. A virtual-key-to-virtual-key conversion skips this
    // and maps a value to itself.
    if (from == kKKeyTypeWinVirtualKey && to != kKKeyTypeWinVirtualKey)
    {
        auto found = mWinVKUnlocaliseMap.find(value);
        if (found != mWinVKUnlocaliseMap.end())
            value = found->second;
    }
    uint32_t result = kNoValue;
    const SKeyMapping* record = GetKeyInfo(from, value);
    // Casting makes a negative `to` huge, so any type outside 0 to 7 yields kNoValue instead of
    // reading past values[8]. For example, key code 63 to HID usage finds row {63, 65, 30, 30, 0,
    // 4, 4, 4} and returns 4.
    if (record != nullptr && static_cast<uint32_t>(to) <= 7)
        result = record->values[to];
    // A virtual key going out is localised. kNoValue passes through, since the localise keys are
    // all table virtual keys or 65 to 90.
    if (to == kKKeyTypeWinVirtualKey && from != kKKeyTypeWinVirtualKey)
    {
        auto found = mWinVKLocaliseMap.find(result);
        if (found != mWinVKLocaliseMap.end())
            result = found->second;
    }
    return result;
}
