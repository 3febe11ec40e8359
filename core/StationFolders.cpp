// Station folders and data-file path builders.
#include "core/StationFolders.h"

namespace {

// At run time this is two backslash characters, the same pair that toWindowsPath makes of a "/",
// so the join before the file name looks like the joins inside the folder.
const char kSeparator[] = "\\\\";

// Only the folder goes through toWindowsPath; fileName is appended as given, so a "/" in it would
// stay. A null or empty dir yields the separator followed by the name.
std::string filePath(const char* dir, const std::string& fileName)
{
    return toWindowsPath(dir) + kSeparator + fileName;
}

}  // namespace

// Builds texts only and creates no folder. The names are inserted unchecked: an empty name1 gives
// "root/Settings//name2". calibration and globalSettings depend on root alone, so stations under
// one root share them, while the other four are separate for each pair of names.
StationFolders::StationFolders(const std::string& root, const std::string& name1, const std::string& name2)
    : calibration(root + "/Calibration"),
      referenceInspect(root + "/Reference/" + name1 + "/" + name2 + "/Inspect"),
      referenceLearn(root + "/Reference/" + name1 + "/" + name2 + "/Learn"),
      settings(root + "/Settings/" + name1 + "/" + name2),
      globalSettings(root + "/GlobalSettings"),
      learn(root + "/Learn/" + name1 + "/" + name2)
{
}

std::string ccdName(int ccdIndex) { return "ccd" + std::to_string(ccdIndex); }

std::string toWindowsPath(const char* path)
{
    // A null path counts as an empty one; constructing a std::string from a null pointer would be
    // undefined.
    std::string out = path != nullptr ? path : "";
    // The size is read afresh on each pass because the text grows. With "a/b", the slash at index
    // 1 becomes a backslash, a second one is inserted there, and the loop goes on at index 3 with
    // "b", now the last of four characters.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '/') {
            out[i] = '\\';
            out.insert(i, 1, '\\');
            ++i;  // skip the inserted backslash
        }
    }
    return out;
}

std::string getStationConfigPath(const char* dir) { return filePath(dir, "StationConfig.json"); }
// For dir "r/Calibration" and index 2 the text is r, two backslashes, Calibration, two
// backslashes, ccd2.json.
std::string getCcdCalibrationPath(const char* dir, int ccdIndex) { return filePath(dir, ccdName(ccdIndex) + ".json"); }
std::string getCcdTargetsPath(const char* dir) { return filePath(dir, "ccd_targets.png"); }
std::string getRegistrationTargetsPath(const char* dir) { return filePath(dir, "registration_targets_x2.png"); }
std::string getComplementTargetsPath(const char* dir) { return filePath(dir, "complement_targets_x2.png"); }
std::string getPanelImagePath(const char* dir) { return filePath(dir, "panel_image.png"); }
std::string getPanelCriticalImagePath(const char* dir) { return filePath(dir, "panel_critical_image.png"); }
std::string getReferenceVersionInfoPath(const char* dir) { return filePath(dir, "reference_version_info.png"); }
std::string getReferenceWindow0Path(const char* dir) { return filePath(dir, "reference_window_0.png"); }
std::string getReferenceWindow1Path(const char* dir) { return filePath(dir, "reference_window_1.png"); }
std::string getReferenceWindow2Path(const char* dir) { return filePath(dir, "reference_window_2.png"); }
std::string getReferenceWindow3Path(const char* dir) { return filePath(dir, "reference_window_3.png"); }
std::string getReferenceWindow4Path(const char* dir) { return filePath(dir, "reference_window_4.png"); }
std::string getReferenceWindow5Path(const char* dir) { return filePath(dir, "reference_window_5.png"); }
std::string getReferencePanelInfoPath(const char* dir) { return filePath(dir, "reference_panel_info.png"); }
std::string getReferencePanelHierarchyPath(const char* dir) { return filePath(dir, "reference_panel_hierarchy.png"); }
std::string getDefectTypeDescriptionPath(const char* dir) { return filePath(dir, "defectTypeDescription.json"); }
std::string getOnlineSettingsPath(const char* dir) { return filePath(dir, "LumoOnlineSettings.json"); }
std::string getLearnSettingsPath(const char* dir) { return filePath(dir, "LumoLearnSettings.json"); }
std::string getReferenceSettingsPath(const char* dir) { return filePath(dir, "LumoReferenceSettings.json"); }
