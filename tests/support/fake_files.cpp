/*
 * Implements FakeFiles by routing each operation through begin or enter, which record it in
 * accesses and report it to the log, then passing it to the real LocalFiles. Beside that it keeps
 * unflushedFrom_, the offset from which each file's bytes count as unflushed. writeWhole and
 * append set that offset, flush clears it, moves and renames carry it to the new path, and
 * cutPower zeroes those bytes and forgets every entry. failNext and readOnlyFolder let a test fail
 * a single operation or refuse writes below a folder.
 */
#include "support/fake_files.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace quorvel::testing {

// accesses gets the entry even when the log then stops the world. Only WorldStopped turns into
// false; anything else the fault hook throws passes through to the caller.
bool FakeFiles::begin(const std::string& operation, const std::filesystem::path& path,
                      const std::filesystem::path* to) {
    std::string access = operation + " " + path.generic_string();
    if (to) access += " " + to->generic_string();
    accesses.push_back(access);
    // Without a log, nothing can stop the world here.
    if (log == nullptr) return true;
    try {
        log->call(std::move(access));
    } catch (const WorldStopped&) {
        return false;
    }
    return true;
}

void FakeFiles::enter(const std::string& operation, const std::filesystem::path& path,
                      const std::filesystem::path* to) {
    if (!begin(operation, path, to)) throw WorldStopped();
}

std::optional<std::string> FakeFiles::readWhole(const std::filesystem::path& path) {
    enter("readWhole", path);
    // std::exchange clears failNext as it reads it, so exactly one result-reporting call fails and
    // the next one reaches the real files.
    if (std::exchange(failNext, false)) return std::nullopt;
    return real_.readWhole(path);
}

std::string FakeFiles::readBounded(const std::filesystem::path& path, std::size_t maxBytes) {
    enter("readBounded", path);
    return real_.readBounded(path, maxBytes);
}

std::unique_ptr<std::istream> FakeFiles::openBinary(const std::filesystem::path& path) {
    enter("openBinary", path);
    if (std::exchange(failNext, false)) return nullptr;
    return real_.openBinary(path);
}

bool FakeFiles::isRegularFile(const std::filesystem::path& path) {
    enter("isRegularFile", path);
    if (std::exchange(failNext, false)) return false;
    return real_.isRegularFile(path);
}

bool FakeFiles::exists(const std::filesystem::path& path) {
    enter("exists", path);
    return real_.exists(path);
}

std::optional<std::uintmax_t> FakeFiles::sizeIfPresent(const std::filesystem::path& path) {
    enter("sizeIfPresent", path);
    return real_.sizeIfPresent(path);
}

std::filesystem::path FakeFiles::canonical(const std::filesystem::path& path) {
    enter("canonical", path);
    return real_.canonical(path);
}

std::vector<FolderEntry> FakeFiles::listFolder(const std::filesystem::path& folder) {
    enter("listFolder", folder);
    return real_.listFolder(folder);
}

// The check is purely lexical. With the folder C:/ro, the path C:/ro/a gives "a" and is refused,
// C:/ro gives "." and is refused, and C:/x gives "../x" and is allowed. A path with no relative
// form comes back empty and is allowed.
bool FakeFiles::refused(const std::filesystem::path& path) const {
    if (!readOnlyFolder) return false;
    const std::filesystem::path relative = path.lexically_relative(*readOnlyFolder);
    return !relative.empty() && *relative.begin() != "..";
}

void FakeFiles::createDirectories(const std::filesystem::path& folder) {
    enter("createDirectories", folder);
    // Creating a refused folder that already exists still reaches the real call, so only creating
    // something new below the read-only folder throws.
    if (refused(folder) && !std::filesystem::exists(folder)) {
        throw std::filesystem::filesystem_error("cannot create directories", folder,
                                                std::make_error_code(std::errc::permission_denied));
    }
    real_.createDirectories(folder);
}

void FakeFiles::writeWhole(const std::filesystem::path& path, std::string_view bytes) {
    // Stopped here, it writes the first half of the bytes, rounded down (7 bytes leave 3), and
    // marks the whole file unflushed from 0, so a later cutPower zeroes even those.
    if (!begin("writeWhole", path)) {
        real_.writeWhole(path, bytes.substr(0, bytes.size() / 2));
        unflushedFrom_[path] = 0;
        throw WorldStopped();
    }
    // The refusal comes after begin, so the attempt is logged and recorded in accesses but not in
    // written.
    if (refused(path)) {
        throw FileWriteError(FileWriteError::Step::write, std::make_error_code(std::errc::permission_denied), path);
    }
    written.push_back(path);
    // A whole write makes every byte unflushed again and replaces any earlier offset.
    unflushedFrom_[path] = 0;
    real_.writeWhole(path, bytes);
}

void FakeFiles::flush(const std::filesystem::path& path) {
    enter("flush", path);
    real_.flush(path);
    // The entry is erased only after the real flush returns; if that flush throws, the bytes stay
    // unflushed.
    unflushedFrom_.erase(path);
}

// When from has no unflushed bytes, any stale entry for to is dropped, because the moved file
// replaces it. Otherwise from's offset moves over to to.
void FakeFiles::carryUnflushed(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto found = unflushedFrom_.find(from);
    if (found == unflushedFrom_.end()) {
        unflushedFrom_.erase(to);
        return;
    }
    const std::uintmax_t offset = found->second;
    unflushedFrom_.erase(found);
    unflushedFrom_[to] = offset;
}

std::error_code FakeFiles::moveDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    enter("moveDurably", from, &to);
    // std::exchange runs first, so failNext is cleared even when the destination would be refused
    // anyway. Both failures return before any file is touched or any offset is carried.
    if (std::exchange(failNext, false) || refused(to)) return std::make_error_code(std::errc::permission_denied);
    if (const std::error_code error = real_.moveDurably(from, to)) return error;
    carryUnflushed(from, to);
    return {};
}

void FakeFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    enter("rename", from, &to);
    real_.rename(from, to);
    carryUnflushed(from, to);
}

void FakeFiles::append(const std::filesystem::path& path, std::string_view bytes) {
    enter("append", path);
    std::error_code error;
    // The new offset is the size before the append, or 0 for a missing file. A lower existing
    // offset is kept: a file written whole (offset 0) and then appended stays unflushed from 0.
    const std::uintmax_t before = std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path) : 0;
    const auto found = unflushedFrom_.find(path);
    unflushedFrom_[path] = found == unflushedFrom_.end() ? before : std::min(found->second, before);
    real_.append(path, bytes);
}

void FakeFiles::removeAll(const std::filesystem::path& path) {
    // Stopped here, it sorts the regular files below path and removes those at even positions,
    // leaving the folders and the other files. Five files lose the 1st, 3rd and 5th.
    if (!begin("removeAll", path)) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (std::size_t i = 0; i < files.size(); i += 2) std::filesystem::remove(files[i]);
        throw WorldStopped();
    }
    // The read-only folder itself cannot be removed either, just like anything below it.
    if (refused(path) || (readOnlyFolder && path == *readOnlyFolder)) {
        throw std::filesystem::filesystem_error("cannot remove", path,
                                                std::make_error_code(std::errc::permission_denied));
    }
    real_.removeAll(path);
}

// Skips files that are gone or no longer than their offset. Each other file keeps its size, and
// its bytes from the offset to the end are overwritten with zeros: a 10-byte file unflushed from 4
// gets 6 zeros. Every entry is dropped afterwards, the skipped ones included.
std::uintmax_t FakeFiles::cutPower() {
    std::uintmax_t zeroed = 0;
    for (const auto& [path, offset] : unflushedFrom_) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        const std::uintmax_t size = std::filesystem::file_size(path);
        if (size <= offset) continue;
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        const std::string zeros(static_cast<std::size_t>(size - offset), '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        check(file.good(), "cutPower: cannot zero the unflushed bytes");
        zeroed += zeros.size();
    }
    unflushedFrom_.clear();
    return zeroed;
}

}  // namespace quorvel::testing
