/*
 * Applies an INI configuration to the debug system: the crash, dump and map paths with each
 * forward slash turned into a backslash, the assert message switch, and every category listed
 * under "Debug Categories". OSPath turns an engine path into its host path through the file
 * system's metadata.
 */
#include "crDebug.h"

#include "FileSystems/fsFacade.h"
#include "Formats/ioIni.h"
#include "crTerminal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace YOK
{
namespace Debug
{

namespace
{
char s_mapFolder[1024];
char s_mapFile[1024];

// The value with every "/" turned into "\\", cut to the 1,024-byte buffers.
std::string Backslashed(const char* value)
{
    // Cut at 1,023 bytes so that Store's copy with its terminator fits the buffer. Example:
    // "maps/x" becomes "maps\x".
    std::string text(value, strnlen(value, 1023));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

void Store(char (&buffer)[1024], const std::string& text)
{
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}
} // namespace

const char* GetMapFolder()
{
    return s_mapFolder;
}

const char* GetMapFile()
{
    return s_mapFile;
}

void ReadConfigFile(const char* path)
{
    if (path == nullptr || !FS::Exists(path))
        return;
    RCPtr<IIni> ini = CreateHashIni(path);
    if (ini == nullptr)
        return;
    if (const char* v = ini->Get("Debug", "Crash folder"))
        SetCrashFolder(Backslashed(v).c_str());
    if (const char* v = ini->Get("Debug", "MiniDump file"))
        SetDumpFile(Backslashed(v).c_str());
    if (const char* v = ini->Get("Debug", "Map folder"))
        Store(s_mapFolder, Backslashed(v));
    if (const char* v = ini->Get("Debug", "Map file"))
        Store(s_mapFile, Backslashed(v));
    // Set on every read of a readable file, whatever keys the file holds.
    m_bAssertMessage = !Terminal::IsFullscreen();

    // Collect the names first: the enumerator must not outlive changes, and GetInt does not change the INI.
    std::vector<std::string> keys;
    if (RCPtr<IIni::IEnum> e = ini->EnumKeys("Debug Categories"))
        while (e->Next())
            if (const char* name = e->Name())
                keys.emplace_back(name);
    for (const std::string& key : keys)
        SetCategoryEnabled(key.c_str(), ini->GetInt("Debug Categories", key.c_str()) != 0);
}

std::string OSPath(const char* path)
{
    if (path == nullptr)
        return std::string();
    // Paths starting with ':' and paths that do not exist come back as given.
    if (path[0] == ':' || !FS::Exists(path))
        return path;
    std::string text;
    // A non-null answer or an empty text keeps the given path.
    if (FS::GetMetadata(path, FS::idOSPath, text) != nullptr || text.empty())
        return path;
    return text;
}

} // namespace Debug
} // namespace YOK
