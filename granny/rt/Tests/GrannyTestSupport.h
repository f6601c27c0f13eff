// Shared helpers of the runtime's tests: log capture, allocation counting and a reader over memory.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "granny_file.h"
#include "granny_log.h"
#include "granny_memory.h"

namespace granny_test
{

// Reads a member of a packed record by value, so no misaligned reference is bound to it.
template <typename T>
T Copy(T value)
{
    return value;
}

struct LoggedMessage
{
    granny::log_message_type Type;
    int Origin;
    std::string Text;
};

// Captures every log message and counts live allocations while it exists.
class RuntimeFixture : public ::testing::Test
{
public:
    std::vector<LoggedMessage> messages;

    static inline long long s_Live = 0;
    // The largest block asked for since SetUp.
    static inline unsigned long long s_Largest = 0;

    void SetUp() override
    {
        granny::SetLogCallback({&RuntimeFixture::Capture, this});
        granny::SetAllocator(&RuntimeFixture::Allocate, &RuntimeFixture::Deallocate);
        s_Live = 0;
        s_Largest = 0;
    }
    void TearDown() override
    {
        granny::SetLogCallback({nullptr, nullptr});
        granny::SetAllocator(nullptr, nullptr);
    }

    bool Logged(const char* fragment) const
    {
        for (const LoggedMessage& message : messages)
            if (message.Text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    int CountOf(granny::log_message_type type) const
    {
        int count = 0;
        for (const LoggedMessage& message : messages)
            count += message.Type == type;
        return count;
    }

private:
    static void Capture(granny::log_message_type type, granny::int32 origin, const char*, granny::int32,
                        const char* message, void* userData)
    {
        static_cast<RuntimeFixture*>(userData)->messages.push_back({type, origin, message});
    }
    static void* Allocate(const char* file, granny::int32 line, granny::uint64 alignment, granny::uint64 size,
                          granny::int32 intent)
    {
        if (size > s_Largest)
            s_Largest = size;
        void* block = granny::BasicTrackedAllocate(file, line, alignment, size, intent);
        s_Live += block != nullptr;
        return block;
    }
    static void Deallocate(const char* file, granny::int32 line, void* memory)
    {
        --s_Live;
        granny::BasicTrackedDeallocate(file, line, memory);
    }
};

// A file reader over bytes in memory; reads past the end return what is there.
struct MemoryReader
{
    granny::file_reader Base;
    const std::vector<unsigned char>* Bytes;

    explicit MemoryReader(const std::vector<unsigned char>& bytes) : Base{&Close, &Read}, Bytes(&bytes) {}

    static void Close(granny::file_reader*) {}
    static granny::int32 Read(granny::file_reader* reader, granny::int32 position, granny::int32 count, void* dest)
    {
        const MemoryReader* self = reinterpret_cast<const MemoryReader*>(reader);
        if (position < 0 || count < 0 || size_t(position) >= self->Bytes->size())
            return 0;
        size_t available = self->Bytes->size() - size_t(position);
        size_t taken = size_t(count) < available ? size_t(count) : available;
        memcpy(dest, self->Bytes->data() + position, taken);
        return granny::int32(taken);
    }
};

} // namespace granny_test
