/*
 * Two HTTP responders for game servers. One posts to the game's game-servers path and reads the
 * new server's id from the JSON reply. The other sends a DELETE for a server by its id. Each
 * request is started with Run on the given service and hands back the responder's callback, or
 * null while one is already running.
 */
#include "GameServer/CGameServerResponders.h"

#include "Util/CVodirNetJSONParser.h"

CCreateGameServerResponder::CCreateGameServerResponder()
    : CVodirNetHttpResponder<VodirNetGameServerLogOnResult_t>("/games/{game}/game-servers.json", kModuleURLMatchmaking,
                                                              kHTTPMethodPOST, true)
{
}

CCreateGameServerResponder::~CCreateGameServerResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetGameServerLogOnResult_t>* CCreateGameServerResponder::LogOn(CVodirNetService* service)
{
    if (IsBusy())
        return nullptr;
    Run(service);
    return GetCallback();
}

VodirNetErr CCreateGameServerResponder::ReadReply(const NData& body, CVodirNetGameServerID& id)
{
    const CVodirNetJSONParser parser(body);
    CVodirNetIDBaseCommon read;
    // On failure the id is left as it was.
    if (!parser.GetID("game-server-id", read))
        return kKNetErr_HTTPInvalidResponse;
    id = CVodirNetGameServerID(read.GetID());
    return kKNetErr_None;
}

void CCreateGameServerResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetGameServerLogOnResult_t& result)
{
    // ReadReply's error becomes the result's error, so callers see kKNetErr_HTTPInvalidResponse
    // for a reply without a usable id.
    result.mError = ReadReply(reply.body, result.mGameServerID);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("No game-server id in the reply");
}

CShutdownGameServerResponder::CShutdownGameServerResponder()
    : CVodirNetSimpleHttpResponder("/games/{game}/game-servers/{server_id}.json", kModuleURLMatchmaking,
                                   kHTTPMethodDELETE)
{
}

CShutdownGameServerResponder::~CShutdownGameServerResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CShutdownGameServerResponder::LogOff(CVodirNetService* service,
                                                                                CVodirNetGameServerID id)
{
    if (IsBusy() || id.GetID() == 0)
        return nullptr;
    // The id fills the {server_id} part of the path before the request runs.
    mAddress.SetUInt64("server_id", id.GetID());
    Run(service);
    return GetCallback();
}
