/*
 * Keeps at most one connection object per user, matched by user ID, under one lock. It creates
 * connections on demand, sends direct addresses to them and updates them all in turn. Entries stay
 * in the list after closing and are removed only by Clear.
 */
#include "Sockets/CVodirNetConnectionList.h"

#include "Sockets/CVodirNetSockets.h"

CVodirNetConnectionList::~CVodirNetConnectionList()
{
    Clear();
}

// No lock of its own; every caller shown takes mLock first, and the first ID match wins.
CVodirNetConnection* CVodirNetConnectionList::Find(CVodirNetUserID user) const
{
    for (const auto& connection : mConnections)
    {
        if (connection->GetUserID().GetID() == user.GetID())
            return connection.get();
    }
    return nullptr;
}

bool CVodirNetConnectionList::OnDirectConnectionReady(CVodirNetUserID user,
                                                      const CVodirNetUserAddress& address, bool create)
{
    std::lock_guard hold(mLock);
    // An existing connection is tried first; if it refuses the address, creating means starting a
    // direct connect on that same object.
    if (CVodirNetConnection* connection = Find(user);
        connection != nullptr && connection->OnDirectConnectionReady(address) == kKNetErr_None)
        return true;
    if (!create)
        return false;
    return GetOrCreateConnection(user).BeginDirectConnect(address) == kKNetErr_None;
}

CVodirNetConnection& CVodirNetConnectionList::GetOrCreateConnection(CVodirNetUserID user)
{
    std::lock_guard hold(mLock);
    if (CVodirNetConnection* connection = Find(user))
        return *connection;
    // Connections are added at the end and only Clear removes them.
    mConnections.push_back(std::make_unique<CVodirNetConnection>(user, mThread));
    return *mConnections.back();
}

VodirNetErr CVodirNetConnectionList::CloseConnectionToUser(CVodirNetSockets& sockets, CVodirNetUserID user)
{
    std::lock_guard hold(mLock);
    if (CVodirNetConnection* connection = Find(user))
    {
        // The peer is signalled only when it was connected; closing also resets a connection that
        // is still setting up.
        if (connection->IsConnected())
            sockets.SignalClosed(connection->GetUserID());
        connection->Close();
    }
    return kKNetErr_None;
}

bool CVodirNetConnectionList::IsConnectedToUser(CVodirNetUserID user) const
{
    std::lock_guard hold(mLock);
    const CVodirNetConnection* connection = Find(user);
    return connection != nullptr && connection->IsConnected();
}

void CVodirNetConnectionList::UpdateConnections(CVodirNetSockets& sockets, double)
{
    std::lock_guard hold(mLock);
    // Each Update runs under the list lock.
    for (size_t i = 0; i < mConnections.size(); ++i)
        mConnections[i]->Update(sockets);
}

void CVodirNetConnectionList::Clear()
{
    std::lock_guard hold(mLock);
    for (const auto& connection : mConnections)
        connection->Close();
    mConnections.clear();
}

void CVodirNetConnectionList::ForEach(const std::function<bool(CVodirNetConnection&)>& visit)
{
    std::lock_guard hold(mLock);
    for (const auto& connection : mConnections)
    {
        // Returning false from the visitor stops the walk early.
        if (!visit(*connection))
            break;
    }
}

size_t CVodirNetConnectionList::GetCount() const
{
    std::lock_guard hold(mLock);
    return mConnections.size();
}
