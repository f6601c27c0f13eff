/*
 * Emulates the Windows registry calls on a CRegistry tree that is opened from a file on the first
 * lookup. A handle is either a predefined root value, which maps by name to a top-level key of the
 * tree, or the raw address of a CRegistryKey. A lookup accepts an address only while it is counted
 * in the open-key table. Most entry points take the global registry mutex, and lookups and the
 * handle table expect the caller to hold it. Closing the registry clears the root and the table,
 * so the next lookup opens the file again.
 */
#include "Registry/CVodirBrixRegistry.h"
#include "Ini/CVodirBrixPrivateProfile.h"

#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "Text/BrixNarrowText.h"
#include "NBundle.h"
#include "NFileUtilities.h"
#include "NSystemUtilities.h"

#include <cstring>
#include <unordered_map>

namespace Brixwin
{
namespace
{
// Root of the opened tree. It is null until auto-initialisation succeeds, and again after
// CloseBrixRegistry, which makes the next lookup reopen the file.
CRegistryKey* gRoot = nullptr;
// Open count for each key address handed out; the entry is erased when its count drops to zero.
std::unordered_map<const CRegistryKey*, size_t> gOpenKeys; // guarded by the registry lock

struct RootName
{
    uint32_t index;
    const char* name;
};
// Predefined handle values are 0x80000000 plus these indexes. Index 4 has no entry, so that handle
// is never treated as a root.
const RootName kRoots[] = {{0, "HKEY_CLASSES_ROOT"},
                           {1, "HKEY_CURRENT_USER"},
                           {2, "HKEY_LOCAL_MACHINE"},
                           {3, "HKEY_USERS"},
                           {5, "HKEY_CURRENT_CONFIG"}};

const char* RootNameFor(HKEY key)
{
    // Predefined handles are 32-bit values sign-extended into the pointer. For example,
    // HKEY_LOCAL_MACHINE arrives as 0xFFFFFFFF80000002: the high half is all ones and the low half
    // is 0x80000000 + 2, which gives "HKEY_LOCAL_MACHINE". Any other value, including a key
    // address, gives null.
    const auto value = uint64_t(reinterpret_cast<uintptr_t>(key));
    if ((value >> 32) != 0xFFFFFFFFu)
        return nullptr;
    for (const RootName& root : kRoots)
        if (uint32_t(value) == 0x80000000u + root.index)
            return root.name;
    return nullptr;
}

NString& AppKeyPath()
{
    // Function-local static that SetBrixAppRegistryKey replaces; here it is only returned or
    // overwritten.
    static NString path("Software\\Vodir Interactive\\App");
    return path;
}

void FillTree(CRegistryKey& top)
{
    // The top-level keys carry the names RootNameFor returns, so StartKey can reach each
    // predefined root with GetSubKey.
    for (const char* name :
         {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"})
        top.CreateSubKey(name);
    CRegistryKey* machine = top.CreateSubKey("HKEY_LOCAL_MACHINE");
    machine->CreateSubKey("Software");
    CRegistryKey* system = machine->CreateSubKey("Hardware")->CreateSubKey("Description")->CreateSubKey("System");
    // Rebuilt at every start, so a file copied from another device does not keep its processors.
    ForgetBrixKeyHandles(system->GetSubKey("CentralProcessor") ? system->GetSubKey("CentralProcessor") : nullptr);
    system->DeleteSubKey("CentralProcessor");
    CRegistryKey* processors = system->CreateSubKey("CentralProcessor");
    const NString name = NSystemUtilities::GetCPUName();
    const NString vendor = NSystemUtilities::GetCPUVendorID();
    const int megahertz = int(NSystemUtilities::GetCPUSpeed(1000000));
    // One subkey per processor, named by its index: four processors give "0" to "3", each holding
    // the same name, vendor and speed.
    for (uint32_t i = 0; i < NSystemUtilities::GetCPUCount(false); ++i)
    {
        CRegistryKey* processor = processors->CreateSubKey(NString::Format("%u", i));
        processor->SetString("Identifier", name);
        processor->SetString("VendorIdentifier", vendor);
        processor->SetString("ProcessorNameString", name);
        processor->SetInteger("~MHz", megahertz);
    }
}

// Moves the registry's folder from the old system preferences location when only that one has it.
void MoveFromOldLocation(const NString& path, const NFile& newBase)
{
    const NFile oldBase("/Library/Preferences");
    if (!oldBase.IsDirectory() || !newBase.IsDirectory())
        return;
    NString name;
    CFileUtilities::GetFileNameFromPath(path, name, kFilePathStylePOSIX);
    const std::string& text = path.GetStdString();
    // Cuts the file name off the path and keeps the folder with its trailing slash. For example,
    // "Prefs/Registry.xml" with file name "Registry.xml" gives "Prefs/". A bare file name gives an
    // empty folder, and nothing moves.
    const std::string folder = text.substr(0, text.size() - name.GetUTF8Size());
    if (folder.empty() || folder == "/")
        return;
    const NFile oldFolder(oldBase.GetPath() + "/" + NString(folder));
    NFile newFolder(newBase.GetPath() + "/" + NString(folder));
    // Moves only when the old folder exists and the new one does not, so existing data at the new
    // place is never replaced.
    if (!oldFolder.IsDirectory() || newFolder.IsDirectory())
        return;
    NFile parent = newFolder.GetParent();
    // The new folder's parent is created first so that the rename has somewhere to land.
    CFileUtilities::CreateFullPath(parent);
    NFile(oldFolder).RenameTo(newFolder);
}

NStatus DoAutoInitialise(NString path)
{
    const NBundle bundle = NBundle::GetMain();
    const bool hasBundle = bundle.IsValid();
    // When the caller gives no path, the main bundle's VodirRegistryPath entry is used, and
    // failing that a temporary file path. Without a valid bundle the path stays empty, and the
    // call returns kNErrNotFound once the base folder is chosen.
    if (path.IsEmpty() && hasBundle)
    {
        path = bundle.GetInfoString("VodirRegistryPath");
        if (path.IsEmpty())
            path = NFileUtilities::GetTemporaryFile(NString()).GetPath();
    }

    NFile base;
    // A path starting with "Containers" resolves under ~/Library. Any other path resolves under
    // the user's application support folder, after a possible move from the old location.
    if (path.StartsWith("Containers"))
        base = NFileUtilities::GetHomeDirectory().GetChild("Library");
    else
    {
        base = NFileUtilities::GetDirectory(kNLocationAppSupport, kNDomainUser, true);
        MoveFromOldLocation(path, base);
    }
    if (path.IsEmpty())
        return kNErrNotFound;

    CRegistry& registry = GetBrixGlobalRegistry();
    NStatus status = registry.Open(path, kFilePathStylePOSIX, base);
    if (status == kNoErr)
    {
        gRoot = registry.GetRoot();
        // FillTree runs on every successful open, so the processor keys are rebuilt each time.
        if (gRoot == nullptr)
            status = kNErrMemory;
        else
            FillTree(*gRoot);
    }
    // The application support folder is taken from the registry's parent folder even when opening
    // failed.
    CVodirFolders::SetAppSupport(registry.GetParentFolder());
    return status;
}

CRegistryKey* StartKey(HKEY key, LONG* error)
{
    // A null handle starts above the predefined roots, at the top of the tree.
    if (key == nullptr)
        return gRoot;
    if (const char* name = RootNameFor(key))
    {
        CRegistryKey* root = gRoot->GetSubKey(name);
        // A predefined root whose top-level key is missing reports ERROR_CANTOPEN.
        if (root == nullptr && error != nullptr)
            *error = ERROR_CANTOPEN;
        return root;
    }
    auto* candidate = reinterpret_cast<CRegistryKey*>(key);
    // Only addresses handed out and still open are keys; anything else would be a wild pointer.
    if (gOpenKeys.count(candidate) == 0)
    {
        if (error != nullptr)
            *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return candidate;
}

CRegistryKey* Locate(CRegistryKey* start, const std::string& path)
{
    if (start == nullptr || path.empty())
        return start;
    // Splits at the first backslash and recurses, and a null key at any step carries through to
    // the result. For example, "Software\\App" finds "Software" under start, then "App" under
    // that. Empty segments, such as from a leading or doubled backslash, leave the key unchanged.
    const size_t split = path.find('\\');
    if (split == std::string::npos)
        return start->GetSubKey(NString(path));
    CRegistryKey* first = Locate(start, path.substr(0, split));
    return Locate(first, path.substr(split + 1));
}
} // namespace

NMutex& GetGlobalRegistryMutex()
{
    // Allocated and never deleted, so the lock stays usable while other static objects are
    // destroyed.
    static NMutex* lock = new NMutex(3000);
    return *lock;
}

CRegistry& GetBrixGlobalRegistry()
{
    static CRegistry registry;
    return registry;
}

bool IsBrixPredefinedKey(HKEY key)
{
    return RootNameFor(key) != nullptr;
}

NString GetBrixRootKeyName(HKEY key)
{
    const char* name = RootNameFor(key);
    return name != nullptr ? NString(name) : NString();
}

CRegistryKey* LocateBrixKey(HKEY key, const NString& path, LONG* error)
{
    // The error starts as ERROR_CANTOPEN and becomes ERROR_SUCCESS only when a key is found.
    // StartKey may overwrite it with ERROR_INVALID_HANDLE.
    if (error != nullptr)
        *error = ERROR_CANTOPEN;
    // The first lookup opens the registry at its default location. On failure gRoot stays null, so
    // the next lookup tries again.
    if (gRoot == nullptr && DoAutoInitialise(NString()) != kNoErr)
        return nullptr;
    CRegistryKey* start = StartKey(key, error);
    if (start == nullptr)
        return nullptr;
    CRegistryKey* found = Locate(start, path.GetStdString());
    if (found != nullptr && error != nullptr)
        *error = ERROR_SUCCESS;
    return found;
}

void RetainBrixKeyHandle(CRegistryKey* key)
{
    // Null is ignored. An address stays accepted until one ReleaseBrixKeyHandle has matched each
    // retain.
    if (key != nullptr)
        ++gOpenKeys[key];
}

LONG ReleaseBrixKeyHandle(HKEY key)
{
    // Predefined roots and null are never counted, so releasing them always succeeds without
    // touching the table.
    if (key == nullptr || IsBrixPredefinedKey(key))
        return ERROR_SUCCESS;
    StNMutex hold(GetGlobalRegistryMutex());
    const auto found = gOpenKeys.find(reinterpret_cast<CRegistryKey*>(key));
    if (found == gOpenKeys.end())
        return ERROR_INVALID_HANDLE;
    // Erasing at zero makes StartKey reject the address from then on.
    if (--found->second == 0)
        gOpenKeys.erase(found);
    return ERROR_SUCCESS;
}

void ForgetBrixKeyHandles(const CRegistryKey* subtree)
{
    if (subtree == nullptr)
        return;
    // Erases every entry the subtree reports as contained, taking the iterator that erase returns
    // so the loop stays valid.
    for (auto it = gOpenKeys.begin(); it != gOpenKeys.end();)
        it = subtree->Contains(it->first) ? gOpenKeys.erase(it) : std::next(it);
}

NFile GetBrixRegistryLocation()
{
    StNMutex hold(GetGlobalRegistryMutex());
    if (gRoot == nullptr && DoAutoInitialise(NString()) != kNoErr)
        return NFile();
    return GetBrixGlobalRegistry().GetParentFolder();
}

void CloseBrixRegistry()
{
    StNMutex hold(GetGlobalRegistryMutex());
    // Closes the tree and flushes the private profiles, then drops all handles and the root so
    // that later lookups reopen the file.
    GetBrixGlobalRegistry().Close();
    Brixwin::FlushBrixPrivateProfiles();
    gOpenKeys.clear();
    gRoot = nullptr;
}

NString GetBrixAppRegistryKey()
{
    return AppKeyPath();
}

void SetBrixAppRegistryKey(const NString& path)
{
    AppKeyPath() = path;
}

void NormaliseBrixRegistryPath(const NString& keyPath, const NString& valueName, NString& outKeyPath,
                               NString& outValueName)
{
    outKeyPath = keyPath;
    outValueName = valueName;
    const std::string& name = valueName.GetStdString();
    // The last backslash splits a value name that carries a key path. For example, key
    // "Software\\App" with value "Window\\Width" becomes key "Software\\App\\Window" and value
    // "Width". A name without a backslash passes through unchanged.
    const size_t split = name.rfind('\\');
    if (split == std::string::npos)
        return;
    outKeyPath = keyPath + "\\" + NString(name.substr(0, split));
    outValueName = NString(name.substr(split + 1));
}

bool HasBrixRegistryValue(const NString& keyPath, const NString& valueName, HKEY root)
{
    HKEY key = nullptr;
    if (RegOpenKeyW(root, keyPath.GetUTF16().c_str(), &key) != ERROR_SUCCESS)
        return false;
    // With every output null, the query only tests whether the value exists; the key is closed
    // before returning.
    const LONG result = RegQueryValueExW(key, valueName.GetUTF16().c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

LONG DeleteBrixRegistryValue(const NString& keyPath, const NString& valueName, HKEY root)
{
    HKEY key = nullptr;
    const LONG result = RegOpenKeyW(root, keyPath.GetUTF16().c_str(), &key);
    if (result != ERROR_SUCCESS)
        return result;
    // The call returns the result of closing the key; the delete's own result is not reported.
    RegDeleteValueW(key, valueName.GetUTF16().c_str());
    return RegCloseKey(key);
}

LONG DeleteBrixRegistryKey(const NString& keyPath, HKEY root)
{
    return RegDeleteKeyW(root, keyPath.GetUTF16().c_str());
}

void ActivateBrixRegistryKeyMappings(const NString& baseKey, const NString& target, HKEY root)
{
    StNMutex hold(GetGlobalRegistryMutex());
    // Does nothing until the registry is open. A root that is not predefined gives an empty root
    // name.
    if (gRoot == nullptr)
        return;
    GetBrixGlobalRegistry().ApplyRemaps(GetBrixRootKeyName(root), baseKey, target);
}

LONG RegQueryValueExAW(HKEY key, NString valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size, bool wide)
{
    // Held for the whole call, because LocateBrixKey and the handle table need the registry lock.
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* found = LocateBrixKey(key, NString(), &error);
    if (found == nullptr)
        return error;
    // An empty value name reads the value stored as "(Default)".
    if (valueName.IsEmpty())
        valueName = "(Default)";
    // The caller's buffer size is kept here because *size is later overwritten with the size
    // needed.
    const DWORD capacity = size != nullptr ? *size : 0;

    CRegistryValue* value = nullptr;
    found->FindValue(valueName, &value);
    // A missing value counts as unknown and falls to the default case, which zeroes type and size
    // and returns ERROR_CANTOPEN.
    const int storeType = value != nullptr ? value->GetType() : kRegistryTypeUnknown;
    DWORD windowsType = 0, required = 0;
    std::u16string wideText;
    std::string narrowText;
    switch (storeType)
    {
    case kRegistryTypeBinary:
    {
        long long bytes = 0;
        value->GetBinary(bytes);
        windowsType = REG_BINARY;
        required = DWORD(bytes);
        break;
    }
    case kRegistryTypeString:
        windowsType = REG_SZ;
        if (wide)
        {
            wideText = value->GetString().GetUTF16();
            // A wide string needs its UTF-16 units plus a terminator at two bytes each, so "abc"
            // needs 8 bytes. The narrow form needs its bytes plus one, so "abc" needs 4.
            required = DWORD((wideText.size() + 1) * 2);
        }
        else
        {
            narrowText = StringToNarrow(value->GetString());
            required = DWORD(narrowText.size() + 1);
        }
        break;
    case kRegistryTypeInteger:
        windowsType = REG_DWORD;
        required = 4;
        break;
    default:
        if (type != nullptr)
            *type = 0;
        if (size != nullptr)
            *size = 0;
        return ERROR_CANTOPEN;
    }
    if (type != nullptr)
        *type = windowsType;
    // With no size only the type is reported, and with no data only the needed size. A buffer
    // smaller than needed returns ERROR_MORE_DATA with *size already holding the needed size.
    if (size == nullptr)
        return ERROR_SUCCESS;
    *size = required;
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (capacity < required)
        return ERROR_MORE_DATA;

    switch (storeType)
    {
    case kRegistryTypeBinary:
    {
        long long bytes = 0;
        const void* block = value->GetBinary(bytes);
        if (bytes > 0)
            std::memcpy(data, block, size_t(bytes));
        break;
    }
    case kRegistryTypeString:
        if (wide)
        {
            // Fills the whole buffer, padding after the text with zero units, so the terminator is
            // always written. An odd last byte of capacity is left untouched.
            const size_t limit = capacity / 2;
            for (size_t i = 0; i < limit; ++i)
            {
                const char16_t unit = i < wideText.size() ? wideText[i] : u'\0';
                std::memcpy(data + i * 2, &unit, 2);
            }
        }
        else
        {
            // Every byte of the caller's capacity is written, with zeros after the text.
            for (size_t i = 0; i < capacity; ++i)
                data[i] = i < narrowText.size() ? BYTE(narrowText[i]) : 0;
        }
        break;
    default:
    {
        // Only integers reach this case, since every other type returned earlier; four bytes are
        // copied.
        const int32_t number = value->GetInteger();
        std::memcpy(data, &number, 4);
        break;
    }
    }
    return ERROR_SUCCESS;
}
} // namespace Brixwin
