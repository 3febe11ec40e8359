// Record streams of the reference-data images: the inspection windows with
// their contours and features, the panel information, the step records and the
// classified drills. The primitive forms (counts, points, strings, matrices)
// are those of ByteSerializer.h; each record here is its fields one after the
// other, with no framing of its own.
//
// Two orders are not declaration order: a FeatureInfo stores its outline last
// and never stores the extra lists of its region. Two booleans differ in width:
// a contour's flag is one byte, a circle drill's padDrill four (0 or 1).
//
// Every operation takes the cursor first and the record second, like the
// serializer's primitives. Readers fill the record in place and throw
// ByteStreamError for a stream that ends early or holds an impossible count,
// leaving the fields read so far; writers require <record>Size bytes at the
// cursor. Each record's layout is stated once, in its visit function below,
// which its read, write and size go through; the records inside a window (its
// contours, their thin residues, its features) are read and written inline
// with it, as elements.
#pragma once

#include <cstddef>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceData.h"
#include "ReferenceLoader/StreamFields.h"

// ---- Window stream (a file holds a count, then its windows) ----

template <typename Residue, typename Field>
IfRecord<Residue, ThinResidue> visitFields(Residue& residue, Field&& field)
{
    field(residue.value);
    field(residue.points);
}

template <typename Info, typename Field>
IfRecord<Info, ContourInfo> visitFields(Info& info, Field&& field)
{
    field(info.flag);  // one byte, unlike padDrill
    field(info.controlPoints);
    field(info.contour);
    field(info.auxPoints);
    field(info.thinResidues);
}

// Not declaration order: stored files put the outline, declared fourth, after
// everything else, and leave the region's extraLists out entirely. Both stay
// that way so older files stay readable; extraLists read back empty.
template <typename Feature, typename Field>
IfRecord<Feature, FeatureInfo> visitFields(Feature& feature, Field&& field)
{
    field(feature.index);
    field(feature.category);
    field(feature.kind);
    field(feature.region.position);
    field(feature.region.size);
    field(feature.region.contours);
    field(feature.region.contourCodes);
    field(feature.region.contourIds);
    field(feature.path.points);
    field(feature.path.size);
    field(feature.path.factor);
    field(feature.spot.point);
    field(feature.spot.contours);
    field(feature.box.rect);
    field(feature.box.contours);
    field(feature.box.ids);
    field(feature.markPoints);
    field(feature.outline);
}

template <typename Window, typename Field>
IfRecord<Window, ReferenceWindow> visitFields(Window& window, Field&& field)
{
    field(window.id);
    field(window.attribute);
    field(window.rect);
    field(window.content.contourInfos);
    field(window.content.featureInfos);
}

void readReferenceWindow(ByteCursor& cursor, ReferenceWindow& window);
void writeReferenceWindow(ByteCursor& cursor, const ReferenceWindow& window);
std::size_t referenceWindowSize(const ReferenceWindow& window);

// ---- Panel-information stream ----

template <typename Area, typename Field>
IfRecord<Area, RankArea> visitFields(Area& area, Field&& field)
{
    field(area.rank);
    field(area.polygon);
}

// scale, auxValue, pieceContours, rankAreas, holes. The second form fills the
// same-named fields of a ReferenceData.
void readPanelInformation(ByteCursor& cursor, PanelInformation& info);
void readPanelInformation(ByteCursor& cursor, ReferenceData& refData);
void writePanelInformation(ByteCursor& cursor, const PanelInformation& info);
std::size_t panelInformationSize(const PanelInformation& info);

void readRankArea(ByteCursor& cursor, RankArea& area);
void writeRankArea(ByteCursor& cursor, const RankArea& area);
std::size_t rankAreaSize(const RankArea& area);

// ---- Step-information stream (a count, then the steps) ----

template <typename Step, typename Field>
IfRecord<Step, StepInformation> visitFields(Step& step, Field&& field)
{
    field(step.name);
    field(step.values);
    field(step.clearances);
    field(step.clearanceContours);
    field(step.transforms);
    field(step.boxes);
    field(step.contourGroups);
}

void readStepInformation(ByteCursor& cursor, StepInformation& step);
void writeStepInformation(ByteCursor& cursor, const StepInformation& step);
std::size_t stepInformationSize(const StepInformation& step);

// ---- Classified-drills stream ----

template <typename Circle, typename Field>
IfRecord<Circle, DrillCircle> visitFields(Circle& circle, Field&& field)
{
    field(circle.x);
    field(circle.y);
    field(circle.radius);
    field(circle.contours);
}

// padDrill is stored as a four-byte int, unlike a contour's one-byte flag.
template <typename Drill, typename Field>
IfRecord<Drill, CircleDrill> visitFields(Drill& drill, Field&& field)
{
    field(drill.circle);
    field(drill.id);
    field(drill.code);
    field(asInt32(drill.padDrill));
    field(drill.value);
    field(drill.contours);
}

template <typename Shape, typename Field>
IfRecord<Shape, DrillShape> visitFields(Shape& shape, Field&& field)
{
    field(shape.outline);
    field(shape.contours);
}

template <typename Drill, typename Field>
IfRecord<Drill, NonCircleDrill> visitFields(Drill& drill, Field&& field)
{
    field(drill.id);
    field(drill.code);
    field(drill.outline);
    field(drill.contoursA);
    field(drill.contoursB);
    field(drill.circles);
    field(drill.nonCircles);
}

template <typename Drills, typename Field>
IfRecord<Drills, ClassifiedDrills> visitFields(Drills& drills, Field&& field)
{
    field(drills.circleDrills);
    field(drills.nonCircleDrills);
}

void readClassifiedDrills(ByteCursor& cursor, ClassifiedDrills& drills);
void writeClassifiedDrills(ByteCursor& cursor, const ClassifiedDrills& drills);
std::size_t classifiedDrillsSize(const ClassifiedDrills& drills);

void readCircleDrill(ByteCursor& cursor, CircleDrill& drill);
void writeCircleDrill(ByteCursor& cursor, const CircleDrill& drill);
std::size_t circleDrillSize(const CircleDrill& drill);

void readDrillCircle(ByteCursor& cursor, DrillCircle& circle);
void writeDrillCircle(ByteCursor& cursor, const DrillCircle& circle);
std::size_t drillCircleSize(const DrillCircle& circle);

void readNonCircleDrill(ByteCursor& cursor, NonCircleDrill& drill);
void writeNonCircleDrill(ByteCursor& cursor, const NonCircleDrill& drill);
std::size_t nonCircleDrillSize(const NonCircleDrill& drill);

void readDrillShape(ByteCursor& cursor, DrillShape& shape);
void writeDrillShape(ByteCursor& cursor, const DrillShape& shape);
std::size_t drillShapeSize(const DrillShape& shape);
