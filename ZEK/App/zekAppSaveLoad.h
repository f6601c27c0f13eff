#pragma once

// Save, load, world-change and new-terrain requests of the scripts, carried out when nothing else touches
// the world: saves and loads at the end of a rendered turn of the game-state loop, world changes at once,
// new terrains at the render loop's next turn.

#include "crPoint.h"

#include <atomic>
#include <string>

namespace ZEK
{

// The result of the last save or load; null after a success.
extern const char* g_LastSaveError;
extern std::string g_strNextWorld;
extern std::string g_strNextRealm;

// A later request before the first is taken replaces its file name.
void SaveGame(const std::string& file);
void LoadGame(const std::string& file);
bool IsGameSaving();
bool IsGameLoading();
// Game-state thread, script-and-game-state lock held: the pending save, then the pending load.
void DoSaveGame();
void DoLoadGame();
void ServeSaveLoadRequests();

// Replaces the loaded world and realm (an empty realm: the world's default; an empty world: none). Called
// with the script-and-game-state lock held; returns with it held.
void ChangeWorld(const std::string& world, const std::string& realm);
// A world the scripts asked for (its folder, ending with "/") whose realm list is missing or cannot be read:
// the run ends as a failure, naming the list.
void ReportWorldFailure(const std::string& world);

// A flat terrain of size metres, built by the render loop at its next turn while the session has a realm.
void RequestSetNewTerrain(const char* world, const char* realm, const char* realmFolder, const char* realmGameFolder,
                          const YOK::Point& size, int gridHeight, int terrainType);
// True from the request until the render loop has served or dropped it.
bool IsSettingNewTerrain();
// Render loop: serves a pending request; false when there was none.
bool ServeNewTerrainRequest();
// Vertices per side of a new terrain of the given metres: 200-unit cells raised to a multiple of 16, plus one.
int NewTerrainVertices(int metres);

} // namespace ZEK
