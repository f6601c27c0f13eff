#pragma once

// UTF-8 text on the system clipboard.

namespace YOK
{
namespace Clipboard
{

// Replaces the clipboard's content with the text (as 8-bit and 16-bit text); false when it cannot be opened.
bool Paste(const char* text);
// The clipboard's text as UTF-8, or null when it cannot be opened or holds no text. Valid until the next Get.
const char* Get();

} // namespace Clipboard
} // namespace YOK
