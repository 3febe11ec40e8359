// The file chain that the three learn-stage results share. A stage's source
// states its record's fields once (its visit functions, see LearnStageJson.h)
// and the name of its stage folder; loading, parsing, writing and saving are
// written here once, for any of the three records:
//
//   load   <dir>\\<name>.json through the reload guard of the record's `load`,
//          parsed into a copy of the record, so that a failed load leaves the
//          record whole and the next request reads the file again;
//   parse  every key required: the first missing key, short array or wrong
//          type sets `state` to 0 and fails, the fields read before it
//          already assigned; nothing is logged;
//   write  every keyed field into the JSON value, which is not cleared first;
//   save   <dir as Windows path>\\<name>.json, indented by 4.
#pragma once

#include <string>
#include <utility>

#include "core/JsonFile.h"
#include "settings/LearnStageJson.h"

namespace lumo::learnstage {

// ---- File names: a pair of backslashes joins folders and names ----

// <root as Windows path>\\<stageName>
std::string stageFolder(const char* root, const char* stageName);
// The stem of a result file and its images as the loaders read them: dir as
// it stands, then <name>. Null texts count as empty.
std::string loadedFileHead(const char* dir, const char* name);
// The same stem as the savers write it: dir passed through toWindowsPath.
std::string savedFileHead(const char* dir, const char* name);

// ---- The library's JSON files and reload guard, reached from here only ----

bool loadGuarded(const std::string& path, FileLoadRecord& record, FileLoader loader, void* data);
bool readJson(const char* path, json& js);
bool saveJson(const std::string& path, const json& js);

// ---- The chain, for a result record ----

template <typename Result>
bool parseResult(const json& js, Result& result)
{
    // Each field is assigned as soon as it is read, so a failure keeps what came before it.
    try {
        visitFields(result, ResultReader{js});
        return true;
    } catch (const json::exception&) {
    } catch (const ValueError&) {
    }
    result.state = 0;
    return false;
}

template <typename Result>
bool writeResult(const Result& result, json& js)
{
    visitFields(result, ResultWriter{js});
    return true;
}

template <typename Result>
bool readResultFile(const char* path, Result& result)
{
    json js;
    if (!readJson(path, js)) return false;
    // Parsed into a copy: a failed parse leaves the record as it was.
    Result parsed = result;
    if (!parseResult(js, parsed)) return false;
    result = std::move(parsed);
    return true;
}

// head is a loadedFileHead.
template <typename Result>
bool loadResultFile(const std::string& head, Result& result)
{
    const FileLoader loader = [](const char* path, void* data) {
        return readResultFile(path, *static_cast<Result*>(data));
    };
    return loadGuarded(head + ".json", result.load, loader, &result);
}

// head is a savedFileHead.
template <typename Result>
bool saveResultFile(const std::string& head, const Result& result)
{
    json js;
    if (!writeResult(result, js)) return false;
    return saveJson(head + ".json", js);
}

}  // namespace lumo::learnstage
