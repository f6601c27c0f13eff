/*
 * Tests how peer packets are written and read. The deserializer picks the packet type from the
 * leading bytes, and application data and commands have set wire forms. Handshakes are encoded and
 * decoded, including forms cut short, and the validator returns one error per broken field.
 * Multi-byte integers are written low byte first, as the hand-built bytes show.
 */
#include "Network/CVodirNetHandshakeValidator.h"
#include "Network/CVodirNetPacketDeserializer.h"
#include "VodirNetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace PeerPacketTests
{
NData Bytes(std::vector<uint8_t> bytes)
{
    return NData(bytes.size(), bytes.data());
}

// A handshake written by hand: tag, version, user id, game code, then the optional context.
NData HandshakeBytes(uint16_t version, uint32_t user, const char* code, bool withContext)
{
    // The version takes two bytes, low byte first, and a 0 byte follows it before the four-byte
    // user id.
    std::vector<uint8_t> b = {0x53, 0x48, uint8_t(version), uint8_t(version >> 8), 0,
                              uint8_t(user), uint8_t(user >> 8), uint8_t(user >> 16), uint8_t(user >> 24)};
    for (const char* c = code; *c != 0; ++c)
        b.push_back(uint8_t(*c));
    b.push_back(0);
    if (withContext)
        b.insert(b.end(), {7, 0});
    return Bytes(b);
}

CVodirNetHandshake Local(const char* code = "vodir-game")
{
    CVodirNetHandshake h;
    h.SetUserID(CVodirNetUserID(11));
    h.SetGameCode(code);
    h.SetContextType(kVodirNetContextPeer);
    return h;
}

CVodirNetHandshake Decode(const NData& data)
{
    CVodirNetHandshake h;
    // A failed decode is recorded as a failed expectation, but the object is still returned with
    // whatever fields it had.
    EXPECT_TRUE(h.Deserialize(data));
    return h;
}
} // namespace PeerPacketTests

using namespace PeerPacketTests;

TEST(PeerPacket, DeserializerResultsByInput)
{
    const CVodirNetPacketDeserializer reader;
    struct Case
    {
        std::vector<uint8_t> bytes;
        VodirNetErr expected;
        uint16_t type;
    };
    std::vector<uint8_t> oversized = {0x5F, 0x44, 0x00};
    // The oversized buffer is the three header bytes followed by 10241 payload bytes. It still
    // reads, and the data is cut to 10240 bytes.
    oversized.resize(3 + 10241, 0xAB);
    const Case cases[] = {
        {{0x53}, kKNetErr_P2PDeserializationFailed, 0},
        {{}, kKNetErr_P2PDeserializationFailed, 0},
        {{0x34, 0x12, 1, 2}, kKNetErr_P2PUnrecognizedHash, 0},
        {{0x5F, 0x44, 0x00}, kKNetErr_P2PDeserializationFailed, 0},             // header alone
        {{0x5F, 0x44, 0x04, 0x55}, kKNetErr_P2PDeserializationFailed, 0},       // reserved bit 2
        {{0x5F, 0x44, 0x01, 1, 0, 0}, kKNetErr_P2PDeserializationFailed, 0},    // short channel
        {{0x5F, 0x44, 0x00, 0x55}, kKNetErr_None, CVodirNetAppData::kType},
        {{0x5F, 0x43, 0x03, 9, 0, 0, 0, 0, 5, 0, 0, 0, 0x77}, kKNetErr_None, CVodirNetAppCommand::kType},
        {oversized, kKNetErr_None, CVodirNetAppData::kType},
        {{0x53, 0x48, 3, 0, 0, 1, 0, 0}, kKNetErr_P2PDeserializationFailed, 0}, // short id
        {{0x53, 0x48, 3, 0, 0, 1, 0, 0, 0, 0xC0, 0x80}, kKNetErr_P2PDeserializationFailed, 0}, // overlong UTF-8
    };
    for (const Case& c : cases)
    {
        // out starts as a handshake, so each case shows that a failed read leaves it null and a
        // successful read replaces it with the type that was read.
        std::unique_ptr<IVodirNetSerializable> out(new CVodirNetHandshake());
        EXPECT_EQ(reader.DeserializePacketData(Bytes(c.bytes), out), c.expected) << c.bytes.size();
        EXPECT_EQ(out != nullptr, c.expected == kKNetErr_None);
        if (out != nullptr)
        {
            EXPECT_EQ(out->GetType(), c.type);
        }
    }

    // A null out is also accepted, and the reader creates the packet itself.
    std::unique_ptr<IVodirNetSerializable> out;
    ASSERT_EQ(reader.DeserializePacketData(Bytes(oversized), out), kKNetErr_None);
    EXPECT_EQ(static_cast<CVodirNetAppData&>(*out).GetData().GetSize(), 10240u);
}

TEST(PeerPacket, AppDataWireFormAndSender)
{
    NData wire;
    ASSERT_TRUE(CVodirNetAppData(Bytes({0xAA, 0xBB})).Serialize(wire));
    EXPECT_EQ(wire, Bytes({0x5F, 0x44, 0x00, 0xAA, 0xBB}));

    // The channel 0x01020304 is written as 4, 3, 2, 1, then a 1 byte comes before the sender id,
    // which is also written low byte first.
    ASSERT_TRUE(CVodirNetAppCommand(Bytes({0x01}), 0x01020304, CVodirNetLobbyID(0x0A0B0C0D)).Serialize(wire));
    EXPECT_EQ(wire, Bytes({0x5F, 0x43, 0x03, 4, 3, 2, 1, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x01}));
    CVodirNetAppCommand command;
    ASSERT_TRUE(command.Deserialize(wire));
    EXPECT_EQ(command.GetChannel(), 0x01020304u);
    EXPECT_EQ(command.GetSenderID(), CVodirNetLobbyID(0x0A0B0C0D));

    // Kind 2 (lobby event) is no sender; the bytes are left untouched on a failed serialise.
    CVodirNetAppData data;
    ASSERT_TRUE(data.Deserialize(Bytes({0x5F, 0x44, 0xC2, 2, 9, 0, 0, 0, 0x33})));
    EXPECT_FALSE(data.GetSenderID().IsValid());
    EXPECT_EQ(data.GetHeaderValues(), 0x18);
    const NData before = wire;
    // An empty payload and a payload of 10241 bytes both fail to serialise and leave wire as it
    // was.
    EXPECT_FALSE(CVodirNetAppData(NData()).Serialize(wire));
    EXPECT_FALSE(CVodirNetAppData(NData(10241)).Serialize(wire));
    EXPECT_EQ(wire, before);
    EXPECT_FALSE(CVodirNetAppData().Deserialize(Bytes({0x5F, 0x43, 0x00, 0x01}))); // command tag
}

TEST(PeerPacket, HandshakeRoundTripAndPartialForms)
{
    NData wire;
    ASSERT_TRUE(Local().Serialize(wire));
    EXPECT_EQ(wire, HandshakeBytes(3, 11, "vodir-game", true));
    const CVodirNetHandshake back = Decode(wire);
    EXPECT_EQ(back.GetVersion(), 3);
    EXPECT_EQ(back.GetUserID(), CVodirNetUserID(11));
    EXPECT_EQ(back.GetContextType(), kVodirNetContextPeer);

    // No context: context 0. Game code at the very end without its 0 byte still reads.
    EXPECT_EQ(Decode(HandshakeBytes(3, 11, "vodir-game", false)).GetContextType(), 0);
    // Dropping the last byte removes the 0 that ends "abc".
    NData cut = HandshakeBytes(3, 11, "abc", false);
    cut.SetSize(cut.GetSize() - 1);
    EXPECT_EQ(Decode(cut).GetGameCode(), NString("abc"));

    // Context other than 7 does not serialise; a failed read keeps the fields.
    CVodirNetHandshake other = Local();
    other.SetContextType(3);
    EXPECT_FALSE(other.Serialize(wire));
    CVodirNetHandshake kept = Local();
    // Six bytes end before the user id is complete, so the read fails.
    EXPECT_FALSE(kept.Deserialize(Bytes({0x53, 0x48, 9, 0, 0, 1})));
    EXPECT_EQ(kept.GetUserID(), CVodirNetUserID(11));
    EXPECT_EQ(kept.GetVersion(), 3);
}

using PeerHandshakeValidation = VodirNetTestSupport::OnlineFixture;

// Each case breaks a single field. Local faults are checked against a valid remote, then remote
// faults against a valid local.
TEST_F(PeerHandshakeValidation, ChecksInOrder)
{
    const CVodirNetHandshakeValidator validator;
    const CVodirNetHandshake good = Decode(HandshakeBytes(3, 22, "vodir-game", true));
    CVodirNetHandshake noUser = Local();
    noUser.SetUserID(CVodirNetUserID());
    CVodirNetHandshake noContext = Local();
    noContext.SetContextType(0);
    struct Case
    {
        CVodirNetHandshake local, remote;
        VodirNetErr expected;
    };
    const Case cases[] = {
        {Local(), good, kKNetErr_None},
        {noUser, good, kKNetErr_P2PProtocolViolation},
        {Local("other"), good, kKNetErr_InvalidGameCode},
        {noContext, good, kKNetErr_P2PUnrecognizedHandshake},
        {Local(""), good, kKNetErr_P2PProtocolViolation},
        {Local(), Decode(HandshakeBytes(3, 0, "vodir-game", true)), kKNetErr_P2PProtocolViolation},
        {Local(), Decode(HandshakeBytes(3, 22, "else", true)), kKNetErr_InvalidGameCode},
        {Local(), Decode(HandshakeBytes(3, 22, "vodir-game", false)), kKNetErr_P2PUnrecognizedHandshake},
        {Local(), Decode(HandshakeBytes(3, 22, "", true)), kKNetErr_P2PProtocolViolation},
        {Local(), Decode(HandshakeBytes(2, 22, "vodir-game", true)), kKNetErr_P2PRemoteClientOutdated},
        {Local(), Decode(HandshakeBytes(4, 22, "vodir-game", true)), kKNetErr_P2PClientOutdated},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(validator.Validate(cases[i].local, cases[i].remote), cases[i].expected) << i;
}
