// The platform layer: Windows-form path texts reach the right native files.
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "platform/GrayPng.h"
#include "tests/support/TestSupport.h"

namespace {

using lumo::test::TempFolder;
namespace platform = lumo::platform;

// Two backslash characters, since each is escaped in the literal, so paths built with it carry
// doubled separators. A lone backslash is covered by its own row below.
const std::string S = "\\\\";

TEST(Platform, NativePathHasOneSlashPerSeparatorRun)
{
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"doubled", "D:" + S + "st" + S + "a.json", "D:/st/a.json"},
        {"single", "a\\b", "a/b"},
        {"slashes kept", "a/b", "a/b"},
        {"doubled slashes", "a//b", "a/b"},
        {"trailing slash of a root, then doubled", "st/" + S + "a" + S + S + "b", "st/a/b"},
        {"mixed run", "a\\/\\//b", "a/b"},
        {"leading run", S + "server" + S + "share", "/server/share"},
        {"trailing run", "a" + S, "a/"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::toNativePath(c.path), c.expected);
    }
}

TEST(Platform, StatusOfAWindowsPath)
{
    // The relative paths below depend on this object, so it has to exist before the first file is
    // written.
    TempFolder folder;
    lumo::test::writeTextFile("data/a.txt", "12345");
    lumo::test::setFileTime("data/a.txt", 1683219789);

    platform::FileStatus status;
    // The file was made under its native name and is asked for under its Windows one. A backslash
    // is an ordinary name character on POSIX, so an untranslated path would find nothing here.
    ASSERT_TRUE(platform::queryFileStatus(("data" + S + "a.txt").c_str(), &status));
    EXPECT_EQ(status.size, 5);
    EXPECT_EQ(status.lastWriteTime, 1683219789);
    EXPECT_FALSE(status.isDirectory);
    EXPECT_TRUE(status.isRegularFile);

    ASSERT_TRUE(platform::queryFileStatus("data", &status));
    EXPECT_TRUE(status.isDirectory);
    EXPECT_FALSE(status.isRegularFile);

    // A FIFO is neither kind, so isRegularFile cannot be derived as the opposite of isDirectory.
    // The status object still says "directory" from the query before, which makes a flag left
    // unwritten visible.
    ASSERT_EQ(::mkfifo("data/pipe", 0600), 0);
    ASSERT_TRUE(platform::queryFileStatus(("data" + S + "pipe").c_str(), &status));
    EXPECT_FALSE(status.isDirectory);
    EXPECT_FALSE(status.isRegularFile);

    // The status pointer may be null when only existence matters; a null path is answered with
    // false.
    EXPECT_TRUE(platform::queryFileStatus(("data" + S + "a.txt").c_str(), nullptr));
    EXPECT_FALSE(platform::queryFileStatus(("data" + S + "b.txt").c_str(), &status));
    EXPECT_FALSE(platform::queryFileStatus(nullptr, &status));

    EXPECT_TRUE(platform::fileExists(("data" + S + "a.txt").c_str()));
    EXPECT_FALSE(platform::fileExists(("data" + S + "b.txt").c_str()));
    EXPECT_FALSE(platform::fileExists(nullptr));
}

// A folder 720 levels deep: about 3 600 characters, under the system's limit
// of 4 096, but over it with every separator doubled as the station writes it.
TEST(Platform, DeepWindowsPathReachesItsFile)
{
    TempFolder folder;
    std::string native = "dddd";
    std::string windows = "dddd";
    // Counting starts at 1 because both strings already hold the first folder. The native path
    // ends at 720 * 4 + 719 = 3599 characters, the Windows one at 720 * 4 + 719 * 2 = 4318.
    for (int level = 1; level < 720; ++level) {
        native += "/dddd";
        windows += S + "dddd";
    }
    lumo::test::writeTextFile(native + "/a.txt", "deep");
    const std::string path = windows + S + "a.txt";
    // The file name adds 7 to 4318, giving 4325. Were the path shorter than the limit, the calls
    // below would succeed even if the length were checked before the separators are collapsed.
    ASSERT_GT(path.size(), 4096u);

    platform::FileStatus status;
    EXPECT_TRUE(platform::queryFileStatus(path.c_str(), &status));
    EXPECT_TRUE(status.isRegularFile);
    std::ifstream in;
    platform::openInput(in, path);
    ASSERT_TRUE(in.is_open());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "deep");
}

TEST(Platform, StreamsOnAWindowsPath)
{
    TempFolder folder;
    lumo::test::makeFolders("data");
    const std::string path = "data" + S + "a.txt";
    std::ofstream out;
    platform::openOutput(out, path);
    ASSERT_TRUE(out.is_open());
    out << "written";
    // Closing flushes the stream's buffer; without it the text might not be in the file when it is
    // read back.
    out.close();
    // Read through the native name, because a path left untranslated would have created a file
    // with backslashes in its own name and read back just as well through the same path.
    EXPECT_EQ(lumo::test::readTextFile("data/a.txt"), "written");

    std::ifstream in;
    platform::openInput(in, path);
    ASSERT_TRUE(in.is_open());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "written");

    std::ifstream missing;
    platform::openInput(missing, "data" + S + "b.txt");
    EXPECT_FALSE(missing.is_open());
}

TEST(Platform, ImagesOnAWindowsPath)
{
    TempFolder folder;
    lumo::test::makeFolders("data");
    const std::string path = "data" + S + "a.png";
    // Values from both ends of the 8-bit range, in a matrix that is not square, make clipping,
    // scaling or swapped dimensions show. PNG is lossless, so an exact comparison is fair.
    const cv::Mat image = (cv::Mat_<uchar>(2, 3) << 0, 1, 2, 253, 254, 255);
    ASSERT_TRUE(platform::writeImage(path, image));
    EXPECT_TRUE(boost::filesystem::exists("data/a.png"));

    const cv::Mat back = platform::readImage(path, cv::IMREAD_UNCHANGED);
    // The type is settled first because OpenCV raises an error when matrices of different types
    // are compared.
    ASSERT_EQ(back.type(), CV_8UC1);
    // The comparison yields a mask that is nonzero where pixels differ, so a count of zero means
    // equality everywhere.
    EXPECT_EQ(cv::countNonZero(back != image), 0);
    EXPECT_TRUE(platform::readImage("data" + S + "b.png", cv::IMREAD_UNCHANGED).empty());
}

TEST(Platform, UndecodableImagesReadEmpty)
{
    TempFolder folder;
    // Both kinds of bad content must come back as an empty image; an exception leaving readImage
    // would fail the test.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", "not an image at all"},
        {"oversized header", lumo::test::oversizedPng()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::writeTextFile("data/bad.png", c.bytes);
        EXPECT_TRUE(platform::readImage("data" + S + "bad.png", cv::IMREAD_GRAYSCALE).empty());
    }
}

// A FIFO in place of a file is never waited on: every way the library opens a
// file for reading finds it missing at once, and the same call finds the
// regular file that replaces it.
TEST(Platform, FifoInPlaceOfAFileReadsAsMissing)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> opens;  // true when the call found a file
    };
    const Case cases[] = {
        {"InputFile", [](const std::string& path) { return platform::InputFile().open(path); }},
        {"openInput",
         [](const std::string& path) {
             std::ifstream stream;
             platform::openInput(stream, path);
             return stream.is_open();
         }},
        {"openOutput",
         [](const std::string& path) {
             std::ofstream stream;
             // Opening a FIFO for writing normally waits for a reader, just as opening one for
             // reading waits for a writer. Append mode leaves the bytes of the regular image in
             // place on the second call.
             platform::openOutput(stream, path, std::ios::out | std::ios::app);
             return stream.is_open();
         }},
        {"readImage", [](const std::string& path) { return !platform::readImage(path, cv::IMREAD_GRAYSCALE).empty(); }},
        {"readGrayImage", [](const std::string& path) { return !platform::readGrayImage(path).empty(); }},
        {"GrayPngStream", [](const std::string& path) { return platform::GrayPngStream().open(path); }},
    };
    TempFolder folder;
    lumo::test::makeFolders("data");
    const std::string native = "data/a.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::replaceWithFifo(native);
        // Starts as true so that an opener which did not finish cannot pass for one that refused
        // the FIFO.
        bool opened = true;
        EXPECT_TRUE(lumo::test::returnsWithin([&] { opened = c.opens("data" + S + "a.png"); }, std::chrono::seconds(20),
                                              native));
        EXPECT_FALSE(opened);

        // The FIFO has to go first, so that the image is created as a regular file under the same
        // name.
        boost::filesystem::remove(native);
        ASSERT_TRUE(platform::writeImage(native, cv::Mat(3, 4, CV_8UC1, cv::Scalar(9))));
        EXPECT_TRUE(c.opens("data" + S + "a.png"));
    }
}

TEST(Platform, ReplaceAndRemove)
{
    TempFolder folder;
    lumo::test::writeTextFile("data/new.txt", "new");
    // The target is longer than its replacement, 14 bytes against 3, so a leftover tail would show
    // if the new bytes were merely written over the old.
    lumo::test::writeTextFile("data/old.txt", "old and longer");
    EXPECT_TRUE(platform::replaceFile("data" + S + "new.txt", "data" + S + "old.txt"));
    EXPECT_EQ(lumo::test::readTextFile("data/old.txt"), "new");
    EXPECT_FALSE(boost::filesystem::exists("data/new.txt"));
    // The first call used up the source, so the repeat fails. The target survives that failure, as
    // the successful removal below shows.
    EXPECT_FALSE(platform::replaceFile("data" + S + "new.txt", "data" + S + "old.txt"));

    EXPECT_TRUE(platform::removeFile("data" + S + "old.txt"));
    EXPECT_FALSE(boost::filesystem::exists("data/old.txt"));
    EXPECT_FALSE(platform::removeFile("data" + S + "old.txt"));
}

TEST(Platform, LocalTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 19481 whole days of 86400 seconds plus 61389 seconds, which is 17:03:09 in UTC. In tm, years
    // count from 1900 and months from 0, so 123 and 4 mean May 2023.
    const std::time_t t = 1683219789;
    std::tm local{};
    ASSERT_EQ(platform::localtime_s(&local, &t), 0);
    EXPECT_EQ(local.tm_year, 123);
    EXPECT_EQ(local.tm_mon, 4);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 17);
    EXPECT_EQ(local.tm_min, 3);
    EXPECT_EQ(local.tm_sec, 9);
    EXPECT_EQ(platform::localtime_s(nullptr, &t), EINVAL);
    EXPECT_EQ(platform::localtime_s(&local, nullptr), EINVAL);
}

TEST(Platform, PageAdviceKeepsWhatIsStillInUse)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 64 * page;
    std::vector<unsigned char> block(bytes, 7);
    unsigned char* data = block.data();

    platform::adviseHugePages(data, bytes);
    // The advice may change how memory is backed but not what it holds.
    EXPECT_EQ(std::count(block.begin(), block.end(), 7), static_cast<std::ptrdiff_t>(bytes));

    // From the middle of one page to the middle of another: only the whole
    // pages between them are given back, the partial ones keep their bytes.
    unsigned char* from = data + 10 * page + page / 2;
    unsigned char* to = data + 20 * page + page / 2;
    platform::discardPages(from, to);
    // The start is rounded up and the end down to page boundaries. If the block began 16 bytes
    // into a page, the range would run from page 10.5 to page 20.5 plus those 16 bytes, and pages
    // 11 to 19 would be given back.
    const std::uintptr_t firstWhole = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const std::uintptr_t lastWhole = reinterpret_cast<std::uintptr_t>(to) / page * page;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data + i);
        const bool discarded = at >= firstWhole && at < lastWhole;
#if defined(__linux__)
        // Linux refills discarded anonymous pages with zeros on the next read. Elsewhere their
        // content is left open, so only the kept bytes are checked.
        ASSERT_EQ(data[i], discarded ? 0 : 7) << "byte " << i;
#else
        if (!discarded) {
            ASSERT_EQ(data[i], 7) << "byte " << i;
        }
#endif
    }
    // The block stays usable everywhere.
    std::fill(block.begin(), block.end(), 3);
    EXPECT_EQ(std::count(block.begin(), block.end(), 3), static_cast<std::ptrdiff_t>(bytes));

    // Empty and null ranges must be accepted as nothing to do.
    platform::discardPages(from, from);
    platform::discardPages(nullptr, nullptr);
    platform::adviseHugePages(nullptr, 0);
}

TEST(Platform, PageBlocksAreFreshWritableAndHugePageAligned)
{
    const std::size_t huge = std::size_t(2) << 20;
    // The sizes sit on and beside the 2 MiB boundary, where rounding errors show. Zero is included
    // because even an empty block must have a non-null, aligned address.
    const std::size_t sizes[] = {0, 1, 4096, huge - 1, huge, huge + 1, 5 * huge + 3};
    for (std::size_t bytes : sizes) {
        const platform::PageBlock block(bytes);
        ASSERT_NE(block.data(), nullptr) << bytes;
        EXPECT_EQ(block.size(), bytes);
#if defined(__linux__)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % huge, 0u) << bytes;
#endif
        EXPECT_EQ(std::count(block.data(), block.data() + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << bytes;
        std::fill(block.data(), block.data() + bytes, std::uint8_t(9));
        EXPECT_EQ(std::count(block.data(), block.data() + bytes, 9), static_cast<std::ptrdiff_t>(bytes)) << bytes;
        // Given back as the parse gives back what it has read: the rest stays.
        // A cut through a huge page keeps the bytes beside it.
        if (bytes > huge) {
            // The cut stays inside the first huge page. Byte 4095 is the last one before it, 4096
            // the first discarded, and huge - 4096 the first kept again, since the end is
            // exclusive. For huge + 1 bytes, the last byte checked already lies in the next huge
            // page.
            platform::discardPages(block.data() + 4096, block.data() + huge - 4096);
            EXPECT_EQ(block.data()[4095], 9);
            EXPECT_EQ(block.data()[4096], 0);
            EXPECT_EQ(block.data()[huge - 4096], 9);
            EXPECT_EQ(block.data()[bytes - 1], 9);
        }
    }
    // Near the top of size_t, adding room for alignment can wrap round to a small number. Such
    // requests must end in bad_alloc, not in a block far smaller than its stated size.
    EXPECT_THROW(platform::PageBlock(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(platform::PageBlock(SIZE_MAX - huge), std::bad_alloc);
}

}  // namespace
