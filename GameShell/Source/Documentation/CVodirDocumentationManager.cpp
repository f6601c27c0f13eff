/*
 * Lazily creates one process-wide manager and reads the document names from the app info once,
 * then resolves each name to a shipped resource. While the file list is built, each shipped
 * document is copied into a preferences folder chosen by delivery method and language when no copy
 * exists there, and an HTML copy is replaced when the shipped file carries a higher revision mark.
 * The list itself holds the shipped resources, not the copies. Opening a document by name or index
 * sends it either to the workspace as a file or to the browser as a support-site address.
 */
#include "Documentation/CVodirDocumentationManager.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGame.h"
#include "Input/CVodirKeyboard.h"
#include "Network/CInternetUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirWorkspace.h"

#include "NFileHandle.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace
{
// Outlives Terminate's reset only as a null pointer; the next Get builds a fresh manager.
std::unique_ptr<CVodirDocumentationManager> gManager;
// Process-wide and kept across Terminate; only ResetForTesting empties it and clears its fill
// flag.
std::vector<NString> gDocumentationList;
bool gDocumentationListFilled = false;

constexpr std::string_view kRevisionMark = "<!-- REV ";

NString DeliveryFolder()
{
    switch (CVodirInfo::Get()->GetDeliveryMethod())
    {
    case kDeliveryMethodDVD:
        return "dvd";
    case kDeliveryMethodDownload:
        return "drm";
    case kDeliveryMethodAppStore:
        return "mas";
    case kDeliveryMethodSteam:
        return "mobile";
    default:
        return NString();
    }
}

// Takes a four-character code literal; gives 0 when no game object exists, so every property test
// here reads as off without a game.
int32_t GameProperty(const char (&code)[5])
{
    CVodirGame* game = CVodirGame::Get();
    return game != nullptr ? game->GetPropertyNumber(VodirPropertyCode(code)) : 0;
}

NString BaseName(const NString& name)
{
    const std::string text = name.GetUTF8();
    const size_t dot = text.rfind('.');
    // Only the last extension goes. For example "readme.html" becomes "readme", and "a.b.html"
    // becomes "a.b"; a name with no dot comes back unchanged.
    return dot == std::string::npos ? name : NString(text.substr(0, dot).c_str());
}
} // namespace

CVodirDocumentationManager* CVodirDocumentationManager::Get()
{
    if (gManager == nullptr)
        gManager.reset(new CVodirDocumentationManager());
    return gManager.get();
}

void CVodirDocumentationManager::Terminate()
{
    gManager.reset();
}

void CVodirDocumentationManager::ResetForTesting()
{
    gManager.reset();
    gDocumentationList.clear();
    gDocumentationListFilled = false;
}

const std::vector<NString>& CVodirDocumentationManager::GetDocumentationListFromPlist()
{
    if (!gDocumentationListFilled)
    {
        // The flag is set before the loop, so the list is filled once even when no ID yields a
        // name.
        gDocumentationListFilled = true;
        const CVodirInfo* info = CVodirInfo::Get();
        for (const NString& id : info->GetDocumentationIDs())
        {
            const NString name = info->GetDocumentName(id);
            // IDs without a document name are skipped, so list positions need not match ID
            // positions.
            if (name.IsNotEmpty())
                gDocumentationList.push_back(name);
        }
    }
    return gDocumentationList;
}

NFile CVodirDocumentationManager::GetLocalCopyFolder(bool create)
{
    // The path is preferences/Documentation/<delivery>/<language>, e.g. ".../Documentation/dvd/en"
    // for a DVD build whose game language maps to "en"; without a game, English is used.
    NFile documentation = CVodirGame::GetGamePreferences("Documentation", create);
    CVodirGame* game = CVodirGame::Get();
    const NString language =
        CVodirLanguage::GetISO639LanguageCodeFromISOCode(game != nullptr ? game->GetLanguageCode() : kISOLanguageEnglish);
    // An unknown delivery method leaves an empty segment in the path.
    NFile folder(documentation.GetPath() + "/" + DeliveryFolder().GetLower() + "/" + language);
    if (create && !folder.Exists())
        folder.CreateDirectory();
    return folder;
}

const std::vector<NFile>& CVodirDocumentationManager::GetDocumentFiles()
{
    // The cache is judged by emptiness, so an empty document list is looked up again on every
    // call.
    if (!mFiles.empty())
        return mFiles;
    const std::vector<NString>& list = GetDocumentationListFromPlist();
    // Read here and kept on the manager; GetDocumentationIsRemoteByFile relies on this value, so
    // it only counts once this function has run.
    mUseRemoteDocs = CVodirInfo::Get()->GetUseRemoteDocs();
    for (const NString& path : list)
    {
        const NFile source = VodirResource(path, NString());
        const NString name = source.GetName();
        const NString extension = "." + source.GetExtension();
        // The folder is created only when local documents are in use; with remote documents an
        // existing copy may still be refreshed, but no new folder is made.
        const NFile folder = GetLocalCopyFolder(!mUseRemoteDocs);
        const NFile local = folder.GetChild(name);
        if (local.Exists())
        {
            // Only HTML copies are refreshed, and only for a strictly higher revision; other
            // copies are written once, when missing, and never replaced.
            if (extension.Compare(".html", kNStringNoCase) == 0 &&
                GetDocumentRevision(source) > GetDocumentRevision(local))
                (void)source.CopyTo(local);
        }
        else if (source.Exists())
        {
            (void)source.CopyTo(local);
        }
        // The shipped resource is listed even when it does not exist or the copy failed.
        mFiles.push_back(source);
    }
    return mFiles;
}

int CVodirDocumentationManager::GetDocumentationIndexByName(const NString& name)
{
    const std::vector<NFile>& files = GetDocumentFiles();
    for (size_t i = 0; i < files.size(); i++)
        if (files[i].GetName().Contains(name))
            return int(i);
    return -1;
}

bool CVodirDocumentationManager::OpenDocumentationFileByName(const NString& name, const NString& section)
{
    const int index = GetDocumentationIndexByName(name);
    if (index < 0)
        return false;
    OpenDocumentationFileByIndex(index, section);
    // True once the name matched, even when the Option key stopped the open.
    return true;
}

NFile CVodirDocumentationManager::GetDocumentationFileByIndex(int index)
{
    const std::vector<NFile>& files = GetDocumentFiles();
    if (index < 0 || size_t(index) >= files.size())
        return NFile();
    return files[size_t(index)];
}

void CVodirDocumentationManager::OpenDocumentationFileByIndex(int index, const NString& section)
{
    const NFile file = GetDocumentationFileByIndex(index);
    // Holding the Option key suppresses the open entirely.
    if (CVodirKeyboard::IsOptionDown())
        return;
    if (GetDocumentationIsRemoteByFile(file))
        CInternetUtilities::LaunchURL(GetRemoteDocumentationUrlByFile(file) + section, true);
    else
        CVodirWorkspace::Get().Open(file);
}

bool CVodirDocumentationManager::GetDocumentationIsRemoteByFile(NFile file)
{
    // The "furd" property or the info's remote flag makes every document remote; the user's
    // registry switch makes only names containing ".html" remote.
    if (GameProperty("furd") != 0 || mUseRemoteDocs)
        return true;
    if (GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "UseRemoteDocs", HKEY_CURRENT_USER))
        return file.GetName().Contains(".html");
    return false;
}

NString CVodirDocumentationManager::GetRemoteDocumentationUrlByFile(NFile file)
{
    return GetDocumentationURL(BaseName(file.GetName()));
}

NString CVodirDocumentationManager::GetBaseSupportURL()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    bool test;
    // A registry value, when present, overrides the game's "test" property even when it is false.
    if (Brixwin::HasBrixRegistryValue(appKey, "UseTestDocumentationServer", HKEY_CURRENT_USER))
        test = GetBrixRegistryBoolean(appKey, "UseTestDocumentationServer", HKEY_CURRENT_USER);
    else
        test = GameProperty("test") != 0;
    return test ? kTestSupportURL : kSupportURL;
}

NString CVodirDocumentationManager::GetDocumentationURL(const NString& name) const
{
    NString url = GetBaseSupportURL();
    // "readme" and "manual" get their own localised paths, any other non-empty name the general
    // support path, and an empty name the bare base address; the whole result is lowercased.
    if (name == "readme")
        url += CVodirStrings::Get().GetString("Vodir.VodirReadMeURL");
    else if (name == "manual")
        url += CVodirStrings::Get().GetString("Vodir.VodirManualURL");
    else if (name.IsNotEmpty())
        url += CVodirStrings::Get().GetString("Vodir.VodirSupportURL");
    return url.GetLower();
}

uint32_t CVodirDocumentationManager::GetDocumentRevision(const void* data, size_t size)
{
    // Only the bytes actually read count: the buffer has no terminator.
    const std::string_view text(static_cast<const char*>(data), size < kRevisionScanBytes ? size : kRevisionScanBytes);
    // The whole mark must lie within the scanned bytes; a mark cut off by the limit is not found
    // and gives 0.
    const size_t mark = text.find(kRevisionMark);
    if (mark == std::string_view::npos)
        return 0;
    // As "%d" would: optional blanks, an optional sign, then digits; the value kept to 32 bits.
    size_t at = mark + kRevisionMark.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f'))
        at++;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    uint32_t value = 0;
    // Digits past the scanned bytes are lost, and overflow wraps modulo 2^32. For example "<!--
    // REV  42 -->" gives 42 and "<!-- REV 12x" gives 12.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10u + uint32_t(text[at++] - '0');
    // A negative number wraps: "-1" gives 4294967295, which beats any positive revision in the
    // comparison above.
    return negative ? 0u - value : value;
}

uint32_t CVodirDocumentationManager::GetDocumentRevision(const NFile& file)
{
    if (!file.IsFile())
        return 0;
    NFileHandle handle;
    if (handle.Open(file) != kNoErr)
        return 0;
    char buffer[kRevisionScanBytes];
    uint64_t read = 0;
    // An error with some bytes read still scans those bytes; only an error with nothing read gives
    // 0.
    if (handle.Read(sizeof buffer, buffer, read, 0, kNPositionFromStart) != kNoErr && read == 0)
        return 0;
    return GetDocumentRevision(buffer, size_t(read));
}
