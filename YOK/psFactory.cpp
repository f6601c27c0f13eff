/*
 * Keeps two maps from class id to creator function, one for plain and one for reference-counted
 * objects, and builds an object by looking up its id; an id with no entry, or with a null entry,
 * yields null. The single factory lives in a file-level pointer that GetFactory fills on its first
 * call and Done deletes.
 */
#include "psFactory.h"

namespace YOK
{

namespace
{
CPersistFactory* pFactory = nullptr;
}

CPersistFactory::CPersistFactory()
{
    // The stream markers get null entries, so HasCreator, HasCreatorRC and both CreateInstance
    // forms treat them as ids without a creator even though the map lookup finds them.
    for (const unsigned int marker : {PersistBackRefID, PersistNullID})
    {
        m_creators[marker] = nullptr;
        m_creatorsRC[marker] = nullptr;
    }
}

void CPersistFactory::RegisterCreatorFunc(unsigned int id, Creator creator)
{
    m_creators[id] = creator;
}

void CPersistFactory::RegisterCreatorFunc(unsigned int id, CreatorRC creator)
{
    m_creatorsRC[id] = creator;
}

IPersistent* CPersistFactory::CreateInstance(unsigned int id)
{
    const auto it = m_creators.find(id);
    return it != m_creators.end() && it->second != nullptr ? it->second() : nullptr;
}

RCPtr<IPersistentRC> CPersistFactory::CreateInstanceRC(unsigned int id)
{
    const auto it = m_creatorsRC.find(id);
    return it != m_creatorsRC.end() && it->second != nullptr ? it->second() : RCPtr<IPersistentRC>();
}

bool CPersistFactory::HasCreator(unsigned int id) const
{
    const auto it = m_creators.find(id);
    return it != m_creators.end() && it->second != nullptr;
}

bool CPersistFactory::HasCreatorRC(unsigned int id) const
{
    const auto it = m_creatorsRC.find(id);
    return it != m_creatorsRC.end() && it->second != nullptr;
}

namespace Persist
{

CPersistFactory* GetFactory()
{
    if (pFactory == nullptr)
        pFactory = new CPersistFactory();
    return pFactory;
}

void Init() {}

void Done()
{
    delete pFactory;
    pFactory = nullptr;
}

} // namespace Persist

} // namespace YOK
