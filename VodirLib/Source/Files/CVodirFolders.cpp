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

AppSupportState& State()
{
    static AppSupportState state;
    return state;
}
} // namespace

void CVodirFolders::SetAppSupport(const NFile& folder)
{
    StNMutex hold(State().lock);
    State().folder = folder;
}

NFile CVodirFolders::GetAppSupport(const NString& name)
{
    NFile folder;
    {
        StNMutex hold(State().lock);
        folder = State().folder;
    }
    return name.IsEmpty() ? folder : folder.GetChild(name);
}

NFile CVodirFolders::GetAppPictures()
{
    return NFileUtilities::GetDirectory(kNLocationPictures, kNDomainUser, false).GetChild(kStudioFolderName);
}
