// Stage-three learn result: its field list and its file chain (LearnStageFile.h).
#include "settings/LearnStageResults.h"

#include "core/StationFolders.h"
#include "settings/LearnStageFile.h"

using namespace lumo::learnstage;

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
    return loadLearnStage3ResultFile(stageFolder(root, "Stage3").c_str(), ccdName(ccdIndex).c_str(), result);
}

bool loadLearnStage3ResultFile(const char* dir, const char* name, LearnStage3Result& result)
{
    return loadResultFile(loadedFileHead(dir, name), result);
}

bool readLearnStage3ResultFile(const char* path, LearnStage3Result* result) { return readResultFile(path, *result); }
bool parseLearnStage3Result(const json& js, LearnStage3Result* result) { return parseResult(js, *result); }
bool writeLearnStage3Result(const LearnStage3Result& result, json& js) { return writeResult(result, js); }

bool saveLearnStage3Result(const char* dir, const char* name, const LearnStage3Result& result)
{
    return saveResultFile(savedFileHead(dir, name), result);
}
