// The station folder tree of one facade object and the path of every data file
// in it. Folders keep "/" as separator; file paths are Windows texts in which
// every "/" has become two backslashes and the file name is joined the same way.
#pragma once

#include <string>

struct StationFolders {
    std::string calibration;
    std::string referenceInspect;
    std::string referenceLearn;
    std::string settings;
    std::string globalSettings;
    std::string learn;

    StationFolders() = default;
    StationFolders(const std::string& root, const std::string& name1, const std::string& name2);
};

// "ccd" + the camera index as std::to_string writes it (ccd0, ccd12, ccd-1).
std::string ccdName(int ccdIndex);

// Each "/" becomes two backslashes; everything else, backslashes included, is kept.
std::string toWindowsPath(const char* path);

std::string getStationConfigPath(const char* dir);
std::string getCcdCalibrationPath(const char* dir, int ccdIndex);
std::string getCcdTargetsPath(const char* dir);
std::string getRegistrationTargetsPath(const char* dir);
std::string getComplementTargetsPath(const char* dir);
std::string getPanelImagePath(const char* dir);
std::string getPanelCriticalImagePath(const char* dir);
std::string getReferenceVersionInfoPath(const char* dir);
std::string getReferenceWindow0Path(const char* dir);
std::string getReferenceWindow1Path(const char* dir);
std::string getReferenceWindow2Path(const char* dir);
std::string getReferenceWindow3Path(const char* dir);
std::string getReferenceWindow4Path(const char* dir);
std::string getReferenceWindow5Path(const char* dir);
std::string getReferencePanelInfoPath(const char* dir);
std::string getReferencePanelHierarchyPath(const char* dir);
std::string getDefectTypeDescriptionPath(const char* dir);
std::string getOnlineSettingsPath(const char* dir);
std::string getLearnSettingsPath(const char* dir);
std::string getReferenceSettingsPath(const char* dir);
