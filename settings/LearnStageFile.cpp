// The file names of the learn-stage results and their calls into the JSON
// files and the reload guard.
#include "settings/LearnStageFile.h"

#include "core/StationFolders.h"

namespace lumo::learnstage {
namespace {

const char kSeparator[] = "\\\\";

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

std::string stageFolder(const char* root, const char* stageName)
{
    return toWindowsPath(textOf(root).c_str()) + kSeparator + stageName;
}

std::string loadedFileHead(const char* dir, const char* name) { return textOf(dir) + kSeparator + textOf(name); }

std::string savedFileHead(const char* dir, const char* name) { return toWindowsPath(dir) + kSeparator + textOf(name); }

bool loadGuarded(const std::string& path, FileLoadRecord& record, FileLoader loader, void* data)
{
    return loadWithLastWriteTimeChecking(path.c_str(), &record, loader, data);
}

bool readJson(const char* path, json& js) { return loadJsonFile(path, js); }

bool saveJson(const std::string& path, const json& js) { return saveJsonFile(path.c_str(), js); }

}  // namespace lumo::learnstage
