#pragma once

// Relations between players. The game has one player, so the table has one cell; the masks it derives are the
// player bits of the objects' enum flags.

#include "psStream.h"

#include <cstdint>

namespace ZEK
{

class IDiplomacy : public YOK::IPersistent
{
  public:
    enum ERelations : int
    {
        Neutral = 0,
        Enemy = 1,
    };

    virtual int GetPlayersCount() = 0;
    virtual unsigned GetPlayerEnemies(int player) = 0;
    virtual unsigned GetPlayerNeutrals(int player) = 0;
    virtual unsigned GetPlayerMask(int player) = 0;
    virtual unsigned GetPlayersMask() = 0;
    virtual void SetRelation(int a, int b, ERelations relation) = 0;
    virtual ERelations GetRelation(int a, int b) = 0;
};

class Diplomacy : public IDiplomacy
{
  public:
    static constexpr uint32_t PersistID = 0x6469706Cu; // 'dipl'

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }

    int GetPlayersCount() override { return 1; }
    // Player 0 is the only one; others read as player 0.
    unsigned GetPlayerEnemies(int) override { return m_enemies; }
    unsigned GetPlayerNeutrals(int) override { return m_neutrals; }
    unsigned GetPlayerMask(int player) override { return 1u << (unsigned(player) & 31u); }
    unsigned GetPlayersMask() override { return 0; }
    void SetRelation(int a, int b, ERelations relation) override;
    ERelations GetRelation(int, int) override { return ERelations(m_relation); }

  private:
    uint32_t m_enemies = 0;
    uint32_t m_neutrals = 0;
    int32_t m_relation = 0;
};

Diplomacy* CreateDiplomacy();
// Registers the "dipl" creator with the persist factory.
void RegisterDiplomacy();

} // namespace ZEK
