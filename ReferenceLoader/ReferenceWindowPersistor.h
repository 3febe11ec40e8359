// lumo::ReferenceWindowPersistor: reads and writes the reference data of one
// reference folder, kept as eleven byte-stream images:
//   folder + "//reference_version_info.png"        major, minor, patch
//   folder + "//reference_window_0.png" ... "_5"    count + windows (always six files)
//   folder + "//reference_panel_info.png"           panel information
//   folder + "//reference_step_info.png"            count + steps
//   folder + "//classified_drills.png"              classified drills
//   folder + "//reference_panel_hierarchy.png"      panel hierarchy
// The folder is used as given, whatever separators it holds.
//
// Loading: four threads (windows, panel with its steps, drills, hierarchy)
// fill disjoint fields of a ReferenceData; the six window files are read by an
// OpenMP loop, each decoded on a thread of its own while its iteration parses
// it (streamWindowFile). A missing step, drill or hierarchy file leaves its part empty;
// a missing or undecodable window file, a broken stream, a transform that
// cannot be applied or a step expansion over its limit fails the load: load
// throws a std::exception once every thread has been joined, never ends the
// process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ReferenceLoader/PanelHierarchy.h"
#include "ReferenceLoader/ReferenceData.h"
#include "core/MemorySpace.h"
#include "core/ThreadPolicy.h"

namespace lumo {

class ReferenceWindowPersistor {
public:
    // stepExpansionLimit bounds the bytes that step and repeat may add to the
    // data (see expandSteps); by default the size of the offline arena. The
    // teams of the OpenMP loops follow what the host asked OpenMP for on the
    // constructing thread, also in the loops that run on the loader threads.
    explicit ReferenceWindowPersistor(const std::string& folder, std::size_t stepExpansionLimit = kMemorySpaceSize);

    // "major.minor.patch" of the version image; "0.0.0" when there is none.
    std::string loadVersion();

    // Clears refData, sets its version, then reads every part on four threads.
    // Meant for a freshly constructed ReferenceData: scale, auxValue and
    // panelHierarchy keep their values when their files are missing.
    void load(ReferenceData& refData);

    // Windows of files 0 to 5 in file order, each file's in stream order.
    void loadWindowReferences(ReferenceData& refData);
    // Panel fields, then the steps expanded over their repeats. Without a panel
    // image nothing changes and the step file is not read.
    void loadPanelInformation(ReferenceData& refData);
    // The panel stream alone, without steps.
    void loadPanelInformation(PanelInformation& info);
    void loadStepInformations(std::vector<StepInformation>& steps);
    void loadClassifiedDrills(ClassifiedDrills& drills);
    void loadPanelHierarchy(PanelHierarchy& hierarchy);

    // The writers of the files above. A failed image write is not reported.
    void saveVersion(int major, int minor, int patch);
    // Files 0 to 4 hold (size - 1) / 6 windows each, file 5 the rest.
    void saveWindowReferences(const std::vector<ReferenceWindow>& windows);
    void savePanelInformation(const PanelInformation& info);
    void saveStepInformations(const std::vector<StepInformation>& steps);
    void saveClassifiedDrills(const ClassifiedDrills& drills);
    void savePanelHierarchy(const PanelHierarchy& hierarchy);

private:
    std::string folder;
    std::size_t stepExpansionLimit;
    ThreadPolicy threadPolicy;
};

// The windows of one window file, parsed while the file is still being
// decoded, so that neither the compressed file nor the whole decoded image is
// held at once. True when the file decoded and parsed cleanly. False when it
// is not of the form the stream decoder takes, when its decode failed (a
// broken file, whatever the parse made of its bytes meanwhile) or when the
// parse failed: windows is then of no use, and the file is to be read whole,
// which judges it as before (undecodable, or its stream error). Throws only
// when the memory or the thread for the stream cannot be had.
bool streamWindowFile(const std::string& path, std::vector<ReferenceWindow>& windows);

// The bytes that step and repeat adds for these steps: every clearance list,
// clearance contour and value of every instance, container headers included.
// Stops growing at SIZE_MAX instead of wrapping.
std::size_t stepExpansionSize(const std::vector<StepInformation>& steps);

// Step and repeat for every step in order. A small step file can describe
// gigabytes (20 000 empty transforms of 20 000 values take 24 KB): when
// stepExpansionSize exceeds limit, throws ByteStreamError naming stepFile and
// both sizes before anything is allocated or appended. Otherwise each list of
// refData is sized once for all instances; a large step file expands on a few
// threads, with the result and the failures of the steps one after another.
void expandSteps(const std::vector<StepInformation>& steps, const std::string& stepFile, std::size_t limit,
                 ReferenceData& refData);

// Step and repeat: appends the instances of one step to refData. Instance 0 is
// the stored geometry; instance t >= 1 moves every clearance centre and every
// clearance contour by transforms[t]. Clearances and contours are added at
// least once, the values once per transform. A transform that cv::transform
// rejects throws std::runtime_error naming the step and the transform.
void appendStepInstances(const StepInformation& step, ReferenceData& refData);

}  // namespace lumo
