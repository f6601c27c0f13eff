/*
 * Drives the peer sockets service through its connection states with no network. A subclass of
 * CVodirNetSockets logs its signalling as strings, reads its time from a double the test sets, and
 * gets direct sockets from a factory that returns fakes sharing one FakeWire per peer. A test
 * pushes serialized handshakes and app packets into a wire's inbox and calls Update so the service
 * reads and writes the sockets. It then calls OnSocketUpdated so received packets reach the
 * per-type, per-channel queues that ReadPacket drains. Listener messages reach the Recorder only
 * when Events triggers broadcasting.
 */
#include "Friends/VodirNetFriendsMessages.h"
#include "NListener.h"
#include "Sockets/CVodirNetSockets.h"
#include "VodirNetTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PeerSocketsTests
{
// What a fake direct socket's peer side sees and controls.
struct FakeWire
{
    // Set only by the test, never by Connect, so the test decides when the direct link comes up.
    bool connected = false;
    // Messages the service reads next, front first; each successful RecvMessage pops one.
    std::deque<NData> inbox;
    // Everything the service sent, in order; once the link is up the first entry is the service's
    // own handshake.
    std::vector<NData> sent;
    // The endpoint list from the most recent Connect, so a test can check which address the peer's
    // answer carried.
    CVodirNetUserAddress lastAddress;
};

// All state lives in the shared FakeWire, so the test can still see and drive it after the service
// has taken ownership of the socket.
class FakeDirectSocket : public IVodirNetDirectSocket
{
  public:
    explicit FakeDirectSocket(std::shared_ptr<FakeWire> wire) : mWire(std::move(wire)) {}
    // Succeeds at once without touching the connected flag; whether the link is up is decided by
    // the test alone.
    VodirNetErr Connect(const CVodirNetUserAddress& address) override
    {
        mWire->lastAddress = address;
        return kKNetErr_None;
    }
    bool IsConnected() const override { return mWire->connected; }
    // Accepts every message whatever the connection state or buffer type, so sends are recorded
    // even before connected is set.
    VodirNetErr SendMessage(VodirNetSendBufferType_t, const NData& data, VodirNetSocketOpFlag_t) override
    {
        mWire->sent.push_back(data);
        return kKNetErr_None;
    }
    // Not connected gives kKNetErr_P2PNotConnected and an empty inbox gives kKNetErr_Again; only
    // otherwise is a message taken.
    VodirNetErr RecvMessage(NData& data) override
    {
        if (!mWire->connected)
            return kKNetErr_P2PNotConnected;
        if (mWire->inbox.empty())
            return kKNetErr_Again;
        data = mWire->inbox.front();
        mWire->inbox.pop_front();
        return kKNetErr_None;
    }
    VodirNetErr Close() override { return kKNetErr_None; }

  private:
    std::shared_ptr<FakeWire> mWire;
};

// Remembers the listener messages: code and user.
class Recorder : public NListener
{
  public:
    // param is read as an NVariant; the user id comes from a session-request or session-failed
    // payload and stays 0 for any other message.
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        const auto* payload = static_cast<const NVariant*>(param);
        uint32_t user = 0;
        if (const auto* request = payload->GetValue<VodirNetP2PSessionRequest_t>())
            user = request->mUserID.GetID();
        if (const auto* failed = payload->GetValue<VodirNetP2PSessionFailed_t>())
            user = failed->mUserID.GetID();
        events.emplace_back(message, user);
    }
    std::vector<std::pair<uint32_t, uint32_t>> events;
};

// A sockets service on a fake clock whose signalling is recorded and whose direct sockets are fakes.
class TestSockets : public CVodirNetSockets
{
  public:
    // The clock is captured by reference, so the double must outlive this object; tests move time
    // by assigning to it between calls.
    explicit TestSockets(double& clock, uint32_t self) : mSelf(self)
    {
        GetSocketThread().SetClock([&clock] { return clock; });
        GetSocketThread().SetDirectSocketFactory(
            [this](CVodirNetUserID peer)
            {
                // One wire per peer id, made on first use and reused by later attempts. Reading
                // wires[peer] before the service has asked for a socket to that peer would insert
                // an empty pointer.
                auto& wire = wires[peer.GetID()];
                if (!wire)
                    wire = std::make_shared<FakeWire>();
                return std::make_unique<FakeDirectSocket>(wire);
            });
        AddListener(&recorder);
    }
    // The recorder is a member, destroyed before the base class, so it is taken off the listener
    // list here first.
    ~TestSockets() override { RemoveListener(&recorder); }

    // Each Signal* override below only appends a line to signals and reports success.
    bool HasSignalling() const override { return true; }
    bool SignalRequest(CVodirNetUserID user) override { return Note("request", user); }
    bool SignalReject(CVodirNetUserID user) override { return Note("reject", user); }
    bool SignalUpdate(CVodirNetUserID user, VodirNetErr error, const NString& text) override
    {
        // Logged as what:user:code:text, for example update:8:53:kKNetErr_Unknown,BeginRelay,
        // where the code is the error printed as an integer.
        return Note("update", user, std::string(":") + std::to_string(int(error)) + ":" + text.GetUTF8());
    }
    bool SignalClosed(CVodirNetUserID user) override { return Note("closed", user); }
    CVodirNetUserID GetLocalUserID() const override { return CVodirNetUserID(mSelf); }

    bool Note(const char* what, CVodirNetUserID user, const std::string& extra = std::string())
    {
        signals.push_back(std::string(what) + ":" + std::to_string(user.GetID()) + extra);
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Events()
    {
        // Queued listener messages reach the recorder only when broadcast, so tests read them
        // through here.
        DoEventsBroadcasting();
        return recorder.events;
    }
    CVodirNetConnection::State StateOf(uint32_t peer)
    {
        // Creates a connection record for a peer that has none, so an unknown peer can be asked
        // about.
        return GetConnections().GetOrCreateConnection(CVodirNetUserID(peer)).GetState();
    }

    uint32_t mSelf;
    Recorder recorder;
    std::vector<std::string> signals;
    std::map<uint32_t, std::shared_ptr<FakeWire>> wires;
};

CVodirNetUserAddress Address(const char* text)
{
    CVodirNetIPAddr address;
    // The parse result is not checked; the user address holds just this one endpoint.
    CVodirNetIPAddr::ParseString(text, address);
    return CVodirNetUserAddress({address});
}

VodirNetFriendConnectionRequest_t Request(uint32_t user, const CVodirNetUserAddress& address)
{
    VodirNetFriendConnectionRequest_t request;
    request.mUserID = CVodirNetUserID(user);
    request.mAddress = address;
    return request;
}

// Serialized peer-context handshake naming user; its game code must match the configured one for
// the service to accept it.
NData Handshake(uint32_t user)
{
    CVodirNetHandshake handshake;
    handshake.SetUserID(CVodirNetUserID(user));
    handshake.SetContextType(kVodirNetContextPeer);
    handshake.SetGameCode("vodir-game");
    NData bytes;
    handshake.Serialize(bytes);
    return bytes;
}

// A sender of 0 makes a packet that names nobody; command picks the command packet type over data.
NData AppPacket(const char* text, uint32_t channel, uint32_t sender, bool command = false)
{
    const NData payload(strlen(text), text);
    NData bytes;
    if (command)
        CVodirNetAppCommand(payload, channel, CVodirNetUserID(sender)).Serialize(bytes);
    else
        CVodirNetAppData(payload, channel, CVodirNetUserID(sender)).Serialize(bytes);
    return bytes;
}

std::string Text(const NData& data)
{
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// Runs an outgoing attempt to `peer` through to Connected.
void ConnectOutgoing(TestSockets& s, uint32_t peer)
{
    // An ASSERT failure returns only from this helper, so the calling test keeps running and fails
    // again at its next check.
    ASSERT_EQ(s.BeginConnect(CVodirNetUserID(peer)), kKNetErr_None);
    // The first tick sends the signalling request and leaves the connection waiting for the peer's
    // answer.
    s.Update();
    ASSERT_EQ(s.StateOf(peer), CVodirNetConnection::kSettingUpDirect);
    // The answer carries an endpoint, which makes the service ask the factory for a socket and so
    // creates wires[peer].
    s.OnSocketConnectionRequest(Request(peer, Address("127.0.0.1:27001")));
    ASSERT_EQ(s.StateOf(peer), CVodirNetConnection::kConnectingDirect);
    // With the fake link up, the next tick sends our handshake and then waits for the peer's.
    s.wires[peer]->connected = true;
    s.Update();
    ASSERT_EQ(s.StateOf(peer), CVodirNetConnection::kWaitingForHandshake);
    s.wires[peer]->inbox.push_back(Handshake(peer));
    s.Update();
    ASSERT_EQ(s.StateOf(peer), CVodirNetConnection::kConnected);
}

// The handshake check needs the configured game code, so the online client runs.
class PeerSockets : public VodirNetTestSupport::OnlineFixture
{
};

TEST_F(PeerSockets, OutgoingAttemptHandshakesThenFilesPacketsUnderTheCheckedPeer)
{
    double now = 100.0;
    TestSockets s(now, 5);
    ConnectOutgoing(s, 7);
    // The peer's answer went to the waiting connection, not to the game as a new request.
    EXPECT_EQ(s.signals, std::vector<std::string>{"request:7"});
    EXPECT_TRUE(s.Events().empty());
    EXPECT_EQ(s.wires[7]->lastAddress.mAddresses.size(), 1u);
    // The only send so far is our own handshake.
    ASSERT_EQ(s.wires[7]->sent.size(), 1u);
    CVodirNetHandshake own;
    ASSERT_TRUE(own.Deserialize(s.wires[7]->sent[0]));
    EXPECT_EQ(own.GetUserID().GetID(), 5u);
    EXPECT_EQ(own.GetContextType(), kVodirNetContextPeer);
    // A second attempt to a connected peer is refused.
    EXPECT_EQ(s.BeginConnect(CVodirNetUserID(7)), kKNetErr_P2PAlreadyConnected);

    auto& inbox = s.wires[7]->inbox;
    inbox.push_back(AppPacket("d1", 3, 7));
    inbox.push_back(AppPacket("forged", 3, 9)); // claims another user's id
    inbox.push_back(AppPacket("c1", 3, 7, true));
    inbox.push_back(AppPacket("d2", 3, 0)); // no sender: the connection's peer
    // Update reads the socket; OnSocketUpdated then files the packets by type and channel for
    // ReadPacket.
    s.Update();
    s.OnSocketUpdated();
    CVodirNetSockets::RecvPacket packet;
    std::vector<std::string> data;
    while (s.ReadPacket(CVodirNetSockets::kPacketData, 3, packet))
    {
        EXPECT_EQ(packet.mSender.GetID(), 7u);
        data.push_back(Text(packet.mData));
    }
    // forged was dropped because it names user 9 on user 7's connection; d2, with no sender, was
    // filed under 7.
    EXPECT_EQ(data, (std::vector<std::string>{"d1", "d2"}));
    // Commands sit in their own queue, which is why c1 was not among the data packets.
    ASSERT_TRUE(s.ReadPacket(CVodirNetSockets::kPacketCommand, 3, packet));
    EXPECT_EQ(Text(packet.mData), "c1");

    // Outgoing packets wait in the send queue for the next tick and carry the local sender.
    EXPECT_EQ(s.SendPacket(CVodirNetUserID(7), CVodirNetSockets::kPacketData, 2, NData(3, "abc")),
              kKNetErr_None);
    // No connection to 8 exists, so the send is refused at once instead of being queued.
    EXPECT_EQ(s.SendPacket(CVodirNetUserID(8), CVodirNetSockets::kPacketData, 2, NData(3, "abc")),
              kKNetErr_P2PNotConnected);
    s.Update();
    // sent[0] is the handshake, so the data packet is the second entry.
    ASSERT_EQ(s.wires[7]->sent.size(), 2u);
    CVodirNetAppData sent;
    ASSERT_TRUE(sent.Deserialize(s.wires[7]->sent[1]));
    EXPECT_EQ(sent.GetSenderID().GetID(), 5u);
    EXPECT_EQ(sent.GetChannel(), 2u);
}

TEST_F(PeerSockets, UnansweredRequestsAreRejectedAfterOneSecond)
{
    double now = 50.0;
    TestSockets s(now, 5);
    s.OnSocketConnectionRequest(Request(7, Address("127.0.0.1:27001")));
    now = 50.5;
    s.OnSocketConnectionRequest(Request(7, Address("127.0.0.1:27002"))); // repeat within the second
    // The repeat adds neither a second pending request nor a second session-request event.
    ASSERT_EQ(s.GetPendingRequests().size(), 1u);
    EXPECT_EQ(s.Events(), (std::vector<std::pair<uint32_t, uint32_t>>{{kVodirNetMsgP2PSessionRequest, 7}}));

    // Accepting or rejecting a user with no pending request fails.
    EXPECT_FALSE(s.AcceptIncomingConnection(CVodirNetUserID(8)));
    EXPECT_FALSE(s.RejectIncomingConnection(CVodirNetUserID(8)));
    // The limit counts from the first request at 50.0, not the repeat at 50.5: 50.99 is still
    // inside it, and 51.0 ends it instead of 51.5.
    now = 50.99;
    s.Update();
    EXPECT_EQ(s.GetPendingRequests().size(), 1u);
    EXPECT_TRUE(s.signals.empty());
    now = 51.0;
    s.Update();
    EXPECT_TRUE(s.GetPendingRequests().empty());
    EXPECT_EQ(s.signals, std::vector<std::string>{"reject:7"});
}

TEST_F(PeerSockets, AcceptedRequestKeepsItsDirectAttempt)
{
    double now = 10.0;
    TestSockets s(now, 5);
    // The peer asks while the game starts its own attempt to him: the accept is the direct attempt.
    s.OnSocketConnectionRequest(Request(7, Address("127.0.0.1:27001")));
    // A request from 7 is already pending, so BeginConnect uses it as the answer and the next tick
    // goes straight to connecting.
    ASSERT_EQ(s.BeginConnect(CVodirNetUserID(7)), kKNetErr_None);
    s.Update();
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kConnectingDirect);
    EXPECT_EQ(s.signals, std::vector<std::string>{"request:7"});
    EXPECT_TRUE(s.GetPendingRequests().empty());

    // An accepted request without endpoints ends through BeginRelay at the next tick.
    s.OnSocketConnectionRequest(Request(8, CVodirNetUserAddress()));
    // Accept reports false because there is no endpoint to try directly, yet the connection still
    // moves on to the relay state.
    EXPECT_FALSE(s.AcceptIncomingConnection(CVodirNetUserID(8)));
    EXPECT_EQ(s.StateOf(8), CVodirNetConnection::kBeginRelay);
    s.Update();
    // With no relay in this setup that step fails, so the peer gets an update signal and the game
    // a session-failed event for 8.
    EXPECT_EQ(s.StateOf(8), CVodirNetConnection::kInvalid);
    EXPECT_EQ(s.signals.back(), "update:8:53:kKNetErr_Unknown,BeginRelay");
    EXPECT_EQ(s.Events().back(), std::make_pair(kVodirNetMsgP2PSessionFailed, 8u));
}

TEST_F(PeerSockets, TimeLimitsCountFromTheStartOfTheAttempt)
{
    double now = 10.0;
    TestSockets s(now, 5);
    // Direct phase: 5 s, then BeginRelay, which fails for want of a relay.
    ASSERT_EQ(s.BeginConnect(CVodirNetUserID(7)), kKNetErr_None);
    s.Update();
    // Five seconds after the start at 10.0 is still inside the direct phase.
    now = 15.0;
    s.Update();
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kSettingUpDirect);
    now = 15.25;
    s.Update();
    // Two ticks are needed: the first past the limit moves to BeginRelay, the second fails it.
    s.Update();
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kInvalid);
    EXPECT_EQ(s.signals.back(), "closed:7"); // begun locally

    // Handshake: 15 s from the accept, however late the socket came up.
    now = 15.5;
    s.OnSocketConnectionRequest(Request(8, Address("127.0.0.1:27001")));
    ASSERT_TRUE(s.AcceptIncomingConnection(CVodirNetUserID(8)));
    // The accept at 15.5 starts the handshake limit; the socket coming up at 20.0 does not restart
    // it.
    now = 20.0;
    s.wires[8]->connected = true;
    s.Update();
    ASSERT_EQ(s.StateOf(8), CVodirNetConnection::kWaitingForHandshake);
    // The limit ends at 15.5 + 15 = 30.5, so 30.25 is inside and 30.75 past it; counting from 20.0
    // would have allowed until 35.0.
    now = 30.25;
    s.Update();
    EXPECT_EQ(s.StateOf(8), CVodirNetConnection::kWaitingForHandshake);
    now = 30.75;
    s.Update();
    EXPECT_EQ(s.StateOf(8), CVodirNetConnection::kInvalid);
    EXPECT_EQ(s.signals.back(), "update:8:9:kKNetErr_TimeOut,WaitingForHandshake");
}

TEST_F(PeerSockets, BadHandshakesEndTheAttempt)
{
    CVodirNetHandshake other;
    other.SetUserID(CVodirNetUserID(9)); // names another user
    other.SetContextType(kVodirNetContextPeer);
    other.SetGameCode("vodir-game");
    NData otherUser;
    other.Serialize(otherUser);
    // Two bad first messages: a handshake naming user 9 on user 7's connection, and a data packet
    // sent before any handshake.
    for (const NData& first : {otherUser, AppPacket("x", 0, 7)})
    {
        double now = 10.0;
        // A fresh service per case, since each case leaves connection 7 invalid.
        TestSockets s(now, 5);
        s.OnSocketConnectionRequest(Request(7, Address("127.0.0.1:27001")));
        ASSERT_TRUE(s.AcceptIncomingConnection(CVodirNetUserID(7)));
        s.wires[7]->connected = true;
        s.Update();
        s.wires[7]->inbox.push_back(first);
        s.Update();
        EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kInvalid);
        EXPECT_EQ(s.signals.back(), "update:7:42:kKNetErr_P2PUnrecognizedHandshake,WaitingForHandshake");
    }
}

TEST_F(PeerSockets, SilentPeerIsClosedAfterThirtySeconds)
{
    double now = 10.0;
    TestSockets s(now, 5);
    // Connected at 10.0; the packet at 39.0 restarts the silence timer.
    ConnectOutgoing(s, 7);
    now = 39.0;
    s.wires[7]->inbox.push_back(AppPacket("alive", 0, 7));
    s.Update();
    // At 69.0 exactly 30 s have passed since the last packet and the peer is kept; at 69.25 it is
    // closed.
    now = 69.0;
    s.Update();
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kConnected);
    now = 69.25;
    s.Update();
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kInvalid);
    EXPECT_EQ(s.signals.back(), "closed:7");
}

TEST_F(PeerSockets, FullReceiveRingLeavesPacketsInTheSocket)
{
    double now = 10.0;
    TestSockets s(now, 5);
    ConnectOutgoing(s, 7);
    for (int i = 0; i < 40; ++i)
        s.wires[7]->inbox.push_back(AppPacket("p", 0, 7));
    s.Update();
    // One tick takes 40 - 8 = 32 packets, filling the receive ring, and leaves the rest in the
    // socket.
    EXPECT_EQ(s.wires[7]->inbox.size(), 8u);
    s.Update();
    // Without OnSocketUpdated the ring stays full, so this tick reads nothing, and the peer is not
    // dropped for it.
    EXPECT_EQ(s.wires[7]->inbox.size(), 8u);
    EXPECT_EQ(s.StateOf(7), CVodirNetConnection::kConnected);
}

TEST_F(PeerSockets, OnePassMovesAtMost64PacketsAndCloseFlushesBySender)
{
    double now = 10.0;
    TestSockets s(now, 5);
    for (uint32_t peer : {7u, 8u, 9u})
    {
        ConnectOutgoing(s, peer);
        for (int i = 0; i < 30; ++i)
            s.wires[peer]->inbox.push_back(AppPacket("p", 1, peer));
    }
    // One tick reads all 90 packets from the three sockets.
    s.Update();
    const auto countBySender = [&s]
    {
        std::map<uint32_t, int> counts;
        CVodirNetSockets::RecvPacket packet;
        while (s.ReadPacket(CVodirNetSockets::kPacketData, 1, packet))
            ++counts[packet.mSender.GetID()];
        return counts;
    };
    s.OnSocketUpdated();
    // The first pass stops at 64: 30 from 7, 30 from 8 and 4 from 9; the second moves 9's
    // remaining 26.
    EXPECT_EQ(countBySender(), (std::map<uint32_t, int>{{7, 30}, {8, 30}, {9, 4}}));
    s.OnSocketUpdated();
    EXPECT_EQ(countBySender(), (std::map<uint32_t, int>{{9, 26}}));

    for (uint32_t peer : {7u, 8u})
        s.wires[peer]->inbox.push_back(AppPacket("p", 1, peer, true));
    s.wires[9]->inbox.push_back(AppPacket("p", 1, 9));
    s.Update();
    s.OnSocketUpdated();
    // Closing 7 drops only what 7 sent: 8's command and 9's data packet remain, one in each queue.
    s.CloseConnection(CVodirNetUserID(7));
    EXPECT_EQ(s.GetPacketCount(CVodirNetSockets::kPacketCommand, 1), 1u);
    EXPECT_EQ(s.GetPacketCount(CVodirNetSockets::kPacketData, 1), 1u);
    s.CloseConnection(CVodirNetUserID(5)); // the local user: everything goes
    EXPECT_EQ(s.GetPacketCount(CVodirNetSockets::kPacketCommand, 1), 0u);
    EXPECT_EQ(s.GetPacketCount(CVodirNetSockets::kPacketData, 1), 0u);
}
} // namespace PeerSocketsTests
