/*
 * Builds the entry request and the progress reports of a join on top of postLobby. Every progress
 * post goes through one helper that catches every exception. So only an entry request, or the
 * status callback, can make a join fail.
 */
#include "lobby/lobby_requests.hpp"

namespace quorvel {
namespace {

void postProgressIgnoringFailures(const Platform& platform, const HttpHost& lobby, const std::string& ticket,
                                  const std::string& phase) {
    try {
        postLobby(platform, lobby, L"helper-progress", nlohmann::json{{"phase", phase}, {"ticket", ticket}});
    } catch (...) {
        // A report is only a courtesy to the lobby; the join goes on whatever happened to it.
    }
}

}  // namespace

nlohmann::json requestEntry(const Platform& platform, const HttpHost& lobby, const std::string& ticket,
                            std::wstring_view endpoint) {
    return postLobby(platform, lobby, endpoint, nlohmann::json{{"ticket", ticket}});
}

void ProgressReporter::reportProgress(const std::string& phase, const std::wstring& text) {
    // An empty callback is skipped. The status is shown before the post, so a slow or failing
    // lobby never delays or hides it.
    if (showStatus_) showStatus_(text);
    postProgressIgnoringFailures(platform_, lobby_, ticket_, phase);
}

void reportEarlyChecking(const Platform& platform, const HttpHost& lobby, const std::string& ticket) {
    postProgressIgnoringFailures(platform, lobby, ticket, "checking");
}

}  // namespace quorvel
