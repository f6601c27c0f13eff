// Event streams from outside, in any chunking: the events must be the same as for the whole text at once, and
// the id kept for the Last-Event-ID header must fit on one header line.
#include "Http/CVodirNetHTTPUtil.h"
#include "Http/CVodirNetHttpEventSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
class FuzzStream : public CVodirNetHttpEventSource
{
  public:
    FuzzStream() : CVodirNetHttpEventSource("/events", kModuleURLServer) {}
    void Feed(const uint8_t* data, size_t size) { Receive(data, size); }
    std::vector<std::string> mEvents;

  protected:
    void OnMessage(const NString& type, const NString& id, const NData& data) override
    {
        mEvents.push_back(type.GetStdString() + "|" + id.GetStdString() + "|" +
                          std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize()));
    }
    void OnError(VodirNetErr) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose the chunk sizes; the rest is the stream.
    if (size < 4)
        return 0;
    const uint8_t* cuts = data;
    data += 4;
    size -= 4;
    FuzzStream whole;
    whole.Feed(data, size);
    FuzzStream split;
    size_t done = 0;
    for (size_t index = 0; done < size; ++index)
    {
        const size_t chunk = std::min<size_t>(size - done, size_t(cuts[index % 4] % 17) + 1);
        split.Feed(data + done, chunk);
        done += chunk;
    }
    if (whole.mEvents != split.mEvents || !CVodirNetHTTPUtil::IsHeaderSafe(whole.GetLastEventId()))
        __builtin_trap();
    return 0;
}
