// Clearing the reference data before a load.
#include "ReferenceLoader/ReferenceData.h"

// Destroys the lists' elements but keeps the outer vectors' capacity, so the next load can refill
// them without reallocating.
void clearReferenceData(ReferenceData& refData)
{
    // Destroying a window releases its content lists through MemorySpaceAllocator, not the
    // ordinary heap.
    refData.windows.clear();
    refData.pieceContours.clear();
    refData.holes.clear();
    refData.clearances.clear();
    refData.clearanceContours.clear();
    // ClassifiedDrills is emptied list by list; a list added to it needs its own line here.
    refData.classifiedDrills.circleDrills.clear();
    refData.classifiedDrills.nonCircleDrills.clear();
    refData.stepValues.clear();
}
