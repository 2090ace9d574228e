/*
 * tidyInstall runs three clean-up steps in order over one listing of the Install root: old build
 * folders, surplus rotated logs, then the recorded size. Tidying groups those steps. Each failed
 * removal is caught in remove and written to update.log through note, which itself swallows
 * logging errors. Any other exception from a step skips the remaining steps and is logged as
 * install_tidy_failed. folderBytes walks the tree recursively through Files and supplies the size
 * that size() records.
 */
#include "update/install_upkeep.hpp"

#include "common/text.hpp"
#include "update/activation.hpp"
#include "update/install_layout.hpp"
#include "update/protocol_registration.hpp"
#include "update/uninstall.hpp"
#include "update/update_log.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A linear search that returns the first entry with exactly that name, or null when there is none.
const FolderEntry* findEntry(const std::vector<FolderEntry>& entries, std::wstring_view name) {
    for (const FolderEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

class Tidying {
public:
    // root_ is computed once here. platform and settings are held by reference, so they must
    // outlive this object, which tidyInstall's local scope guarantees.
    Tidying(const Platform& platform, const InstallSettings& settings)
        : platform_(platform), settings_(settings), root_(installRoot(platform.folders)) {}

    void versions(const std::vector<FolderEntry>& rootEntries, const std::set<std::uint64_t>& keep) {
        const FolderEntry* versions = findEntry(rootEntries, kVersionsFolderName);
        // A versions entry that is missing or is not a plain folder, such as a link, ends this
        // step with nothing removed.
        if (versions == nullptr || versions->kind != FolderEntry::Kind::folder) return;
        const std::filesystem::path folder = root_ / kVersionsFolderName;
        std::vector<std::filesystem::path> candidates;
        for (const FolderEntry& entry : platform_.files.listFolder(folder)) {
            // A build folder's name is digits only, as versionExecutablePath writes them.
            const std::optional<std::uint64_t> build = parseDigits(entry.name, 19);
            // Skips non-folders, names that are not build numbers, and every build listed in keep.
            if (entry.kind != FolderEntry::Kind::folder || !build || keep.count(*build) != 0) continue;
            candidates.push_back(folder / entry.name);
        }
        if (candidates.empty()) return;
        // The process list is taken only when there is something to remove, and only once for all
        // candidates.
        const std::vector<std::filesystem::path> running = platform_.processes.runningPrograms();
        for (const std::filesystem::path& candidate : candidates) {
            const bool inUse = std::any_of(running.begin(), running.end(), [&](const std::filesystem::path& program) {
                // A folder counts as in use when any running program's image lies below it, so a
                // build that is still running is kept for a later call.
                return liesWithin(program, candidate);
            });
            if (!inUse) remove(candidate, "version_not_removed: ");
        }
    }

    // The entries are taken by value so matching ones can be moved out without touching the
    // caller's list.
    void rotatedLogs(std::vector<FolderEntry> rootEntries) {
        std::vector<FolderEntry> logs;
        for (FolderEntry& entry : rootEntries) {
            if (entry.kind == FolderEntry::Kind::file && isRotatedLogName(entry.name)) logs.push_back(std::move(entry));
        }
        if (logs.size() <= kRotatedLogsKept) return;
        // The ticks in a name restart with the machine; the last write tells which log is newer.
        std::sort(logs.begin(), logs.end(), [](const FolderEntry& a, const FolderEntry& b) {
            // Sorts newest first; equal write times fall back to descending name so the order
            // stays fixed.
            return a.lastWrite != b.lastWrite ? a.lastWrite > b.lastWrite : a.name > b.name;
        });
        // For example, with five rotated logs, indexes 0 and 1 stay and the three older logs are
        // removed, each on its own.
        for (std::size_t i = kRotatedLogsKept; i < logs.size(); ++i) remove(root_ / logs[i].name, "log_not_removed: ");
    }

    // Exceptions from listing or from the registry write propagate to the handler in tidyInstall.
    void size() { recordInstallSize(platform_.registry, folderBytes(platform_.files, root_)); }

    void note(const std::string& event) {
        try {
            appendUpdateLog(platform_, settings_, event);
        } catch (const std::exception&) {
            // The log is the only place to note it; what was not removed is tried again next time.
        }
    }

private:
    void remove(const std::filesystem::path& path, const char* event) {
        try {
            platform_.files.removeAll(path);
        } catch (const std::exception& failure) {
            // The log line is the prefix, the item's file name and the error text; the remaining
            // items are still tried.
            note(event + toNarrow(path.filename().wstring()) + ": " + failure.what());
        }
    }

    const Platform& platform_;
    const InstallSettings& settings_;
    const std::filesystem::path root_;
};

}  // namespace

std::uintmax_t folderBytes(Files& files, const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    for (const FolderEntry& entry : files.listFolder(folder)) {
        // Entries of any other kind, such as links, are neither counted nor followed. For example,
        // a 10-byte file beside a folder holding a 5-byte file totals 15.
        if (entry.kind == FolderEntry::Kind::file) total += entry.bytes;
        if (entry.kind == FolderEntry::Kind::folder) total += folderBytes(files, folder / entry.name);
    }
    return total;
}

void tidyInstall(const Platform& platform, const InstallSettings& settings, const std::set<std::uint64_t>& keep) {
    Tidying tidying(platform, settings);
    try {
        // The root is listed once, and the same entries feed both the versions step and the logs
        // step.
        const std::vector<FolderEntry> rootEntries = platform.files.listFolder(installRoot(platform.folders));
        tidying.versions(rootEntries, keep);
        tidying.rotatedLogs(rootEntries);
        tidying.size();
    } catch (const std::exception& failure) {
        // A failure in an earlier step skips the later ones, including the size update.
        tidying.note(std::string("install_tidy_failed: ") + failure.what());
    }
}

}  // namespace quorvel
