/*
 * Fetches files from the update host with an HTTPS GET that asks for a fresh copy and caps the
 * body size, and names a release's download by its sha256 text.
 */
#include "update/update_client.hpp"

#include "common/text.hpp"
#include "lobby/lobby_client.hpp"
#include "platform/https_exchange.hpp"

namespace quorvel {

std::string fetchUpdateFile(const Platform& platform, const HttpHost& host, const std::wstring& path,
                            std::size_t maxBytes) {
    // Each step may take 4 s, but the whole exchange must end within 25 s counted from sending the
    // request; the no-cache header asks any cache on the way for a fresh answer.
    const HttpsExchange exchange{
        .userAgent = L"TXQ-Native-Updater/1",
        .stepTimeoutMs = 4000,
        .verb = L"GET",
        .refresh = true,
        .headers = L"Cache-Control: no-cache\r\n",
        .deadlineMs = 25'000,
        .deadlineFrom = DeadlineFrom::sending,
        .readChunk = 16'384,
        .maxBytes = maxBytes,
        .requireOk = true,
        .messages = {.unreachable = kHostUnreachableMessage,
                     .redirectPolicy = "更新 HTTPS 策略失败",
                     .noResponse = "更新服务暂不可用",
                     .badStatus = "更新服务返回异常",
                     .timedOut = "更新下载超时",
                     .readFailed = "更新下载中断",
                     .tooLarge = "更新响应过大"},
    };
    // Only the body is kept; a non-200 answer or a body above maxBytes fails with the matching
    // message instead.
    return runHttpsExchange(platform.transport, platform.ticks, host, exchange, path, {}).body;
}

std::wstring releaseDownloadPath(const Release& release) {
    // Example: a release whose sha256 is "ab12" is downloaded from "/downloads/native/ab12.exe".
    return L"/downloads/native/" + toWide(release.sha256) + L".exe";
}

}  // namespace quorvel
