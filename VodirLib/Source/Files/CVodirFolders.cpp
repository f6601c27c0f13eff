/*
 * Keeps one process-wide application support folder behind a mutex, written by SetAppSupport and
 * read by GetAppSupport. The pictures folder is derived from the user's pictures directory.
 */
#include "Files/CVodirFolders.h"

#include "NFileUtilities.h"
#include "NMutex.h"

namespace
{
// The studio's folder below the user's pictures.
constexpr const char* kStudioFolderName = "Vodir Interactive";

struct AppSupportState
{
    NMutex lock{3000};
    NFile folder;
};

AppSupportState& AppSupport()
{
    static AppSupportState state;
    return state;
}
} // namespace

void CVodirFolders::SetAppSupport(const NFile& folder)
{
    StNMutex hold(AppSupport().lock);
    AppSupport().folder = folder;
}

NFile CVodirFolders::GetAppSupport(const NString& name)
{
    NFile folder;
    {
        StNMutex hold(AppSupport().lock);
        // Only the copy is made under the lock; GetChild runs after the lock is released.
        folder = AppSupport().folder;
    }
    return name.IsEmpty() ? folder : folder.GetChild(name);
}

NFile CVodirFolders::GetAppPictures()
{
    return NFileUtilities::GetDirectory(kNLocationPictures, kNDomainUser, false).GetChild(kStudioFolderName);
}
