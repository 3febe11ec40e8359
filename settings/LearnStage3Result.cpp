// Stage-three learn result: load chain, parser, writer and saver.
#include "settings/LearnStageResults.h"

#include <utility>

#include "core/StationFolders.h"
#include "settings/LearnStageJson.h"

using namespace lumo::learnstage;

namespace {

// Adapter that loadLearnStage3ResultFile hands to the reload guard. The guard passes data back
// untyped, so it must be the address of a LearnStage3Result; the cast cannot check that.
bool loadStage3(const char* path, void* data)
{
    return readLearnStage3ResultFile(path, static_cast<LearnStage3Result*>(data));
}

// Fills the corner in three steps, so a throw at the matrix leaves the new valid and tablePoint in
// place. On the file path that corner belongs to a copy, which is then dropped.
void parseBoardCorner(const json& js, BoardCorner& corner)
{
    corner.valid = readBool(member(js, "valid"));
    corner.tablePoint = readPoint2f(member(js, "tablePoint"));

    // The last element is read first, so a short array fails at once; the
    // matrix changes only after all six numbers have been read.
    const json& table = member(js, "tableToImage");
    double values[6];
    for (int i = 5; i >= 0; --i) {
        values[i] = readDouble(element(table, static_cast<std::size_t>(i)));
    }
    // OpenCV takes the six numbers row by row: values[0] to values[2] form the first row,
    // values[3] to values[5] the second.
    corner.tableToImage = cv::Matx23d(values);
}

void parseRefCorner(const json& js, RefCorner& corner)
{
    corner.valid = readBool(member(js, "valid"));
    corner.point = readPoint(member(js, "point"));
}

}  // namespace

bool loadLearnStage3Result(const char* root, int ccdIndex, LearnStage3Result& result)
{
    const std::string rootPath = stageFolder(root, "Stage3");
    const std::string label = ccdName(ccdIndex);
    return loadLearnStage3ResultFile(rootPath.c_str(), label.c_str(), result);
}

// The record goes in twice: its load member as the guard's memory, and its own address as the data
// that loadStage3 gets back. Null for dir or name counts as empty text through textOf.
bool loadLearnStage3ResultFile(const char* dir, const char* name, LearnStage3Result& result)
{
    const std::string fileName = resultFileHead(textOf(dir), name) + ".json";
    return loadWithLastWriteTimeChecking(fileName.c_str(), &result.load, loadStage3, &result);
}

// The copy takes load along with the fields, so the final move puts the guard memory back as it
// was copied.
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
        result->state = readInt(member(js, "state"));
        result->refOffset = readPoint(member(js, "refOffset"));
        result->refOffsetRotated = readPoint(member(js, "refOffsetRotated"));
        result->thinLength = readFloat(member(js, "thinLength"));
        result->drillThickness = readFloat(member(js, "drillThickness"));
        const json& size = member(js, "imageSize");
        // Both numbers are read before the assignment, so [640] throws at index 1 and leaves the
        // old size whole.
        const int width = readInt(element(size, 0));
        const int height = readInt(element(size, 1));
        result->imageSize = cv::Size(width, height);
        parseBoardCorner(member(js, "boardCorner"), result->boardCorner);
        parseRefCorner(member(js, "refCorner"), result->refCorner);
        return true;
    } catch (const json::exception&) {
    } catch (const ValueError&) {
    }
    // Both handlers fall through to here, so a JSON error and a ValueError end alike.
    result->state = 0;
    return false;
}

// Uses the key names that parseLearnStage3Result asks for, so a key renamed here must be renamed
// there. The load member and the two extra blocks have no keys and are not written.
bool writeLearnStage3Result(const LearnStage3Result& result, json& js)
{
    js["state"] = result.state;
    js["refOffset"] = pointToJson(result.refOffset);
    js["refOffsetRotated"] = pointToJson(result.refOffsetRotated);
    js["thinLength"] = result.thinLength;
    js["drillThickness"] = result.drillThickness;
    js["imageSize"] = json::array({result.imageSize.width, result.imageSize.height});

    const BoardCorner& board = result.boardCorner;
    json table = json::array();
    for (int i = 0; i < 6; ++i) table.push_back(board.tableToImage.val[i]);  // row by row
    js["boardCorner"]["valid"] = board.valid;
    js["boardCorner"]["tablePoint"] = pointToJson(board.tablePoint);
    js["boardCorner"]["tableToImage"] = table;

    js["refCorner"]["valid"] = result.refCorner.valid;
    js["refCorner"]["point"] = pointToJson(result.refCorner.point);
    return true;
}

// The record is const, so saving leaves result.load as it was.
bool saveLearnStage3Result(const char* dir, const char* name, const LearnStage3Result& result)
{
    const std::string fileNameHead = resultFileHead(toWindowsPath(dir), name);
    json js;
    if (!writeLearnStage3Result(result, js)) return false;
    return saveJsonFile((fileNameHead + ".json").c_str(), js);
}
