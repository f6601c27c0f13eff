/*
 * Connects to a peer by starting one manager attempt per usable endpoint, all sharing an identity
 * built from the peer's ID. The manager reports each attempt's state through a callback into
 * OnStateChanged. The first attempt to connect becomes mActive and the rest are closed. Sends and
 * receives go to the manager under the active handle only. The static functions restart, stop and
 * poll the manager for the socket thread.
 */
#include "Sockets/CVodirNetGNSMultiSocket.h"

#include "Network/CVodirSTUNClient.h"
#include "Sockets/CVodirNetGNSManager.h"

#include <algorithm>

CVodirNetGNSMultiSocket::CVodirNetGNSMultiSocket(CVodirNetUserID peer, CVodirNetGNSManager* manager)
    : mManager(manager != nullptr ? *manager : CVodirNetGNSManager::Get()), mPeer(peer)
{
}

CVodirNetGNSMultiSocket::~CVodirNetGNSMultiSocket()
{
    Close();
}

VodirNetErr CVodirNetGNSMultiSocket::Connect(const CVodirNetUserAddress& address)
{
    {
        std::lock_guard hold(mLock);
        // Checked under this socket's lock alone, before any manager lock is taken.
        if (mActive.load() != -1 || !mPending.empty())
            return kKNetErr_P2PAlreadyConnected;
        if (!address.mValid)
            return kKNetErr_BadAddress;
    }
    // The manager's locks first, in the poll's order: no poll can report a state of an attempt before it is in
    // the pending list, and this socket's lock is never held while waiting for the manager's.
    std::lock_guard outer(mManager.GetOuterLock());
    std::lock_guard inner(mManager.GetInnerLock());
    std::lock_guard hold(mLock);
    mPending.clear();
    const VodirTransportIdentity identity = CVodirNetGNSManager::UserIdentity(mPeer.GetID());
    for (const CVodirNetIPAddr& endpoint : address.mAddresses)
    {
        // Only valid IPv4 and IPv6 endpoints get an attempt.
        if (!endpoint.IsValid() ||
            (endpoint.GetFamily() != kVodirNetIPv4 && endpoint.GetFamily() != kVodirNetIPv6))
            continue;
        const int32_t handle =
            mManager.ConnectToAddress(VodirTransportAddress::FromIPAddr(endpoint), identity,
                                      [this](int32_t h, int state)
                                      {
                                          // Manager states 4 and 5 map to closed and 3 to
                                          // connected; any other state is ignored.
                                          if (state == 4 || state == 5)
                                              OnStateChanged(h, kSocketClosed);
                                          else if (state == 3)
                                              OnStateChanged(h, kSocketConnected);
                                      });
        if (handle != -1)
            mPending.push_back(handle);
    }
    // Fails only when the manager accepted no endpoint.
    return mPending.empty() ? kKNetErr_P2PNotConnected : kKNetErr_None;
}

VodirNetErr CVodirNetGNSMultiSocket::SendMessage(VodirNetSendBufferType_t, const NData& data,
                                                 VodirNetSocketOpFlag_t flags)
{
    const int32_t active = mActive.load();
    if (active == -1)
        return kKNetErr_P2PNotConnected;
    return mManager.SendData(active, data, SendFlagsFor(flags)) ? kKNetErr_None : kKNetErr_P2PNotConnected;
}

int CVodirNetGNSMultiSocket::SendFlagsFor(VodirNetSocketOpFlag_t flags)
{
    // Flags with kVodirNetSocketOpUnreliable set send unreliable; everything else, including 0, is
    // reliable.
    return (flags & kVodirNetSocketOpUnreliable) != 0 ? kVodirSendUnreliable : kVodirSendReliable;
}

VodirNetErr CVodirNetGNSMultiSocket::RecvMessage(NData& data)
{
    const int32_t active = mActive.load();
    if (active == -1)
        return kKNetErr_P2PNotConnected;
    // When no message is waiting, the result is kKNetErr_Again rather than an error.
    return mManager.RecvData(active, data) ? kKNetErr_None : kKNetErr_Again;
}

VodirNetErr CVodirNetGNSMultiSocket::Close()
{
    std::vector<int32_t> handles;
    {
        std::lock_guard hold(mLock);
        handles.swap(mPending);
        // exchange clears the active handle atomically, so IsConnected turns false at once.
        if (const int32_t active = mActive.exchange(-1); active != -1)
            handles.push_back(active);
    }
    // The manager is called after this socket's lock is released.
    for (const int32_t handle : handles)
        mManager.CloseConnection(handle);
    return kKNetErr_None;
}

void CVodirNetGNSMultiSocket::OnStateChanged(int32_t handle, SocketEvent event)
{
    if (handle == -1)
        return;
    std::vector<int32_t> others;
    {
        std::lock_guard hold(mLock);
        const bool pending = std::find(mPending.begin(), mPending.end(), handle) != mPending.end();
        // A handle that is neither pending nor active, such as one already closed, is ignored.
        if (!pending && handle != mActive.load())
            return;
        if (event == kSocketClosed)
        {
            if (handle == mActive.load())
            {
                // Close relocks mLock, which the recursive mutex allows.
                Close();
                return;
            }
            return; // a pending attempt that fails changes nothing
        }
        // Only the first connected attempt wins; a later success is ignored.
        if (mActive.load() != -1)
            return;
        mActive.store(handle);
        for (const int32_t other : mPending)
        {
            if (other != handle)
                others.push_back(other);
        }
        mPending.clear();
    }
    // The losing attempts are closed outside the lock.
    for (const int32_t other : others)
        mManager.CloseConnection(other);
}

void CVodirNetGNSMultiSocket::OnSTUNClientsConnected(CVodirNetGNSManager& manager,
                                                     const CVodirSTUNClient* clientIPv4,
                                                     const CVodirSTUNClient* clientIPv6,
                                                     CVodirNetUserID localUser)
{
    // The manager is restarted over the sockets of the open clients, with -1 standing for a
    // missing family.
    manager.Shutdown();
    manager.Init(CVodirNetGNSManager::UserIdentity(localUser.GetID()),
                 clientIPv4 != nullptr && clientIPv4->IsOpen() ? clientIPv4->GetSocket() : -1,
                 clientIPv6 != nullptr && clientIPv6->IsOpen() ? clientIPv6->GetSocket() : -1);
}

void CVodirNetGNSMultiSocket::OnSTUNClientsDestroyed(CVodirNetGNSManager& manager)
{
    manager.Shutdown();
}

void CVodirNetGNSMultiSocket::PollSockets(CVodirNetGNSManager& manager, double now, double wait)
{
    manager.PollConnections(now, wait);
}
