/*
 * Keeps one engine block per thread in a mutex-guarded map, so the model runtime's reader
 * callbacks, which receive only the reader, can find the bytes to read. Setup stores the block
 * under the calling thread's id, each read looks it up and copies from it outside the lock, and
 * close erases the entry. A read on another thread, or after close, finds no block and returns 0.
 */
#include "qvGrannyCallbacks.h"

#include <mutex>
#include <thread>
#include <unordered_map>

#include "crError.h"

namespace QV
{

namespace
{

struct Readers
{
    std::mutex lock; // "GrannyLoadCallbacks"
    std::unordered_map<std::thread::id, YOK::RCPtr<YOK::IBlock>> blocks{193};
};

Readers& CallbackState()
{
    // A function-local static, built on first use, so the map and lock exist before any reader is
    // set up.
    static Readers readers;
    return readers;
}

} // namespace

void Granny_SetupFileReader(YOK::RCPtr<YOK::IBlock> block, granny_file_reader& reader)
{
    reader.CloseFileReaderCallback = [](granny_file_reader* r) { Granny_CloseCallback(r); };
    reader.ReadAtMostCallback = [](granny_file_reader* r, granny::int32 offset, granny::int32 count, void* dest) {
        return granny::int32(Granny_ReadCallback(r, offset, count, dest));
    };
    YOK::RCPtr<YOK::IBlock> previous;
    {
        std::lock_guard<std::mutex> guard(CallbackState().lock);
        YOK::RCPtr<YOK::IBlock>& slot = CallbackState().blocks[std::this_thread::get_id()];
        previous = slot; // released outside the lock
        slot = block;
    }
}

int Granny_ReadCallback(granny_file_reader*, int offset, int count, void* dest)
{
    if (offset < 0 || count <= 0 || dest == nullptr)
        return 0;
    YOK::RCPtr<YOK::IBlock> block;
    {
        std::lock_guard<std::mutex> guard(CallbackState().lock);
        auto found = CallbackState().blocks.find(std::this_thread::get_id());
        if (found != CallbackState().blocks.end())
            block = found->second;
    }
    if (!block)
        return 0;
    // At most what the block holds from the offset; the read runs outside the lock.
    const uint64_t size = block->GetSize();
    // For example, a block of 100 bytes read at offset 90 for 64 bytes gives available 10 and n
    // 10; offset 120 gives available 0 and returns 0.
    const uint64_t available = size > uint64_t(offset) ? size - uint64_t(offset) : 0;
    const uint32_t n = uint32_t(available < uint64_t(count) ? available : uint64_t(count));
    if (n == 0)
        return 0;
    // A non-null return from Read is treated as an error: it is reported and the read counts as
    // zero bytes.
    if (block->Read(uint32_t(offset), dest, n) != nullptr)
    {
        ErrorReport(__FILE__, __LINE__);
        return 0;
    }
    return int(n);
}

void Granny_CloseCallback(granny_file_reader*)
{
    // Declared before the guard, so it is destroyed after the unlock and the block's last
    // reference is dropped outside the lock.
    YOK::RCPtr<YOK::IBlock> released;
    std::lock_guard<std::mutex> guard(CallbackState().lock);
    auto found = CallbackState().blocks.find(std::this_thread::get_id());
    if (found == CallbackState().blocks.end())
        return;
    released = found->second;
    CallbackState().blocks.erase(found);
}

} // namespace QV
