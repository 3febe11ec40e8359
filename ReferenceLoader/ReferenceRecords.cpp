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

// ---- Guard callbacks: one shape per kind of file ----

// A JSON file into one json member of the record.
template <typename Record, json Record::*value>
bool load_json_func(const char* path, void* data)
{
    return loadJsonFile(path, static_cast<Record*>(data)->*value);
}

// A file that cannot be decoded reads as an empty image.
cv::Mat readGrayImage(const char* path) { return lumo::platform::readGrayImage(path); }

// A target image, decoded into a fresh value first: a stream that fails
// halfway leaves the record's previous targets whole.
template <typename Record, auto decode>
bool load_func(const char* path, void* data)
{
    const cv::Mat image = readGrayImage(path);
    if (image.empty()) return false;
    auto targets = decode(image);
    static_cast<Record*>(data)->targets = std::move(targets);
    return true;
}

// A panel image, replaced even when the file cannot be decoded. The panel
// image is binarised for the conversion; the critical image stays in grey.
template <bool binarise>
bool load_panel_func(const char* path, void* data)
{
    cv::Mat& image = static_cast<PanelImageRecord*>(data)->image;
    image = readGrayImage(path);
    if (image.empty()) return false;
    if (binarise) cv::threshold(image, image, 128, 255, cv::THRESH_BINARY);
    return true;
}

constexpr auto load_station_config = load_json_func<CalibrationPair, &CalibrationPair::stationConfig>;
constexpr auto load_params_func = load_json_func<CalibrationPair, &CalibrationPair::params>;
constexpr auto load_defect_type_description =
    load_json_func<DefectTypeDescription, &DefectTypeDescription::description>;
constexpr auto load_ccd_targets_func = load_func<CcdMatchTargetsRecord, decodeCcdMatchTargets>;
constexpr auto load_unique_targets_func = load_func<UniqueTargetsRecord, decodeUniqueTargets>;
constexpr auto load_panel_image_func = load_panel_func<true>;
constexpr auto load_panel_critical_image_func = load_panel_func<false>;

// The frame of every loader: the file at path, through the guard record
// load, into data.
template <typename Data>
bool guardedLoad(const std::string& path, FileLoadRecord& load, FileLoader callback, Data& data)
{
    return loadWithLastWriteTimeChecking(path.c_str(), &load, callback, &data);
}

template <typename Record>
bool guardedLoad(const std::string& path, Record& record, FileLoader callback)
{
    return guardedLoad(path, record.load, callback, record);
}

}  // namespace

bool loadCalibration(const char* folder, int ccdIndex, CalibrationRecord& record)
{
    // Both files share one guard record, which after either step names the
    // other file: the pair is read again on every call. They are read into a
    // pending pair that enters the record only when both have loaded, so a
    // failure of either leaves the pair that the host reads as it was.
    CalibrationPair pending{record.stationConfig, record.params};
    if (!guardedLoad(getStationConfigPath(folder), record.load, load_station_config, pending)) return false;
    if (!guardedLoad(getCcdCalibrationPath(folder, ccdIndex), record.load, load_params_func, pending)) return false;
    record.stationConfig = std::move(pending.stationConfig);
    record.params = std::move(pending.params);
    return true;
}

bool loadDefectTypeDescription(const char* folder, DefectTypeDescription& record)
{
    return guardedLoad(getDefectTypeDescriptionPath(folder), record, load_defect_type_description);
}

bool loadCcdMatchTargets(const char* folder, CcdMatchTargetsRecord& record)
{
    return guardedLoad(getCcdTargetsPath(folder), record, load_ccd_targets_func);
}

bool loadRegistrationTargets(const char* folder, UniqueTargetsRecord& record)
{
    return guardedLoad(getRegistrationTargetsPath(folder), record, load_unique_targets_func);
}

bool loadComplementTargets(const char* folder, UniqueTargetsRecord& record)
{
    return guardedLoad(getComplementTargetsPath(folder), record, load_unique_targets_func);
}

bool loadPanelImage(const char* folder, PanelImageRecord& record)
{
    return guardedLoad(getPanelImagePath(folder), record, load_panel_image_func);
}

bool loadPanelCriticalImage(const char* folder, PanelImageRecord& record)
{
    return guardedLoad(getPanelCriticalImagePath(folder), record, load_panel_critical_image_func);
}
