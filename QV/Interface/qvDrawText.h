#pragma once

// Text sprites for engine overlays: multi-line white text with a black shadow at a screen position, drawn by a
// renderer registered with the interface layer.

#include "qvUIL.h"

#include <set>
#include <string>

namespace QV
{

class TextDraw
{
  public:
    virtual void SetText(const char* text) = 0;
    virtual void SetPos(float x, float y) = 0;
    virtual float GetPosX() = 0;
    virtual float GetPosY() = 0;
    virtual void Render() = 0;
    virtual int GetFontHeight() = 0;
    virtual const char* GetText() = 0;
    virtual int GetTextExtent() = 0;
    virtual ~TextDraw() = default;
};

class CDrawText : public TextDraw
{
  public:
    CDrawText(const char* faceName, int size, bool bold, bool italic);
    ~CDrawText() override;
    void SetText(const char* text) override;
    void SetPos(float x, float y) override
    {
        m_x = x;
        m_y = y;
    }
    float GetPosX() override { return m_x; }
    float GetPosY() override { return m_y; }
    void Render() override;
    int GetFontHeight() override;
    const char* GetText() override { return m_hasText ? m_text.c_str() : nullptr; }
    int GetTextExtent() override;
    void RealRender();
    unsigned GetFontID() const { return m_font; }

  private:
    unsigned m_font = 0;
    std::string m_text;
    bool m_hasText = false;
    float m_x = 5, m_y = 1;
};

class TextDrawRenderer : public IUILRenderer
{
  public:
    ~TextDrawRenderer() override;
    void Add(CDrawText* sprite);
    void Remove(CDrawText* sprite);
    void Render() override;

  private:
    std::set<CDrawText*> m_queued;
};

// The renderer, created with the first sprite and registered with the interface layer (which owns it).
TextDrawRenderer* GetTextDrawRenderer();
TextDraw* CreateTextDraw(void* device, const char* faceName, int size, bool bold, bool italic);

} // namespace QV
