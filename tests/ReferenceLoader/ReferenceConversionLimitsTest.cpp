// Conversion of stored values at its limits: coordinates beyond +-2^28 pixels
// and coordinates that are not numbers on every path that turns them into
// integer pixels (bounded there, NaN counting as the low bound), on the
// paths that keep floats (refused where they would take the machine's
// memory), one hole over several pieces, and the bound on a step's mask.
#include "ReferenceLoader/ReferenceConversion.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/LineLabelling.h"
#include "tests/support/TestSupport.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kFar = 1e30f;  // far beyond 2^28 pixels
const cv::Size kPanel(20, 10);

ReferenceData reference()
{
    ReferenceData refData;
    refData.scale = 1;
    return refData;
}

// The four corners of a rectangle, as stored points.
PointList corners(float left, float top, float right, float bottom)
{
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// image holds value on every pixel of rect and on no other.
void expectValueExactlyOn(const cv::Mat& image, int value, const cv::Rect& rect)
{
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            if (image.at<uchar>(y, x) != value) continue;
            (rect.contains(cv::Point(x, y)) ? inside : outside) += 1;
        }
    }
    EXPECT_EQ(inside, rect.area()) << "value " << value << " on " << rect;
    EXPECT_EQ(outside, 0) << "value " << value << " beside " << rect;
}

PanelHierarchyNode stepNode(int id, cv::Rect2f rect)
{
    PanelHierarchyNode node;
    node.id = id;
    node.name = "pcs";
    node.rect = rect;
    node.transform = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    return node;
}

ReferenceData withStep(cv::Rect2f rect)
{
    ReferenceData refData = reference();
    refData.panelHierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
    refData.panelHierarchy.nodes["pcs"] = {stepNode(1, rect)};
    return refData;
}

}  // namespace

TEST(ReferenceConversionLimits, PieceCoordinatesAreBoundedBeforeRounding)
{
    struct Case {
        const char* name;
        PointList contour;
        float scale;
        cv::Point tl;
        cv::Size size;  // of the mask, every pixel of which the piece covers
    };
    const Case cases[] = {
        {"beyond +2^28: the piece runs to the panel's right edge", corners(0, 0, kFar, 5), 1, {0, 0}, {20, 6}},
        {"beyond -2^28: from the panel's left edge", corners(-kFar, 0, 10, 5), 1, {0, 0}, {11, 6}},
        {"not a number: as the low bound", corners(kNaN, 0, 10, 5), 1, {0, 0}, {11, 6}},
        {"infinite once scaled", corners(0, 0, 1e20f, 5), 1e20f, {0, 0}, {20, 10}},
        {"every point not a number: off the panel", corners(kNaN, kNaN, kNaN, kNaN), 1, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceLayout out;
        out.tl = cv::Point(7, 7);
        convertRegion({c.contour}, out, c.scale, kPanel);
        EXPECT_EQ(out.tl, c.tl);
        ASSERT_EQ(out.mask.size(), c.size);
        EXPECT_EQ(cv::countNonZero(out.mask), c.size.area());
    }
}

TEST(ReferenceConversionLimits, HoleAndRankAreaCoordinatesAreBoundedBeforeRounding)
{
    struct Case {
        const char* name;
        PointList hole;
        PointList rankArea;
        cv::Rect cut;     // what the hole takes out of the whole-panel piece
        cv::Rect ranked;  // what the rank area (rank 5) draws
    };
    const Case cases[] = {
        {"beyond +2^28", corners(5, 2, kFar, 4), corners(12, 6, kFar, 8), {5, 2, 15, 3}, {12, 6, 8, 3}},
        {"beyond -2^28", corners(-kFar, 2, 5, 4), corners(-kFar, 6, 7, 8), {0, 2, 6, 3}, {0, 6, 8, 3}},
        // A rank-area point is truncated after adding 0.5: NaN stays NaN and is bounded low.
        {"not a number", corners(kNaN, 2, 5, 4), corners(kNaN, 6, 7, 8), {0, 2, 6, 3}, {0, 6, 8, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceData refData = reference();
        refData.pieceContours = {{corners(0, 0, 19, 9)}};
        refData.holes = {c.hole};
        RankArea area;
        area.rank = 5;
        area.polygon = c.rankArea;
        refData.rankAreas = {{area}};
        ConvertedReferenceData out;
        convertReferenceData(refData, cv::Mat(kPanel, CV_8UC1, cv::Scalar(0)), out);

        const cv::Mat& mask = out.pieceLayouts.at(0).mask;
        ASSERT_EQ(mask.size(), kPanel);
        expectValueExactlyOn(mask, 0, c.cut);
        expectValueExactlyOn(out.rankImage, 133, c.ranked);
    }
}

TEST(ReferenceConversionLimits, FloatPathsRefuseWhatWouldTakeTheMachinesMemory)
{
    struct Case {
        const char* name;
        std::function<void(ReferenceData&)> edit;
    };
    const Case cases[] = {
        {"a contour point beyond 2^28",
         [](ReferenceData& r) {
             ContourInfo line;
             line.contour = ArenaPointList{{0, 0}, {kFar, 0}};
             r.windows.resize(1);
             r.windows[0].content.contourInfos.push_back(line);
         }},
        {"a drill radius beyond 2^28",
         [](ReferenceData& r) {
             r.classifiedDrills.circleDrills.resize(1);
             r.classifiedDrills.circleDrills[0].circle.radius = kFar;
         }},
        {"a drill radius not a number",
         [](ReferenceData& r) {
             r.classifiedDrills.circleDrills.resize(1);
             r.classifiedDrills.circleDrills[0].circle.radius = kNaN;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceData refData = reference();
        c.edit(refData);
        ConvertedReferenceData out;
        EXPECT_THROW(convertReferenceData(refData, cv::Mat(kPanel, CV_8UC1, cv::Scalar(0)), out), std::length_error);
    }
}

TEST(ReferenceConversionLimits, AContourPointNotANumberCollapsesItsLineToTheLastPoint)
{
    ReferenceData refData = reference();
    ContourInfo line;
    line.contour = ArenaPointList{{1, 1}, {kNaN, 1}, {4, 1}};
    refData.windows.resize(1);
    refData.windows[0].rect = cv::Rect2f(0, 0, 20, 10);
    refData.windows[0].content.contourInfos.push_back(line);
    const cv::Mat panel(kPanel, CV_8UC1, cv::Scalar(0));
    ConvertedReferenceData out;
    convertReferenceData(refData, panel, out);
    labelLinesByComponents(panel, out);
    ASSERT_EQ(out.windows.size(), 1u);
    ASSERT_EQ(out.windows[0].lines.lines.size(), 1u);
    const ConductorLine& converted = out.windows[0].lines.lines[0];
    // Both segments beside the NaN point count as zero long, so the line is
    // as long as nothing and its resampling keeps only its last point.
    ASSERT_EQ(converted.points.size(), 1u);
    EXPECT_EQ(converted.points[0].p, cv::Point2f(4, 1));
    EXPECT_EQ(converted.length, 0.f);
    EXPECT_EQ(converted.label, 0);
}

TEST(ReferenceConversionLimits, AWindowBeyondTheBoundOrNotANumberIsOutsideThePanel)
{
    const float values[] = {kFar, -kFar, kNaN};
    for (float value : values) {
        SCOPED_TRACE(value);
        ConvertedReferenceData data;
        data.windows.resize(1);
        data.windows[0].rect = cv::Rect2f(value, 0, 4, 4);
        EXPECT_THROW(labelLinesByComponents(cv::Mat(kPanel, CV_8UC1, cv::Scalar(0)), data), cv::Exception);
    }
}

TEST(ReferenceConversionLimits, AHoleIsCutFromEveryPieceItReaches)
{
    ReferenceData refData = reference();
    refData.pieceContours = {
        {corners(0, 0, 9, 9)},    // mask at (0, 0), 10 x 10
        {corners(8, 2, 17, 9)},   // at (8, 2), 10 x 8: overlaps the first in columns 8 and 9
        {corners(30, 0, 35, 5)},  // far right of the hole
        {corners(0, 12, 5, 17)},  // below it
    };
    refData.holes = {corners(6, 4, 12, 6)};  // panel columns 6..12, rows 4..6
    ConvertedReferenceData out;
    convertReferenceData(refData, cv::Mat(20, 40, CV_8UC1, cv::Scalar(0)), out);
    ASSERT_EQ(out.pieceLayouts.size(), 4u);

    struct Case {
        const char* name;
        cv::Point tl;
        cv::Size size;
        cv::Rect cut;  // in the mask's own frame
    };
    const Case cases[] = {
        {"first piece: its columns 6..9", {0, 0}, {10, 10}, {6, 4, 4, 3}},
        {"second piece: its columns 0..4, rows 2..4", {8, 2}, {10, 8}, {0, 2, 5, 3}},
        {"a piece right of the hole", {30, 0}, {6, 6}, {}},
        {"a piece below the hole", {0, 12}, {6, 6}, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const PieceLayout& piece = out.pieceLayouts[i];
        EXPECT_EQ(piece.tl, c.tl);
        ASSERT_EQ(piece.mask.size(), c.size);
        expectValueExactlyOn(piece.mask, 0, c.cut);
    }
}

TEST(ReferenceConversionLimits, AStepMaskPastTwoToThe30PixelsIsRefused)
{
    struct Case {
        const char* name;
        cv::Rect2f rect;
        const char* message;
    };
    const Case cases[] = {
        {"one row past the bound", {0, 0, 32768, 32769}, "step \"pcs\": mask of 32768 x 32769 pixels"},
        {"a side beyond 2^28, bounded there", {0, 0, kFar, 5}, "step \"pcs\": mask of 268435456 x 5 pixels"},
        // Both sides are bounded to 2^28: their product, past the int range, is taken in floating point.
        {"both sides beyond 2^28", {0, 0, kFar, kFar}, "step \"pcs\": mask of 268435456 x 268435456 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertedReferenceData out;
        try {
            convertReferenceData(withStep(c.rect), cv::Mat(kPanel, CV_8UC1, cv::Scalar(0)), out);
            ADD_FAILURE() << "converted";
        } catch (const std::length_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(ReferenceConversionLimits, AStepMaskWithinTheBoundIsBuilt)
{
    struct Case {
        const char* name;
        cv::Rect2f rect;
        cv::Point tl;
        cv::Size size;  // (0, 0): the step is kept without mask and placement
    };
    const Case cases[] = {
        {"a large step", {-100, 50, 4096, 2048}, {-100, 50}, {4096, 2048}},
        {"a step not a number", {kNaN, 0, 4, 2}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertedReferenceData out;
        convertReferenceData(withStep(c.rect), cv::Mat(kPanel, CV_8UC1, cv::Scalar(0)), out);
        ASSERT_EQ(out.stepLayouts.size(), 1u);
        EXPECT_EQ(out.stepLayouts[0].layout.tl, c.tl);
        EXPECT_EQ(out.stepLayouts[0].layout.mask.size(), c.size);
        EXPECT_EQ(out.stepLayouts[0].placements.size(), c.size.area() > 0 ? 1u : 0u);
    }
}
