// JSON files: every JSON file of the library is read through loadJsonFile and
// written through saveJsonFile. The records filled from them carry the reload
// guard's FileLoadRecord and read through the guard, so their headers get
// both from here.
#pragma once

#include <nlohmann/json.hpp>

#include "core/ReloadGuard.h"

using json = nlohmann::json;

// Parses the whole file (tried once more under its gb2312 name) and replaces j
// by its value; a parse error throws and leaves j as it was.
bool loadJsonFile(const char* path, json& j);

// Writes j indented by 4 with a final line break. The text is produced before
// the file is touched and replaces it in one rename, so a failed save leaves an
// existing file whole. Exceptions of the JSON serialiser pass to the caller.
bool saveJsonFile(const char* path, const json& j);
