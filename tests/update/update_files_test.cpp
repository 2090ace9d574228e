#include "update/update_files.hpp"

#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::TempDir;

TEST(UpdateFiles, EachRefusedStepHasItsMessageAndNoFileIsLeftHalfWritten) {
    TempDir dir;
    LocalFiles files;
    // A non-empty folder in the target's place cannot be replaced by a file.
    testing::writeFile(dir / "blocked" / "inside", "kept");
    EXPECT_EQ(testing::messageOf([&] { writeUpdateFile(files, dir / "blocked", "new"); }), "无法保存更新文件");
    EXPECT_EQ(testing::readFile(dir / "blocked" / "inside"), "kept");
    // The ".part" twin's name is taken by a folder, so it cannot be opened for writing.
    std::filesystem::create_directories(dir / "target.part");
    EXPECT_EQ(testing::messageOf([&] { writeUpdateFile(files, dir / "target", "data"); }), "无法写入更新文件");
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
    EXPECT_EQ(testing::messageOf([&] { writeWholeUpdateFile(files, dir / "target.part", "data"); }), "无法写入更新文件");
    // Not a refused write: the file-system error passes unchanged.
    testing::writeFile(dir / "file", "x");
    EXPECT_THROW(writeUpdateFile(files, dir / "file" / "sub" / "target", "data"), std::filesystem::filesystem_error);
    writeUpdateFile(files, dir / "fine", "data");
    EXPECT_EQ(testing::readFile(dir / "fine"), "data");
}

}  // namespace
}  // namespace quorvel
