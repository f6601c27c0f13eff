/*
 * Text sprites put themselves into a single shared renderer's queue when Render is called, and the
 * renderer draws and empties that queue on its own Render pass. The first CDrawText creates the
 * renderer under UIL::s_csUil and registers it with the interface layer. Destroying a sprite takes
 * it off the queue, so a stale pointer is never drawn. The queue itself is guarded by TextLock,
 * which Add, Remove and the renderer's Render take.
 */
#include "qvDrawText.h"

#include "crTerminal.h"

#include <algorithm>
#include <cstdio>

namespace QV
{

namespace
{
// Cleared by the renderer's destructor; after that, sprites no longer queue themselves.
TextDrawRenderer* s_pTextDrawRenderer = nullptr;
YOK::CCriticalSection& TextLock()
{
    static YOK::CCriticalSection lock("TextDrawRenderer");
    return lock;
}
} // namespace

TextDrawRenderer* GetTextDrawRenderer()
{
    return s_pTextDrawRenderer;
}

TextDraw* CreateTextDraw(void*, const char* faceName, int size, bool bold, bool italic)
{
    return new CDrawText(faceName, size, bold, italic);
}

CDrawText::CDrawText(const char* faceName, int size, bool bold, bool italic)
{
    char description[128];
    // Builds a description such as "Face,12,bold" for UIL::GetFontID, cut to 127 characters.
    std::snprintf(description, sizeof(description), "%s,%d%s%s", faceName != nullptr ? faceName : "", size,
                  bold ? ",bold" : "", italic ? ",italic" : "");
    m_font = UIL::GetFontID(description);
    YOK::CCriticalSectionGuard guard(UIL::s_csUil);
    if (s_pTextDrawRenderer == nullptr)
    {
        s_pTextDrawRenderer = new TextDrawRenderer();
        UIL::RegisterRenderer(s_pTextDrawRenderer, -1);
    }
}

CDrawText::~CDrawText()
{
    // A queued sprite must not be drawn after it is gone.
    YOK::CCriticalSectionGuard guard(UIL::s_csUil);
    if (s_pTextDrawRenderer != nullptr)
        s_pTextDrawRenderer->Remove(this);
}

void CDrawText::SetText(const char* text)
{
    // Clearing leaves m_hasText set, so GetText then returns an empty string rather than null. A
    // clear invalidates only when there was text, while any non-empty text always invalidates.
    if (text != nullptr && *text != 0)
    {
        m_text = text;
        m_hasText = true;
        UIL::Invalidate();
    }
    else if (m_hasText && !m_text.empty())
    {
        m_text.clear();
        UIL::Invalidate();
    }
}

void CDrawText::Render()
{
    YOK::CCriticalSectionGuard guard(UIL::s_csUil);
    if (s_pTextDrawRenderer != nullptr)
        s_pTextDrawRenderer->Add(this);
}

int CDrawText::GetFontHeight()
{
    // The height of an empty string's box, never below 0.
    const YOK::Box box = UIL::MeasureText("", m_font, nullptr);
    return std::max(0, box.max.y - box.min.y);
}

int CDrawText::GetTextExtent()
{
    if (!m_hasText)
        return 0;
    const YOK::Box box = UIL::MeasureText(m_text.c_str(), m_font, nullptr);
    return std::max(0, box.max.x - box.min.x);
}

void CDrawText::RealRender()
{
    if (!m_hasText || m_text.empty())
        return;
    const int lineHeight = GetFontHeight();
    UIL::SetClip({{0, 0, YOK::kUnsetZ},
                  {YOK::Terminal::GetWindowWidth(), YOK::Terminal::GetWindowHeight(), YOK::kUnsetZ}});
    // Lines split at each newline and are placed one font height apart from m_x and m_y. "a\nb" at
    // y 1 with height 16 draws at 1 and 17.
    int y = int(m_y);
    size_t start = 0;
    for (;;)
    {
        const size_t end = m_text.find('\n', start);
        const std::string line = m_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        YOK::Box box = UIL::MeasureText(line.c_str(), m_font, nullptr);
        box.min.x += int(m_x);
        box.max.x += int(m_x);
        box.min.y += y;
        box.max.y += y;
        UIL::SetTransition(0);
        UIL::DrawTextExA(line.c_str(), box, m_font, 0xFFFFFFFF, ETextDrawMode::DropShadow, 0xFF000000, 1, {1, 1}, 0,
                         0, nullptr);
        y += lineHeight;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

TextDrawRenderer::~TextDrawRenderer()
{
    if (s_pTextDrawRenderer == this)
        s_pTextDrawRenderer = nullptr;
}

void TextDrawRenderer::Add(CDrawText* sprite)
{
    YOK::CCriticalSectionGuard guard(TextLock());
    m_queued.insert(sprite);
}

void TextDrawRenderer::Remove(CDrawText* sprite)
{
    YOK::CCriticalSectionGuard guard(TextLock());
    m_queued.erase(sprite);
}

void TextDrawRenderer::Render()
{
    YOK::CCriticalSectionGuard guard(TextLock());
    for (CDrawText* sprite : m_queued)
        sprite->RealRender();
    // Emptied after drawing, so a sprite must call Render every frame to stay on screen.
    m_queued.clear();
}

} // namespace QV
