#pragma once

// Rich-text layout: a string with inline mark-up (colour, shadow, font, scale, alignment, tab, spacing and
// link tags, inline images) broken into lines that fit a width and returned as positioned pieces. Measuring
// goes through an interface: the drawing layer's fonts and images in the game, fixed metrics in tests.

#include "crBox.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZEK
{

// A font by id or by description.
struct RichFont
{
    bool isId = true;
    unsigned id = 0;
    std::string description;
};

class IRichTextMetrics
{
  public:
    virtual ~IRichTextMetrics() = default;
    // Width and height (x and y of the result) of a UTF-8 text in the font.
    virtual YOK::Point MeasureText(const std::string& text, const RichFont& font) = 0;
    // The image's box; the empty box for an unknown name.
    virtual YOK::Box MeasureImage(const std::string& name) = 0;
    // Makes the font the drawing layer's current font (layouts asked to set fonts).
    virtual void ApplyFont(const RichFont&) {}
};

// The drawing layer's fonts and images.
IRichTextMetrics& LayerRichTextMetrics();

struct RichTextArgs
{
    std::string text;
    int scale = 100;
    int width = 10000000;
    int height = 10000000;
    unsigned font = 0;
    bool setFont = false;
    uint32_t color = 0;
    uint32_t shadowColor = 0;
    int shadowMode = 0;
    std::string prefix;
    std::string suffix;
};

// One laid-out piece: a text run or an inline image.
struct DrawInfo
{
    int x = 0;
    int height = 0;
    int width = 0;
    int scale = 100;
    std::string image;
    std::string text;
    bool hasFont = false;
    RichFont font;
    uint32_t color = 0;
    uint32_t hoverColor = 0;
    uint32_t shadowColor = 0;
    int shadowMode = 0;
    int yImageOffset = 0;
    bool waitingTabOffset = false;
    std::string hyperLink;
    int internalHyperlinkId = 0;
    bool tabbed = false;
    int lineHeight = 0;
};

struct RichTextLayout
{
    std::map<int, std::vector<DrawInfo>> lines; // by the line's top y
    int width = 0;                              // the widest pen position before alignment
    int height = 0;                             // the last line's y plus its height
};

// The metrics "VodirParseText" uses; null restores the drawing layer's. Returns the previous one.
IRichTextMetrics* SetRichTextMetrics(IRichTextMetrics* metrics);

// Invalid UTF-8 lays out like the empty text.
RichTextLayout LayoutRichText(const RichTextArgs& args, IRichTextMetrics& metrics);

} // namespace ZEK
