// Read, write and size operations of the reference-data records. Each trio
// lists the fields in one order; the size adds exactly what the write appends.
#include "ReferenceLoader/ReferenceStreams.h"

#include <cstdint>

// ---- Window content ----

void readThinResidue(ThinResidue& residue, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, residue.value);
    readVectorFromBuffer(cursor, residue.points);
}

void writeThinResidue(const ThinResidue& residue, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, residue.value);
    appendVectorToBuffer(cursor, residue.points);
}

std::size_t thinResidueSize(const ThinResidue& residue)
{
    return bufferSizeOf(residue.value) + bufferSizeOf(residue.points);
}

// The flag is a single byte here, unlike padDrill.
void readContourInfo(ContourInfo& info, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, info.flag);
    readVectorFromBuffer(cursor, info.controlPoints);
    readVectorFromBuffer(cursor, info.contour);
    readVectorFromBuffer(cursor, info.auxPoints);
    readVectorFromBuffer(cursor, info.thinResidues);
}

void writeContourInfo(const ContourInfo& info, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, info.flag);
    appendVectorToBuffer(cursor, info.controlPoints);
    appendVectorToBuffer(cursor, info.contour);
    appendVectorToBuffer(cursor, info.auxPoints);
    appendVectorToBuffer(cursor, info.thinResidues);
}

std::size_t contourInfoSize(const ContourInfo& info)
{
    return bufferSizeOf(info.flag) + bufferSizeOf(info.controlPoints) + bufferSizeOf(info.contour) +
           bufferSizeOf(info.auxPoints) + bufferSizeOf(info.thinResidues);
}

// Stored files put the outline after everything else and leave the region's
// extra lists out; both are kept that way so older files stay readable.
void readFeatureInfo(FeatureInfo& feature, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, feature.index);
    readPodFromBuffer(cursor, feature.category);
    readPodFromBuffer(cursor, feature.kind);
    readPodFromBuffer(cursor, feature.region.position);
    readPodFromBuffer(cursor, feature.region.size);
    readVectorFromBuffer(cursor, feature.region.contours);
    readVectorFromBuffer(cursor, feature.region.contourCodes);
    readVectorFromBuffer(cursor, feature.region.contourIds);
    readVectorFromBuffer(cursor, feature.path.points);
    readPodFromBuffer(cursor, feature.path.size);
    readPodFromBuffer(cursor, feature.path.factor);
    readPodFromBuffer(cursor, feature.spot.point);
    readVectorFromBuffer(cursor, feature.spot.contours);
    readPodFromBuffer(cursor, feature.box.rect);
    readVectorFromBuffer(cursor, feature.box.contours);
    readVectorFromBuffer(cursor, feature.box.ids);
    readVectorFromBuffer(cursor, feature.markPoints);
    readVectorFromBuffer(cursor, feature.outline);
}

void writeFeatureInfo(const FeatureInfo& feature, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, feature.index);
    appendPodToBuffer(cursor, feature.category);
    appendPodToBuffer(cursor, feature.kind);
    appendPodToBuffer(cursor, feature.region.position);
    appendPodToBuffer(cursor, feature.region.size);
    appendVectorToBuffer(cursor, feature.region.contours);
    appendVectorToBuffer(cursor, feature.region.contourCodes);
    appendVectorToBuffer(cursor, feature.region.contourIds);
    appendVectorToBuffer(cursor, feature.path.points);
    appendPodToBuffer(cursor, feature.path.size);
    appendPodToBuffer(cursor, feature.path.factor);
    appendPodToBuffer(cursor, feature.spot.point);
    appendVectorToBuffer(cursor, feature.spot.contours);
    appendPodToBuffer(cursor, feature.box.rect);
    appendVectorToBuffer(cursor, feature.box.contours);
    appendVectorToBuffer(cursor, feature.box.ids);
    appendVectorToBuffer(cursor, feature.markPoints);
    appendVectorToBuffer(cursor, feature.outline);
}

std::size_t featureInfoSize(const FeatureInfo& feature)
{
    return bufferSizeOf(feature.index) + bufferSizeOf(feature.category) + bufferSizeOf(feature.kind) +
           bufferSizeOf(feature.region.position) + bufferSizeOf(feature.region.size) +
           bufferSizeOf(feature.region.contours) + bufferSizeOf(feature.region.contourCodes) +
           bufferSizeOf(feature.region.contourIds) + bufferSizeOf(feature.path.points) +
           bufferSizeOf(feature.path.size) + bufferSizeOf(feature.path.factor) +
           bufferSizeOf(feature.spot.point) + bufferSizeOf(feature.spot.contours) +
           bufferSizeOf(feature.box.rect) + bufferSizeOf(feature.box.contours) + bufferSizeOf(feature.box.ids) +
           bufferSizeOf(feature.markPoints) + bufferSizeOf(feature.outline);
}

// ---- Window ----

void readReferenceWindow(ReferenceWindow& window, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, window.id);
    readPodFromBuffer(cursor, window.attribute);
    readPodFromBuffer(cursor, window.rect);
    readVectorFromBuffer(cursor, window.content.contourInfos);
    readVectorFromBuffer(cursor, window.content.featureInfos);
}

void writeReferenceWindow(const ReferenceWindow& window, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, window.id);
    appendPodToBuffer(cursor, window.attribute);
    appendPodToBuffer(cursor, window.rect);
    appendVectorToBuffer(cursor, window.content.contourInfos);
    appendVectorToBuffer(cursor, window.content.featureInfos);
}

std::size_t referenceWindowSize(const ReferenceWindow& window)
{
    return bufferSizeOf(window.id) + bufferSizeOf(window.attribute) + bufferSizeOf(window.rect) +
           bufferSizeOf(window.content.contourInfos) + bufferSizeOf(window.content.featureInfos);
}

// ---- Panel information ----

void readRankArea(RankArea& area, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, area.rank);
    readVectorFromBuffer(cursor, area.polygon);
}

void writeRankArea(const RankArea& area, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, area.rank);
    appendVectorToBuffer(cursor, area.polygon);
}

std::size_t rankAreaSize(const RankArea& area)
{
    return bufferSizeOf(area.rank) + bufferSizeOf(area.polygon);
}

namespace {

// One reader for both targets of the panel stream, a PanelInformation and the
// same-named fields of a ReferenceData.
void readPanelFields(ByteCursor& cursor, float& scale, float& auxValue, std::vector<ContourList>& pieceContours,
                     std::vector<std::vector<RankArea>>& rankAreas, ContourList& holes)
{
    readPodFromBuffer(cursor, scale);
    readPodFromBuffer(cursor, auxValue);
    readVectorFromBuffer(cursor, pieceContours);
    readVectorFromBuffer(cursor, rankAreas);
    readVectorFromBuffer(cursor, holes);
}

}  // namespace

void readPanelInformation(PanelInformation& info, ByteCursor& cursor)
{
    readPanelFields(cursor, info.scale, info.auxValue, info.pieceContours, info.rankAreas, info.holes);
}

void readPanelInformation(ReferenceData& refData, ByteCursor& cursor)
{
    readPanelFields(cursor, refData.scale, refData.auxValue, refData.pieceContours, refData.rankAreas,
                    refData.holes);
}

void writePanelInformation(const PanelInformation& info, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, info.scale);
    appendPodToBuffer(cursor, info.auxValue);
    appendVectorToBuffer(cursor, info.pieceContours);
    appendVectorToBuffer(cursor, info.rankAreas);
    appendVectorToBuffer(cursor, info.holes);
}

std::size_t panelInformationSize(const PanelInformation& info)
{
    return bufferSizeOf(info.scale) + bufferSizeOf(info.auxValue) + bufferSizeOf(info.pieceContours) +
           bufferSizeOf(info.rankAreas) + bufferSizeOf(info.holes);
}

// ---- Steps ----

void readStepInformation(StepInformation& step, ByteCursor& cursor)
{
    readStringFromBuffer(cursor, step.name);
    readVectorFromBuffer(cursor, step.values);
    readVectorFromBuffer(cursor, step.clearances);
    readVectorFromBuffer(cursor, step.clearanceContours);
    readVectorFromBuffer(cursor, step.transforms);
    readVectorFromBuffer(cursor, step.boxes);
    readVectorFromBuffer(cursor, step.contourGroups);
}

void writeStepInformation(const StepInformation& step, ByteCursor& cursor)
{
    appendStringToBuffer(cursor, step.name);
    appendVectorToBuffer(cursor, step.values);
    appendVectorToBuffer(cursor, step.clearances);
    appendVectorToBuffer(cursor, step.clearanceContours);
    appendVectorToBuffer(cursor, step.transforms);
    appendVectorToBuffer(cursor, step.boxes);
    appendVectorToBuffer(cursor, step.contourGroups);
}

std::size_t stepInformationSize(const StepInformation& step)
{
    return bufferSizeOf(step.name) + bufferSizeOf(step.values) + bufferSizeOf(step.clearances) +
           bufferSizeOf(step.clearanceContours) + bufferSizeOf(step.transforms) + bufferSizeOf(step.boxes) +
           bufferSizeOf(step.contourGroups);
}

// ---- Drills ----

void readDrillCircle(DrillCircle& circle, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, circle.x);
    readPodFromBuffer(cursor, circle.y);
    readPodFromBuffer(cursor, circle.radius);
    readVectorFromBuffer(cursor, circle.contours);
}

void writeDrillCircle(const DrillCircle& circle, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, circle.x);
    appendPodToBuffer(cursor, circle.y);
    appendPodToBuffer(cursor, circle.radius);
    appendVectorToBuffer(cursor, circle.contours);
}

std::size_t drillCircleSize(const DrillCircle& circle)
{
    return bufferSizeOf(circle.x) + bufferSizeOf(circle.y) + bufferSizeOf(circle.radius) +
           bufferSizeOf(circle.contours);
}

// padDrill is stored as a four-byte int: any value but 0 is true, and the
// writer always stores 1 or 0.
void readCircleDrill(CircleDrill& drill, ByteCursor& cursor)
{
    readDrillCircle(drill.circle, cursor);
    readPodFromBuffer(cursor, drill.id);
    readPodFromBuffer(cursor, drill.code);
    std::int32_t padDrill = 0;
    readPodFromBuffer(cursor, padDrill);
    drill.padDrill = padDrill != 0;
    readPodFromBuffer(cursor, drill.value);
    readVectorFromBuffer(cursor, drill.contours);
}

void writeCircleDrill(const CircleDrill& drill, ByteCursor& cursor)
{
    writeDrillCircle(drill.circle, cursor);
    appendPodToBuffer(cursor, drill.id);
    appendPodToBuffer(cursor, drill.code);
    appendPodToBuffer(cursor, static_cast<std::int32_t>(drill.padDrill ? 1 : 0));
    appendPodToBuffer(cursor, drill.value);
    appendVectorToBuffer(cursor, drill.contours);
}

std::size_t circleDrillSize(const CircleDrill& drill)
{
    return drillCircleSize(drill.circle) + bufferSizeOf(drill.id) + bufferSizeOf(drill.code) +
           sizeof(std::int32_t) + bufferSizeOf(drill.value) + bufferSizeOf(drill.contours);
}

void readDrillShape(DrillShape& shape, ByteCursor& cursor)
{
    readVectorFromBuffer(cursor, shape.outline);
    readVectorFromBuffer(cursor, shape.contours);
}

void writeDrillShape(const DrillShape& shape, ByteCursor& cursor)
{
    appendVectorToBuffer(cursor, shape.outline);
    appendVectorToBuffer(cursor, shape.contours);
}

std::size_t drillShapeSize(const DrillShape& shape)
{
    return bufferSizeOf(shape.outline) + bufferSizeOf(shape.contours);
}

void readNonCircleDrill(NonCircleDrill& drill, ByteCursor& cursor)
{
    readPodFromBuffer(cursor, drill.id);
    readPodFromBuffer(cursor, drill.code);
    readVectorFromBuffer(cursor, drill.outline);
    readVectorFromBuffer(cursor, drill.contoursA);
    readVectorFromBuffer(cursor, drill.contoursB);
    readVectorFromBuffer(cursor, drill.circles);
    readVectorFromBuffer(cursor, drill.nonCircles);
}

void writeNonCircleDrill(const NonCircleDrill& drill, ByteCursor& cursor)
{
    appendPodToBuffer(cursor, drill.id);
    appendPodToBuffer(cursor, drill.code);
    appendVectorToBuffer(cursor, drill.outline);
    appendVectorToBuffer(cursor, drill.contoursA);
    appendVectorToBuffer(cursor, drill.contoursB);
    appendVectorToBuffer(cursor, drill.circles);
    appendVectorToBuffer(cursor, drill.nonCircles);
}

std::size_t nonCircleDrillSize(const NonCircleDrill& drill)
{
    return bufferSizeOf(drill.id) + bufferSizeOf(drill.code) + bufferSizeOf(drill.outline) +
           bufferSizeOf(drill.contoursA) + bufferSizeOf(drill.contoursB) + bufferSizeOf(drill.circles) +
           bufferSizeOf(drill.nonCircles);
}

void readClassifiedDrills(ClassifiedDrills& drills, ByteCursor& cursor)
{
    readVectorFromBuffer(cursor, drills.circleDrills);
    readVectorFromBuffer(cursor, drills.nonCircleDrills);
}

void writeClassifiedDrills(const ClassifiedDrills& drills, ByteCursor& cursor)
{
    appendVectorToBuffer(cursor, drills.circleDrills);
    appendVectorToBuffer(cursor, drills.nonCircleDrills);
}

std::size_t classifiedDrillsSize(const ClassifiedDrills& drills)
{
    return bufferSizeOf(drills.circleDrills) + bufferSizeOf(drills.nonCircleDrills);
}
