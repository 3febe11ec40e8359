// The record operations of the reference-data streams, each through its
// record's visit function (ReferenceStreams.h) and the visitors of
// StreamFields.h.
#include "ReferenceLoader/ReferenceStreams.h"

// ---- Windows ----

void readReferenceWindow(ByteCursor& cursor, ReferenceWindow& window) { readFields(cursor, window); }
void writeReferenceWindow(ByteCursor& cursor, const ReferenceWindow& window) { writeFields(cursor, window); }
// The result depends on the current list lengths, so the window must not change between sizing the
// buffer and writing into it.
std::size_t referenceWindowSize(const ReferenceWindow& window) { return fieldsSize(window); }

// ---- Panel information ----

// The panel stream's fields, for a PanelInformation and for the same-named
// fields of a ReferenceData alike (the rest of a ReferenceData is not in it).
template <typename Panel, typename Field>
static void visitPanelFields(Panel& panel, Field&& field)
{
    // A ReferenceData whose panel stream was not read keeps scale 0, which prepareRefData refuses.
    field(panel.scale);
    field(panel.auxValue);
    field(panel.pieceContours);
    field(panel.rankAreas);
    field(panel.holes);
}

void readPanelInformation(ByteCursor& cursor, PanelInformation& info) { visitPanelFields(info, StreamReader{cursor}); }

void readPanelInformation(ByteCursor& cursor, ReferenceData& refData)
{
    // An error partway can leave scale set but later lists incomplete, so a nonzero scale alone
    // does not prove a full read; loadReferenceData drops the whole record on an exception.
    visitPanelFields(refData, StreamReader{cursor});
}

void writePanelInformation(ByteCursor& cursor, const PanelInformation& info)
{
    visitPanelFields(info, StreamWriter{cursor});
}

std::size_t panelInformationSize(const PanelInformation& info)
{
    // Named, unlike the temporary reader and writer, because its byte total is read after the
    // visit.
    StreamSizer size;
    visitPanelFields(info, size);
    return size.bytes;
}

void readRankArea(ByteCursor& cursor, RankArea& area) { readFields(cursor, area); }
void writeRankArea(ByteCursor& cursor, const RankArea& area) { writeFields(cursor, area); }
std::size_t rankAreaSize(const RankArea& area) { return fieldsSize(area); }

// ---- Steps ----

void readStepInformation(ByteCursor& cursor, StepInformation& step) { readFields(cursor, step); }
void writeStepInformation(ByteCursor& cursor, const StepInformation& step) { writeFields(cursor, step); }
// Each clearance adds 28 bytes, so three add 84. A 2x3 transform holds 24 bytes of elements as
// float but 48 as double, so equal counts do not mean equal sizes.
std::size_t stepInformationSize(const StepInformation& step) { return fieldsSize(step); }

// ---- Drills ----

void readClassifiedDrills(ByteCursor& cursor, ClassifiedDrills& drills) { readFields(cursor, drills); }
void writeClassifiedDrills(ByteCursor& cursor, const ClassifiedDrills& drills) { writeFields(cursor, drills); }
std::size_t classifiedDrillsSize(const ClassifiedDrills& drills) { return fieldsSize(drills); }

void readCircleDrill(ByteCursor& cursor, CircleDrill& drill) { readFields(cursor, drill); }
void writeCircleDrill(ByteCursor& cursor, const CircleDrill& drill) { writeFields(cursor, drill); }
// Not sizeof(CircleDrill): the plain values take 28 bytes (12 for x, y and radius, then 4 each for
// id, code, padDrill and value), and the two contour lists come on top.
std::size_t circleDrillSize(const CircleDrill& drill) { return fieldsSize(drill); }

void readDrillCircle(ByteCursor& cursor, DrillCircle& circle) { readFields(cursor, circle); }
// This layout is also embedded in circle drills and in the circles of non-circle drills, so
// changing it changes those streams too.
void writeDrillCircle(ByteCursor& cursor, const DrillCircle& circle) { writeFields(cursor, circle); }
std::size_t drillCircleSize(const DrillCircle& circle) { return fieldsSize(circle); }

void readNonCircleDrill(ByteCursor& cursor, NonCircleDrill& drill) { readFields(cursor, drill); }
// contoursA and contoursB have the same type, so swapping them in the visit function would compile
// and silently exchange their contents when existing files are read.
void writeNonCircleDrill(ByteCursor& cursor, const NonCircleDrill& drill) { writeFields(cursor, drill); }
std::size_t nonCircleDrillSize(const NonCircleDrill& drill) { return fieldsSize(drill); }

void readDrillShape(ByteCursor& cursor, DrillShape& shape) { readFields(cursor, shape); }
void writeDrillShape(ByteCursor& cursor, const DrillShape& shape) { writeFields(cursor, shape); }
std::size_t drillShapeSize(const DrillShape& shape) { return fieldsSize(shape); }
