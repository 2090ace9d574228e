#include "platform/files.hpp"

#include "common/error.hpp"
#include "common/scoped_handle_win32.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <system_error>

namespace quorvel {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, DWORD error) {
    throw std::filesystem::filesystem_error("canonical", path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

// The final path of an opened file or folder, as `\\?\…` text; 0 and the error when none.
DWORD finalPath(HANDLE file, DWORD volumeForm, std::wstring& out) {
    out.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()),
                                                       FILE_NAME_NORMALIZED | volumeForm);
        if (length == 0) return GetLastError();
        if (length < out.size()) {
            out.resize(length);
            return ERROR_SUCCESS;
        }
        out.assign(length, L'\0');  // too small: `length` counts the terminator
    }
}

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// `\\?\C:\…` becomes `C:\…` and `\\?\UNC\server\share\…` becomes `\\server\share\…`; forms with no
// classic spelling (a volume without a drive letter) keep their prefix.
std::wstring classicForm(const std::wstring& final) {
    if (startsWith(final, L"\\\\?\\UNC\\")) return L"\\\\" + final.substr(8);
    const bool drive = final.size() >= 7 && startsWith(final, L"\\\\?\\") && final[5] == L':' && final[6] == L'\\' &&
                       ((final[4] >= L'A' && final[4] <= L'Z') || (final[4] >= L'a' && final[4] <= L'z'));
    return drive ? final.substr(4) : final;
}

[[noreturn]] void failListing(const std::filesystem::path& path, DWORD error) {
    throw std::filesystem::filesystem_error("list", path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

[[noreturn]] void failRemoving(const std::filesystem::path& path, DWORD error) {
    throw std::filesystem::filesystem_error("remove", path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

// The final path of `name` inside the folder whose final path is `folder`.
std::wstring within(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// An entry opened as itself: a junction, symbolic link or mount point is opened as the link, never
// as its target.
struct OpenedEntry {
    ScopedKernelHandle handle;
    DWORD attributes = 0;
    std::wstring final;  // `\\?\…` form
};

// Opens `path` as itself with `access` (and FILE_READ_ATTRIBUTES); nothing when it does not exist.
std::optional<OpenedEntry> openItself(const std::filesystem::path& path, DWORD access) {
    OpenedEntry entry;
    entry.handle.reset(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        failRemoving(path, error);
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(entry.handle.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
        failRemoving(path, GetLastError());
    }
    entry.attributes = tag.FileAttributes;
    const DWORD error = finalPath(entry.handle.get(), VOLUME_NAME_DOS, entry.final);
    if (error != ERROR_SUCCESS) failRemoving(path, error);
    return entry;
}

// Removes `path`, which must be `expected` (the final path of its folder and its name) once opened:
// a handle that lands anywhere else was led there by a link that the file system did not show as
// one (Wine shows Unix symbolic links to files as plain files and opens their targets), and
// nothing is removed through it. A reparse point is removed as itself; only a real folder is
// walked into.
// `listedAttributes` are those the folder's listing gave, when it gave any.
void removeItself(const std::filesystem::path& path, const std::wstring* expected, DWORD listedAttributes) {
    // Without delete access first: a folder open for deletion cannot be listed (Wine refuses
    // FindFirstFileExW with a sharing violation).
    std::optional<OpenedEntry> entry = openItself(path, 0);
    if (!entry) return;
    if (expected != nullptr && !sameText(entry->final, *expected)) failRemoving(path, ERROR_CANT_RESOLVE_FILENAME);

    const DWORD attributes = entry->attributes | (listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool realFolder =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (realFolder) {
        std::vector<std::pair<std::wstring, DWORD>> names;
        WIN32_FIND_DATAW found;
        const std::wstring pattern = (std::filesystem::path(path) / L"*").wstring();
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) failRemoving(path, GetLastError());
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.emplace_back(name, found.dwFileAttributes);
        } while (FindNextFileW(search, &found));
        const DWORD ended = GetLastError();
        FindClose(search);
        if (ended != ERROR_NO_MORE_FILES) failRemoving(path, ended);
        // Everything that can go goes; the first failure is reported once the rest is done.
        std::optional<std::filesystem::filesystem_error> failure;
        for (const auto& [name, listed] : names) {
            const std::wstring inside = within(entry->final, name);
            try {
                removeItself(path / name, &inside, listed);
            } catch (const std::filesystem::filesystem_error& error) {
                if (!failure) failure = error;
            }
        }
        if (failure) throw *failure;
    }
    // Opened again for deletion, and again only when it is still the entry itself. Deleting
    // through the handle removes what the handle is: the link itself, the file, or the folder now
    // empty.
    const std::wstring itself = entry->final;
    entry = openItself(path, DELETE);
    if (!entry) return;
    if (!sameText(entry->final, itself)) failRemoving(path, ERROR_CANT_RESOLVE_FILENAME);
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(entry->handle.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
        failRemoving(path, GetLastError());
    }
}

}  // namespace

void LocalFiles::removeAll(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos) failRemoving(path, ERROR_INVALID_NAME);
    // The root itself may be a link: it is then removed as one, like any link inside it.
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    std::wstring expected;
    if (absolute.has_parent_path() && absolute.has_filename()) {
        // The folder holding the root, links on the way followed, as the root's own final path
        // begins.
        const std::filesystem::path parent = absolute.parent_path();
        const ScopedKernelHandle folder(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!folder) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
            failRemoving(path, error);
        }
        std::wstring final;
        const DWORD error = finalPath(folder.get(), VOLUME_NAME_DOS, final);
        if (error != ERROR_SUCCESS) failRemoving(path, error);
        expected = within(final, absolute.filename().wstring());
    }
    removeItself(absolute, expected.empty() ? nullptr : &expected, 0);
}

std::vector<FolderEntry> LocalFiles::listFolder(const std::filesystem::path& folder) {
    if (folder.native().find(L'\0') != std::wstring::npos) failListing(folder, ERROR_INVALID_NAME);
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found;
    const std::wstring pattern = (folder / L"*").wstring();
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entries;
        failListing(folder, error);
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.name = name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            entry.kind = FolderEntry::Kind::link;
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.kind = FolderEntry::Kind::folder;
        } else {
            entry.kind = FolderEntry::Kind::file;
            entry.bytes = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
        entry.lastWrite = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                          found.ftLastWriteTime.dwLowDateTime;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) failListing(folder, ended);
    return entries;
}

std::filesystem::path LocalFiles::canonical(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos) fail(path, ERROR_INVALID_NAME);
    // Folders open only with backup semantics; without FILE_FLAG_OPEN_REPARSE_POINT links and
    // junctions are followed to their target.
    const ScopedKernelHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) fail(path, GetLastError());
    std::wstring final;
    DWORD error = finalPath(file.get(), VOLUME_NAME_DOS, final);
    if (error == ERROR_PATH_NOT_FOUND) error = finalPath(file.get(), VOLUME_NAME_GUID, final);
    if (error != ERROR_SUCCESS) fail(path, error);
    return std::filesystem::path(classicForm(final));
}

void LocalFiles::flush(const std::filesystem::path& path) {
    // FlushFileBuffers needs write access; it writes out the file's cached data whichever handle
    // wrote it.
    const ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || FlushFileBuffers(file.get()) == 0) {
        throw FileWriteError(FileWriteError::Step::write,
                             std::error_code(static_cast<int>(GetLastError()), std::system_category()), path);
    }
}

// MOVEFILE_WRITE_THROUGH makes the rename durable, not the moved file's bytes: flush comes first.
std::error_code LocalFiles::moveDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace quorvel
