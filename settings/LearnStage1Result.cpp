// Stage-one learn result: its field list and its file chain (LearnStageFile.h).
#include "settings/LearnStageResults.h"

#include "core/StationFolders.h"
#include "settings/LearnStageFile.h"

using namespace lumo::learnstage;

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
    return loadLearnStage1ResultFile(stageFolder(root, "Stage1").c_str(), ccdName(ccdIndex).c_str(), result);
}

bool loadLearnStage1ResultFile(const char* dir, const char* name, LearnStage1Result& result)
{
    return loadResultFile(loadedFileHead(dir, name), result);
}

bool readLearnStage1ResultFile(const char* path, LearnStage1Result* result) { return readResultFile(path, *result); }
bool parseLearnStage1Result(const json& js, LearnStage1Result* result) { return parseResult(js, *result); }
bool writeLearnStage1Result(const LearnStage1Result& result, json& js) { return writeResult(result, js); }

bool saveLearnStage1Result(const char* dir, const char* name, const LearnStage1Result& result)
{
    return saveResultFile(savedFileHead(dir, name), result);
}
