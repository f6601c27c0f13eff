// The friends module's readers on hostile replies and stream messages: the first byte picks the reader.
#include "Friends/CBlockResponder.h"
#include "Friends/CDownloadFriendRequestsResponder.h"
#include "Friends/CFriendEventsSource.h"
#include "Friends/CFriendRequestResponders.h"
#include "Friends/CFriendshipsResponder.h"
#include "Friends/CGameResponder.h"
#include "Friends/CNicknamesResponder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The whole byte is kept: its value modulo 8 picks the reader, and case 1 also uses the full
    // byte as the user id.
    const uint8_t choice = data[0];
    // Everything after the selector byte; it is empty when the input is a single byte.
    const NData body(size - 1, data + 1);
    // Selector bytes 7, 15, 23 and so on land in the default event-stream case.
    switch (choice % 8)
    {
        case 0:
        {
            CFriendshipsResponder reader;
            VodirNetFriendshipsDownloaded_t result;
            // The status 200 is the same one that the blocks and nicknames readers get below.
            reader.Parse(body, 200, result);
            // The count is checked only on success, but every collected profile must have a
            // non-zero id and a nickname whether or not the read failed.
            if (result.mError == kKNetErr_None && result.mFriendCount != reader.GetProfiles().size())
                __builtin_trap();
            for (const CVodirNetUserProfile& profile : reader.GetProfiles())
                if (profile.mUserID.GetID() == 0 || profile.mNickname.IsEmpty())
                    __builtin_trap();
            break;
        }
        case 1:
        {
            CDownloadFriendRequestsResponder reader;
            FriendRequestsDownloaded_t result;
            // For example, byte 9 picks this reader with user id 9; since the byte is 1 modulo 8,
            // the id is never 0.
            reader.Parse(body, CVodirNetUserID(choice), result);
            break;
        }
        case 2:
        {
            CBlocksResponder reader;
            VodirNetGetBlocks_t result;
            reader.Parse(body, 200, result);
            // Checked even when mError is set, so a failed read must leave the count and the list
            // in step, for example both zero.
            if (result.mCount != reader.GetBlockedIDs().size())
                __builtin_trap();
            break;
        }
        case 3:
        {
            CNicknamesResponder reader;
            // Two known ids give the reader something to sort into found and failed; the result is
            // only read, never checked.
            reader.SetRequested({CVodirNetUserID(5), CVodirNetUserID(6)});
            VodirNetNicknamesDownloaded_t result;
            reader.Parse(body, 200, result);
            break;
        }
        case 4:
        {
            CGameResponder reader;
            GameNamesDownloaded_t result;
            reader.Parse(body, result);
            break;
        }
        case 5:
        {
            CLinkedAccountsResponder reader;
            LinkedAccounts_t result;
            reader.Parse(body, result);
            break;
        }
        case 6:
        {
            // Its return value is ignored; only a crash or an overrun counts as a failure here.
            CSendFriendRequestResponder::ReadErrorReply(body, kKNetErr_HTTPInvalidRequest);
            break;
        }
        default:
        {
            CFriendEventsSource reader;
            std::vector<NVariant> events;
            reader.ParseXML(body, events);
            // Only connection requests are checked; any other event type passes untested.
            for (const NVariant& event : events)
                if (const auto* request = event.GetValue<VodirNetFriendConnectionRequest_t>())
                    if (!request->mAddress.mValid || request->mAddress.mAddresses.empty())
                        __builtin_trap();
            break;
        }
    }
    return 0;
}
