#pragma once
// Where the centres of the pattern's round dots lie in the camera picture.
// Under perspective a round dot's image is an ellipse whose centroid is not
// the image of the dot's centre: the nearer half of the dot is drawn larger,
// so the centroid lies towards it, by about r^2 over the distance to the
// board's vanishing line: 0.3 to 0.6 camera px on average for the pattern's
// dots, over a screen pixel at the near corners. The centre's image is the
// pole of the vanishing line with respect to that ellipse (exact for a
// pinhole camera); the vanishing line near each dot comes from the block of
// the 4 x 4 grid around it.

#include <array>

#include "tracking-dot-sweep.h"

namespace slate {

// The dot centres for blob centroids and their spreads (same order). Points
// that do not form a 4 x 4 grid, or a view whose vanishing line runs through
// the pattern, keep their centroids.
std::array<CalPoint, kAutoDotCount> perspectiveDotCentres(const std::array<CalPoint, kAutoDotCount>& centroids,
                                                          const std::array<DotSpread, kAutoDotCount>& spreads);

}  // namespace slate
