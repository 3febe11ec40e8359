// The conversion of a folder's reference data (board units) into the pixel
// units the host reads: every coordinate times the reference scale, piece
// regions as masks clipped to the panel image, rank areas as a rank image,
// one mask per step name of the panel hierarchy with its placements, window
// contours as conductor lines with their control points and thin residues
// located on them, drills as outline and contour line sets, and clearances.
//
// convertReferenceData runs as one OpenMP loop whose threads take its parts
// in small units as they come free (windows, piece regions with their holes,
// drills, bands of the rank image, and the step layouts, hole pixels, rank
// areas and clearances each as one unit); each unit writes only outputs of its
// own, so the result does not depend on the schedule. An exception inside a unit is
// carried out of the loop and rethrown on the calling thread: the one that
// would come first were the parts run one after another. Errors of the matrix
// library (a step transform that is not 2 x 3), the bounds below and the
// bound on the whole converted data leave convertReferenceData as exceptions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ConvertedReferenceData.h"
#include "ReferenceLoader/PanelHierarchy.h"
#include "ReferenceLoader/ReferenceData.h"

// Margin around a drill's rectangle, in pixels.
constexpr float kDrillMargin = 48.0f;

// The largest step mask built, in pixels. Step masks are not bounded by the
// panel image; a mapped rectangle beyond this is a broken transform, and its
// mask would take the memory of the machine (std::length_error).
constexpr double kMaxStepMaskPixels = double(1 << 30);

// The bytes the converted data will hold in resampled line points (window
// lines, drill outlines and contours), step and piece masks and the rank
// image, for a panel image of panelSize; items beyond their own bounds count
// nothing, as they are refused on their own.
std::size_t convertedDataSize(const ReferenceData& refData, cv::Size panelSize);

// Throws std::length_error when convertedDataSize exceeds limit, naming the
// window or file whose part takes the total past it, the total and the limit.
void checkConvertedDataSize(const ReferenceData& refData, cv::Size panelSize, std::size_t limit);

// The limit convertReferenceData checks before it allocates anything: the
// offline arena's size, unless lowered (tests do, to stay small). The setter
// returns the limit it replaces.
std::size_t conversionLimit();
std::size_t setConversionLimit(std::size_t bytes);

// The whole conversion into out, which the caller passes fresh. Data that
// would take more than conversionLimit() is refused before anything is built.
void convertReferenceData(const ReferenceData& refData, const cv::Mat& panelImage, ConvertedReferenceData& out);

// One window: rectangle and features scaled, one conductor line per contour
// with its control points and thin residues located on it, resampled.
void convertWindow(const ReferenceWindow& src, ConvertedWindow& dst, float scale);

// One piece region: its mask clipped to the panel, or (0, 0) and empty when
// the region does not overlap the panel.
void convertRegion(const ContourList& group, PieceLayout& out, float scale, cv::Size panelSize);

// One StepLayout per step name, nodes taken last-in first-out with their
// children before earlier nodes; a name without basic information is logged
// ("convert") and skipped.
void convertStepLayouts(const PanelHierarchy& hierarchy, ArenaVector<StepLayout>& out);

// The circle drills, then the non-circle drills, each grown by kDrillMargin.
void convertDrills(const ClassifiedDrills& drills, ArenaVector<ConvertedDrill>& out, float scale);

// Every clearance list concatenated, centres and sizes scaled.
void flattenClearances(const std::vector<std::vector<Clearance>>& src, ArenaVector<Clearance>& dst, float scale);

void scaleClearanceContours(const ContourList& src, ArenaContourList& dst, float scale);

// Draws the outline of every node (thickness 20, value 255) through its
// transform, shifted by offset, recursing into the children. A key without
// basic information draws nothing itself; its children are still drawn.
void drawHierarchyOutlines(cv::Mat image, cv::Point2f offset, const std::map<std::string, BasicInfo>& basicInfos,
                           const NodeMap& nodes);
