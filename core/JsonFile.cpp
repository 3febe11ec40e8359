// Reload guard, time text, JSON file reading and writing, gb2312 names.
#include "core/JsonFile.h"

#include <fstream>
#include <iostream>

#include <boost/filesystem.hpp>
#include <boost/locale/encoding.hpp>

#include "platform/Platform.h"
#include "platform/Quillog.h"

bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data)
{
    static const std::string tag = "loadWithLastWriteTimeChecking";
    const std::string pathText = path != nullptr ? path : "";
    Quillog::put(tag, "start load " + pathText);

    std::string writeTime;
    if (!queryGuardedWriteTime(pathText.c_str(), writeTime)) {
        Quillog::put(tag, "warning: file is not exist");
        record->loaded = false;
        return false;
    }

    if (pathText != record->path || writeTime != record->lastWriteTime) {
        record->loaded = false;
    }
    if (record->loaded) {
        Quillog::put(tag, "file is alerady loaded");
        return true;
    }

    try {
        record->loaded = loader(pathText.c_str(), data);
    } catch (const std::exception& e) {
        Quillog::put(tag, e.what());
        record->loaded = false;
    }

    if (record->loaded) {
        record->path = pathText;
        record->lastWriteTime = writeTime;
        Quillog::put(tag, "load success");
    } else {
        Quillog::put(tag, "load failed");
    }
    return record->loaded;
}

bool queryGuardedWriteTime(const char* path, std::string& writeTime)
{
    if (!lumo::platform::queryFileStatus(path, nullptr)) return false;
    writeTime = formatTime(getFileLastWriteTime(path));
    return true;
}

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
    stream >> j;
    stream.close();
    return true;
}

bool saveJsonFile(const char* path, const json& j)
{
    const std::string pathText = path != nullptr ? path : "";
    const std::string text = j.dump(4, ' ', false) + "\n";

    std::string target = pathText;
    std::string temporary = target + ".saving";
    std::ofstream stream;
    lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open()) {
        target = utf8ToGb2312(pathText.c_str());
        temporary = target + ".saving";
        lumo::platform::openOutput(stream, temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    bool written = false;
    if (stream.is_open()) {
        stream << text;
        stream.close();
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

std::time_t getFileLastWriteTime(const char* path)
{
    return boost::filesystem::last_write_time(
        boost::filesystem::path(lumo::platform::toNativePath(path != nullptr ? path : "")));
}

std::string formatTime(std::time_t t)
{
    std::tm local{};
    lumo::platform::localtime_s(&local, &t);
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}

std::string utf8ToGb2312(const char* text)
{
    return boost::locale::conv::from_utf(std::string(text != nullptr ? text : ""), "gb2312",
                                         boost::locale::conv::skip);
}

std::string gb2312ToUtf8(const char* text)
{
    return boost::locale::conv::to_utf<char>(std::string(text != nullptr ? text : ""), "gb2312",
                                             boost::locale::conv::skip);
}
