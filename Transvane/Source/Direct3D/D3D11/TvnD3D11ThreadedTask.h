#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

// The argument layout of one task of the threaded context: after the 16-byte header (size, state, entry),
// each value at its natural alignment, arrays after the fixed arguments, data blocks on 16-byte boundaries.
// A writer without a start only measures; a reader walks the same layout back.
class TvnD3D11ThreadedTaskWriter
{
  public:
    static constexpr uint64_t kHeaderSize = 16;

    TvnD3D11ThreadedTaskWriter() = default;
    explicit TvnD3D11ThreadedTaskWriter(uint8_t* task) : mStart(task) {}

    bool IsMeasuring() const { return mStart == nullptr; }
    uint64_t GetSize() const { return mCursor; }

    template <typename T> T* Place(uint64_t count = 1)
    {
        Align(alignof(T));
        T* at = mStart != nullptr ? reinterpret_cast<T*>(mStart + mCursor) : nullptr;
        mCursor += sizeof(T) * count;
        return at;
    }
    template <typename T> void Write(const T& value)
    {
        if (T* at = Place<T>())
            std::memcpy(static_cast<void*>(at), &value, sizeof(T));
    }
    // count values; zeros for a null array.
    template <typename T> void WriteArray(const T* values, uint64_t count)
    {
        T* at = Place<T>(count);
        if (at == nullptr || count == 0)
            return;
        if (values != nullptr)
            std::memcpy(static_cast<void*>(at), values, sizeof(T) * count);
        else
            std::memset(static_cast<void*>(at), 0, sizeof(T) * count);
    }
    // Raw bytes on a 16-byte boundary.
    uint8_t* Block(uint64_t size)
    {
        Align(16);
        uint8_t* at = mStart != nullptr ? mStart + mCursor : nullptr;
        mCursor += size;
        return at;
    }
    // An object the worker destroys after use (see TvnD3D11ThreadedTaskReader::Take).
    template <typename T, typename... Args> void Construct(Args&&... args)
    {
        if (T* at = Place<T>())
            new (at) T(std::forward<Args>(args)...);
    }

  private:
    void Align(uint64_t alignment) { mCursor = (mCursor + alignment - 1) & ~(alignment - 1); }

    uint8_t* mStart = nullptr;
    uint64_t mCursor = kHeaderSize;
};

class TvnD3D11ThreadedTaskReader
{
  public:
    explicit TvnD3D11ThreadedTaskReader(uint8_t* task) : mStart(task) {}

    template <typename T> T* Place(uint64_t count = 1)
    {
        Align(alignof(T));
        T* at = reinterpret_cast<T*>(mStart + mCursor);
        mCursor += sizeof(T) * count;
        return at;
    }
    template <typename T> T Read()
    {
        T value;
        std::memcpy(static_cast<void*>(&value), Place<T>(), sizeof(T));
        return value;
    }
    template <typename T> const T* ReadArray(uint64_t count) { return Place<T>(count); }
    uint8_t* Block(uint64_t size)
    {
        Align(16);
        uint8_t* at = mStart + mCursor;
        mCursor += size;
        return at;
    }
    // Moves a constructed object out of the task and destroys the one in place.
    template <typename T> T Take()
    {
        T* at = Place<T>();
        T value(std::move(*at));
        at->~T();
        return value;
    }

  private:
    void Align(uint64_t alignment) { mCursor = (mCursor + alignment - 1) & ~(alignment - 1); }

    uint8_t* mStart;
    uint64_t mCursor = TvnD3D11ThreadedTaskWriter::kHeaderSize;
};
