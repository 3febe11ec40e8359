// The seven loaders of the calibration, defect-type, target and panel-image
// records. Each builds its file's path and reads it through the reload guard;
// the guard logs, the loaders themselves do not.
#include "ReferenceLoader/ReferenceRecords.h"

#include <exception>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "core/StationFolders.h"
#include "platform/Platform.h"
#include "ReferenceLoader/TargetStreams.h"

namespace {

// The calibration pair on its way into the record.
struct CalibrationPair {
    json stationConfig;
    json params;
};

bool load_station_config(const char* path, void* data)
{
    return loadJsonFile(path, static_cast<CalibrationPair*>(data)->stationConfig);
}

bool load_params_func(const char* path, void* data)
{
    return loadJsonFile(path, static_cast<CalibrationPair*>(data)->params);
}

bool load_defect_type_description(const char* path, void* data)
{
    return loadJsonFile(path, static_cast<DefectTypeDescription*>(data)->description);
}

// A file that cannot be decoded reads as an empty image.
cv::Mat readGrayImage(const char* path)
{
    return lumo::platform::readGrayImage(path);
}

// Targets are decoded into a fresh value first: a stream that fails halfway
// leaves the record's previous targets whole.
bool load_ccd_targets_func(const char* path, void* data)
{
    const cv::Mat image = readGrayImage(path);
    if (image.empty()) return false;
    CcdMatchTargets targets = decodeCcdMatchTargets(image);
    static_cast<CcdMatchTargetsRecord*>(data)->targets = std::move(targets);
    return true;
}

bool load_unique_targets_func(const char* path, void* data)
{
    const cv::Mat image = readGrayImage(path);
    if (image.empty()) return false;
    std::vector<UniqueTarget> targets = decodeUniqueTargets(image);
    static_cast<UniqueTargetsRecord*>(data)->targets = std::move(targets);
    return true;
}

bool load_panel_image_func(const char* path, void* data)
{
    cv::Mat& image = static_cast<PanelImageRecord*>(data)->image;
    image = readGrayImage(path);
    if (image.empty()) return false;
    cv::threshold(image, image, 128, 255, cv::THRESH_BINARY);
    return true;
}

bool load_panel_critical_image_func(const char* path, void* data)
{
    cv::Mat& image = static_cast<PanelImageRecord*>(data)->image;
    image = readGrayImage(path);
    return !image.empty();
}

}  // namespace

bool loadCalibration(const char* folder, int ccdIndex, CalibrationRecord& record)
{
    // Both files share one guard record, which after either step names the
    // other file: the pair is read again on every call. They are read into a
    // pending pair that enters the record only when both have loaded, so a
    // failure of either leaves the pair that the host reads as it was.
    CalibrationPair pending{record.stationConfig, record.params};
    const std::string stationConfigPath = getStationConfigPath(folder);
    if (!loadWithLastWriteTimeChecking(stationConfigPath.c_str(), &record.load, load_station_config, &pending)) {
        return false;
    }
    const std::string paramsPath = getCcdCalibrationPath(folder, ccdIndex);
    if (!loadWithLastWriteTimeChecking(paramsPath.c_str(), &record.load, load_params_func, &pending)) {
        return false;
    }
    record.stationConfig = std::move(pending.stationConfig);
    record.params = std::move(pending.params);
    return true;
}

bool loadDefectTypeDescription(const char* folder, DefectTypeDescription& record)
{
    const std::string path = getDefectTypeDescriptionPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_defect_type_description, &record);
}

bool loadCcdMatchTargets(const char* folder, CcdMatchTargetsRecord& record)
{
    const std::string path = getCcdTargetsPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_ccd_targets_func, &record);
}

bool loadRegistrationTargets(const char* folder, UniqueTargetsRecord& record)
{
    const std::string path = getRegistrationTargetsPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_unique_targets_func, &record);
}

bool loadComplementTargets(const char* folder, UniqueTargetsRecord& record)
{
    const std::string path = getComplementTargetsPath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_unique_targets_func, &record);
}

bool loadPanelImage(const char* folder, PanelImageRecord& record)
{
    const std::string path = getPanelImagePath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_panel_image_func, &record);
}

bool loadPanelCriticalImage(const char* folder, PanelImageRecord& record)
{
    const std::string path = getPanelCriticalImagePath(folder);
    return loadWithLastWriteTimeChecking(path.c_str(), &record.load, load_panel_critical_image_func, &record);
}
