// Tiling of MDI children in one direction. QMdiArea only knows a grid; the workstation needs
// "one above another, full width" and "side by side, full height".
#pragma once

#include <Qt>

class QMdiArea;

namespace tarn {

// Qt::Vertical stacks the children one above another, each as wide as the area
// ("Tile Horizontally"); Qt::Horizontal puts them side by side, each as high as the area
// ("Tile Vertically"). Minimised and hidden children keep their place; the others share the
// area in creation order, the last one taking the pixels left over by the division.
void TileSubWindows(QMdiArea* area, Qt::Orientation stacking);

}  // namespace tarn
