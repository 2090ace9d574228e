/*
 * Builds the install test world over a real temporary folder: setUp puts a fake running executable
 * in the download folder, creates the local folder and makes the transport answer 404 by default.
 * The helpers then read back what the code under test did, namely the paths it requested and the
 * update log it wrote. serve replaces a path's whole answer list, so that one answer repeats for
 * every request to the path.
 */
#include "support/fake_install.hpp"

#include "common/error.hpp"
#include "common/text.hpp"
#include "platform/sha256.hpp"

#include <iterator>

namespace quorvel::testing {
void InstallWorld::setUp() {
    locations.module = dir / "download" / "TXQNativeConnector.exe";
    folders.folder = dir / "local";
    std::filesystem::create_directories(*folders.folder);
    // The running module is 70,000 bytes of fakeImage with seed 'r', so its contents are the same
    // on every run.
    writeFile(locations.module, fakeImage(70'000, 'r'));
    // This is the fallback for every path that serve has not named: 404 with an empty body.
    transport.status = 404;
    transport.body.clear();
}

void InstallWorld::serve(const std::wstring& path, std::uint32_t status, std::string body) {
    transport.answers[path] = {{status, std::move(body)}};
}

std::vector<std::wstring> InstallWorld::requested() const {
    std::vector<std::wstring> paths;
    for (const FakeHttpTransport::Request& request : transport.requests) paths.push_back(request.path);
    return paths;
}

std::vector<std::string> InstallWorld::logLines() const {
    std::vector<std::string> lines;
    const std::filesystem::path log = root() / kUpdateLogName;
    if (!std::filesystem::exists(log)) return lines;
    const std::string text = readFile(log);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A last line without CR LF is kept with "(no CR LF)" appended, so a test can tell an
            // unterminated line from a complete one; an empty log adds no line.
            lines.push_back(text.substr(start) + "(no CR LF)");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string fakeImage(std::size_t size, char seed) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 31 + static_cast<unsigned char>(seed)) & 0xFF);
    image[0] = 'M';
    image[1] = 'Z';
    return image;
}

Release releaseOf(std::uint64_t build, const std::string& image) {
    return Release{build, image.size(), sha256Hex(image)};
}

}  // namespace quorvel::testing
