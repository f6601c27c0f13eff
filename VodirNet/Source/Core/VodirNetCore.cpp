/*
 * The game-facing entry points of the online client. Init validates the configuration and
 * registers every service once. Update runs finished callbacks, and Shutdown destroys every
 * service. GetConfig reads the configuration through the core service, so it only answers between
 * Init and Shutdown.
 */
#include "Core/VodirNetCore.h"

#include "Achievements/CVodirNetAchievements.h"
#include "Chat/CVodirNetChat.h"
#include "Core/CVodirNetCore.h"
#include "Friends/CVodirNetFriends.h"
#include "GameServer/CVodirNetGameServer.h"
#include "Leaderboards/CVodirNetLeaderboards.h"
#include "Matchmaking/CVodirNetMatchmaking.h"
#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "Sockets/CVodirNetSockets.h"
#include "Stats/CVodirNetStats.h"
#include "User/CVodirNetUser.h"

namespace VodirNetCore
{
bool Init(const CVodirNetConfig& config)
{
    if (!CVodirNetCore::ValidateConfig(config))
        return false;
    // The core service marks that Init already ran. A second Init with another valid configuration
    // returns true but keeps the first configuration.
    if (CVodirNetService::Get<CVodirNetCore>() == nullptr)
    {
        CVodirNetService::Add<CVodirNetAchievements>();
        CVodirNetService::Add<CVodirNetChat>();
        CVodirNetService::Add<CVodirNetCore>(config);
        CVodirNetService::Add<CVodirNetFriends>();
        CVodirNetService::Add<CVodirNetGameServer>();
        CVodirNetService::Add<CVodirNetLeaderboards>();
        CVodirNetService::Add<CVodirNetMatchmaking>();
        CVodirNetService::Add<CVodirNetRemoteStorage>();
        CVodirNetService::Add<CVodirNetSockets>();
        CVodirNetService::Add<CVodirNetStats>();
        CVodirNetService::Add<CVodirNetUser>();
        // Closes registration after every Add; no services are added after this call.
        CVodirNetService::DoneAdding();
    }
    return true;
}

void Update()
{
    CVodirNetService::RunAllCallbacks();
}

void Shutdown()
{
    CVodirNetService::DestroyAll();
}

const CVodirNetConfig* GetConfig()
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    // Null before Init, after Shutdown, or when Init refused the configuration.
    return core != nullptr ? core->GetConfig() : nullptr;
}
} // namespace VodirNetCore
