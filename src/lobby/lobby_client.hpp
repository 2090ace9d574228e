#pragma once
// postLobby: one JSON exchange with the lobby.

#include "platform/https.hpp"
#include "platform/platform.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorvel {

// One HTTPS POST, through the platform's transport to the lobby at `host`, of `body` (serialised compactly, keys sorted, UTF-8 unescaped) to
// "/api/entry/" + `endpoint`. Returns the parsed answer when the status is 200. The answer is
// parsed before the status is looked at, so a body that is not JSON fails with the JSON library's
// parse error whatever the status; any other status fails with the answer's string
// error.message, or "大厅请求失败 (HTTP n)". The whole exchange has 30 seconds from its start: a
// read that would begin later fails with "大厅请求未完成，请检查网络", however steadily the
// answer trickles in.
// The message of a session, connection or request that cannot be opened, for every client of the
// lobby host (the update host is the same).
inline constexpr const char* kHostUnreachableMessage = "无法连接大厅，请检查网络";

nlohmann::json postLobby(const Platform& platform, const HttpHost& host, std::wstring_view endpoint,
                         const nlohmann::json& body);

}  // namespace quorvel
