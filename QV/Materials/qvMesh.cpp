/*
 * Loads meshes through the name-keyed cache on demand. It also walks every registered script class
 * and sets the important-NM mark on each mesh that the getter resolves, taking the value from the
 * class's flag bit.
 */
#include "qvMesh.h"

#include "zekClassManager.h"
#include "zekEntity.h"

namespace QV
{

namespace
{
constexpr int32_t ClassFlagImportantNM = 32;
}

YOK::RCPtr<IMesh> MeshCache::GetMesh(const char* name)
{
    if (name == nullptr)
        return YOK::RCPtr<IMesh>();
    if (YOK::RCPtr<IMesh> mesh = Find(name))
        return mesh;
    // ReallyLoad takes the name by reference and can change it, so it gets a copy, and the last
    // lookup uses the name the caller asked for.
    const char* key = name;
    if (!ReallyLoad(key, false, nullptr))
        return YOK::RCPtr<IMesh>();
    return Find(name);
}

void IMesh::ResolveMeshProperties(IGetMesh* getMesh)
{
    if (getMesh == nullptr)
        return;
    MeshPropertiesClassEnum walker(getMesh);
    ZEK::ClassManager::EnumAllClasses(&walker);
}

void MeshPropertiesClassEnum::Enum(const YOK::StrID& className)
{
    ZEK::CStaticClass* cls = ZEK::ClassManager::GetStaticClass(className);
    if (cls == nullptr || cls->m_pEntity == nullptr)
        return;
    // The same value, true or false, is set on every mesh of this class, so a mesh shared by
    // several classes ends up with the value from the last class visited.
    const bool important = (cls->m_nClassFlags & ClassFlagImportantNM) != 0;
    const ZEK::Entity* entity = cls->m_pEntity;
    // GetNextValidState(-1) gives the first state, and -1 ends the walk.
    for (int state = entity->GetNextValidState(-1); state != -1; state = entity->GetNextValidState(state))
    {
        const int lods = entity->GetStateLODCount(state);
        for (int lod = 0; lod < lods; ++lod)
        {
            const char* meshName = entity->GetStateMeshName(state, unsigned(lod));
            if (meshName == nullptr || meshName[0] == '\0')
                continue;
            // Names that Get cannot resolve are skipped.
            if (IMesh* mesh = m_GetMesh->Get(meshName))
                mesh->SetImportantNM(important);
        }
    }
}

} // namespace QV
