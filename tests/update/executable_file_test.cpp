/*
 * Tests readExecutableFile in two ways: against real files in a temporary folder through
 * LocalFiles, and through FakeFiles, whose call log can run a fault on any call. Sizes from one
 * byte up to kMaxExecutableBytes inclusive are read back whole. An empty or larger file fails with
 * the same size message. A missing path or a folder fails with the filesystem error. A file
 * altered once the bounded read is reached fails with a read-failure message.
 */
#include "update/executable_file.hpp"
#include "support/fake_files.hpp"
#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::TempDir;

TEST(ReadExecutableFile, ReadsFilesFromOneByteToEightMebibytes) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "one", "M");
    EXPECT_EQ(readExecutableFile(files, dir / "one"), "M");

    // The first and last bytes differ from the filler, so the comparison shows the image came back
    // whole with both ends in place.
    std::string full(kMaxExecutableBytes, 'x');
    full[0] = 'M';
    full[full.size() - 1] = 'Z';
    testing::writeFile(dir / "full", full);
    EXPECT_EQ(readExecutableFile(files, dir / "full"), full);
}

TEST(ReadExecutableFile, RejectsEmptyAndOversizedFiles) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "empty", "");
    // One byte over the limit, the smallest size that must be refused.
    testing::writeFile(dir / "over", std::string(kMaxExecutableBytes + 1, 'x'));
    EXPECT_EQ(testing::messageOf([&] { readExecutableFile(files, dir / "empty"); }), "更新文件大小异常");
    EXPECT_EQ(testing::messageOf([&] { readExecutableFile(files, dir / "over"); }), "更新文件大小异常");
}

TEST(ReadExecutableFile, MissingFileFailsWithTheFileSystemError) {
    TempDir dir;
    LocalFiles files;
    EXPECT_THROW(readExecutableFile(files, dir / "absent.exe"), std::filesystem::filesystem_error);
    EXPECT_THROW(readExecutableFile(files, dir.path()), std::filesystem::filesystem_error);  // a folder has no size
}

// The file changes between the size query and the read (another process replacing it): neither a
// longer nor a cut-off image may come back as the image.
TEST(ReadExecutableFile, AFileThatChangesSizeDuringTheReadFails) {
    const struct {
        const char* name;
        std::string meanwhile;
    } cases[] = {{"grew", "MZ image and more"}, {"shrank", "MZ"}, {"vanished", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto image = dir / "image.exe";
        testing::writeFile(image, "MZ image");
        testing::FakeFiles files;
        testing::CallLog log;
        files.log = &log;
        // The fault runs for every logged call but acts only on the bounded read, so the file
        // changes after its size was taken.
        log.fault = [&](const std::string& call) {
            if (!call.starts_with("readBounded ")) return;
            if (c.meanwhile.empty()) {
                std::filesystem::remove(image);
            } else {
                testing::writeFile(image, c.meanwhile);
            }
        };
        EXPECT_EQ(testing::messageOf([&] { readExecutableFile(files, image); }), "读取更新文件失败");
    }
}

}  // namespace
}  // namespace quorvel
