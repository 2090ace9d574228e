/*
 * POSIX side of LocalFiles: removal, listing, canonical paths and the flush and durable move.
 * flush and moveDurably both rely on syncPath. flush syncs the file itself; moveDurably syncs the
 * folder that now holds the renamed target. removeAll and listFolder read each entry with
 * symlink_status, so links are seen as links and never entered.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace quorvel {
namespace {

// Empty when the path was opened and synced; errno's code otherwise.
std::error_code syncPath(const std::filesystem::path& path, int flags) {
    // O_CLOEXEC keeps the descriptor from passing to any process started while it is open.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    const int synced = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    return synced == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

// Removes `path` as itself: a symbolic link is unlinked, never followed, and only real folders are
// walked into.
void removeItself(const std::filesystem::path& path) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    // An absent path returns quietly, so removing nothing is no error.
    if (status.type() == std::filesystem::file_type::not_found) return;
    if (status.type() == std::filesystem::file_type::directory) {
        // The names are gathered first and removed only after the iteration ends, so the folder is
        // not changed under its own iterator.
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(path)) entries.push_back(entry.path());
        for (const auto& entry : entries) removeItself(entry);
    }
    // By now a walked folder is empty, so remove succeeds on it. A failure throws filesystem_error
    // and leaves whatever was not yet removed.
    std::filesystem::remove(path);
}

}  // namespace

void LocalFiles::removeAll(const std::filesystem::path& path) {
    removeItself(path);
}

std::vector<FolderEntry> LocalFiles::listFolder(const std::filesystem::path& folder) {
    std::vector<FolderEntry> entries;
    if (std::filesystem::symlink_status(folder).type() == std::filesystem::file_type::not_found) return entries;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        FolderEntry entry;
        entry.name = item.path().filename().wstring();
        // The entry's own type decides its kind. Fifos, sockets and devices stay other, with 0
        // bytes.
        const std::filesystem::file_type type = item.symlink_status().type();
        if (type == std::filesystem::file_type::symlink) {
            entry.kind = FolderEntry::Kind::link;
        } else if (type == std::filesystem::file_type::directory) {
            entry.kind = FolderEntry::Kind::folder;
        } else if (type == std::filesystem::file_type::regular) {
            entry.kind = FolderEntry::Kind::file;
            entry.bytes = item.file_size();
        }
        // A link gets no lastWrite, because last_write_time follows the link and would throw on
        // one that dangles.
        if (entry.kind != FolderEntry::Kind::link) {
            entry.lastWrite = static_cast<std::uint64_t>(item.last_write_time().time_since_epoch().count());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::filesystem::path LocalFiles::canonical(const std::filesystem::path& path) {
    return std::filesystem::canonical(path);
}

void LocalFiles::flush(const std::filesystem::path& path) {
    if (const std::error_code error = syncPath(path, O_RDONLY)) {
        throw FileWriteError(FileWriteError::Step::write, error, path);
    }
}

std::error_code LocalFiles::moveDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces an existing target in one step. On failure errno is returned and nothing is
    // synced.
    if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    // A bare name has no parent, so the current folder, where rename placed it, is the one synced.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace quorvel
