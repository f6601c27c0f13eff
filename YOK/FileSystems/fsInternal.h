#pragma once

namespace YOK
{
// The text, or empty text for null.
inline const char* Safe(const char* text)
{
    return text != nullptr ? text : "";
}
} // namespace YOK
