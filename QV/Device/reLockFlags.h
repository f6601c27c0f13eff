#pragma once

// Lock modes of the renderer's buffer ranges.

namespace QV
{
enum LockFlags : int
{
    LockNoOverwrite = 0,
    LockDiscard = 1,
};
} // namespace QV
