#pragma once

#include "NString.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class UView;

enum class ULayoutAttribute
{
    None,
    Leading,
    Trailing,
    Top,
    Bottom,
    Width,
    Height,
    CenterX,
    CenterY,
};

enum class ULayoutRelation
{
    LessOrEqual = -1,
    Equal = 0,
    GreaterOrEqual = 1,
};

inline constexpr float kULayoutPriorityRequired = 1000.0f;
inline constexpr float kULayoutPriorityDefaultLow = 250.0f;

// One chain of a visual-format string: views along one axis with the gaps between them and the sizes asked
// for each. The layout solver places chains; the constraints made from them stay as the record.
struct UVisualChain
{
    struct Predicate
    {
        ULayoutRelation relation = ULayoutRelation::Equal;
        double constant = 0.0;
        UView* other = nullptr; // size equal to (or related to) another view's
        float priority = kULayoutPriorityRequired;
    };
    struct Gap
    {
        bool present = false;  // a connection exists (edges may have none)
        bool standard = false; // "-" alone: the standard spacing
        ULayoutRelation relation = ULayoutRelation::Equal;
        double value = 0.0;
    };
    struct Element
    {
        UView* view = nullptr;
        std::vector<Predicate> size;
    };

    int axis = 0; // 0 horizontal, 1 vertical
    UView* container = nullptr;
    bool leadingEdge = false;
    bool trailingEdge = false;
    std::vector<Element> elements;
    std::vector<Gap> gaps; // elements.size() + 1: before the first, between each pair, after the last
};

// A relation between two views' attributes: first = second × multiplier + constant.
class ULayoutConstraint
{
  public:
    static std::shared_ptr<ULayoutConstraint> Make(UView* first, ULayoutAttribute firstAttribute,
                                                   ULayoutRelation relation, UView* second,
                                                   ULayoutAttribute secondAttribute, double multiplier,
                                                   double constant);

    // Parses the layout language ("H:|-(>=20)-[view(>=MIN)]-(>=20)-|"). Names are looked up in `metrics`
    // and `views`; a malformed format or an unknown name gives no constraints.
    static std::vector<std::shared_ptr<ULayoutConstraint>>
    ConstraintsWithVisualFormat(const NString& format, const std::map<std::string, double>& metrics,
                                const std::map<std::string, UView*>& views);

    UView* firstItem = nullptr;
    ULayoutAttribute firstAttribute = ULayoutAttribute::None;
    ULayoutRelation relation = ULayoutRelation::Equal;
    UView* secondItem = nullptr;
    ULayoutAttribute secondAttribute = ULayoutAttribute::None;
    double multiplier = 1.0;
    double constant = 0.0;
    float priority = kULayoutPriorityRequired;
    NString format;                            // the visual format it came from, empty otherwise
    std::shared_ptr<const UVisualChain> chain; // shared by every constraint of one format
};
