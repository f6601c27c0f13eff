/*
 * Checks the engine's registered log categories by walking the list that starts at
 * GetFirstCategory. For each table row, every category with that name must carry the row's flags
 * and at least one must exist.
 */
#include "crDebug.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zekLogCategoriesTests
{

// Every category the engine program declares, with its output flags; a name may be declared more than once.
TEST(LogCategories, EveryCategoryExistsWithItsFlags)
{
    const struct
    {
        const char* name;
        uint32_t flags;
    } table[] = {
        {"Assert", 5},
        {"Debug", 5},
        {"System", 5},
        {"Version", 5},
        {"memDbgAlloc", 5},
        {"AllocStats", 5},
        {"snd", 0xFFFFFFF},
        {"LocCat", 5},
        {"fsPool", 5},
        {"Classes", 1},
        {"ZEK_Entity", 0xFFFFFFF},
        {"GO", 0xFFFFFFF},
        {"SetStateDbg", 0xFFFFFFF},
        {"realm", 5},
        {"realms_browser", 5},
        {"PFStats", 1},
        {"LuaGO", 3},
        {"Console", 5},
        {"ConsoleInput", 5},
        {"Construction", 0xFFFFFFF},
        {"Core", 1},
        {"DX9", 5},
        {"QV", 5},
        {"CreateRT", 5},
        {"AtlasManager", 5},
        {"dbgDTMCat", 2},
        {"QV_Shader", 5},
        {"render", 5},
        {"EntityPrecacheDbg", 0xFFFFFFF},
        {"GameRenderObjectDbg", 0xFFFFFFF},
        {"GrAnim", 0xFFFFFFF},
        {"GrMesh", 0xFFFFFFF},
        {"GrVF", 0xFFFFFFF},
        {"SkMeshDbg", 0xFFFFFFF},
        {"GrRObj", 5},
        {"ParticleManager", 5},
    };
    for (const auto& row : table)
    {
        // Counts every match, so a name registered more than once must have the same flags in each
        // registration.
        int found = 0;
        for (const YOK::Debug::Category* c = YOK::Debug::GetFirstCategory(); c != nullptr; c = c->GetNext())
            if (std::strcmp(c->GetName(), row.name) == 0)
            {
                ++found;
                EXPECT_EQ(c->GetFlags(), row.flags) << row.name;
            }
        // A name never registered leaves found at zero and fails here.
        EXPECT_GE(found, 1) << row.name;
    }
}

} // namespace zekLogCategoriesTests
