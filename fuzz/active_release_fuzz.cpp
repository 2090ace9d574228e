// Any bytes as active.json, read by the launcher preparation over an in-memory install that holds
// the running build and one intact newer build. The preparation must never fail for it: it uses
// the newer build only when the file names that build with its size and digest, and the running
// build otherwise, and active.json names the build in use afterwards.
#include "app/settings.hpp"
#include "common/error.hpp"
#include "platform/sha256.hpp"
#include "release_rules.hpp"
#include "support/fake_platform.hpp"
#include "update/prepare_launcher.hpp"
#include "update/release.hpp"
#include "update/running_build.hpp"
#include "update/update_client.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The known-folders root that the preparation builds every install path from, through installRoot
// and versionExecutablePath.
const std::filesystem::path kLocalAppData = "/users/player/AppData/Local";
// The running program's own path, as Locations reports it. Each input starts with the running
// image stored here.
const std::filesystem::path kModule = "/users/player/Downloads/TXQNativeConnector.exe";

// Files by their path's text, which is cheaper to compare than paths; the contents are shared,
// so that the same large image serves every input without a copy.
struct MemoryFiles final : quorvel::Files {
    using Content = std::shared_ptr<const std::string>;
    // Keyed by path.native(), so two spellings of one path are two files. Folders are never stored
    // and exist only as prefixes of these keys.
    std::map<std::string, Content> files;

    std::optional<std::string> readWhole(const std::filesystem::path& path) override {
        const auto found = files.find(path.native());
        if (found == files.end()) return std::nullopt;
        return *found->second;
    }
    std::string readBounded(const std::filesystem::path& path, std::size_t maxBytes) override {
        // A missing file throws through contentOf, not through the size check. For example, a
        // 5-byte file with maxBytes 4 throws file_too_large.
        std::string content = contentOf(path);
        if (content.size() > maxBytes) {
            throw std::filesystem::filesystem_error("file too large", path,
                                                    std::make_error_code(std::errc::file_too_large));
        }
        return content;
    }
    std::unique_ptr<std::istream> openBinary(const std::filesystem::path& path) override {
        const std::optional<std::string> content = readWhole(path);
        // A missing file gives nullptr rather than an empty stream.
        if (!content) return nullptr;
        return std::make_unique<std::istringstream>(*content);
    }
    bool isRegularFile(const std::filesystem::path& path) override { return exists(path); }
    // Exact key match only, so a folder path reports false; createDirectories stores nothing that
    // would change that.
    bool exists(const std::filesystem::path& path) override { return files.contains(path.native()); }
    std::optional<std::uintmax_t> sizeIfPresent(const std::filesystem::path& path) override {
        const auto found = files.find(path.native());
        if (found == files.end()) return std::nullopt;
        return found->second->size();
    }
    // Identity, so paths compare exactly as they were built.
    std::filesystem::path canonical(const std::filesystem::path& path) override { return path; }
    // Also how the harness reads active.json after the preparation; it throws if the file was
    // removed.
    std::string contentOf(const std::filesystem::path& path) const {
        const auto found = files.find(path.native());
        quorvel::check(found != files.end(), "读取更新文件失败");
        return *found->second;
    }
    void createDirectories(const std::filesystem::path&) override {}
    void writeWhole(const std::filesystem::path& path, std::string_view bytes) override {
        // Puts a fresh string in place of the pointer, so shared images such as kRunningContent
        // are never changed in place.
        files[path.native()] = std::make_shared<const std::string>(bytes);
    }
    void flush(const std::filesystem::path& path) override {
        // The only failure this fake's flush has: flushing a path that was never written.
        if (!exists(path)) {
            throw quorvel::FileWriteError(quorvel::FileWriteError::Step::write,
                                          std::make_error_code(std::errc::no_such_file_or_directory), path);
        }
    }
    std::error_code moveDurably(const std::filesystem::path& from, const std::filesystem::path& to) override {
        const auto found = files.find(from.native());
        if (found == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
        // Takes the pointer before erasing the entry, which keeps from == to working and moves the
        // image without copying it. An existing destination is overwritten.
        Content content = std::move(found->second);
        files.erase(found);
        files[to.native()] = std::move(content);
        return {};
    }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // A missing source turns into a check failure instead of an error code.
        quorvel::check(!moveDurably(from, to), "重命名失败");
    }
    void removeAll(const std::filesystem::path& path) override {
        // The trailing slash keeps siblings such as "/a/bc" when "/a/b" is removed, while "/a/b/c"
        // goes with it.
        const std::string prefix = path.native() + "/";
        std::erase_if(files, [&](const auto& entry) {
            return entry.first == path.native() || entry.first.rfind(prefix, 0) == 0;
        });
    }
    void append(const std::filesystem::path& path, std::string_view bytes) override {
        const auto found = files.find(path.native());
        // Copies the old text, or starts empty, and writes it back as a new shared string.
        std::string content = found == files.end() ? std::string() : *found->second;
        writeWhole(path, content.append(bytes));
    }
    // The folder's direct entries, from the paths of the files below it.
    std::vector<quorvel::FolderEntry> listFolder(const std::filesystem::path& folder) override {
        // Example: for folder "/x" with files "/x/a.exe" and "/x/v/b", the result is the file
        // "a.exe" with its byte count and the folder "v".
        const std::string prefix = folder.native() + "/";
        std::map<std::string, quorvel::FolderEntry> entries;
        for (const auto& [path, content] : files) {
            if (path.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string rest = path.substr(prefix.size());
            const std::size_t slash = rest.find('/');
            // Keying by the first element collapses every file below one subfolder into a single
            // entry, and the map returns the names sorted by their bytes.
            quorvel::FolderEntry& entry = entries[rest.substr(0, slash)];
            entry.name = std::filesystem::path(rest.substr(0, slash)).wstring();
            if (slash == std::string::npos) {
                entry.kind = quorvel::FolderEntry::Kind::file;
                entry.bytes = content->size();
            } else {
                entry.kind = quorvel::FolderEntry::Kind::folder;
            }
        }
        std::vector<quorvel::FolderEntry> listed;
        for (auto& [name, entry] : entries) listed.push_back(std::move(entry));
        return listed;
    }
};

struct Folders final : quorvel::KnownFolders {
    std::optional<std::filesystem::path> localAppData() const override { return kLocalAppData; }
    // No temporary folder is offered at all.
    std::optional<std::filesystem::path> temporaryFolder() const override { return std::nullopt; }
};
struct Locations final : quorvel::ProgramLocations {
    std::filesystem::path modulePath() const override { return kModule; }
    std::uint32_t processId() const override { return 1; }
};
struct Key final : quorvel::RegistryKey {
    bool setString(const std::wstring&, const std::wstring&) override { return true; }
    bool setDword(const std::wstring&, std::uint32_t) override { return true; }
};
struct Registry final : quorvel::Registry {
    // Nothing is ever found, and every write through Key is accepted and dropped.
    std::optional<std::wstring> readString(const std::wstring&, const std::wstring&, std::uint32_t) const override {
        return std::nullopt;
    }
    std::optional<std::uint32_t> readDword(const std::wstring&, const std::wstring&) const override {
        return std::nullopt;
    }
    std::unique_ptr<quorvel::RegistryKey> createKey(const std::wstring&) override { return std::make_unique<Key>(); }
    bool deleteTree(const std::wstring&) override { return true; }
};
// Every health check passes at once.
struct HealthyChild final : quorvel::Process {
    bool waitForExit(std::uint32_t) override { return true; }
    bool terminate(std::uint32_t) override { return true; }
    std::optional<std::uint32_t> exitCode() override { return 0; }
};
struct Processes final : quorvel::Processes {
    std::unique_ptr<quorvel::Process> start(const quorvel::ProgramStart&) override {
        return std::make_unique<HealthyChild>();
    }
    // No running process can be opened, and none is listed as running.
    std::unique_ptr<quorvel::Process> open(std::uint32_t) override { return nullptr; }
    std::vector<std::filesystem::path> runningPrograms() override { return {}; }
};
// Every lock is free.
struct Holding final : quorvel::HeldLock::Holding {};
struct Locks final : quorvel::NamedLocks {
    quorvel::LockAttempt tryLock(const std::wstring&, std::uint32_t) override {
        return quorvel::HeldLock(std::make_unique<Holding>());
    }
};
struct FixedClock final : quorvel::Clock {
    // A constant, so no input's outcome depends on when it runs.
    double now() const override { return 1'800'000'000.0; }
};

// size must be at least 2; the first two bytes become "MZ" and every other byte is fill.
std::string image(std::size_t size, char fill) {
    std::string bytes(size, fill);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

// The running build's image and the newer build's Release, the same for every input.
const std::string kRunningImage = image(128, 'r');
// Exactly quorvel::kMinReleaseBytes long, while the running image has 128 bytes.
const std::string kNewerImage = image(quorvel::kMinReleaseBytes, 'n');
// Built once, so that every input shares these strings instead of copying the images.
const MemoryFiles::Content kRunningContent = std::make_shared<const std::string>(kRunningImage);
const MemoryFiles::Content kNewerContent = std::make_shared<const std::string>(kNewerImage);
const quorvel::Release kRunning{quorvel::runningBuild(), kRunningImage.size(), quorvel::sha256Hex(kRunningImage)};
const quorvel::Release kNewer{quorvel::runningBuild() + 1, kNewerImage.size(), quorvel::sha256Hex(kNewerImage)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Folders folders;
    MemoryFiles files;
    // The install holds only the running image at the module path and the newer image at its
    // version executable path.
    files.files[kModule.native()] = kRunningContent;
    files.files[quorvel::versionExecutablePath(folders, kNewer.build).native()] = kNewerContent;
    const std::filesystem::path active = quorvel::installRoot(folders) / quorvel::kActiveReleaseName;
    // The input's bytes, unchanged, become active.json before the preparation runs.
    files.writeWhole(active, text);

    const Locations locations;
    Registry registry;
    Processes processes;
    Locks locks;
    const FixedClock clock;
    quorvel::testing::FakeHttpTransport transport;
    const quorvel::testing::FakeTickClock ticks;
    // The fake platform's own seams are only the filling for what the preparation never reaches.
    static quorvel::testing::FakePlatform unused;
    const quorvel::Platform platform = quorvel::testing::platformWith(unused, {.files = &files,
                                                                               .processes = &processes,
                                                                               .locks = &locks,
                                                                               .registry = &registry,
                                                                               .transport = &transport,
                                                                               .clock = &clock,
                                                                               .ticks = &ticks,
                                                                               .folders = &folders,
                                                                               .locations = &locations});
    // Installs the running build against the lobby host.
    const quorvel::InstallSettings settings{quorvel::lobbyHost(), quorvel::runningBuild()};

    // The newer build is chosen exactly when the file, no larger than a manifest, is read as its
    // Release.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    // The size test comes first. For example, valid JSON of kMaxManifestBytes + 1 bytes never
    // names the newer build, even when its fields match.
    const bool namesNewer = text.size() <= quorvel::kMaxManifestBytes && !document.is_discarded() &&
                            quorvel::fuzzing::expectedRelease(document) == kNewer;
    // Any input that does not name kNewer, including empty or garbage bytes, must fall back to the
    // running build.
    const quorvel::Release& expected = namesNewer ? kNewer : kRunning;

    // The progress callback drops every text, and false is the flag that runInstall passes as
    // checkForUpdates.
    const std::filesystem::path launcher = quorvel::prepareLauncher(
        platform, settings, [](const std::wstring&) {}, false);
    // Paths compare element by element, so the launcher must be the expected build's version
    // executable path exactly.
    if (launcher != quorvel::versionExecutablePath(folders, expected.build)) std::abort();
    // active.json must end up holding exactly the text releaseFileText gives for the chosen
    // Release, whatever the input wrote there.
    if (files.contentOf(active) != quorvel::releaseFileText(expected)) std::abort();
    return 0;
}
