/*
 * Tests the LocalFiles reads and removals and writeFileReplacing against real files in a TempDir.
 * readBounded returns a file's content only when its size is within the limit and otherwise fails
 * with file_too_large. removeAll deletes a tree or a single file, accepts an absent path and
 * deletes links rather than what they point at. writeFileReplacing writes a ".part" file beside
 * the target, then moves it into place. It reports failure in that write or move as FileWriteError
 * with its step and the system's error code.
 */
#include "platform/files.hpp"
#include "support/message_of.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorvel {
namespace {

using testing::TempDir;

// The failure of `write`: its step, and whether the system's code came with it.
template <class Write>
std::pair<FileWriteError::Step, bool> writeFailureOf(Write write) {
    // Returns the step and whether the error code is set; if nothing throws, it records a test
    // failure and returns a default pair.
    try {
        write();
    } catch (const FileWriteError& error) {
        return {error.step(), static_cast<bool>(error.code())};
    }
    ADD_FAILURE() << "no FileWriteError";
    return {};
}

TEST(ReadBounded, ReadsAFileUpToItsLimitAndRefusesALargerOne) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "full", std::string(100, 'x'));
    // A limit equal to the file's size is accepted; the call below uses one byte less (99 for 100
    // bytes) and must be refused.
    EXPECT_EQ(files.readBounded(dir / "full", 100), std::string(100, 'x'));
    testing::writeFile(dir / "empty", "");
    EXPECT_EQ(files.readBounded(dir / "empty", 100), "");
    try {
        files.readBounded(dir / "full", 99);
        ADD_FAILURE() << "a file above the limit was read";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::file_too_large));
    }
    // An absent file fails with filesystem_error too.
    EXPECT_THROW(files.readBounded(dir / "absent", 100), std::filesystem::filesystem_error);
}

TEST(ReadBounded, RefusesAFileLargerThanItsLimitWithoutReadingIt) {
    // 1.5 GiB of zeros that cost no disk; read into memory they would hold it whole.
    TempDir dir;
    LocalFiles files;
    testing::writeSparseFile(dir / "huge", std::uintmax_t{3} << 29);
    try {
        // The limit is 64 MiB (67,108,864 bytes) against a 1,610,612,736-byte file, so only a size
        // check before reading can pass in reasonable memory.
        files.readBounded(dir / "huge", std::size_t{64} << 20);
        ADD_FAILURE() << "a file above the limit was read";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::file_too_large));
    }
}

TEST(RemoveAll, RemovesAFolderWithAllItHoldsAndNothingThatIsAbsent) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "root" / "a.txt", "a");
    testing::writeFile(dir / "root" / "versions" / "1" / "b.exe", "b");
    std::filesystem::create_directories(dir / "root" / "empty");
    testing::writeFile(dir / "beside.txt", "kept");
    files.removeAll(dir / "root");
    EXPECT_FALSE(std::filesystem::exists(dir / "root"));
    EXPECT_EQ(testing::readFile(dir / "beside.txt"), "kept");
    // The second call shows an absent path is no error, and the third that a plain file is removed
    // as well.
    files.removeAll(dir / "root");  // nothing there: no error
    files.removeAll(dir / "beside.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "beside.txt"));
}

#ifndef _WIN32
// Under Wine links come from the Unix side: tests/win32/install_exe_test.cpp.
TEST(RemoveAll, RemovesLinksAsThemselvesAndNeverWhatTheyName) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "outside" / "keep.txt", "kept");
    testing::writeFile(dir / "outside" / "inner" / "deep.txt", "deep");
    testing::writeFile(dir / "root" / "own.txt", "own");
    // The links cover a folder, a folder nested one level down, a file and a dangling target, each
    // of which must go without touching what it names.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "root" / "folder-link");
    std::filesystem::create_directories(dir / "root" / "sub");
    std::filesystem::create_directory_symlink(dir / "outside" / "inner", dir / "root" / "sub" / "inner-link");
    std::filesystem::create_symlink(dir / "outside" / "keep.txt", dir / "root" / "file-link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "root" / "dangling");
    const auto outsideKept = [&] {
        EXPECT_EQ(testing::readFile(dir / "outside" / "keep.txt"), "kept");
        EXPECT_EQ(testing::readFile(dir / "outside" / "inner" / "deep.txt"), "deep");
    };

    files.removeAll(dir / "root");
    // symlink_status is used so that a dangling link left behind would still count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "root")));
    outsideKept();

    // The root itself a link: the link goes, the folder it names stays whole.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "root");
    files.removeAll(dir / "root");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "root")));
    outsideKept();
}
#endif

TEST(WriteFileReplacing, CreatesFoldersAndLeavesNoPartFile) {
    TempDir dir;
    LocalFiles files;
    const auto target = dir / "versions" / "2026092001" / "TXQNativeConnector.exe";
    // The explicit length of 4 keeps the embedded NUL in the content.
    writeFileReplacing(files, target, std::string("MZ\0\x01", 4));
    EXPECT_EQ(testing::readFile(target), std::string("MZ\0\x01", 4));
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));

    // Writing longer and then empty content checks that each write replaces the whole file,
    // leaving no tail of the earlier one.
    writeFileReplacing(files, target, "second, longer content");
    EXPECT_EQ(testing::readFile(target), "second, longer content");
    writeFileReplacing(files, target, "");
    EXPECT_EQ(testing::readFile(target), "");
    // Exactly one entry in the folder means no ".part" file survives the replacements.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(target.parent_path()), std::filesystem::directory_iterator()),
        1);
}

TEST(WriteFileReplacing, ReplacesAStalePartFile) {
    TempDir dir;
    LocalFiles files;
    const auto target = dir / "active.json";
    // A stale ".part" of 1000 bytes is longer than the new content, so a write that kept its tail
    // would be caught.
    testing::writeFile(dir / "active.json.part", std::string(1000, '?'));
    writeFileReplacing(files, target, "{}");
    EXPECT_EQ(testing::readFile(target), "{}");
    EXPECT_FALSE(std::filesystem::exists(dir / "active.json.part"));
}

TEST(WriteFileReplacing, FailedMoveLeavesTheTargetAsItWas) {
    TempDir dir;
    LocalFiles files;
    // A non-empty folder in the target's place cannot be replaced by a file.
    const auto target = dir / "blocked";
    testing::writeFile(target / "inside", "kept");
    EXPECT_EQ(writeFailureOf([&] { writeFileReplacing(files, target, "new"); }),
              std::make_pair(FileWriteError::Step::move, true));
    EXPECT_EQ(testing::readFile(target / "inside"), "kept");
}

TEST(WriteFileReplacing, UnwritablePartFails) {
    TempDir dir;
    LocalFiles files;
    // The ".part" twin's name is taken by a folder, so it cannot be opened for writing.
    std::filesystem::create_directories(dir / "target.part");
    EXPECT_EQ(writeFailureOf([&] { writeFileReplacing(files, dir / "target", "data"); }),
              std::make_pair(FileWriteError::Step::write, true));
    // Failing at the write step means the target is never created.
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(WriteFileReplacing, FolderThatCannotBeCreatedFailsWithTheFileSystemError) {
    TempDir dir;
    LocalFiles files;
    testing::writeFile(dir / "file", "x");
    // The parent "file" is a regular file, so creating folders under it fails with
    // filesystem_error rather than FileWriteError.
    EXPECT_THROW(writeFileReplacing(files, dir / "file" / "sub" / "target", "data"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace quorvel
