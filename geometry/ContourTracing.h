// The boundaries of the foreground regions of a binary image, traced with an
// 8-neighbour boundary-following step, and their cutting at the image border
// into the stretches that lie inside the image. Integer pixel coordinates.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Traces, in one row-by-row scan, an outer contour from every unmarked
// foreground pixel whose left neighbour is background (or the image edge) and
// an inner contour from every unmarked foreground pixel whose right neighbour
// is background; a trace stops at the first pixel already traced. The last
// column never starts a trace, though traces walk through it. ids (cleared
// first) gets one id per contour: outer contours count up from 0, an inner
// contour takes the id of the latest outer one. An isolated pixel gives a
// one-point contour. Images other than 8-bit single-channel give nothing.
std::vector<std::vector<cv::Point>> traceComponentContours(const cv::Mat& image, std::vector<int>& ids);

// Clears segments and ids, then appends the pieces of every contour that run
// between its stretches along the border of an image of size (runs of more
// than three consecutive border points, wrapping past the end); ids gets the
// index of each piece's contour. A contour without such a run comes back
// whole, closed by its first point again; one lying wholly on the border, or
// empty, gives nothing.
void splitContoursAtBorder(const std::vector<std::vector<cv::Point>>& contours, cv::Size size,
                           std::vector<std::vector<cv::Point>>& segments, std::vector<int>& ids);
