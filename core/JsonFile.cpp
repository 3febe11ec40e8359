// Reload guard, time text, JSON file reading and writing, gb2312 names.
#include "core/JsonFile.h"

#include <fstream>
#include <iostream>
#include <utility>

#include <boost/filesystem.hpp>
#include <boost/locale/encoding.hpp>

#include "platform/Platform.h"
#include "platform/Quillog.h"

// Guards data files against needless reloads and reads and writes them as JSON. The guard asks for
// the file's write time first, compares path and time text with the caller's record, and runs the
// loader only on a mismatch or after an earlier failure. The record is the sole memory between
// calls, so its owner must keep it together with the data it describes. Reading and saving try the
// path as given, then its gb2312 form.
bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data)
{
    static const std::string tag = "loadWithLastWriteTimeChecking";
    const std::string pathText = path != nullptr ? path : "";
    Quillog::put(tag, "start load " + pathText);

    FileWriteTime writeTime;
    if (!queryFileWriteTime(pathText.c_str(), writeTime)) {
        Quillog::put(tag, "warning: file is not exist");
        record->loaded = false;
        return false;
    }

    if (pathText != record->path || writeTime.text != record->lastWriteTime) {
        record->loaded = false;
    }
    if (record->loaded) {
        Quillog::put(tag, "file is alerady loaded");
        return true;
    }

    // The flag is already false here, so an exception that is not a std::exception passes to the
    // caller and still leaves the record unloaded.
    try {
        record->loaded = loader(pathText.c_str(), data);
    } catch (const std::exception& e) {
        Quillog::put(tag, e.what());
        record->loaded = false;
    }

    if (record->loaded) {
        record->path = pathText;
        // This time was queried before the loader ran, so a write during the load gives a
        // different time at the next request and causes a reload.
        record->lastWriteTime = rememberedWriteTime(writeTime.text, writeTime.settled);
        Quillog::put(tag, "load success");
    } else {
        Quillog::put(tag, "load failed");
    }
    return record->loaded;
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

namespace {

boost::filesystem::path nativePath(const char* path)
{
    return boost::filesystem::path(lumo::platform::toNativePath(path != nullptr ? path : ""));
}

// Cannot equal a formatTime text, nor the end of a concatenation of them.
const char kUnsettledMark[] = " (unsettled)";

}  // namespace

bool queryFileWriteTime(const char* path, FileWriteTime& writeTime)
{
    lumo::platform::FileStatus status;
    if (!lumo::platform::queryFileStatus(path, &status) || !status.isRegularFile) return false;
    // The file may be renamed away or replaced between the two queries; its
    // time then counts as unreadable rather than throwing.
    boost::system::error_code error;
    const std::time_t time = boost::filesystem::last_write_time(nativePath(path), error);
    if (error) return false;
    writeTime.text = formatTime(time);
    // A file written at 10:00:05 is unsettled when queried within that second and settled from
    // 10:00:06 on. A write time in the future stays unsettled until the clock passes it.
    writeTime.settled = time < std::time(nullptr);
    return true;
}

std::string rememberedWriteTime(const std::string& text, bool settled)
{
    return settled ? text : text + kUnsettledMark;
}

std::time_t getFileLastWriteTime(const char* path)
{
    return boost::filesystem::last_write_time(nativePath(path));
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
    // Characters without a gb2312 form are dropped, so the result can be shorter and two different
    // names can become equal.
    return boost::locale::conv::from_utf(std::string(text != nullptr ? text : ""), "gb2312",
                                         boost::locale::conv::skip);
}

std::string gb2312ToUtf8(const char* text)
{
    return boost::locale::conv::to_utf<char>(std::string(text != nullptr ? text : ""), "gb2312",
                                             boost::locale::conv::skip);
}
