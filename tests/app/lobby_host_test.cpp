#include "build_config.hpp"
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel {
namespace {

TEST(PortNumber, TakesOnlyADecimalPortNumber) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"1", 1},       {"443", 443},   {"47443", 47443}, {"65535", 65535}, {"", std::nullopt},
        {"0", std::nullopt},       {"65536", std::nullopt}, {"99999", std::nullopt}, {"100000", std::nullopt},
        {"047443", std::nullopt},  {"-1", std::nullopt},    {"+443", std::nullopt},  {" 443", std::nullopt},
        {"443 ", std::nullopt},    {"44x3", std::nullopt},  {"0x1bb", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(portNumber(c.text), c.port) << c.text;
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// This build's port comes from the environment only when its settings name a variable: the
// shipped settings (the native and windows presets) name none, so the sandbox's variable changes
// nothing there.
TEST(LobbyHost, ThePortVariableCountsOnlyInABuildThatNamesIt) {
    const std::string name = config::kLobbyPortVariable;
    setVariable(name.empty() ? "QUORVEL_SANDBOX_LOBBY_PORT" : name.c_str(), "47999");
    const HttpHost host = lobbyHost();
    EXPECT_EQ(host.name, config::kLobbyHost);
    EXPECT_EQ(host.port, name.empty() ? config::kLobbyPort : 47999);
    if (!name.empty()) {
        setVariable(name.c_str(), "not a port");
        EXPECT_EQ(lobbyHost().port, config::kLobbyPort);
    }
}

}  // namespace
}  // namespace quorvel
