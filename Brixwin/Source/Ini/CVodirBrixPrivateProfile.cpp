/*
 * Keeps one CBrixIniFile per host path in a process-wide map guarded by a recursive mutex, so the
 * profile functions can call in here while holding the lock. Paths resolve through the emulated
 * drives, and a missing host file is created before it is opened. Writes act according to which
 * arguments are null or empty. FlushBrixPrivateProfiles destroys every open file, and each
 * destructor's Close writes pending changes.
 */
#include "Ini/CVodirBrixPrivateProfile.h"

#include "Ini/BrixIniHostFile.h"
#include "Text/BrixNarrowText.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace
{
std::map<std::string, std::unique_ptr<CBrixIniFile>>& GetOpenFiles()
{
    static std::map<std::string, std::unique_ptr<CBrixIniFile>> files;
    return files;
}
} // namespace

namespace Brixwin
{
std::recursive_mutex& GetBrixPrivateProfileLock()
{
    static std::recursive_mutex lock;
    return lock;
}

CBrixIniFile* LocateIniFile(const NString& path)
{
    std::lock_guard hold(GetBrixPrivateProfileLock());
    NFile file = GetBrixIniHostFile(path);
    if (!file.IsValid())
        return nullptr;
    auto& files = GetOpenFiles();
    // The map is keyed by the host path, so different Windows paths that reach one host file share
    // one object.
    const auto found = files.find(file.GetPathUTF8());
    if (found != files.end())
        return found->second.get();
    if (!file.IsFile())
        file.CreateFile();
    if (!file.IsFile())
        return nullptr;
    auto object = std::make_unique<CBrixIniFile>(file);
    CBrixIniFile* located = object.get();
    files.emplace(file.GetPathUTF8(), std::move(object));
    return located;
}

CBrixIniFile* LocateBrixIniFile(const char* path)
{
    return path != nullptr ? LocateIniFile(NarrowToString(path)) : nullptr;
}

BOOL WriteBrixPrivateProfileStringAW(const NString* section, const NString* key, const NString* value,
                                     const NString& path)
{
    std::lock_guard hold(GetBrixPrivateProfileLock());
    CBrixIniFile* file = LocateIniFile(path);
    if (file == nullptr)
        return FALSE;
    // A null or empty section only writes pending changes, and a null or empty key removes the
    // whole section.
    if (section == nullptr || section->IsEmpty())
    {
        file->Flush(true);
        return TRUE;
    }
    if (key == nullptr || key->IsEmpty())
    {
        file->RemoveSection(section->GetStdString(), true);
        return TRUE;
    }
    // A null value stores an empty string, which Render leaves out, so the key disappears from the
    // file on write.
    file->SetString(section->GetStdString(), key->GetStdString(),
                    value != nullptr ? value->GetStdString() : std::string(), true);
    return TRUE;
}

void FlushBrixPrivateProfiles()
{
    std::lock_guard hold(GetBrixPrivateProfileLock());
    auto& files = GetOpenFiles();
    for (auto& [path, file] : files)
        file.reset();
    files.clear();
}

std::string StoredIniTextToNarrow(const std::string& stored)
{
    const NString text(stored);
    // Invalid UTF-8 reads back changed: such bytes come from a file written in a narrow code page.
    return text.GetStdString() == stored ? StringToNarrow(text) : stored;
}

// Copies each string with its terminator and ends with one more zero. With size 8 and {"abc",
// "defg"}: "abc" takes 4 bytes, leaving 4; "defg" needs 5, so only "def" fits (3 bytes), leaving
// 1; the loop stops and buffer[7] = 0, returning 7.
int CopyBrixStringListToBuffer(const std::vector<std::string>& list, char* buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return 0;
    int written = 0;
    // A size of 1 writes only the final terminator and returns 0.
    if (size >= 2)
    {
        for (const std::string& stored : list)
        {
            const std::string text = StoredIniTextToNarrow(stored);
            const int length = int(std::min<size_t>(text.size() + 1, size_t(0x7FFFFFFF)));
            const int count = std::min(length, size - 1);
            std::memcpy(buffer + written, text.c_str(), size_t(count));
            size -= count;
            written += count;
            if (size < 2)
                break;
        }
    }
    buffer[written] = 0;
    return written;
}
} // namespace Brixwin
