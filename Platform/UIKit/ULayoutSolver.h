#pragma once

class UView;

// Lays a view tree out from the root's frame, for the constraint forms of the visual-format language:
// chains of views along one axis with fixed or minimum gaps and fixed, minimum or shared sizes. Per axis
// (widths first, since wrapped text takes its height from its width), each view's fitting size is its
// chains' total or its intrinsic size; a container then hands each chain its own size: minimum gaps take
// the slack of a chain that has them (equal slack on both ends centres the views), otherwise the least
// hugging views stretch, views tied to the same size sharing equally. A scroll view's content keeps its
// fitting height when that is taller than the scroll view. Views in no chain keep their frames.
class ULayoutSolver
{
  public:
    static void Layout(UView& root);
};
