// JSON file reading and writing, with the gb2312 fallback for names.
#include "core/JsonFile.h"

#include <fstream>
#include <iostream>
#include <utility>

#include "core/Gb2312.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"

bool loadJsonFile(const char* path, json& j)
{
    const std::string pathText = path != nullptr ? path : "";
    std::ifstream stream;
    lumo::platform::openInput(stream, pathText);
    if (!stream.is_open()) {
        lumo::platform::openInput(stream, utf8ToGb2312(pathText.c_str()));
    }
    if (!stream.is_open()) {
        Quillog::put("loadJsonFile", "load " + pathText + " failed!");
        return false;
    }
    // The parser builds its value in place, so a broken file would leave a
    // half-read value behind: it reads into a value of its own, which replaces
    // j only once the parse is through.
    json parsed;
    stream >> parsed;
    stream.close();
    j = std::move(parsed);
    return true;
}

bool saveJsonFile(const char* path, const json& j)
{
    const std::string pathText = path != nullptr ? path : "";
    // With ASCII escaping off, non-ASCII text is written as UTF-8; a string that is not valid
    // UTF-8 throws here, before the temporary file is opened.
    const std::string text = j.dump(4, ' ', false) + "\n";

    std::string target = pathText;
    std::string temporary = target + ".saving";
    std::ofstream stream;
    lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open()) {
        // Both names change together, so the rename replaces the file under the same encoding that
        // could be opened.
        target = utf8ToGb2312(pathText.c_str());
        temporary = target + ".saving";
        lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    bool written = false;
    if (stream.is_open()) {
        stream << text;
        stream.close();
        // Closing flushes the buffer, so the stream is tested only afterwards: a full disk may
        // show up no earlier. A failed write skips the rename.
        written = !stream.fail() && lumo::platform::replaceFile(temporary, target);
        if (!written) lumo::platform::removeFile(temporary);
    }
    if (!written) {
        const std::string message = "save " + pathText + " failed!";
        Quillog::put("saveJsonFile", message);
        std::cout << message << std::endl;
        return false;
    }
    return true;
}
