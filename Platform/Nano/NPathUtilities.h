#pragma once

#include "NString.h"

#include <cstddef>

// Separator conventions a path can be normalised to.
enum class NPathStyle
{
    POSIX,   // "/" separators, a leading "/" for an absolute path
    Windows, // "\" separators (a "/" in the input counts as one), an optional drive prefix such as "C:"
};

// Lexical path clean-up, without asking the file system.
class NPathUtilities
{
  public:
    // Normalises a path in place and returns its new length (never longer than `length`): runs of
    // separators become one, "." components go, ".." removes the component before it (at the top of an
    // absolute path it is dropped, at the top of a relative one kept), and a trailing separator goes unless
    // the path is only the root. The result is NUL-terminated when there is room after it.
    static size_t Normalise(char* path, size_t length, NPathStyle style);

    static NString Normalise(const NString& path, NPathStyle style);
};
