// The chat module's XML readers on hostile stream messages and join replies: the first byte picks the reader.
#include "Chat/ChatXML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NData body(size - 1, data + 1);
    if (data[0] % 2 == 0)
    {
        ChatEvent_t event;
        if (ChatXML::ParseEventData(body, event, nullptr))
        {
            // A delivered event is complete.
            if (event.mUserID.GetID() == 0 || event.mNickname.IsEmpty() || event.mType < 0 || event.mType > 3)
                __builtin_trap();
        }
    }
    else
    {
        ChannelJoined_t joined;
        if (ChatXML::ParseChannelReply(body, joined, nullptr))
        {
            if (joined.mChannelID.GetID() == 0)
                __builtin_trap();
            for (const ChatParticipant_t& participant : joined.mParticipants)
                if (participant.mUserID.GetID() == 0 || participant.mNickname.IsEmpty() || participant.mStatus < 0 ||
                    participant.mStatus > 3)
                    __builtin_trap();
        }
    }
    return 0;
}
