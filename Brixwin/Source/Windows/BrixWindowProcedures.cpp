// CallWindowProcA and CallWindowProcW: calling a procedure, wrapped or raw, and converting the messages
// that carry text when the caller's character set and the procedure's differ.

#include "Device/Vodir3DImGUI.h"
#include "Input/BrixInput.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CWindowProcedure.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
// Copies text with a terminator into a buffer of `capacity` units; answers the units copied.
template <class Char>
size_t CopyTerminated(const Char* text, size_t length, Char* buffer, size_t capacity)
{
    // A zero capacity or a null buffer copies nothing and writes no terminator, so the caller gets
    // 0.
    if (capacity == 0 || buffer == nullptr)
        return 0;
    // One unit is kept for the terminator: with length 10 and capacity 4, three units are copied
    // and buffer[3] is set to 0.
    const size_t count = std::min(length, capacity - 1);
    std::memcpy(buffer, text, count * sizeof(Char));
    buffer[count] = 0;
    return count;
}

// The caller's text is narrow, the procedure's UTF-16.
LRESULT CallUnicodeFromNarrow(const CWindowProcedure& procedure, HWND hwnd, UINT message, WPARAM wParam,
                              LPARAM lParam)
{
    // Only messages whose lParam points at text are rewritten; every other message, and any case
    // that breaks out, reaches the procedure unchanged through the final Execute.
    switch (message)
    {
    case WM_NCCREATE:
    case WM_CREATE:
    {
        // A null create structure is passed on as it is, with no conversion.
        if (lParam == 0)
            break;
        const auto* source = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CREATESTRUCTW copy;
        // The narrow structure's bytes are copied into the wide one, which relies on both layouts
        // matching apart from the string pointer types that are replaced next.
        std::memcpy(&copy, source, sizeof copy);
        // The converted strings are locals that must outlive Execute, because copy only points
        // into them.
        const std::u16string name = Brixwin::NarrowToWide(source->lpszName);
        copy.lpszName = name.c_str();
        std::u16string className;
        // An integer atom in lpszClass is not a string, so it keeps the value copied above.
        if (!IS_INTRESOURCE(source->lpszClass))
        {
            className = Brixwin::NarrowToWide(source->lpszClass);
            copy.lpszClass = className.c_str();
        }
        return procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(&copy));
    }
    case WM_SETTEXT:
    {
        // The converted text lives until Execute returns, which is as long as the procedure is
        // given to read it.
        const std::u16string text = Brixwin::NarrowToWide(reinterpret_cast<const char*>(lParam));
        return procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_GETTEXT:
    {
        if (lParam == 0)
            break;
        // The buffer holds one unit more than wParam, so the wide text stays terminated even if
        // the procedure fills all wParam units.
        std::vector<WCHAR> buffer;
        try
        {
            // A wParam too large to allocate ends the call with 0 instead of letting bad_alloc
            // leave the window procedure.
            buffer.assign(size_t(wParam) + 1, 0);
        }
        catch (const std::bad_alloc&)
        {
            return 0;
        }
        const LRESULT result = procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(buffer.data()));
        // The wide answer is converted back and cut to the caller's wParam bytes, terminator
        // included; the procedure's own result is returned as it gave it.
        const std::string text = Brixwin::WideToNarrow(buffer.data());
        CopyTerminated(text.c_str(), text.size(), reinterpret_cast<char*>(lParam), size_t(wParam));
        return result;
    }
    default:
        break;
    }
    return procedure.Execute(hwnd, message, wParam, lParam);
}

// The caller's text is UTF-16, the procedure's narrow.
LRESULT CallNarrowFromUnicode(const CWindowProcedure& procedure, HWND hwnd, UINT message, WPARAM wParam,
                              LPARAM lParam)
{
    switch (message)
    {
    case WM_NCCREATE:
    case WM_CREATE:
    {
        if (lParam == 0)
            break;
        const auto* source = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        CREATESTRUCTA copy;
        // As in the narrow-to-wide case, the byte copy relies on matching layouts, and the
        // converted strings must outlive Execute.
        std::memcpy(&copy, source, sizeof copy);
        const std::string name = Brixwin::WideToNarrow(source->lpszName);
        copy.lpszName = name.c_str();
        std::string className;
        if (!IS_INTRESOURCE(source->lpszClass))
        {
            className = Brixwin::WideToNarrow(source->lpszClass);
            copy.lpszClass = className.c_str();
        }
        return procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(&copy));
    }
    case WM_SETTEXT:
    {
        const std::string text = Brixwin::WideToNarrow(reinterpret_cast<const WCHAR*>(lParam));
        return procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_GETTEXT:
    {
        if (lParam == 0)
            break;
        std::vector<char> buffer;
        try
        {
            // One extra byte keeps the narrow text terminated for the strlen below, even when the
            // procedure fills all wParam bytes.
            buffer.assign(size_t(wParam) + 1, 0);
        }
        catch (const std::bad_alloc&)
        {
            return 0;
        }
        const LRESULT written = procedure.Execute(hwnd, message, wParam, reinterpret_cast<LPARAM>(buffer.data()));
        // The answer counts the bytes written; a procedure that claims more than the buffer is held to it.
        const size_t count = std::min(size_t(std::max<LRESULT>(written, 0)), std::strlen(buffer.data()));
        // For example, a procedure answering 9 after writing "abc" gives count 3, and a negative
        // answer gives count 0.
        const std::u16string text = Brixwin::NarrowToWide(std::string(buffer.data(), count).c_str());
        // Here the answer is the number of UTF-16 units actually copied into the caller's buffer,
        // at most wParam - 1.
        return LRESULT(CopyTerminated(text.c_str(), text.size(), reinterpret_cast<WCHAR*>(lParam), size_t(wParam)));
    }
    default:
        break;
    }
    return procedure.Execute(hwnd, message, wParam, lParam);
}

// WM_INPUT takes the next raw-input record when it carries none; while the debug GUI holds the game's input
// the record is dropped and no procedure sees the message.
bool TakeRawInput(UINT message, LPARAM& lParam)
{
    // Every other message goes on with lParam untouched.
    if (message != WM_INPUT)
        return true;
    // lParam is a reference, so the record taken from the raw-input queue is what the caller
    // passes on to the procedure.
    if (lParam == 0)
        lParam = Brixwin::TakeBrixRawInputRecord();
    // A false answer makes both CallWindowProc entries return 0 without calling anything.
    return !Vodir3DImGUI::sBlockGameInput;
}
} // namespace

extern "C"
{
    LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        if (lpPrevWndFunc == nullptr || !TakeRawInput(Msg, lParam))
            return 0;
        // FromPointer answers a wrapper object when lpPrevWndFunc stands for one; a null answer
        // means a plain function, called directly with no text conversion.
        const CWindowProcedure* wrapper = CWindowProcedure::FromPointer(reinterpret_cast<const void*>(lpPrevWndFunc));
        if (wrapper == nullptr)
            return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
        // The caller's text is narrow, so only a UTF-16 wrapper needs conversion; a narrow wrapper
        // is executed directly.
        if (wrapper->IsUnicode())
            return CallUnicodeFromNarrow(*wrapper, hWnd, Msg, wParam, lParam);
        return wrapper->Execute(hWnd, Msg, wParam, lParam);
    }

    LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        if (lpPrevWndFunc == nullptr || !TakeRawInput(Msg, lParam))
            return 0;
        const CWindowProcedure* wrapper = CWindowProcedure::FromPointer(reinterpret_cast<const void*>(lpPrevWndFunc));
        if (wrapper == nullptr)
            return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
        // The caller's text is UTF-16, so only a narrow wrapper needs conversion; a UTF-16 wrapper
        // is executed directly.
        if (!wrapper->IsUnicode())
            return CallNarrowFromUnicode(*wrapper, hWnd, Msg, wParam, lParam);
        return wrapper->Execute(hWnd, Msg, wParam, lParam);
    }
}
