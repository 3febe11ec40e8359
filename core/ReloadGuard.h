// The reload guard. Every loader reads its files through it, and it skips the
// read when the loader's record already holds those files: same path text,
// same last-write second, and no write in that second can have followed the
// read. loadWithLastWriteTimeChecking guards one file; the reference-data load
// guards nine files at once through the same ReloadGuard.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The memory of the reload guard, heading (or closing) every loaded record.
struct FileLoadRecord {
    bool loaded = false;
    std::string path;           // path of the last successful load, byte for byte
    std::string lastWriteTime;  // the file's write time at that load, as formatTime writes it
};

// Reads a file into the object behind data; may throw.
using FileLoader = bool (*)(const char* path, void* data);

// Loads path through loader unless record says it holds that unchanged file.
// A standard exception of the loader becomes a failed load with its text logged.
// A file that is missing, not a regular file, or gone before its write time is
// read is reported as not existing.
bool loadWithLastWriteTimeChecking(const char* path, FileLoadRecord* record, FileLoader loader, void* data);

// What a reload guard knows of a data file's write time.
struct FileWriteTime {
    std::string text;      // as formatTime writes it
    bool settled = false;  // the write time lies in a second that is already over
};

// The file's status and write time, for a reload guard. False, and never an
// exception, when the file is missing, is not a regular file (a folder, or a
// FIFO whose reader would wait for a writer) or vanishes before its write time
// can be read: a guard treats all of these as a missing file.
bool queryFileWriteTime(const char* path, FileWriteTime& writeTime);

namespace lumo {

// One guarded load into one record, split at the read so that a loader can
// run steps of its own in between. The record's path is the guarded files'
// paths concatenated, its time their time texts concatenated, in the same
// order and without separators.
//
// Times are compared to the second, so a write later in the second in which
// the files were read would go unseen. A load of files whose second was not
// over is therefore remembered as unsettled, apart from the record (the host
// reads the record, which holds the plain time text), and the next request
// reads the files once more. That read settles the load when the guards'
// clock has passed the second of the unsettled one: the files had their time
// text then already, so their writer has finished that second and any later
// write shows as a new text. A file dated ahead of the clock is thus read
// twice, not at every request.
class ReloadGuard {
public:
    enum class Check {
        missing,    // a file's status or write time cannot be read; logged, the record is not loaded
        unchanged,  // the record holds the files as they are; "file is alerady loaded" is logged
        changed,    // the files are to be read; the record is not loaded
    };
    using MissingMessage = std::string (*)(const std::string& path);

    // tag: the log tag of the guarded load.
    ReloadGuard(FileLoadRecord& record, std::string tag);

    // Queries the files in order. At the first that cannot be queried, logs
    // missingMessage(its path) and looks at no later file.
    Check check(const std::vector<std::string>& paths, MissingMessage missingMessage);

    // The files were read after a check that found them changed: the record
    // holds them as checked. Logs "load success".
    void succeed();

private:
    FileLoadRecord& record_;
    std::string tag_;
    std::string path_;
    std::string time_;
    bool settled_ = true;
    std::time_t second_ = 0;  // the guards' clock after the files' queries
};

}  // namespace lumo

// The clock by which the guards tell whether a write time's second is over:
// the system's, in whole seconds. A test replaces it to step through seconds
// without sleeping; the previous clock is returned.
using GuardClock = std::time_t (*)();
std::time_t guardClock();
GuardClock replaceGuardClock(GuardClock clock);

// The write-time query that follows a file's successful status query:
// queryLastWriteTime. A test replaces it to see a file vanish between the
// two queries; the previous query is returned.
using WriteTimeQuery = bool (*)(const char* path, std::time_t& time);
WriteTimeQuery replaceWriteTimeQuery(WriteTimeQuery query);
