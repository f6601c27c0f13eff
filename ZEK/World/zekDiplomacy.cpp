/*
 * Holds the single player's relation and the enemy and neutral masks derived from it; Persist
 * writes or reads enemies, neutrals and the relation in that order.
 */
#include "zekDiplomacy.h"

#include "psFactory.h"

namespace ZEK
{

const char* Diplomacy::Persist(YOK::IPersistStream& stream)
{
    // Locals let one int overload serve both directions; on read they carry the loaded masks back.
    int enemies = int(m_enemies);
    int neutrals = int(m_neutrals);
    if (const char* error = stream.Persist(enemies))
        return error;
    if (const char* error = stream.Persist(neutrals))
        return error;
    if (const char* error = stream.Persist(m_relation))
        return error;
    m_enemies = uint32_t(enemies);
    m_neutrals = uint32_t(neutrals);
    return nullptr;
}

void Diplomacy::SetRelation(int, int, ERelations relation)
{
    m_relation = relation;
    m_enemies = m_relation == Enemy ? GetPlayerMask(0) : 0;
    m_neutrals = m_relation == Neutral ? 1u : 0u;
}

Diplomacy* CreateDiplomacy()
{
    return new Diplomacy();
}

void RegisterDiplomacy()
{
    YOK::Persist::GetFactory()->RegisterCreatorFunc(Diplomacy::PersistID, []() -> YOK::IPersistent* {
        return new Diplomacy();
    });
}

} // namespace ZEK
