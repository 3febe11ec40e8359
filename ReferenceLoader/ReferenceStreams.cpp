// Stream layouts of the reference-data records, one visit function per record,
// and their read, write and size operations through the visitors of
// StreamFields.h.
#include "ReferenceLoader/ReferenceStreams.h"

#include "ReferenceLoader/StreamFields.h"

// ---- Window content ----

template <typename Residue, typename Field>
static IfRecord<Residue, ThinResidue> visitFields(Residue& residue, Field&& field)
{
    // The order of these calls is the byte order in the file. Since reading, writing and sizing
    // share it, swapping two lines keeps all three in agreement with each other but misreads files
    // already stored.
    field(residue.value);
    field(residue.points);
}

// The overloads share one name, and the IfRecord return type ties this one to ContourInfo. Info is
// deduced, so the same body serves a mutable record when reading and a const one when writing or
// sizing.
template <typename Info, typename Field>
static IfRecord<Info, ContourInfo> visitFields(Info& info, Field&& field)
{
    field(info.flag);  // one byte, unlike padDrill
    // Stored as given, including a last point that repeats the first; prepareRefData drops that
    // point after the load, not here.
    field(info.controlPoints);
    field(info.contour);
    field(info.auxPoints);
    field(info.thinResidues);
}

// Not declaration order: stored files put the outline, declared fourth, after
// everything else, and leave the region's extraLists out entirely. Both stay
// that way so older files stay readable; extraLists read back empty.
template <typename Feature, typename Field>
static IfRecord<Feature, FeatureInfo> visitFields(Feature& feature, Field&& field)
{
    // Nothing branches on kind: the region, path, spot and box fields are visited for every
    // feature, so a part that a feature leaves empty still has its place in the stream.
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
static IfRecord<Window, ReferenceWindow> visitFields(Window& window, Field&& field)
{
    field(window.id);
    field(window.attribute);
    field(window.rect);
    field(window.content.contourInfos);
    field(window.content.featureInfos);
}

void readThinResidue(ThinResidue& residue, ByteCursor& cursor) { readFields(residue, cursor); }
void writeThinResidue(const ThinResidue& residue, ByteCursor& cursor) { writeFields(residue, cursor); }
std::size_t thinResidueSize(const ThinResidue& residue) { return fieldsSize(residue); }

void readContourInfo(ContourInfo& info, ByteCursor& cursor) { readFields(info, cursor); }
void writeContourInfo(const ContourInfo& info, ByteCursor& cursor) { writeFields(info, cursor); }
std::size_t contourInfoSize(const ContourInfo& info) { return fieldsSize(info); }

void readFeatureInfo(FeatureInfo& feature, ByteCursor& cursor) { readFields(feature, cursor); }
void writeFeatureInfo(const FeatureInfo& feature, ByteCursor& cursor) { writeFields(feature, cursor); }
std::size_t featureInfoSize(const FeatureInfo& feature) { return fieldsSize(feature); }

// readWindowList calls this directly and may give back the pages behind the cursor after any
// window. The cursor may also run over a buffer that is still being decoded, so reading has to go
// strictly forward, without returning to earlier bytes.
void readReferenceWindow(ReferenceWindow& window, ByteCursor& cursor) { readFields(window, cursor); }
void writeReferenceWindow(const ReferenceWindow& window, ByteCursor& cursor) { writeFields(window, cursor); }
// saveWindowReferences adds these sizes to 4 bytes for the count: windows of 100, 200 and 50 bytes
// ask for a container of 354.
std::size_t referenceWindowSize(const ReferenceWindow& window) { return fieldsSize(window); }

// ---- Panel information ----

template <typename Area, typename Field>
static IfRecord<Area, RankArea> visitFields(Area& area, Field&& field)
{
    field(area.rank);
    field(area.polygon);
}

void readRankArea(RankArea& area, ByteCursor& cursor) { readFields(area, cursor); }
void writeRankArea(const RankArea& area, ByteCursor& cursor) { writeFields(area, cursor); }
std::size_t rankAreaSize(const RankArea& area) { return fieldsSize(area); }

// The panel stream's fields, for a PanelInformation and for the same-named
// fields of a ReferenceData alike (the rest of a ReferenceData is not in it).
template <typename Panel, typename Field>
static void visitPanelFields(Panel& panel, Field&& field)
{
    // prepareRefData later refuses reference data whose scale is 0, so this value decides whether
    // a decoded folder gets converted.
    field(panel.scale);
    field(panel.auxValue);
    field(panel.pieceContours);
    field(panel.rankAreas);
    field(panel.holes);
}

void readPanelInformation(PanelInformation& info, ByteCursor& cursor)
{
    visitPanelFields(info, StreamReader{cursor});
}

void readPanelInformation(ReferenceData& refData, ByteCursor& cursor)
{
    // Must stay within the panel fields: ReferenceWindowPersistor::load runs this on one thread
    // while others fill the windows, drills and hierarchy of the same refData.
    visitPanelFields(refData, StreamReader{cursor});
}

void writePanelInformation(const PanelInformation& info, ByteCursor& cursor)
{
    visitPanelFields(info, StreamWriter{cursor});
}

std::size_t panelInformationSize(const PanelInformation& info)
{
    // Named, unlike the temporary reader and writer, because the total is taken from it after the
    // visit.
    StreamSizer size;
    visitPanelFields(info, size);
    return size.bytes;
}

// ---- Steps ----

template <typename Step, typename Field>
static IfRecord<Step, StepInformation> visitFields(Step& step, Field&& field)
{
    field(step.name);
    field(step.values);
    field(step.clearances);
    field(step.clearanceContours);
    // The count sets the repeats in appendStepInstances, which adds the geometry unmoved first and
    // applies matrices from index 1. Three transforms and two values give three clearance lists
    // and six values; no transforms give the geometry once and no values.
    field(step.transforms);
    // Step expansion uses neither boxes nor contourGroups, but both must still be read so that the
    // next step in the list starts at its own first byte.
    field(step.boxes);
    field(step.contourGroups);
}

void readStepInformation(StepInformation& step, ByteCursor& cursor) { readFields(step, cursor); }
void writeStepInformation(const StepInformation& step, ByteCursor& cursor) { writeFields(step, cursor); }
std::size_t stepInformationSize(const StepInformation& step) { return fieldsSize(step); }

// ---- Drills ----

template <typename Circle, typename Field>
static IfRecord<Circle, DrillCircle> visitFields(Circle& circle, Field&& field)
{
    field(circle.x);
    field(circle.y);
    field(circle.radius);
    field(circle.contours);
}

// padDrill is stored as a four-byte int, unlike a contour's one-byte flag.
template <typename Drill, typename Field>
static IfRecord<Drill, CircleDrill> visitFields(Drill& drill, Field&& field)
{
    // The whole DrillCircle comes first, its contours included, so id has no fixed offset within
    // the record.
    field(drill.circle);
    field(drill.id);
    field(drill.code);
    // Visited as a plain one-byte boolean, it would shift value and contours by three bytes
    // against stored files.
    field(asInt32(drill.padDrill));
    field(drill.value);
    field(drill.contours);
}

template <typename Shape, typename Field>
static IfRecord<Shape, DrillShape> visitFields(Shape& shape, Field&& field)
{
    field(shape.outline);
    field(shape.contours);
}

template <typename Drill, typename Field>
static IfRecord<Drill, NonCircleDrill> visitFields(Drill& drill, Field&& field)
{
    field(drill.id);
    field(drill.code);
    field(drill.outline);
    // The visitor takes any field type, so the compiler does not guard the order of contoursA and
    // contoursB.
    field(drill.contoursA);
    field(drill.contoursB);
    field(drill.circles);
    field(drill.nonCircles);
}

template <typename Drills, typename Field>
static IfRecord<Drills, ClassifiedDrills> visitFields(Drills& drills, Field&& field)
{
    // The drills file has no count in front of the record, unlike the window and step files; it
    // starts directly with the circle drills.
    field(drills.circleDrills);
    field(drills.nonCircleDrills);
}

void readDrillCircle(DrillCircle& circle, ByteCursor& cursor) { readFields(circle, cursor); }
void writeDrillCircle(const DrillCircle& circle, ByteCursor& cursor) { writeFields(circle, cursor); }
std::size_t drillCircleSize(const DrillCircle& circle) { return fieldsSize(circle); }

void readCircleDrill(CircleDrill& drill, ByteCursor& cursor) { readFields(drill, cursor); }
void writeCircleDrill(const CircleDrill& drill, ByteCursor& cursor) { writeFields(drill, cursor); }
std::size_t circleDrillSize(const CircleDrill& drill) { return fieldsSize(drill); }

void readDrillShape(DrillShape& shape, ByteCursor& cursor) { readFields(shape, cursor); }
void writeDrillShape(const DrillShape& shape, ByteCursor& cursor) { writeFields(shape, cursor); }
std::size_t drillShapeSize(const DrillShape& shape) { return fieldsSize(shape); }

void readNonCircleDrill(NonCircleDrill& drill, ByteCursor& cursor) { readFields(drill, cursor); }
void writeNonCircleDrill(const NonCircleDrill& drill, ByteCursor& cursor) { writeFields(drill, cursor); }
std::size_t nonCircleDrillSize(const NonCircleDrill& drill) { return fieldsSize(drill); }

void readClassifiedDrills(ClassifiedDrills& drills, ByteCursor& cursor) { readFields(drills, cursor); }
void writeClassifiedDrills(const ClassifiedDrills& drills, ByteCursor& cursor) { writeFields(drills, cursor); }
// saveClassifiedDrills sizes its container with this before writing, so it has to match what
// writeClassifiedDrills puts out byte for byte.
std::size_t classifiedDrillsSize(const ClassifiedDrills& drills) { return fieldsSize(drills); }
