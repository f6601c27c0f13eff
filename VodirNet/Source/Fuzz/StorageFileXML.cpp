// "storage-file" elements from outside: every element is read; a record that reads is written back as an
// update, which must parse again.
#include "RemoteStorage/CRemoteStorageDownloadResponder.h"
#include "RemoteStorage/CRemoteStorageQueryResponder.h"
#include "RemoteStorage/CRemoteStorageTransactionResponder.h"

#include "NXMLEncoder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData body(size, data);
    std::vector<VodirNetRemoteItemDetails> records;
    const QueryRemoteItemsInternal_t search = CRemoteStorageQueryResponder::ReadReply(body, records);
    // A successful query must report one file id per record it read.
    if (search.mError == kKNetErr_None && search.mFileIds.size() != records.size())
        __builtin_trap();

    std::map<uint32_t, VodirNetRemoteItemDetails> items;
    // Three ids are asked for, so a reply that reads must yield exactly three items.
    if (CRemoteStorageTransactionResponder::ReadReply(body, {1, 2, 3}, items) && items.size() != 3)
        __builtin_trap();

    auto list = VodirNetRemoteItemXML::MakeList();
    // Every record read is written back as an update; encoding the list and decoding it again must
    // give one item per record, and a null decode also traps.
    for (const VodirNetRemoteItemDetails& record : records)
        VodirNetRemoteItemXML::AppendUpdate(*list, record, "filedata");
    const auto written = NXMLEncoder::Decode(NXMLEncoder::Encode(*list));
    if (written == nullptr || VodirNetRemoteItemXML::GetItems(*VodirNetRemoteItemXML::FindList(written.get())).size() !=
                                  records.size())
        __builtin_trap();
    return 0;
}
