#include "update/update_log.hpp"

#include "common/text.hpp"
#include "update/install_layout.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvel {

namespace {

// The event text as it is logged: valid UTF-8 (an event may carry a library message quoting bytes
// of a manifest, which need not be UTF-8: each ill-formed byte becomes U+FFFD) of at most
// kMaxLoggedEventBytes. A longer text is cut at a character boundary and ends with "…"; the
// ellipsis's three bytes count within the limit, so no logged event text exceeds it.
std::string loggedEventText(const std::string& event) {
    std::string text = toNarrow(toWideLenient(event));
    if (text.size() <= kMaxLoggedEventBytes) return text;
    constexpr std::string_view kEllipsis = "\u2026";
    std::size_t cut = kMaxLoggedEventBytes - kEllipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += kEllipsis;
    return text;
}

constexpr std::wstring_view kRotatedLogPrefix = L"update-";
constexpr std::wstring_view kRotatedLogSuffix = L".log";

}  // namespace

std::wstring rotatedLogName(std::uint64_t ticks) {
    return std::wstring(kRotatedLogPrefix) + std::to_wstring(ticks) + std::wstring(kRotatedLogSuffix);
}

bool isRotatedLogName(const std::wstring& name) {
    const std::size_t affixes = kRotatedLogPrefix.size() + kRotatedLogSuffix.size();
    if (name.size() <= affixes) return false;
    if (name.compare(0, kRotatedLogPrefix.size(), kRotatedLogPrefix) != 0) return false;
    if (name.compare(name.size() - kRotatedLogSuffix.size(), kRotatedLogSuffix.size(), kRotatedLogSuffix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kRotatedLogPrefix.size()),
                       name.end() - static_cast<std::ptrdiff_t>(kRotatedLogSuffix.size()),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

void appendUpdateLog(const Platform& platform, const InstallSettings& settings, const std::string& event) {
    const std::filesystem::path root = installRoot(platform.folders);
    platform.files.createDirectories(root);
    const std::filesystem::path log = root / kUpdateLogName;
    const std::optional<std::uintmax_t> size = platform.files.sizeIfPresent(log);
    if (size && *size > kUpdateLogRotateAbove) {
        platform.files.rename(log, root / rotatedLogName(platform.ticks.milliseconds()));
    }
    const nlohmann::json line{{"build", settings.runningBuild}, {"event", loggedEventText(event)}, {"time", platform.clock.now()}};
    platform.files.append(log, line.dump() + "\r\n");
}

}  // namespace quorvel
