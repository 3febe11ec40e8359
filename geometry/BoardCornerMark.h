// Finding one corner of the bright board region in a grey image: the image is
// binarised and reduced to a quarter on each axis, every position is scored by
// how well two straight board edges appear along the corner's two sides, and
// the diagonals are walked from the chosen image corner inwards.
#pragma once

#include <opencv2/core.hpp>

// corner 0 is the board's top-left corner (the board lies right of and below
// it), 1 top-right, 2 bottom-right, 3 bottom-left. The score of a reduced
// position p is half the match of a vertical edge 100 to 124 reduced rows
// above or below p plus half the match of a horizontal edge 100 to 124 reduced
// columns left or right of p, each edge passing through p, so that p is the
// board's outermost pixel in both directions. The first position whose score
// is greater than threshold, walking the diagonals from the image corner of
// the same number, is written to result in full-image pixels (four times the
// reduced position).
//
// Only as many diagonals as the reduced image has rows are walked, each
// starting on the image's left (corners 0 and 3) or right (1 and 2) column;
// positions beyond them are never examined.
//
// When nothing scores above threshold: false, with result the last position
// examined, in reduced pixels (not enlarged). false, with result untouched, for
// a corner outside 0…3 or an image that is empty or not 8-bit single-channel.
//
// The reduced image must be at least as large as the edge templates (25 × 25,
// an image of about 100 × 100 pixels); OpenCV refuses a smaller one with its
// cv::Exception, which passes to the caller: cv::matchTemplate one that is
// smaller on one axis, cv::resize one that reduces to nothing. One smaller on
// both axes (at most 8 × 8 reduced pixels) OpenCV matches the other way round;
// its scores stay 0, since every shift moves the match maps past the image.
bool findBoardCornerMark(const cv::Mat& image, int corner, float threshold, cv::Point& result);

// dst(p) += weight · src(p − shift) wherever both pixels exist; the rest of dst
// stays as it was. dst and src are CV_32F single-channel maps.
void add_result(cv::Mat& dst, const cv::Mat& src, cv::Point shift, float weight);
