// The script-error box: an in-memory dialog template with four buttons, an icon and the message.

#include "crDebug.h"

#include <windows.h>
#include <brixwin_stdio.h>
#include <brixwin_stdlib.h>

#include <cstring>
#include <string>

namespace YOK
{
namespace Debug
{

void BuildErrorBoxTemplate();

namespace
{

unsigned char s_template[ErrorBoxTemplateSize];
size_t s_textOffset = 0; // where the message item's text starts
// Four buttons end the box with their ids; the caption comes as the creation parameter. "&Ignore", the answer
// that carries on, is the default: Enter gives it, and so does a run with nobody to answer.
INT_PTR CALLBACK ErrorBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        if (lParam != 0)
            SetWindowTextA(dialog, reinterpret_cast<const char*>(lParam));
        SendMessageA(dialog, DM_SETDEFID, ErrorBoxIgnore, 0);
        SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return TRUE;
    }
    if (message == WM_COMMAND)
    {
        const int id = LOWORD(wParam);
        if (id == ErrorBoxIgnoreAll || id == ErrorBoxDebug || id == ErrorBoxIgnore || id == ErrorBoxAbort)
        {
            EndDialog(dialog, id);
            return TRUE;
        }
    }
    return FALSE;
}

// The emulation's modal dialog over the template.
int ShowErrorBox(const void* dialogTemplate, const char* caption)
{
    return int(DialogBoxIndirectParamA(GetModuleHandleA(nullptr), static_cast<LPCDLGTEMPLATEA>(dialogTemplate),
                                       nullptr, &ErrorBoxProc, reinterpret_cast<LPARAM>(caption)));
}

ErrorBoxPresenter s_presenter = &ShowErrorBox;
std::string s_caption;

// Writes little-endian words into the template, items aligned to 4 bytes and strings to 2.
class TemplateWriter
{
  public:
    void Word(uint32_t v)
    {
        s_template[m_at++] = static_cast<unsigned char>(v);
        s_template[m_at++] = static_cast<unsigned char>(v >> 8);
    }
    void DWord(uint32_t v)
    {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
    void Text(const char* text)
    {
        while (*text)
            Word(static_cast<unsigned char>(*text++));
        Word(0);
    }
    void Align4()
    {
        while (m_at % 4 != 0)
            s_template[m_at++] = 0;
    }
    void Item(uint32_t style, int x, int y, int cx, int cy, int id, uint32_t classAtom)
    {
        Align4();
        DWord(style);
        DWord(0); // extended style
        for (int v : {x, y, cx, cy})
            Word(uint32_t(v) & 0xFFFF);
        Word(uint32_t(id) & 0xFFFF);
        Word(0xFFFF);
        Word(classAtom);
    }
    size_t At() const { return m_at; }

  private:
    size_t m_at = 0;
};

// Copies the text into the message item, one 16-bit unit per byte (high bytes sign-extended), cut so that the
// terminator and the creation-data word still fit in the template.
void SetMessage(const char* text)
{
    const size_t room = (ErrorBoxTemplateSize - s_textOffset) / 2 - 2;
    size_t at = s_textOffset;
    for (size_t i = 0; i < room && text[i] != 0; ++i)
    {
        const uint16_t unit = uint16_t(int16_t(static_cast<signed char>(text[i])));
        s_template[at++] = static_cast<unsigned char>(unit);
        s_template[at++] = static_cast<unsigned char>(unit >> 8);
    }
    for (int i = 0; i < 4; ++i) // terminator and an empty creation-data word
        s_template[at++] = 0;
}

bool ShowBox(const char* caption, const char* text, bool& show)
{
    if (m_bInAssert)
        return false;
    m_bInAssert = true;
    if (!show || !m_bLuaErrorMessage)
    {
        m_bInAssert = false;
        return false;
    }
    if (s_textOffset == 0)
        BuildErrorBoxTemplate();
    SetMessage(text);
    s_caption = caption != nullptr ? caption : "";
    const int choice = s_presenter != nullptr ? s_presenter(s_template, s_caption.c_str()) : ErrorBoxIgnore;
    bool result = false;
    switch (choice)
    {
    case ErrorBoxIgnoreAll:
        show = false;
        break;
    case ErrorBoxDebug:
        result = true;
        break;
    case ErrorBoxAbort:
        // A fatal script error must not end the process as a success.
        brixwin_exit(-1, false);
    default:
        break;
    }
    m_bInAssert = false;
    return result;
}

} // namespace

void BuildErrorBoxTemplate()
{
    std::memset(s_template, 0, sizeof(s_template));
    TemplateWriter w;
    w.DWord(0x90C80080); // popup, visible, caption, system menu, modal frame
    w.DWord(0);
    w.Word(6);
    for (int v : {180, 130, 200, 80})
        w.Word(uint32_t(v));
    w.Word(0); // no menu
    w.Word(0); // the standard dialog class
    w.Word(0); // the title comes from the caption
    const struct
    {
        int x;
        int id;
        const char* text;
    } buttons[] = {{5, ErrorBoxDebug, "&Debug"},
                   {55, ErrorBoxAbort, "&Abort"},
                   {105, ErrorBoxIgnore, "&Ignore"},
                   {155, ErrorBoxIgnoreAll, "Ig&nore All"}};
    for (const auto& b : buttons)
    {
        w.Item(0x50000000, b.x, 55, 40, 15, b.id, 0x0080);
        w.Text(b.text);
        w.Word(0);
    }
    w.Item(0x50000003, 5, 15, 20, 20, 4668, 0x0082);
    w.Word(0xFFFF);
    w.Word(32513); // IDI_HAND
    w.Word(0);
    w.Item(0x50000001, 25, 10, 170, 45, -1, 0x0082);
    s_textOffset = w.At();
    SetMessage("");
}

const unsigned char* GetErrorBoxTemplate()
{
    return s_template;
}

void SetErrorBoxPresenter(ErrorBoxPresenter presenter)
{
    s_presenter = presenter != nullptr ? presenter : &ShowErrorBox;
}

bool OpenLuaErrorBox(const char* caption, const char* file, int line, const char* message, bool& show)
{
    if (m_bInAssert || !show || !m_bLuaErrorMessage)
        return ShowBox(caption, "", show);
    // The last two path parts: what follows the second-last backslash.
    const char* shortName = file != nullptr ? file : "";
    const char* last = std::strrchr(shortName, '\\');
    if (last != nullptr)
        for (const char* p = last - 1; p >= shortName; --p)
            if (*p == '\\')
            {
                shortName = p + 1;
                break;
            }
    char text[1024];
    if (brixwin_snprintf(text, sizeof(text), "%s(%d): %s", shortName, line, message != nullptr ? message : "") < 0)
        text[sizeof(text) - 1] = 0;
    return ShowBox(caption, text, show);
}

bool OpenLuaErrorBox(const char* caption, const char* text, bool& show)
{
    return ShowBox(caption, text != nullptr ? text : "", show);
}

} // namespace Debug
} // namespace YOK
