// Stage-three learn result: its field list, load chain, parser, writer and saver.
#include "settings/LearnStageResults.h"

#include <utility>

#include "core/StationFolders.h"
#include "settings/LearnStageJson.h"

using namespace lumo::learnstage;

namespace {

bool loadStage3(const char* path, void* data)
{
    return readLearnStage3ResultFile(path, static_cast<LearnStage3Result*>(data));
}

}  // namespace

template <typename R, typename Field>
static IfRecord<R, BoardCorner> visitFields(R& corner, Field&& field)
{
    field("valid", corner.valid);
    field("tablePoint", corner.tablePoint);
    field("tableToImage", corner.tableToImage);
}

template <typename R, typename Field>
static IfRecord<R, RefCorner> visitFields(R& corner, Field&& field)
{
    field("valid", corner.valid);
    field("point", corner.point);
}

// The reload guard (load) and the two blocks are not stored.
template <typename R, typename Field>
static IfRecord<R, LearnStage3Result> visitFields(R& r, Field&& field)
{
    field("state", r.state);
    field("refOffset", r.refOffset);
    field("refOffsetRotated", r.refOffsetRotated);
    field("thinLength", r.thinLength);
    field("drillThickness", r.drillThickness);
    field("imageSize", r.imageSize);
    field.section("boardCorner", r.boardCorner);
    field.section("refCorner", r.refCorner);
}

bool loadLearnStage3Result(const char* root, int ccdIndex, LearnStage3Result& result)
{
    const std::string rootPath = stageFolder(root, "Stage3");
    const std::string label = ccdName(ccdIndex);
    return loadLearnStage3ResultFile(rootPath.c_str(), label.c_str(), result);
}

bool loadLearnStage3ResultFile(const char* dir, const char* name, LearnStage3Result& result)
{
    const std::string fileName = resultFileHead(textOf(dir), name) + ".json";
    return loadWithLastWriteTimeChecking(fileName.c_str(), &result.load, loadStage3, &result);
}

bool readLearnStage3ResultFile(const char* path, LearnStage3Result* result)
{
    json js;
    if (!loadJsonFile(path, js)) return false;
    // Parsed into a copy: a failed parse leaves the record as it was.
    LearnStage3Result parsed = *result;
    if (!parseLearnStage3Result(js, &parsed)) return false;
    *result = std::move(parsed);
    return true;
}

bool parseLearnStage3Result(const json& js, LearnStage3Result* result)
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

bool writeLearnStage3Result(const LearnStage3Result& result, json& js)
{
    visitFields(result, ResultWriter{js});
    return true;
}

bool saveLearnStage3Result(const char* dir, const char* name, const LearnStage3Result& result)
{
    const std::string fileNameHead = resultFileHead(toWindowsPath(dir), name);
    json js;
    if (!writeLearnStage3Result(result, js)) return false;
    return saveJsonFile((fileNameHead + ".json").c_str(), js);
}
