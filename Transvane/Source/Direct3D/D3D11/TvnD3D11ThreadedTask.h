#pragma once

#include "Direct3D/D3D11/TvnD3D11ArgumentStream.h"

#include <new>
#include <utility>

// The arguments of one task of the threaded context, after its 16-byte header (size, state, entry).
class TvnD3D11ThreadedTaskWriter : public TvnD3D11ArgumentWriter
{
  public:
    using TvnD3D11ArgumentWriter::TvnD3D11ArgumentWriter;

    // An object the worker destroys after use (see TvnD3D11ThreadedTaskReader::Take).
    template <typename T, typename... Args> void Construct(Args&&... args)
    {
        if (T* at = Place<T>())
            new (at) T(std::forward<Args>(args)...);
    }
};

class TvnD3D11ThreadedTaskReader : public TvnD3D11ArgumentReader<uint8_t>
{
  public:
    using TvnD3D11ArgumentReader::TvnD3D11ArgumentReader;

    // Moves a constructed object out of the task and destroys the one in place.
    template <typename T> T Take()
    {
        T* at = Place<T>();
        T value(std::move(*at));
        at->~T();
        return value;
    }
};
