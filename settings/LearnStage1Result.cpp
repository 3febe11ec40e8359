// Stage-one learn result: load chain, parser, writer and saver.
#include "settings/LearnStageResults.h"

#include <utility>

#include "core/StationFolders.h"
#include "settings/LearnStageJson.h"

using namespace lumo::learnstage;

namespace {

// Adapts the typed reader to the guard's untyped callback. The cast holds because
// loadLearnStage1ResultFile passes the address of its result as data.
bool loadStage1(const char* path, void* data)
{
    return readLearnStage1ResultFile(path, static_cast<LearnStage1Result*>(data));
}

}  // namespace

bool loadLearnStage1Result(const char* root, int ccdIndex, LearnStage1Result& result)
{
    const std::string rootPath = stageFolder(root, "Stage1");
    const std::string label = ccdName(ccdIndex);
    return loadLearnStage1ResultFile(rootPath.c_str(), label.c_str(), result);
}

// The guard data lives in result.load, so keep passing the same record for the same file.
bool loadLearnStage1ResultFile(const char* dir, const char* name, LearnStage1Result& result)
{
    const std::string fileName = resultFileHead(textOf(dir), name) + ".json";
    return loadWithLastWriteTimeChecking(fileName.c_str(), &result.load, loadStage1, &result);
}

bool readLearnStage1ResultFile(const char* path, LearnStage1Result* result)
{
    json js;
    if (!loadJsonFile(path, js)) return false;
    // Parsed into a copy: a failed parse leaves the record as it was.
    LearnStage1Result parsed = *result;
    // The parser sets state to 0 on failure, but only in the copy, so the caller's record keeps
    // its earlier state too.
    if (!parseLearnStage1Result(js, &parsed)) return false;
    *result = std::move(parsed);
    return true;
}

bool parseLearnStage1Result(const json& js, LearnStage1Result* result)
{
    // Each field is assigned as soon as it is read, so a failure keeps what came before it.
    try {
        // If matchRef fails to convert, matchOnline is already new, while matchRef and
        // cameraCenter are still old.
        result->state = readInt(member(js, "state"));
        result->matchPoints.matchOnline = readPoint2f(member(js, "matchOnline"));
        result->matchPoints.matchRef = readPoint2f(member(js, "matchRef"));
        result->cameraCenter = readInt(member(js, "cameraCenter"));
        return true;
    } catch (const json::exception&) {
    } catch (const ValueError&) {
    }
    // Overrides even a state read successfully above, so a direct caller sees 0 after any caught
    // failure.
    result->state = 0;
    return false;
}

// Does not clear js first: these four keys are replaced, and other keys already in an object stay.
bool writeLearnStage1Result(const LearnStage1Result& result, json& js)
{
    js["state"] = result.state;
    js["matchOnline"] = pointToJson(result.matchPoints.matchOnline);
    js["matchRef"] = pointToJson(result.matchPoints.matchRef);
    js["cameraCenter"] = result.cameraCenter;
    return true;
}

bool saveLearnStage1Result(const char* dir, const char* name, const LearnStage1Result& result)
{
    // The folder passes through toWindowsPath here, whereas loading uses textOf.
    const std::string fileNameHead = resultFileHead(toWindowsPath(dir), name);
    json js;
    if (!writeLearnStage1Result(result, js)) return false;
    return saveJsonFile((fileNameHead + ".json").c_str(), js);
}
