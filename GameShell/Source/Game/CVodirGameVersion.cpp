// Versions, build information, language and the game's folders.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Files/CFileUtilities.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"
#include "System/CVersionInfo.h"

#include "NFileUtilities.h"

#include <string>

namespace
{
// The makers' build-machine accounts, whose builds carry their build identifier in the build lines.
constexpr const char* kBuildMachineUsers[] = {"buildbot", "buildmac", "buildfarm"};

// Returns the text between the first and last character that is not a space, tab, carriage return
// or newline, or an empty string when there is none. For "  ab\r", start is 2 and end is 3, so
// substr(2, 2) gives "ab".
std::string Trim(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}
} // namespace

// An empty name returns the registry location itself and creates nothing. Otherwise the named
// child is returned, and with create set a missing child is made as a directory whatever the name
// looks like. The creation result is not checked.
NFile CVodirGame::GetGamePreferences(const NString& name, bool create)
{
    const NFile location = Brixwin::GetBrixRegistryLocation();
    if (name.IsEmpty())
        return location;
    NFile folder = location.GetChild(name);
    if (create && !folder.Exists())
        folder.CreateDirectory();
    return folder;
}

// Works like GetGamePreferences, but under the application's resources folder.
NFile CVodirGame::GetGameResources(const NString& name, bool create)
{
    const NFile resources = CFileUtilities::GetApplicationResourcesFolder();
    if (name.IsEmpty())
        return resources;
    NFile folder = resources.GetChild(name);
    if (create && !folder.Exists())
        folder.CreateDirectory();
    return folder;
}

// The suffix is appended only when asked for and the short version holds no 'a', 'b' or "RC"
// anywhere. "1.2b3" comes back unchanged even with withSuffix, while "1.2" gets the suffix.
NString CVodirGame::GetGameVersion(bool withSuffix) const
{
    const CVodirInfo* info = CVodirInfo::Get();
    const NString version = info->GetVersionShort();
    const std::string& text = version.GetStdString();
    if (!withSuffix || text.find('a') != std::string::npos || text.find('b') != std::string::npos ||
        text.find("RC") != std::string::npos)
        return version;
    return version + info->GetVersionSuffix();
}

// An empty short version yields 0 without parsing.
uint32_t CVodirGame::GetGameVersionNumber(bool withStage) const
{
    const NString version = CVodirInfo::Get()->GetVersionShort();
    if (version.IsEmpty())
        return 0;
    return CVersionInfo(version).GetAsNumber(withStage);
}

NString CVodirGame::GetFormattedVersionString()
{
    NString text = CVodirInfo::Get()->GetProductDisplayName() + " v" + CVodirInfo::Get()->GetVersionShort();
    if (mCensored)
        text += " C";
    return text;
}

// The first line is `first` unchanged. Every later line starts with `prefix`, which is `first`
// plus the version suffix, and wraps its value in parentheses, which are dropped when prefix is
// empty. For first "Game v1" and suffix "b", the second line is "Game v1b (" plus the full version
// plus ")".
void CVodirGame::FillBuildInfoStringList(const NString& first, std::vector<NString>& lines)
{
    const CVodirInfo* info = CVodirInfo::Get();
    lines.push_back(first);
    const NString prefix = first + info->GetVersionSuffix();
    const NString open = prefix.IsEmpty() ? NString() : NString(" (");
    const NString close = prefix.IsEmpty() ? NString() : NString(")");
    lines.push_back(prefix + open + info->GetVersion() + close);

    // VodirInfo.json wins when it exists. Otherwise BuildTag.txt is passed even if absent, and the
    // text branch's IsFile check then adds nothing.
    const NFile signedInfo = GetGameResources("VodirInfo.json", false);
    AddFileToBuildInfoStringList(signedInfo.Exists() ? signedInfo : GetGameResources("BuildTag.txt", false),
                                 lines, prefix);

    // The line appears when either value is set. A missing string prints as "unset", and a zero
    // revision still prints as "CL#0".
    const int32_t revision = GetPropertyNumber(VodirPropertyCode("orev"));
    const char* original = GetPropertyString(VodirPropertyCode("ovrs"));
    if (revision != 0 || original != nullptr)
        lines.push_back(prefix + open + "CL#" + NString(std::to_string(revision)) +
                        ", original ver: " + NString(original != nullptr ? original : "unset") + close);
}

// Chooses by extension alone. For "json" the file is not read, and the lines come from
// CVodirInfo's build fields. For "txt" each non-blank trimmed line becomes an entry, and any other
// extension adds nothing.
void CVodirGame::AddFileToBuildInfoStringList(const NFile& file, std::vector<NString>& lines,
                                              const NString& prefix)
{
    const NString open = prefix.IsEmpty() ? NString() : NString(" (");
    const NString close = prefix.IsEmpty() ? NString() : NString(")");
    const NString extension = file.GetExtension();
    if (extension == "json")
    {
        const CVodirInfo* info = CVodirInfo::Get();
        lines.push_back(prefix + open + "Dev   ID: " + info->GetBuildDevRevision() + close);
        lines.push_back(prefix + open + "Data  ID: " + info->GetBuildDataRevision() + close);
        lines.push_back(prefix + open + info->GetBuildDate() + close);
        const NString user = info->GetBuildUser();
        bool buildMachine = false;
        for (const char* account : kBuildMachineUsers)
            buildMachine = buildMachine || user == account;
        lines.push_back(buildMachine ? prefix + open + user + ", Build ID: " + info->GetBuildID() + close
                                     : prefix + open + user + close);
    }
    else if (extension == "txt")
    {
        if (!file.IsFile())
            return;
        const std::string text = NFileUtilities::GetFileText(file).GetStdString();
        size_t start = 0;
        // The <= lets a last line without a newline be read: "a\nb" gives "a" and "b". After a
        // trailing newline start equals the size, so the empty slice is skipped and start = size +
        // 1 ends the loop.
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = Trim(text.substr(start, end - start));
            if (!line.empty())
                lines.push_back(prefix + open + NString(line) + close);
            start = end + 1;
        }
    }
}

// Uses the current language when it is set and converts to a known code; otherwise it falls back
// to the preferred language.
ISOLanguage CVodirGame::GetLanguageCode() const
{
    const NString current = CVodirLanguage::GetCurrent();
    if (!current.IsEmpty())
        if (const ISOLanguage language = CVodirLanguage::GetISOCodeFromISOCharacterCode(current);
            language != kISOLanguageUnknown)
            return language;
    return GetPreferredLanguageCode();
}

ISOLanguage CVodirGame::GetPreferredLanguageCode() const
{
    const std::vector<ISOLanguage> offered = CVodirLanguage::GetAppLanguages();
    if (offered.empty())
        return kISOLanguageUnknown;
    return CVodirLanguage::Get().GetPreferredLanguage(offered);
}
