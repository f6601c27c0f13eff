/*
 * Preloads textures over several steps. The first LoadQuant call gathers every .dds, .tga and .bmp
 * file, recursively, under each folder that the script value "textures" lists. Each later call
 * requests one of those files from the texture manager, and the completion flag is set when the
 * list runs out. EndLoad frees the list.
 */
#include "reTexturePreload.h"

#include "FileSystems/fsTools.h"
#include "luaBase.h"
#include "luaTableReader.h"
#include "reLogCategories.h"
#include "reTextureManager.h"

namespace QV
{
bool TexturesProgressiveLoad::LoadQuant()
{
    if (!m_built)
    {
        YOK::RCPtr<ZEK::CValueEnum> folders;
        // The first step fails in three cases: there is no script state, the lookup returns
        // non-null, or the enumerator is empty. m_built then stays false, so the next call tries
        // the gathering again.
        if (ZEK::g_pLua == nullptr || ZEK::GetLuaValuesEnum(folders, "textures") != nullptr || !folders)
            return false;
        for (; folders->IsValid(); folders->Next())
        {
            const std::string folder = folders->GetStringValue();
            for (const char* pattern : {"*.dds", "*.tga", "*.bmp"})
                YOK::GetFilesListRec(m_files, folder.c_str(), pattern);
        }
        folders = nullptr;
        m_position = 0;
        m_built = true;
        return true;
    }
    // Covers an empty file list and any call made after loading has finished.
    if (m_position >= m_files.size())
    {
        m_complete = true;
        return true;
    }
    std::string folder, name, extension;
    YOK::SplitPath(m_files[m_position], folder, name, extension);
    // Each file is requested by its folder and name with a .tga extension, whatever its own
    // extension is. So "a/wall.dds" and "a/wall.tga" both request "a/wall.tga".
    if (g_pTextureManager != nullptr)
    {
        // Requesting the texture by id loads it.
        const std::string request = folder + "/" + name + ".tga";
        g_pTextureManager->GetTexturePtr(g_pTextureManager->GetTextureID(request.c_str(), TextureManager::ModeLoad));
    }
    // Loading completes on the step that handles the last file, so no extra empty step is needed.
    if (++m_position >= m_files.size())
        m_complete = true;
    return true;
}

void TexturesProgressiveLoad::EndLoad()
{
    m_files.clear();
    QV_LOG(DbgCat_QV, "Finished textures preloading.");
}
} // namespace QV
