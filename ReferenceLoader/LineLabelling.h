// Labelling the conductor lines of the converted windows by the connected
// foreground regions of the binarised panel image under each window: every
// line takes the region most of its points fall on. Also sets the width of
// the features whose path has exactly four points. Drills and step layouts
// are not labelled.
#pragma once

#include <opencv2/core.hpp>

#include "ReferenceLoader/ConvertedReferenceData.h"

// One OpenMP loop over the windows. A window rectangle that does not lie inside
// the panel image raises the matrix library's error (the first in window
// order, on the calling thread); points outside the window image are ignored.
void labelLinesByComponents(const cv::Mat& panelImage, ConvertedReferenceData& data);
