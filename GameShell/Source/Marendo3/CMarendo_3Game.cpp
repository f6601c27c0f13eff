#include "Marendo3/CMarendo_3Game.h"

#include "Direct3D/Shared/TvnD3DShaderTranslation.h"
#include "Files/CFileUtilities.h"
#include "Marendo3/CShaderManager.h"
#include "Marendo3/CShaderManagerLink.h"
#include "Marendo3/ShaderOverride.h"
#include "VFS/CVodirVFS.h"
#include "luaGameLinks.h"

namespace
{
bool GetUseEditableDataLink()
{
    const auto* game = dynamic_cast<const CMarendo_3Game*>(CVodirGame::Get());
    return game != nullptr && game->GetUseEditableData();
}
} // namespace

CVodirGame* CVodirGame::Create()
{
    return new CMarendo_3Game();
}

CMarendo_3Game::CMarendo_3Game()
{
    ZEK::GetLuaGameLinks().getUseEditableData = &GetUseEditableDataLink;
}

CMarendo_3Game::~CMarendo_3Game()
{
    if (ZEK::GetLuaGameLinks().getUseEditableData == &GetUseEditableDataLink)
        ZEK::GetLuaGameLinks().getUseEditableData = nullptr;
}

const char* CMarendo_3Game::GetPropertyString(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("afan"):
            return "Marendo3Data";
        case VodirPropertyCode("cldi"):
            return "iCloud.com.brenholdgames.marendo3";
        case VodirPropertyCode("cnam"):
        case VodirPropertyCode("devn"):
            return "Brenhold Games";
        case VodirPropertyCode("fnfa"):
            return "stddevgame";
        case VodirPropertyCode("fnfe"):
        case VodirPropertyCode("fnfu"):
            return "marendo3";
        case VodirPropertyCode("pnam"):
            return "Marendo3";
        case VodirPropertyCode("gfsn"):
            return "Marendo 3";
        default:
            return CiOSVodirGame::GetPropertyString(code);
    }
}

int32_t CMarendo_3Game::GetPropertyNumber(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("fapi"):
            return 4;
        case VodirPropertyCode("ntch"):
            return 8;
        case VodirPropertyCode("vkms"):
            return 1;
        default:
            return CiOSVodirGame::GetPropertyNumber(code);
    }
}

int CMarendo_3Game::StartInitialiseSelf()
{
    TvnD3DShaderTranslation::SetOverrideCallback(&ShaderOverride);
    return CiOSVodirGame::StartInitialiseSelf();
}

int CMarendo_3Game::FinishInitialiseSelf()
{
    // Compiled effects: the update folder in the preferences, then the data root and the install location.
    const CVodirVFS* vfs = CVodirVFS::Get();
    CShaderManager::Get().SetShaderUpdateFolders(
        ".fxo", GetGamePreferences("macshaders", true), CFileUtilities::GetDataRoot().GetChild("macshaders"),
        vfs != nullptr ? vfs->GetFile("${BrixAppInstall}/macshaders") : VFile());
    CShaderManagerLink::Install();
    return CiOSVodirGame::FinishInitialiseSelf();
}
