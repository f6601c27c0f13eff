// Rich-text layout over five anchored patterns matched over code points (UTF mode, dot matching newlines,
// ASCII word characters). Positions are byte offsets into the UTF-8 text; every step consumes whole code
// points.

#include "luaUILRichText.h"

#include "qvUIL.h"

#include <pcre2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ZEK
{

namespace
{

// Wrap width used while the "wordwrap" tag has turned wrapping off, and the starting value before
// Run copies the width from the arguments.
constexpr int64_t kNoWrap = 10000000;
// Values kept far from the int range so that sums of them stay exact.
constexpr int64_t kValueLimit = 1000000000;
// UTF-8 bytes of the soft hyphen and the zero-width space, compared with whole code points in
// CleanSeparators.
const std::string kSoftHyphen = "\xC2\xAD";
const std::string kZeroWidthSpace = "\xE2\x80\x8B";

// The separators: space, soft hyphen, zero-width space.
#define SEPARATORS " \\x{AD}\\x{200B}"
// Tried first for a '<': the name, a target up to the next run of spaces, then three digit-only
// fields. For example "<h target 255 0 0>" gives the name "h", the target "target" and the
// arguments 255, 0 and 0. MatchTag keeps it only for the names "h" and "hyperlink".
const char* const kLinkPattern = "^< *(.*?) +(.*?) +([0-9]*?) +([0-9]*?) +([0-9]*?) *>";
// Group 2 is all the argument text up to '>', trailing spaces included. Groups 3 to 7 are up to
// five space-separated words. For example "<color 255 128 0>" gives the name "color", the words
// "255", "128" and "0", and the whole text "255 128 0".
const char* const kTagPattern = "^< *([\\w\\/]*) *(([^> ]*) *([^> ]*) *([^> ]*) *([^> ]*) *([^> ]*) *)>";
// Tried last, when the other two fail. The description runs from the first character after the
// spaces to the first '>'.
const char* const kFontPattern = "^< *(font) *(.[^>]*) *>";
// Group 1 is the leading separators and group 2 the word, which stops at a separator, '<' or
// newline. Group 3 is the single code point that stopped it, and it is empty only at the end of
// the text. For example "  foo bar" gives "  ", "foo" and " ".
const char* const kWordPattern = "^([" SEPARATORS "]*)([^" SEPARATORS "<\\n]*)(.?)";
// Used when a text run starts on a '<' that was not taken as a tag. Group 2 may take that '<' as
// its first character, so the run moves forward instead of matching nothing.
const char* const kLessWordPattern = "^([^<]?)([^" SEPARATORS "\\n]?[^" SEPARATORS "<\\n]*)(.?)";
#undef SEPARATORS

// Backtracking limits: a pathological text fails to match instead of running long.
constexpr uint32_t kMatchLimit = 200000;
constexpr uint32_t kDepthLimit = 10000;

// Built once and shared by every MatchAt call. A pattern that fails to compile stays null, and
// MatchAt treats null as no match.
struct Patterns
{
    pcre2_code* link = nullptr;
    pcre2_code* tag = nullptr;
    pcre2_code* font = nullptr;
    pcre2_code* word = nullptr;
    pcre2_code* lessWord = nullptr;
    pcre2_match_context* context = nullptr;

    Patterns()
    {
        auto compile = [](const char* pattern)
        {
            int error = 0;
            PCRE2_SIZE offset = 0;
            // Because of PCRE2_ANCHORED each match must begin at the offset given.
            // PCRE2_NO_UTF_CHECK relies on Run having passed the whole text through ValidUtf8
            // first.
            return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                 PCRE2_UTF | PCRE2_DOTALL | PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, &error,
                                 &offset, nullptr);
        };
        link = compile(kLinkPattern);
        tag = compile(kTagPattern);
        font = compile(kFontPattern);
        word = compile(kWordPattern);
        lessWord = compile(kLessWordPattern);
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_depth_limit(context, kDepthLimit);
    }
    ~Patterns()
    {
        for (pcre2_code* code : {link, tag, font, word, lessWord})
            pcre2_code_free(code);
        pcre2_match_context_free(context);
    }
};

// The function-local static is built on the first call and destroyed at program exit.
const Patterns& GetPatterns()
{
    static const Patterns patterns;
    return patterns;
}

// Matches the pattern at offset p; groups[0] is the whole match, unset groups are empty.
bool MatchAt(pcre2_code* code, const std::string& text, size_t p, std::vector<std::string>& groups)
{
    groups.clear();
    if (code == nullptr)
        return false;
    // Match data sized from the pattern has one ovector pair per group plus one, so the g[1] to
    // g[5] indexes used by MatchTag and TextRun exist after a successful match.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    // The subject is the text's suffix from p, so the ovector offsets are relative to p and are
    // shifted back by p below.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data() + p), text.size() - p, 0,
                               PCRE2_NO_UTF_CHECK, data, GetPatterns().context);
    // A negative rc covers both a failed match and a hit match or depth limit; either way the
    // result is false with empty groups.
    if (rc > 0)
    {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const uint32_t count = pcre2_get_ovector_count(data);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (ovector[2 * i] == PCRE2_UNSET)
                groups.emplace_back();
            else
                groups.emplace_back(text, p + ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
        }
    }
    pcre2_match_data_free(data);
    return rc > 0;
}

// Length of the UTF-8 sequence at s[i]; 0 when it is not a valid one.
size_t SequenceLength(const std::string& s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // The lead byte sets the sequence length and its payload bits. Stray continuation bytes
    // (10xxxxxx) and leads of 0xF8 or above are rejected.
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the string is invalid.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
    {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (at(i + k) & 0x3F);
    }
    // least[n] is the smallest code point that needs n bytes, which rejects overlong forms: C0 80
    // decodes to 0, below 0x80, so it gives 0. Surrogates and values above 0x10FFFF are rejected
    // too.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The empty string counts as valid.
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const size_t n = SequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Every derived size, position and number goes through this, so later sums and products stay
// inside int64_t.
int64_t Limit(int64_t v)
{
    return std::clamp(v, -kValueLimit, kValueLimit);
}

// Narrows to the int fields of DrawInfo and RichTextLayout, saturating instead of wrapping.
int Out(int64_t v)
{
    return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A number from the start of the text in literal notation (0x hex, leading 0 octal, fractions and exponents
// truncated); false when the text does not start with one.
bool ParseNumber(const std::string& text, int64_t& out)
{
    // strtoll and strtod would skip leading whitespace, so " 5" is rejected here rather than read
    // as 5.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* integerEnd = nullptr;
    // Base 0 picks hexadecimal for "0x", octal for a leading 0 and decimal otherwise. For example
    // "010" gives 8.
    const long long integer = std::strtoll(text.c_str(), &integerEnd, 0);
    char* realEnd = nullptr;
    const double real = std::strtod(text.c_str(), &realEnd);
    const size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // Hexadecimal text always takes the integer path, because strtod would also read hexadecimal
    // fractions and exponents.
    const bool hex = text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] | 0x20) == 'x';
    // Chosen when strtod read further than strtoll. For example "2.7" gives 2 and "1e3" gives
    // 1000. The clamp to ±1e12 keeps the double-to-int64 conversion in range. "inf" and "nan" fail
    // isfinite and then fail the check below, because strtoll read nothing.
    if (!hex && realEnd > integerEnd && std::isfinite(real))
    {
        out = Limit(int64_t(std::clamp(real, -1e12, 1e12)));
        return true;
    }
    if (integerEnd == text.c_str())
        return false;
    out = Limit(integer);
    return true;
}

int64_t NumberOr(const std::string& text, int64_t fallback)
{
    int64_t value = 0;
    return ParseNumber(text, value) ? value : fallback;
}

// A missing or non-numeric text gives 255. A number keeps only its low byte, so 256 gives 0 and -1
// gives 255.
uint32_t Component(const std::string& text)
{
    int64_t value = 0;
    return ParseNumber(text, value) ? uint32_t(value) & 0xFF : 255u;
}

// Packs the colour as alpha, red, green and blue with alpha set to 0xFF. For example "255", "128",
// "0" gives 0xFFFF8000.
uint32_t TagColour(const std::string& r, const std::string& g, const std::string& b)
{
    return 0xFF000000u + Component(r) * 65536u + Component(g) * 256u + Component(b);
}

// length is the byte count of the whole matched tag, which DoTag adds to p to step past it.
struct Tag
{
    std::string name;
    std::string all; // the whole argument text
    std::string arg[3];
    size_t length = 0;
};

// A single layout pass over one text. Its state is the pen x, the current line's y and height, the
// stacks for colour and font, and the tab and alignment state that CloseLine applies when a line
// ends.
class Layout
{
  public:
    Layout(const RichTextArgs& args, IRichTextMetrics& metrics) : m_args(args), m_metrics(metrics) {}

    RichTextLayout Run()
    {
        RichTextLayout result;
        // An empty text gives an empty layout even when a prefix or suffix is set.
        if (m_args.text.empty())
            return result;
        m_text = m_args.prefix + m_args.text + m_args.suffix;
        // Required before any matching, because the patterns are run without PCRE2's own UTF
        // check.
        if (!ValidUtf8(m_text))
            return result;
        m_wrap = m_args.width;
        m_scale = m_args.scale;
        // The base colour and font below are the bottom entries of their stacks, which the closing
        // tags never pop.
        m_colours.push_back(m_args.color);
        m_colour = m_args.color;
        m_shadowColour = m_args.shadowColor;
        m_shadowMode = m_args.shadowMode;
        RichFont base;
        base.id = m_args.font;
        m_fonts.push_back(base);
        ApplyFont(base);
        m_lineHeight = m_fontHeight;

        size_t p = 0;
        // Each pass lays out one tag or one text run starting at p. pieceStart is the pen where
        // that piece begins and becomes its x.
        while (p < m_text.size())
        {
            const int64_t pieceStart = m_pen;
            bool tagDone = false;
            if (m_text[p] == '<')
            {
                Tag tag;
                // While tags are disabled only "tags" is acted on. Any other tag falls through to
                // TextRun and is laid out as text.
                if (MatchTag(p, tag) && (m_tagsEnabled || tag.name == "tags"))
                {
                    p = DoTag(tag, p, pieceStart);
                    tagDone = true;
                }
            }
            if (!tagDone)
                TextRun(p, pieceStart);
            // The line closes at the end of the text or when a break is pending. An image that did
            // not fit leaves p unchanged with a break set, so it is read again on the new line.
            if (p >= m_text.size() || m_lineBreak)
                CloseLine();
        }
        for (auto& [y, pieces] : m_lines)
            result.lines[Out(y)] = std::move(pieces);
        result.width = Out(m_widest);
        // After a final break m_lineHeight is 0, so the height is then the next line's y.
        result.height = Out(m_lineY + m_lineHeight);
        return result;
    }

  private:
    // scale is a percentage: 40 at a scale of 150 gives 60, truncated toward zero.
    int64_t Scaled(int64_t v) const { return Limit(v * m_scale / 100); }

    // Empty text measures 0 without asking the metrics.
    int64_t Width(const std::string& text, const RichFont& font)
    {
        return text.empty() ? 0 : Limit(m_metrics.MeasureText(text, font).x);
    }

    void ApplyFont(const RichFont& font)
    {
        m_font = font;
        if (m_args.setFont)
            m_metrics.ApplyFont(font);
        // Font height is measured on "A" without scaling and kept at 0 or above.
        m_fontHeight = std::max<int64_t>(0, Limit(m_metrics.MeasureText("A", font).y));
    }

    // Tries the link pattern, then the tag pattern, then the font pattern, all anchored at p. A
    // link-pattern match whose name is not "h" or "hyperlink" falls through to the tag pattern.
    bool MatchTag(size_t p, Tag& tag)
    {
        const Patterns& patterns = GetPatterns();
        std::vector<std::string> g;
        if (MatchAt(patterns.link, m_text, p, g) && (g[1] == "h" || g[1] == "hyperlink"))
        {
            tag.name = g[1];
            tag.all = g[2];
            tag.arg[0] = g[3], tag.arg[1] = g[4], tag.arg[2] = g[5];
        }
        else if (MatchAt(patterns.tag, m_text, p, g))
        {
            tag.name = g[1];
            tag.all = g[2];
            tag.arg[0] = g[3], tag.arg[1] = g[4], tag.arg[2] = g[5];
        }
        else if (MatchAt(patterns.font, m_text, p, g))
        {
            tag.name = g[1];
            tag.all = g[2];
        }
        else
            return false;
        tag.length = g[0].size();
        return true;
    }

    // operator[] creates the current line's entry when it is missing.
    std::vector<DrawInfo>& Line() { return m_lines[m_lineY]; }

    // Stamps the current link state onto the piece. All pieces inside one link tag share the same
    // counter value, while separate link tags get distinct ones. A piece laid out after a tab tag
    // is flagged so ApplyTab can shift it.
    void AddPiece(DrawInfo&& piece)
    {
        piece.hyperLink = m_link;
        piece.internalHyperlinkId = m_link.empty() ? 0 : m_linkCounter;
        piece.waitingTabOffset = m_pendingTab != -1;
        Line().push_back(std::move(piece));
    }

    // Returns where the layout goes on.
    size_t DoTag(const Tag& tag, size_t p, int64_t pieceStart)
    {
        const std::string& n = tag.name;
        const std::string& a = tag.all;
        if (n == "tags")
            m_tagsEnabled = m_tagsEnabled ? a != "off" : a == "on";
        else if (n == "h" || n == "hyperlink")
        {
            m_link = a;
            ++m_linkCounter;
            if (!tag.arg[0].empty())
            {
                // The hover colour applies to every later text piece until another link tag with
                // arguments replaces it.
                m_hover = TagColour(tag.arg[0], tag.arg[1], tag.arg[2]);
                m_hasHover = true;
            }
        }
        else if (n == "/h" || n == "/hyperlink")
            m_link.clear();
        else if (n == "scale")
            m_scale = NumberOr(a, 100);
        else if (n == "color")
        {
            m_colours.push_back(TagColour(tag.arg[0], tag.arg[1], tag.arg[2]));
            m_colour = m_colours.back();
        }
        else if (n == "/color")
        {
            // The base entry stays.
            if (m_colours.size() > 1)
                m_colours.pop_back();
            m_colour = m_colours.back();
        }
        else if (n == "shadowmode")
            m_shadowMode = NumberOr(a, 0);
        else if (n == "shadowcolor")
            m_shadowColour = a == "none" ? 0 : TagColour(tag.arg[0], tag.arg[1], tag.arg[2]);
        else if (n == "newline")
            m_lineBreak = true;
        else if (n == "tab")
        {
            // The pen before the jump is recorded, then the pen moves to the absolute x from the
            // tag. ApplyTab settles the pieces of the previous tab using that distance. The new
            // mode is set only afterwards, so only later pieces wait on it. Left mode still flags
            // pieces, which marks them tabbed so line alignment skips them.
            m_tabStart = m_pen;
            m_pen = NumberOr(a, 0);
            ApplyTab();
            m_pendingTab = tag.arg[0] == "center" ? 1 : tag.arg[0] == "right" ? 2 : 0;
        }
        else if (n == "left" || n == "center" || n == "right")
            m_hAlign = n == "left" ? 0 : n == "center" ? 1 : 2;
        else if (n == "top" || n == "vcenter" || n == "bottom")
            m_vAlign = n == "top" ? 0 : n == "vcenter" ? 1 : 2;
        else if (n == "font")
        {
            RichFont font;
            // A font tag with an empty description goes back to the font id from the arguments.
            if (a.empty())
                font.id = m_args.font;
            else
            {
                font.isId = false;
                font.description = a;
            }
            m_fonts.push_back(font);
            ApplyFont(font);
        }
        else if (n == "/font")
        {
            if (m_fonts.size() > 1)
                m_fonts.pop_back();
            ApplyFont(m_fonts.back());
        }
        else if (n == "vspace")
        {
            // The next line starts m_vspace below this one instead of one line height below.
            // Non-numeric text gives 0, so the next line shares this line's y.
            m_vspace = NumberOr(a, 0);
            m_vspacePending = true;
            m_lineBreak = true;
        }
        else if (n == "wordwrap")
            m_wrap = a == "on" ? m_args.width : kNoWrap;
        else if (n == "image" || n == "imagetransp")
        {
            // The tag is not consumed, so Run closes the line and reads it again at the start of
            // the next one.
            if (!Image(tag, n == "imagetransp", pieceStart))
                return p;
        }
        return p + tag.length;
    }

    // False when the image moves to the next line (the tag is read again there).
    bool Image(const Tag& tag, bool transparent, int64_t pieceStart)
    {
        int64_t offset = 0;
        // The vertical offset is the first argument word, or 0 when that word is not a number. The
        // image name is the whole argument text.
        if (!tag.arg[0].empty())
            offset = NumberOr(tag.arg[0], 0);
        const YOK::Box box = m_metrics.MeasureImage(tag.all);
        // A box whose max is below its min draws nothing, but the tag is still consumed.
        if (box.max.x < box.min.x || box.max.y < box.min.y)
            return true;
        const int64_t width = Scaled(int64_t(box.max.x) - box.min.x);
        const int64_t height = Scaled(int64_t(box.max.y) - box.min.y);
        // Wraps only when something is already on the line. An image wider than the wrap width is
        // placed on an empty line anyway, so it is never read again endlessly.
        if (m_pen != 0 && m_pen + width > m_wrap)
        {
            m_lineBreak = true;
            return false;
        }
        m_pen += width;
        m_lineHeight = std::max(m_lineHeight, height + offset);
        DrawInfo piece;
        piece.x = Out(pieceStart);
        piece.height = Out(height);
        piece.width = Out(width);
        piece.scale = Out(m_scale);
        piece.image = tag.all;
        // Transparent images keep only the alpha byte of the argument colour and set the colour
        // bits to white. For example 0x80123456 gives 0x80FFFFFF.
        piece.color = transparent ? (m_args.color | 0x00FFFFFFu) : 0xFFFFFFFFu;
        piece.yImageOffset = Out(offset);
        AddPiece(std::move(piece));
        m_widest = std::max(m_widest, m_pen);
        return true;
    }

    // Separators lose their zero-width spaces up to the first soft hyphen, and that soft hyphen.
    std::string CleanSeparators(const std::string& separators, size_t start, bool& softHyphen,
                                std::vector<size_t>& ends)
    {
        std::string clean;
        softHyphen = false;
        for (size_t i = 0; i < separators.size();)
        {
            const size_t n = std::max<size_t>(1, SequenceLength(separators, i));
            const std::string cp = separators.substr(i, n);
            i += n;
            if (!softHyphen && cp == kZeroWidthSpace)
                continue;
            if (!softHyphen && cp == kSoftHyphen)
            {
                softHyphen = true;
                continue;
            }
            clean += cp;
            ends.push_back(start + i);
        }
        return clean;
    }

    // Adds words to one piece until a wrap, a newline, a '<' or the end of the text. On return p
    // is where Run goes on.
    void TextRun(size_t& p, int64_t pieceStart)
    {
        const Patterns& patterns = GetPatterns();
        std::string run;
        bool first = true;
        std::vector<std::string> g;
        for (;;)
        {
            // The '<'-tolerant pattern is used only for the run's first word. Later words stop
            // before '<', so Run can try it as a tag.
            const bool less = first && m_text[p] == '<';
            if (!MatchAt(less ? patterns.lessWord : patterns.word, m_text, p, g))
                break;
            first = false;
            const size_t wordStart = p + g[1].size();
            const size_t followStart = wordStart + g[2].size();
            const std::string& follow = g[3];
            bool softHyphen = false;
            // ends[k]: the text offset just past the k-th code point of the measured text.
            std::vector<size_t> ends;
            // The word is measured together with its cleaned leading separators, so the space
            // before a word counts toward whether the word fits.
            std::string measured = CleanSeparators(g[1], p, softHyphen, ends);
            for (size_t i = 0; i < g[2].size();)
            {
                i += std::max<size_t>(1, SequenceLength(g[2], i));
                ends.push_back(wordStart + i);
            }
            measured += g[2];
            const int64_t width = Scaled(Width(measured, m_font));
            // ends is empty when the separators were only dropped characters and there is no word,
            // so nothing is there to wrap.
            if (m_pen + width > m_wrap && !ends.empty())
            {
                // The break goes before the word, and its leading separators are dropped. A soft
                // hyphen among them is written as visible text at the end of this line.
                if (m_pen != 0)
                {
                    if (softHyphen)
                        run += kSoftHyphen;
                    p = wordStart;
                    m_lineBreak = true;
                    break;
                }
                // The word alone is too wide: as many characters as fit, at least one.
                const int64_t count = int64_t(ends.size());
                auto prefixBytes = [&](int64_t k)
                {
                    // Bytes of the measured text's first k code points.
                    size_t bytes = 0;
                    for (int64_t i = 0; i < k; ++i)
                        bytes += std::max<size_t>(1, SequenceLength(measured, bytes));
                    return bytes;
                };
                auto widthOf = [&](int64_t k)
                { return Scaled(Width(measured.substr(0, prefixBytes(k)), m_font)); };
                // Starts from a proportional estimate. For example 20 code points measuring 400
                // with a wrap width of 150 give 20*150/400 = 7.
                int64_t n = width > 0 ? count * std::max<int64_t>(m_wrap, 0) / width : count;
                n = std::clamp<int64_t>(n, 1, count);
                if (widthOf(n) <= m_wrap)
                {
                    // Grows the estimate only up to count - 1, since the whole measured text is
                    // already known to overflow.
                    while (n + 1 < count && widthOf(n + 1) <= m_wrap)
                        ++n;
                }
                else
                {
                    // Shrinks until a prefix fits. If even one code point is too wide, k reaches 0
                    // and n keeps its estimate.
                    int64_t k = n;
                    while (k >= 1 && widthOf(k) > m_wrap)
                        --k;
                    if (k >= 1)
                        n = k;
                }
                run += measured.substr(0, prefixBytes(n));
                m_pen += widthOf(n);
                // Resumes just past the last code point placed. Because ends covers the kept
                // separators as well, this also works when the cut falls inside them.
                p = ends[size_t(n - 1)];
                m_lineBreak = true;
                break;
            }
            run += measured;
            m_pen += width;
            // The newline is consumed and marked hard, so CloseLine also resets horizontal
            // alignment.
            if (follow == "\n")
            {
                m_hardNewline = true;
                m_lineBreak = true;
                p = followStart + 1;
                break;
            }
            const size_t old = p;
            // follow is empty only at the end of the text. Otherwise p goes back to the stopping
            // code point, so the next match takes it as a separator. A '<' gives an empty
            // separator and word, so p does not move and the loop ends, handing the '<' back to
            // Run.
            p = follow.empty() ? m_text.size() : followStart;
            if (p == old)
                break;
        }
        if (run.empty())
            return;
        Line();
        m_widest = std::max(m_widest, m_pen);
        const int64_t lh = Scaled(m_fontHeight);
        m_lineHeight = std::max(m_lineHeight, lh);
        VerticalAlign();
        DrawInfo piece;
        piece.x = Out(pieceStart);
        piece.height = Out(lh);
        // The piece spans from its start to the pen after all the words it added.
        piece.width = Out(m_pen - pieceStart);
        piece.scale = Out(m_scale);
        piece.text = std::move(run);
        piece.hasFont = true;
        piece.font = m_font;
        piece.color = m_colour;
        piece.hoverColor = m_hasHover ? m_hover : m_colour;
        piece.shadowColor = m_shadowColour;
        piece.shadowMode = Out(m_shadowMode);
        AddPiece(std::move(piece));
    }

    // Moves the current line's entries in the map so the line's bottom meets the height from the
    // arguments (bottom), or is halfway there (center). For example, with a height of 100, a line
    // height of 20 and y 0, bottom alignment moves the line to 80. A later call then computes
    // 100-20-80 = 0 and leaves it, and following lines continue below y 80.
    void VerticalAlign()
    {
        int64_t e = 0;
        if (m_vAlign == 2)
            e = int64_t(m_args.height) - m_lineHeight - m_lineY;
        else if (m_vAlign == 1)
            e = (int64_t(m_args.height) - m_lineHeight - m_lineY) / 2;
        if (e == 0)
            return;
        std::vector<DrawInfo> pieces = std::move(m_lines[m_lineY]);
        m_lines.erase(m_lineY);
        m_lineY = Limit(m_lineY + e);
        m_lines[m_lineY] = std::move(pieces);
    }

    void ApplyTab()
    {
        int64_t e = 0;
        // Right mode shifts the waiting pieces by the whole distance from m_tabStart to the pen,
        // and center mode by half of it.
        if (m_pendingTab == 2)
            e = m_pen - m_tabStart;
        else if (m_pendingTab == 1)
            e = (m_pen - m_tabStart) / 2;
        if (auto line = m_lines.find(m_lineY); line != m_lines.end())
            for (DrawInfo& piece : line->second)
            {
                if (piece.waitingTabOffset)
                {
                    piece.x = Out(piece.x + e);
                    piece.tabbed = true;
                }
                piece.waitingTabOffset = false;
            }
        m_pendingTab = -1;
    }

    void CloseLine()
    {
        // Settles the tab first, so tabbed pieces are marked before the horizontal alignment skips
        // them.
        ApplyTab();
        int64_t shift = 0;
        // Alignment uses the width from the arguments, not the current wrap width. For example, a
        // width of 300 with the pen at 100 gives a center shift of 100.
        if (m_hAlign == 2)
            shift = int64_t(m_args.width) - m_pen;
        else if (m_hAlign == 1)
            shift = (int64_t(m_args.width) - m_pen) / 2;
        if (auto line = m_lines.find(m_lineY); line != m_lines.end())
            for (DrawInfo& piece : line->second)
            {
                if (!piece.tabbed)
                    piece.x = Out(piece.x + shift);
                piece.lineHeight = Out(m_lineHeight);
                piece.tabbed = false;
            }
        // At the end of the text without a break, the line is aligned but the pen and y do not
        // advance.
        if (!m_lineBreak)
            return;
        m_pen = 0;
        // The step uses the larger of the line height and the unscaled font height, unless a
        // vspace tag set it.
        m_lineY = Limit(m_lineY + (m_vspacePending ? m_vspace : std::max(m_lineHeight, m_fontHeight)));
        m_tabStart = 0;
        m_pendingTab = -1;
        if (m_hardNewline)
            m_hAlign = 0;
        m_lineBreak = m_hardNewline = m_vspacePending = false;
        // The next line's height grows from 0 as its pieces are added.
        m_lineHeight = 0;
    }

    // A reference: the Layout must not outlive the arguments, which holds within LayoutRichText.
    const RichTextArgs& m_args;
    IRichTextMetrics& m_metrics;
    std::string m_text;
    int64_t m_pen = 0, m_lineY = 0, m_lineHeight = 0, m_fontHeight = 0, m_wrap = kNoWrap, m_scale = 100;
    std::vector<uint32_t> m_colours;
    uint32_t m_colour = 0, m_shadowColour = 0, m_hover = 0;
    int64_t m_shadowMode = 0;
    bool m_hasHover = false;
    std::vector<RichFont> m_fonts;
    RichFont m_font;
    std::string m_link;
    int m_linkCounter = 0;
    // m_pendingTab is -1 when no tab is waiting, 0 for left, 1 for center and 2 for right. The
    // alignments use 0, 1 and 2 in the same order.
    int m_hAlign = 0, m_vAlign = 0, m_pendingTab = -1;
    int64_t m_tabStart = 0;
    bool m_tagsEnabled = true;
    bool m_lineBreak = false, m_hardNewline = false, m_vspacePending = false;
    int64_t m_vspace = 0, m_widest = 0;
    // Ordered by y, so the result's lines come out top to bottom.
    std::map<int64_t, std::vector<DrawInfo>> m_lines;
};

class LayerMetrics : public IRichTextMetrics
{
  public:
    YOK::Point MeasureText(const std::string& text, const RichFont& font) override
    {
        const YOK::Box box = font.isId
                                 ? QV::UIL::MeasureText(text.c_str(), font.id, nullptr)
                                 : QV::UIL::MeasureText(text.c_str(), font.description.c_str(), nullptr);
        // The size is the measured box's extent, with z set to 0.
        return {box.max.x - box.min.x, box.max.y - box.min.y, 0};
    }
    YOK::Box MeasureImage(const std::string& name) override { return QV::UIL::MeasureImage(name.c_str()); }
    void ApplyFont(const RichFont& font) override
    {
        if (font.isId)
            QV::UIL::SetFont(font.id);
        else
            QV::UIL::SetFont(font.description.c_str());
    }
};

} // namespace

// One shared instance, built on the first call.
IRichTextMetrics& LayerRichTextMetrics()
{
    static LayerMetrics metrics;
    return metrics;
}

// A fresh Layout per call, so no state carries over between texts.
RichTextLayout LayoutRichText(const RichTextArgs& args, IRichTextMetrics& metrics)
{
    return Layout(args, metrics).Run();
}

} // namespace ZEK
