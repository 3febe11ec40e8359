// Stage-one learn result: its field list, load chain, parser, writer and saver.
#include "settings/LearnStageResults.h"

#include <utility>

#include "core/StationFolders.h"
#include "settings/LearnStageJson.h"

using namespace lumo::learnstage;

namespace {

bool loadStage1(const char* path, void* data)
{
    return readLearnStage1ResultFile(path, static_cast<LearnStage1Result*>(data));
}

}  // namespace

// The two match points sit at the root of the file. The reload guard (load),
// the two blocks and the extra members are not stored.
template <typename R, typename Field>
static IfRecord<R, LearnStage1Result> visitFields(R& r, Field&& field)
{
    field("state", r.state);
    field("matchOnline", r.matchPoints.matchOnline);
    field("matchRef", r.matchPoints.matchRef);
    field("cameraCenter", r.cameraCenter);
}

bool loadLearnStage1Result(const char* root, int ccdIndex, LearnStage1Result& result)
{
    const std::string rootPath = stageFolder(root, "Stage1");
    const std::string label = ccdName(ccdIndex);
    return loadLearnStage1ResultFile(rootPath.c_str(), label.c_str(), result);
}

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
    if (!parseLearnStage1Result(js, &parsed)) return false;
    *result = std::move(parsed);
    return true;
}

bool parseLearnStage1Result(const json& js, LearnStage1Result* result)
{
    // Each field is assigned as soon as it is read, so a failure keeps what came before it.
    try {
        visitFields(*result, ResultReader{js});
        return true;
    } catch (const json::exception&) {
    } catch (const ValueError&) {
    }
    result->state = 0;
    return false;
}

bool writeLearnStage1Result(const LearnStage1Result& result, json& js)
{
    visitFields(result, ResultWriter{js});
    return true;
}

bool saveLearnStage1Result(const char* dir, const char* name, const LearnStage1Result& result)
{
    const std::string fileNameHead = resultFileHead(toWindowsPath(dir), name);
    json js;
    if (!writeLearnStage1Result(result, js)) return false;
    return saveJsonFile((fileNameHead + ".json").c_str(), js);
}
