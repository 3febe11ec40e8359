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
// Every operation takes the record first and the cursor second. Readers fill
// the record in place and throw ByteStreamError for a stream that ends early or
// holds an impossible count, leaving the fields read so far; writers require
// <record>Size bytes at the cursor. Each record's layout is stated once, in its
// visit function (ReferenceStreams.cpp), which all three operations go through.
#pragma once

#include <cstddef>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceData.h"

// ---- Window stream (a file holds a count, then its windows) ----

void readReferenceWindow(ReferenceWindow& window, ByteCursor& cursor);
void writeReferenceWindow(const ReferenceWindow& window, ByteCursor& cursor);
std::size_t referenceWindowSize(const ReferenceWindow& window);

// The records of a window's content.
void readContourInfo(ContourInfo& info, ByteCursor& cursor);
void writeContourInfo(const ContourInfo& info, ByteCursor& cursor);
std::size_t contourInfoSize(const ContourInfo& info);

void readThinResidue(ThinResidue& residue, ByteCursor& cursor);
void writeThinResidue(const ThinResidue& residue, ByteCursor& cursor);
std::size_t thinResidueSize(const ThinResidue& residue);

void readFeatureInfo(FeatureInfo& feature, ByteCursor& cursor);
void writeFeatureInfo(const FeatureInfo& feature, ByteCursor& cursor);
std::size_t featureInfoSize(const FeatureInfo& feature);

// ---- Panel-information stream ----

// scale, auxValue, pieceContours, rankAreas, holes. The second form fills the
// same-named fields of a ReferenceData.
void readPanelInformation(PanelInformation& info, ByteCursor& cursor);
void readPanelInformation(ReferenceData& refData, ByteCursor& cursor);
void writePanelInformation(const PanelInformation& info, ByteCursor& cursor);
std::size_t panelInformationSize(const PanelInformation& info);

void readRankArea(RankArea& area, ByteCursor& cursor);
void writeRankArea(const RankArea& area, ByteCursor& cursor);
std::size_t rankAreaSize(const RankArea& area);

// ---- Step-information stream (a count, then the steps) ----

void readStepInformation(StepInformation& step, ByteCursor& cursor);
void writeStepInformation(const StepInformation& step, ByteCursor& cursor);
std::size_t stepInformationSize(const StepInformation& step);

// ---- Classified-drills stream ----

void readClassifiedDrills(ClassifiedDrills& drills, ByteCursor& cursor);
void writeClassifiedDrills(const ClassifiedDrills& drills, ByteCursor& cursor);
std::size_t classifiedDrillsSize(const ClassifiedDrills& drills);

void readCircleDrill(CircleDrill& drill, ByteCursor& cursor);
void writeCircleDrill(const CircleDrill& drill, ByteCursor& cursor);
std::size_t circleDrillSize(const CircleDrill& drill);

void readDrillCircle(DrillCircle& circle, ByteCursor& cursor);
void writeDrillCircle(const DrillCircle& circle, ByteCursor& cursor);
std::size_t drillCircleSize(const DrillCircle& circle);

void readNonCircleDrill(NonCircleDrill& drill, ByteCursor& cursor);
void writeNonCircleDrill(const NonCircleDrill& drill, ByteCursor& cursor);
std::size_t nonCircleDrillSize(const NonCircleDrill& drill);

void readDrillShape(DrillShape& shape, ByteCursor& cursor);
void writeDrillShape(const DrillShape& shape, ByteCursor& cursor);
std::size_t drillShapeSize(const DrillShape& shape);

// ---- Element operations, so lists of these records use the generic vector forms ----

inline void readFromBuffer(ByteCursor& c, ReferenceWindow& r) { readReferenceWindow(r, c); }
inline void appendToBuffer(ByteCursor& c, const ReferenceWindow& r) { writeReferenceWindow(r, c); }
inline std::size_t bufferSizeOf(const ReferenceWindow& r) { return referenceWindowSize(r); }

inline void readFromBuffer(ByteCursor& c, ContourInfo& r) { readContourInfo(r, c); }
inline void appendToBuffer(ByteCursor& c, const ContourInfo& r) { writeContourInfo(r, c); }
inline std::size_t bufferSizeOf(const ContourInfo& r) { return contourInfoSize(r); }

inline void readFromBuffer(ByteCursor& c, ThinResidue& r) { readThinResidue(r, c); }
inline void appendToBuffer(ByteCursor& c, const ThinResidue& r) { writeThinResidue(r, c); }
inline std::size_t bufferSizeOf(const ThinResidue& r) { return thinResidueSize(r); }

inline void readFromBuffer(ByteCursor& c, FeatureInfo& r) { readFeatureInfo(r, c); }
inline void appendToBuffer(ByteCursor& c, const FeatureInfo& r) { writeFeatureInfo(r, c); }
inline std::size_t bufferSizeOf(const FeatureInfo& r) { return featureInfoSize(r); }

inline void readFromBuffer(ByteCursor& c, RankArea& r) { readRankArea(r, c); }
inline void appendToBuffer(ByteCursor& c, const RankArea& r) { writeRankArea(r, c); }
inline std::size_t bufferSizeOf(const RankArea& r) { return rankAreaSize(r); }

inline void readFromBuffer(ByteCursor& c, StepInformation& r) { readStepInformation(r, c); }
inline void appendToBuffer(ByteCursor& c, const StepInformation& r) { writeStepInformation(r, c); }
inline std::size_t bufferSizeOf(const StepInformation& r) { return stepInformationSize(r); }

inline void readFromBuffer(ByteCursor& c, CircleDrill& r) { readCircleDrill(r, c); }
inline void appendToBuffer(ByteCursor& c, const CircleDrill& r) { writeCircleDrill(r, c); }
inline std::size_t bufferSizeOf(const CircleDrill& r) { return circleDrillSize(r); }

inline void readFromBuffer(ByteCursor& c, DrillCircle& r) { readDrillCircle(r, c); }
inline void appendToBuffer(ByteCursor& c, const DrillCircle& r) { writeDrillCircle(r, c); }
inline std::size_t bufferSizeOf(const DrillCircle& r) { return drillCircleSize(r); }

inline void readFromBuffer(ByteCursor& c, NonCircleDrill& r) { readNonCircleDrill(r, c); }
inline void appendToBuffer(ByteCursor& c, const NonCircleDrill& r) { writeNonCircleDrill(r, c); }
inline std::size_t bufferSizeOf(const NonCircleDrill& r) { return nonCircleDrillSize(r); }

inline void readFromBuffer(ByteCursor& c, DrillShape& r) { readDrillShape(r, c); }
inline void appendToBuffer(ByteCursor& c, const DrillShape& r) { writeDrillShape(r, c); }
inline std::size_t bufferSizeOf(const DrillShape& r) { return drillShapeSize(r); }
