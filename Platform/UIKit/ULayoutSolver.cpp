/*
 * Lays out a view tree by placing the visual-format chains recorded on its constraints.
 * Construction collects every distinct chain in the tree, keyed by its container and axis. Layout
 * runs a full horizontal pass, then a vertical one, then calls LayoutSubviews on each descendant,
 * parents before children. Each pass walks top down: a container's current frame size is split
 * among its chains' gaps and views, and each view's wanted size comes recursively from the chains
 * it contains or else from its intrinsic size. Constraints without a chain are not read.
 */
#include "ULayoutSolver.h"

#include "ULayoutConstraint.h"
#include "UScrollView.h"
#include "UView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
constexpr double kSiblingSpacing = 8.0;

class Solver
{
  public:
    // Chains are collected once here; constraints added after construction are not seen.
    explicit Solver(UView& root)
    {
        Collect(root);
    }

    // Pre-order: a view's own frame, set by its parent's chain, is read before its children are
    // placed.
    void Place(UView& view, int axis)
    {
        const NRectangleT<float> frame = view.GetFrame();
        const double available = axis == 0 ? frame.size.width : frame.size.height;
        for (const UVisualChain* chain : Chains(&view, axis))
            PlaceChain(*chain, available);
        for (const auto& child : view.GetSubviews())
            Place(*child, axis);
    }

  private:
    // A chain is stored under its container, not under the view holding the constraint, and once
    // only even though many constraints share it.
    void Collect(UView& view)
    {
        for (const auto& constraint : view.GetConstraints())
            if (constraint->chain != nullptr)
            {
                const UVisualChain* chain = constraint->chain.get();
                auto& list = mChains[{chain->container, chain->axis}];
                if (std::find(list.begin(), list.end(), chain) == list.end())
                    list.push_back(chain);
            }
        for (const auto& child : view.GetSubviews())
            Collect(*child);
    }

    // Returns a reference, so a missing key yields a static empty list instead of a temporary.
    const std::vector<const UVisualChain*>& Chains(UView* container, int axis) const
    {
        static const std::vector<const UVisualChain*> sNone;
        auto it = mChains.find({container, axis});
        return it != mChains.end() ? it->second : sNone;
    }

    // An absent gap, such as the end of a chain with no "|", counts as 0.
    static double GapValue(const UVisualChain& chain, size_t index)
    {
        const UVisualChain::Gap& gap = chain.gaps[index];
        if (!gap.present)
            return 0.0;
        if (!gap.standard)
            return gap.value;
        const size_t count = chain.elements.size();
        if (index == 0 || index == count)
        {
            const UEdgeInsets& margins = chain.container->layoutMargins;
            if (index == 0)
                return chain.axis == 1 ? margins.top : margins.left;
            return chain.axis == 1 ? margins.bottom : margins.right;
        }
        return kSiblingSpacing;
    }

    // In the vertical pass the width is already set by the horizontal pass, so wrapped text
    // reports its height at that width. Negative intrinsic sizes become 0.
    double Fitting(UView* view, int axis)
    {
        const auto& chains = Chains(view, axis);
        if (chains.empty())
        {
            NSizeT<float> intrinsic = view->GetIntrinsicContentSize(view->GetFrame().size.width);
            double value = axis == 0 ? intrinsic.width : intrinsic.height;
            return value > 0.0 ? value : 0.0;
        }
        // A container fits its largest chain, e.g. chains totalling 120 and 200 give 200.
        double best = 0.0;
        for (const UVisualChain* chain : chains)
        {
            double total = 0.0;
            for (size_t i = 0; i < chain->gaps.size(); ++i)
                total += GapValue(*chain, i);
            for (size_t i = 0; i < chain->elements.size(); ++i)
                total += Desired(*chain, i);
            best = std::max(best, total);
        }
        return best;
    }

    // The size an element asks for: its predicates applied to its fitting size; views tied by an equality
    // take the larger of the two.
    double Desired(const UVisualChain& chain, size_t index)
    {
        const UVisualChain::Element& element = chain.elements[index];
        double size = Fitting(element.view, chain.axis);
        for (const UVisualChain::Predicate& predicate : element.size)
        {
            // Predicates below the required priority do not affect the wanted size.
            if (predicate.priority < kULayoutPriorityRequired)
                continue;
            // For example a fitting size of 40 becomes 100 with "==100", stays 40 with ">=30" and
            // becomes 30 with "<=30".
            double other = predicate.other != nullptr ? Fitting(predicate.other, chain.axis) : predicate.constant;
            switch (predicate.relation)
            {
            case ULayoutRelation::Equal:
                size = predicate.other != nullptr ? std::max(size, other) : other;
                break;
            case ULayoutRelation::GreaterOrEqual:
                size = std::max(size, other);
                break;
            case ULayoutRelation::LessOrEqual:
                size = std::min(size, other);
                break;
            }
        }
        // Tied the other way round: another element sized after this one.
        for (const UVisualChain::Element& peer : chain.elements)
            for (const UVisualChain::Predicate& predicate : peer.size)
                if (predicate.other == element.view && predicate.relation == ULayoutRelation::Equal)
                    size = std::max(size, Fitting(peer.view, chain.axis));
        return size;
    }

    // A required equality to a constant pins the size; such views never stretch or shrink.
    static bool IsFixed(const UVisualChain::Element& element)
    {
        for (const UVisualChain::Predicate& predicate : element.size)
            if (predicate.other == nullptr && predicate.relation == ULayoutRelation::Equal &&
                predicate.priority >= kULayoutPriorityRequired)
                return true;
        return false;
    }

    // The element whose size `index` follows, or itself.
    static size_t GroupOf(const UVisualChain& chain, size_t index)
    {
        for (const UVisualChain::Predicate& predicate : chain.elements[index].size)
            if (predicate.other != nullptr && predicate.relation == ULayoutRelation::Equal)
                for (size_t j = 0; j < chain.elements.size(); ++j)
                    if (chain.elements[j].view == predicate.other)
                        return GroupOf(chain, j);
        return index;
    }

    void PlaceChain(const UVisualChain& chain, double available)
    {
        const size_t count = chain.elements.size();
        std::vector<double> sizes(count);
        std::vector<double> gaps(count + 1);
        double total = 0.0;
        for (size_t i = 0; i < count; ++i)
            total += sizes[i] = Desired(chain, i);
        std::vector<size_t> flexibleGaps;
        for (size_t i = 0; i <= count; ++i)
        {
            total += gaps[i] = GapValue(chain, i);
            if (chain.gaps[i].present && chain.gaps[i].relation == ULayoutRelation::GreaterOrEqual &&
                (i != 0 || chain.leadingEdge) && (i != count || chain.trailingEdge))
                flexibleGaps.push_back(i);
        }

        const bool scrolls = chain.axis == 1 && dynamic_cast<UScrollView*>(chain.container) != nullptr;
        // Slack exists only when both ends are pinned: 320 available and 280 used gives 40.
        double slack = chain.leadingEdge && chain.trailingEdge ? available - total : 0.0;
        if (scrolls && slack < 0.0)
            slack = 0.0; // the content keeps its height and scrolls
        // Positive slack is split evenly, e.g. 40 over two ">=" gaps adds 20 to each; negative
        // slack never shrinks gaps and falls to the views below.
        if (slack > 0.0 && !flexibleGaps.empty())
        {
            for (size_t i : flexibleGaps)
                gaps[i] += slack / double(flexibleGaps.size());
        }
        else if (slack != 0.0)
        {
            // The least hugging stretchable views take the slack; views tied together share it.
            float lowest = 1e9f;
            // Starts above any priority the views can return, so the first non-fixed view sets it.
            for (size_t i = 0; i < count; ++i)
                if (!IsFixed(chain.elements[i]))
                    lowest = std::min(lowest, chain.elements[i].view->GetContentHuggingPriority(chain.axis));
            std::vector<size_t> takers;
            for (size_t i = 0; i < count; ++i)
                if (!IsFixed(chain.elements[i]) &&
                    chain.elements[i].view->GetContentHuggingPriority(chain.axis) == lowest)
                    takers.push_back(i);
            if (!takers.empty())
            {
                // One group takes it all: the group of the last taker.
                size_t group = GroupOf(chain, takers.back());
                std::vector<size_t> members;
                for (size_t i = 0; i < count; ++i)
                    if (!IsFixed(chain.elements[i]) && GroupOf(chain, i) == group)
                        members.push_back(i);
                // Each member gets an equal share; shrinking stops at 0.
                for (size_t i : members)
                    sizes[i] = std::max(0.0, sizes[i] + slack / double(members.size()));
            }
        }

        double position = 0.0;
        // Pinned only at the trailing end: the chain is placed back from the far edge. With 300
        // available, one 100-point view and a 20-point trailing gap, it starts at 180.
        if (!chain.leadingEdge && chain.trailingEdge)
        {
            double used = 0.0;
            for (size_t i = 0; i < count; ++i)
                used += sizes[i] + gaps[i + 1];
            position = available - used - gaps[0];
        }
        for (size_t i = 0; i < count; ++i)
        {
            position += gaps[i];
            UView* view = chain.elements[i].view;
            NRectangleT<float> frame = view->GetFrame();
            // Only the coordinate of this axis is written; the other axis is left for its own
            // pass.
            if (chain.axis == 0)
            {
                frame.origin.x = float(position);
                frame.size.width = float(sizes[i]);
            }
            else
            {
                frame.origin.y = float(position);
                frame.size.height = float(sizes[i]);
            }
            view->SetFrame(frame);
            position += sizes[i];
        }
    }

    std::map<std::pair<UView*, int>, std::vector<const UVisualChain*>> mChains;
};

// Runs after both axes are placed, so each LayoutSubviews sees final frames; the root's own is not
// called.
void LayoutSubviewsBelow(UView& view)
{
    for (const auto& child : view.GetSubviews())
    {
        child->LayoutSubviews();
        LayoutSubviewsBelow(*child);
    }
}
} // namespace

void ULayoutSolver::Layout(UView& root)
{
    Solver solver(root);
    solver.Place(root, 0);
    solver.Place(root, 1);
    LayoutSubviewsBelow(root);
}
