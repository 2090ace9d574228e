/*
 * Fakes the process table that a census reads. snapshot lists the scripted processes, and open
 * hands out a copy of one, which counts its own opening and closing. The copy answers the image,
 * times and command-line queries from its fields, or fails where a test scripted it to. The
 * command-line read fills a 16-byte header followed by UTF-16 units, whose buffer address points
 * just past the header inside the same block. Each step is kept in calls and, when there is a log,
 * is called there as "table <step>".
 */
#include "support/fake_process_table.hpp"

#include <algorithm>
#include <utility>

namespace quorvel::testing {
namespace {

// The header holds the length at offset 0, the capacity at 2 and the buffer address at 8, as
// writeBlockHeader lays them out.
constexpr std::size_t kHeaderSize = 16;

std::string named(const char* step, std::uint32_t pid) {
    return std::string(step) + " " + std::to_string(pid);
}

// What OpenProcess hands back: a copy of the process as it was when opened.
class FakeOpenedProcess final : public OpenedProcess {
public:
    FakeOpenedProcess(FakeProcessTable& table, FakeProcess process) : table_(table), process_(std::move(process)) {
        ++table_.opened;
    }
    ~FakeOpenedProcess() override {
        ++table_.closed;
        // The close is logged as a note directly instead of going through record, but is still
        // kept in calls.
        if (table_.log != nullptr) table_.log->note("table " + named("close", process_.pid));
        table_.calls.push_back(named("close", process_.pid));
    }

    std::optional<std::wstring> imageName() override {
        table_.record(named("image", process_.pid));
        if (process_.imageFails) return std::nullopt;
        return process_.imagePath;
    }

    std::optional<std::uint64_t> creationTime() override {
        table_.record(named("times", process_.pid));
        if (process_.timesFail) return std::nullopt;
        return process_.creationTime;
    }

    std::uint32_t commandLineBlockSize() override {
        table_.record(named("probe", process_.pid));
        // probeLength overrides the size the text needs, so a test can report a size that differs
        // from what the read accepts.
        return process_.probeLength.value_or(testing::commandLineBlockSize(process_.commandLine));
    }

    bool readCommandLineBlock(std::byte* block, std::uint32_t size) override {
        table_.record(named("read", process_.pid) + " " + std::to_string(size));
        const std::span<std::byte> bytes(block, size);
        // This records whether the caller passed in a zeroed buffer, checked before anything is
        // written to it.
        table_.blocksZeroed.push_back(
            std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
        if (process_.readFails) return false;
        if (process_.craftBlock) {
            // Whatever craftBlock writes, the read counts as a success.
            process_.craftBlock(bytes);
            return true;
        }
        // A block too small for the text fails the query, as a length mismatch does.
        if (size < testing::commandLineBlockSize(process_.commandLine)) return false;
        const std::u16string units = utf16Units(process_.commandLine);
        // The length counts the bytes of the units without a terminator, so 3 units give 6.
        writeBlockHeader(bytes, static_cast<std::uint16_t>(units.size() * 2), addressOf(bytes) + kHeaderSize);
        writeBlockUnits(bytes, kHeaderSize, units);
        return true;
    }

private:
    FakeProcessTable& table_;
    FakeProcess process_;
};

}  // namespace

FakeProcess& FakeProcessTable::add(FakeProcess process) {
    processes.push_back(std::move(process));
    return processes.back();
}

FakeProcess* FakeProcessTable::find(std::uint32_t pid) {
    for (FakeProcess& process : processes) {
        if (process.pid == pid) return &process;
    }
    return nullptr;
}

std::optional<std::vector<ProcessEntry>> FakeProcessTable::snapshot() {
    record("snapshot");
    // The count advances before snapshotFails is checked, so a failed snapshot still moves on to
    // the next census.
    if (onSnapshot) onSnapshot(++snapshots);
    if (snapshotFails) return std::nullopt;
    std::vector<ProcessEntry> entries;
    for (const FakeProcess& process : processes) entries.push_back({process.pid, process.exeName});
    return entries;
}

std::unique_ptr<OpenedProcess> FakeProcessTable::open(std::uint32_t pid) {
    // onOpen gets the number this open would have; opened only grows on success, so a failed open
    // passes the same number again next time.
    if (onOpen) onOpen(opened + 1);
    record(named("open", pid));
    const FakeProcess* process = find(pid);
    if (process == nullptr || process->openFails) return nullptr;
    // An unknown pid or openFails gives null. The opened object gets its own copy, so later edits
    // to the table do not reach it.
    return std::make_unique<FakeOpenedProcess>(*this, *process);
}

bool FakeProcessTable::commandLineQueryAvailable() {
    record("query");
    return queryAvailable;
}

std::u16string utf16Units(std::wstring_view text) {
    std::u16string units;
    for (const wchar_t c : text) {
        const auto value = static_cast<std::uint32_t>(c);
        if (value >= 0x10000) {
            // A code point above the BMP becomes a surrogate pair: U+1F600 gives 0xD83D and then
            // 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(value));
        }
    }
    return units;
}

std::uint32_t commandLineBlockSize(std::wstring_view commandLine) {
    // "dota2.exe" has 9 units, which gives 16 + 2*(9+1) = 36; the extra unit leaves room for a
    // terminator.
    return static_cast<std::uint32_t>(kHeaderSize + 2 * (utf16Units(commandLine).size() + 1));
}

void writeBlockHeader(std::span<std::byte> block, std::uint16_t length, std::uint64_t buffer) {
    // The capacity is the length plus one 2-byte unit. All fields are little-endian, and bytes 4
    // to 7 are left as they were.
    const std::uint16_t capacity = static_cast<std::uint16_t>(length + 2);
    for (std::size_t i = 0; i < 2; ++i) block[i] = static_cast<std::byte>(length >> (8 * i));
    for (std::size_t i = 0; i < 2; ++i) block[2 + i] = static_cast<std::byte>(capacity >> (8 * i));
    for (std::size_t i = 0; i < 8; ++i) block[8 + i] = static_cast<std::byte>(buffer >> (8 * i));
}

void writeBlockUnits(std::span<std::byte> block, std::size_t offset, std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Each unit is written low byte first.
        block[offset + 2 * i] = static_cast<std::byte>(units[i] & 0xFF);
        block[offset + 2 * i + 1] = static_cast<std::byte>(units[i] >> 8);
    }
}

void FakeProcessTable::record(std::string call) {
    if (log != nullptr) log->call("table " + call);
    calls.push_back(std::move(call));
}

}  // namespace quorvel::testing
