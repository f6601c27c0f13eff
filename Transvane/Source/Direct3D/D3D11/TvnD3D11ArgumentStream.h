#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// The argument layout of one recorded command or threaded task: after the 16-byte header, each value at its
// natural alignment, arrays after the fixed arguments, data blocks on 16-byte boundaries. A writer without a
// start only measures; a reader walks the same layout back.
class TvnD3D11ArgumentWriter
{
  public:
    static constexpr uint64_t kHeaderSize = 16;

    TvnD3D11ArgumentWriter() = default;
    explicit TvnD3D11ArgumentWriter(uint8_t* start) : mStart(start) {}

    bool IsMeasuring() const { return mStart == nullptr; }
    uint64_t GetSize() const { return mCursor; }
    uint8_t* GetStart() const { return mStart; }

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

  private:
    void Align(uint64_t alignment) { mCursor = (mCursor + alignment - 1) & ~(alignment - 1); }

    uint8_t* mStart = nullptr;
    uint64_t mCursor = kHeaderSize;
};

// Byte is uint8_t or const uint8_t; places keep its constness.
template <typename Byte> class TvnD3D11ArgumentReader
{
    template <typename T> using Pointer = std::conditional_t<std::is_const_v<Byte>, const T*, T*>;

  public:
    explicit TvnD3D11ArgumentReader(Byte* start) : mStart(start) {}

    template <typename T> Pointer<T> Place(uint64_t count = 1)
    {
        Align(alignof(T));
        Pointer<T> at = reinterpret_cast<Pointer<T>>(mStart + mCursor);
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
    Byte* Block(uint64_t size)
    {
        Align(16);
        Byte* at = mStart + mCursor;
        mCursor += size;
        return at;
    }

  private:
    void Align(uint64_t alignment) { mCursor = (mCursor + alignment - 1) & ~(alignment - 1); }

    Byte* mStart;
    uint64_t mCursor = TvnD3D11ArgumentWriter::kHeaderSize;
};
