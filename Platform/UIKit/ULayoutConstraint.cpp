/*
 * Turns a visual-format string into layout constraints. The spaceless text is parsed into one
 * UVisualChain: its axis, whether each end is pinned to the container, its views, the gap before,
 * between and after them, and each view's size predicates. Edge and sibling gaps then become
 * position constraints and size predicates become width or height constraints. Every constraint
 * made this way carries the format string and a pointer to one shared, immutable chain, so the
 * solver can place the chain as a whole. The container is the first view's superview.
 */
#include "ULayoutConstraint.h"

#include "UView.h"

#include <cctype>
#include <cstdlib>
#include <optional>

// Copies each argument into a new constraint as given; priority stays required, format stays empty
// and chain stays null.
std::shared_ptr<ULayoutConstraint> ULayoutConstraint::Make(UView* first, ULayoutAttribute firstAttribute,
                                                           ULayoutRelation relation, UView* second,
                                                           ULayoutAttribute secondAttribute, double multiplier,
                                                           double constant)
{
    auto constraint = std::make_shared<ULayoutConstraint>();
    constraint->firstItem = first;
    constraint->firstAttribute = firstAttribute;
    constraint->relation = relation;
    constraint->secondItem = second;
    constraint->secondAttribute = secondAttribute;
    constraint->multiplier = multiplier;
    constraint->constant = constant;
    return constraint;
}

namespace
{
// A cursor over the text: each Take or Parse step advances mPos only on success, and any failure
// makes Parse give nothing. It holds references, so the text and both maps must outlive it.
class VisualFormatParser
{
  public:
    VisualFormatParser(const std::string& text, const std::map<std::string, double>& metrics,
                       const std::map<std::string, UView*>& views)
        : mText(text), mMetrics(metrics), mViews(views)
    {
    }

    // Without a "V:" or "H:" prefix the chain is horizontal and parsing starts at position 0.
    std::optional<UVisualChain> Parse()
    {
        UVisualChain chain;
        if (mText.compare(0, 2, "V:") == 0)
        {
            chain.axis = 1;
            mPos = 2;
        }
        else if (mText.compare(0, 2, "H:") == 0)
            mPos = 2;

        // Holds the connection read since the last view; it is stored as the gap before the next
        // view, so gaps[i] always precedes elements[i].
        UVisualChain::Gap pending;
        if (Take('|'))
        {
            chain.leadingEdge = true;
            if (!ParseConnection(pending))
                return std::nullopt;
        }
        for (;;)
        {
            if (!Peek('['))
                return std::nullopt;
            UVisualChain::Element element;
            if (!ParseView(element))
                return std::nullopt;
            // Only a successfully parsed view commits its preceding gap, keeping gaps exactly one
            // ahead of elements.
            chain.gaps.push_back(pending);
            chain.elements.push_back(element);
            pending = UVisualChain::Gap();
            if (!ParseConnection(pending))
                return std::nullopt;
            if (Take('|'))
            {
                chain.trailingEdge = true;
                break;
            }
            // A connection with nothing after it, as in "[a]-", has no view or edge to attach to,
            // so the format fails.
            if (AtEnd())
            {
                if (pending.present)
                    return std::nullopt;
                break;
            }
            if (!Peek('['))
                return std::nullopt;
            // "[a][b]" yields a present gap that is neither standard nor valued, i.e. a gap of 0
            // between the views.
            if (!pending.present)
                pending.present = true; // views written back to back touch
        }
        // The final gap makes gaps.size() equal elements.size() + 1.
        chain.gaps.push_back(pending);
        // Text left after a closing "|", as in "|[a]|x", fails the whole format.
        if (!AtEnd() || chain.elements.empty())
            return std::nullopt;
        // "|" with no connection still touches the edge.
        if (chain.leadingEdge)
            chain.gaps.front().present = true;
        if (chain.trailingEdge)
            chain.gaps.back().present = true;
        // Null when the first view has no superview; the caller then returns no constraints.
        chain.container = chain.elements.front().view->GetSuperview();
        return chain;
    }

  private:
    bool AtEnd() const { return mPos >= mText.size(); }
    bool Peek(char c) const { return mPos < mText.size() && mText[mPos] == c; }
    bool Take(char c)
    {
        if (!Peek(c))
            return false;
        ++mPos;
        return true;
    }

    // Reads a possibly empty run of letters, digits and underscores.
    std::string TakeName()
    {
        size_t start = mPos;
        while (mPos < mText.size() && (std::isalnum(uint8_t(mText[mPos])) != 0 || mText[mPos] == '_'))
            ++mPos;
        return mText.substr(start, mPos - start);
    }

    // strtod reads from mPos and relies on the string's terminating null; for "20-" it reads 20
    // and stops at the dash.
    std::optional<double> TakeNumber()
    {
        const char* begin = mText.c_str() + mPos;
        char* end = nullptr;
        double value = std::strtod(begin, &end);
        if (end == begin)
            return std::nullopt;
        mPos += size_t(end - begin);
        return value;
    }

    // A token starting with a letter must be a metric; if it is not, the cursor is rewound so the
    // caller can read the same name as a view. A metric therefore wins over a view of the same
    // name.
    std::optional<double> TakeConstant()
    {
        if (mPos < mText.size() && std::isalpha(uint8_t(mText[mPos])) != 0)
        {
            size_t save = mPos;
            std::string name = TakeName();
            auto it = mMetrics.find(name);
            if (it == mMetrics.end())
            {
                mPos = save;
                return std::nullopt;
            }
            return it->second;
        }
        return TakeNumber();
    }

    // No operator, or "==", means Equal.
    ULayoutRelation TakeRelation()
    {
        if (mText.compare(mPos, 2, ">=") == 0)
        {
            mPos += 2;
            return ULayoutRelation::GreaterOrEqual;
        }
        if (mText.compare(mPos, 2, "<=") == 0)
        {
            mPos += 2;
            return ULayoutRelation::LessOrEqual;
        }
        if (mText.compare(mPos, 2, "==") == 0)
            mPos += 2;
        return ULayoutRelation::Equal;
    }

    // One predicate: [relation] (constant | view) [@priority].
    bool ParsePredicate(UVisualChain::Predicate& predicate, bool viewsAllowed)
    {
        // Inside a connection views are not allowed, so "-(>=a)-" only works when a is a metric.
        predicate.relation = TakeRelation();
        if (std::optional<double> value = TakeConstant())
            predicate.constant = *value;
        else if (viewsAllowed)
        {
            auto it = mViews.find(TakeName());
            if (it == mViews.end())
                return false;
            predicate.other = it->second;
        }
        else
            return false;
        // "@750" sets the priority; a missing value after "@" fails the predicate.
        if (Take('@'))
        {
            std::optional<double> priority = TakeConstant();
            if (!priority)
                return false;
            predicate.priority = float(*priority);
        }
        return true;
    }

    // A connection: nothing, "-", "-constant-" or "-(predicate)-".
    bool ParseConnection(UVisualChain::Gap& gap)
    {
        // No dash means no connection; the gap stays absent.
        if (!Take('-'))
            return true;
        gap.present = true;
        // A dash directly before a view or edge is the standard spacing, valued later from margins
        // or sibling spacing.
        if (Peek('[') || Peek('|'))
        {
            gap.standard = true;
            return true;
        }
        UVisualChain::Predicate predicate;
        if (Take('('))
        {
            if (!ParsePredicate(predicate, false) || !Take(')'))
                return false;
        }
        else if (std::optional<double> value = TakeConstant())
            predicate.constant = *value;
        else
            return false;
        // The gap keeps only the predicate's relation and constant; the closing dash is required,
        // as in "-20-".
        gap.relation = predicate.relation;
        gap.value = predicate.constant;
        return Take('-');
    }

    // Reads "[name]" or "[name(p1,p2,...)]"; an unknown name or a null view fails.
    bool ParseView(UVisualChain::Element& element)
    {
        if (!Take('['))
            return false;
        auto it = mViews.find(TakeName());
        if (it == mViews.end() || it->second == nullptr)
            return false;
        element.view = it->second;
        if (Take('('))
        {
            do
            {
                UVisualChain::Predicate predicate;
                if (!ParsePredicate(predicate, true))
                    return false;
                element.size.push_back(predicate);
            } while (Take(','));
            if (!Take(')'))
                return false;
        }
        return Take(']');
    }

    const std::string& mText;
    const std::map<std::string, double>& mMetrics;
    const std::map<std::string, UView*>& mViews;
    size_t mPos = 0;
};

// Points between sibling views joined by a standard "-".
constexpr double kSiblingSpacing = 8.0;
} // namespace

std::vector<std::shared_ptr<ULayoutConstraint>>
ULayoutConstraint::ConstraintsWithVisualFormat(const NString& format, const std::map<std::string, double>& metrics,
                                               const std::map<std::string, UView*>& views)
{
    // Only the space character is removed, so the parser never has to skip spaces.
    std::string text;
    for (const char* c = format.GetUTF8(); *c != '\0'; ++c)
        if (*c != ' ')
            text.push_back(*c);
    // The temporary parser lives until Parse returns, so its references to text and the maps stay
    // valid.
    std::optional<UVisualChain> parsed = VisualFormatParser(text, metrics, views).Parse();
    if (!parsed || parsed->container == nullptr)
        return {};
    // One const chain is shared by all constraints of this format, which the solver relies on to
    // find each chain once.
    auto chain = std::make_shared<const UVisualChain>(std::move(*parsed));

    const bool vertical = chain->axis == 1;
    const ULayoutAttribute lead = vertical ? ULayoutAttribute::Top : ULayoutAttribute::Leading;
    const ULayoutAttribute trail = vertical ? ULayoutAttribute::Bottom : ULayoutAttribute::Trailing;
    const ULayoutAttribute size = vertical ? ULayoutAttribute::Height : ULayoutAttribute::Width;
    std::vector<std::shared_ptr<ULayoutConstraint>> constraints;
    const auto add = [&](std::shared_ptr<ULayoutConstraint> constraint)
    {
        constraint->format = format;
        constraint->chain = chain;
        constraints.push_back(std::move(constraint));
    };
    // A standard gap at index 0 or count uses the container's leading or trailing layout margin
    // for the axis; between views it is 8.
    const auto gapValue = [&](const UVisualChain::Gap& gap, size_t index)
    {
        if (!gap.standard)
            return gap.value;
        if (index == 0 || index == chain->elements.size())
        {
            const UEdgeInsets& margins = chain->container->layoutMargins;
            if (index == 0)
                return vertical ? margins.top : margins.left;
            return vertical ? margins.bottom : margins.right;
        }
        return kSiblingSpacing;
    };

    const size_t count = chain->elements.size();
    // Each gap gives after.lead = before.trail + value; for "H:|-10-[a]-[b]" that is a.Leading =
    // container.Leading + 10 and b.Leading = a.Trailing + 8. At the trailing edge it reads
    // container.Trailing = last.Trailing + value.
    for (size_t i = 0; i <= count; ++i)
    {
        const UVisualChain::Gap& gap = chain->gaps[i];
        // Edge gaps count only when that end has a "|".
        if (!gap.present || (i == 0 && !chain->leadingEdge) || (i == count && !chain->trailingEdge))
            continue;
        UView* before = i == 0 ? chain->container : chain->elements[i - 1].view;
        UView* after = i == count ? chain->container : chain->elements[i].view;
        add(Make(after, i == count ? trail : lead, gap.relation, before, i == 0 ? lead : trail, 1.0,
                 gapValue(gap, i)));
    }
    for (const UVisualChain::Element& element : chain->elements)
        for (const UVisualChain::Predicate& predicate : element.size)
        {
            // With no other view the second attribute is None and the constant is the size itself;
            // with one, the size relates to that view's same-axis size plus the constant.
            auto constraint = Make(element.view, size, predicate.relation, predicate.other,
                                   predicate.other != nullptr ? size : ULayoutAttribute::None, 1.0,
                                   predicate.constant);
            constraint->priority = predicate.priority;
            add(std::move(constraint));
        }
    return constraints;
}
