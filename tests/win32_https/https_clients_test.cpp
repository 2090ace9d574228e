// The WinHTTP clients against the local lobby simulator (HTTPS with a CA trusted only in the test prefix).
#include "lobby/lobby_client.hpp"
#include "lobby/lobby_requests.hpp"
#include "platform/clock.hpp"
#include "platform/https_exchange.hpp"
#include "platform/https_win32.hpp"
#include "support/fake_platform.hpp"
#include "support/lobby_simulator_win32.hpp"
#include "support/message_of.hpp"
#include "update/update_client.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::recordedBody;
using testing::recordedHeader;
using Strings = std::vector<std::string>;

// The ticket every lobby request carries in these tests. Its letters, digits, '-' and '_' need no
// JSON escaping, so the recorded bodies can be compared with plain string concatenation.
const std::string kTicket = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

// Each test gets a fresh simulator, the real WinHTTP transport and the tick clock. `lobby` and
// `updates` both point at the simulator's one host, so a single script and a single request record
// serve both clients.
class HttpsClientsTest : public ::testing::Test {
protected:
    testing::SimulatedLobby simulator;
    WinHttpTransport transport;
    SystemTickClock ticks;
    testing::FakePlatform fake;
    // Members are initialised in declaration order, so `transport` and `ticks` exist before
    // `platformWith` takes their addresses. Every other seam comes from `fake`.
    const Platform platform = testing::platformWith(fake, {.transport = &transport, .ticks = &ticks});
    const HttpHost lobby = simulator.host();
    const HttpHost updates = simulator.host();

    // The message postLobby failed with (of the shared error, or of the `Failure` kind).
    template <typename Failure = UserError>
    std::string lobbyFailure() {
        // Each call sends the same context request and so consumes the next scripted answer. It
        // yields the message of the thrown `Failure`, or "(no failure)" when the call returns
        // normally.
        return testing::messageOf<Failure>([&] { postLobby(platform, lobby, L"context", json{{"ticket", kTicket}}); });
    }

    std::string updateFailure(const std::wstring& path, std::size_t maxBytes = kMaxManifestBytes) {
        // Passes `path` and the byte limit straight to `fetchUpdateFile`. The limit defaults to
        // the manifest's, so tests of a download must give the image size themselves.
        return testing::messageOf([&] { fetchUpdateFile(platform, updates, path, maxBytes); });
    }
};

// Both lobby clients share one transport, and the simulator records every request. Each one must
// carry exactly these headers with no Cache-Control, while update fetches send no-cache.
TEST_F(HttpsClientsTest, LobbyRequestsGoOutExactlyAndAnswersComeBack) {
    const json entry = requestEntry(platform, lobby, kTicket, L"context");
    // With no script, the simulator's default context answer supplies this id.
    EXPECT_EQ(entry.at("serverSteamId"), "[A:1:123:45]");
    ProgressReporter reporter(platform, lobby, kTicket, [](const std::wstring&) {});
    // Only the phase goes out: the text is for the callback alone, as the recorded body below
    // shows.
    reporter.reportProgress("sent", L"已发送");

    const json requests = simulator.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const json& request : requests) {
        EXPECT_EQ(request.at("method"), "POST");
        EXPECT_EQ(recordedHeader(request, "User-Agent"), Strings{"TXQ-Native-Experiment/1"});
        EXPECT_EQ(recordedHeader(request, "Content-Type"), Strings{"application/json"});
        EXPECT_EQ(recordedHeader(request, "Accept"), Strings{"application/json"});
        // A Content-Length that disagrees with the bytes received would fail here, and so would a
        // chunked body, which has no Content-Length.
        EXPECT_EQ(recordedHeader(request, "Content-Length"), Strings{std::to_string(recordedBody(request).size())});
        EXPECT_TRUE(recordedHeader(request, "Cache-Control").empty());
    }
    EXPECT_EQ(requests[0].at("path"), "/api/entry/context");
    EXPECT_EQ(recordedBody(requests[0]), "{\"ticket\":\"" + kTicket + "\"}");
    EXPECT_EQ(requests[1].at("path"), "/api/entry/helper-progress");
    // The body's keys come out in alphabetical order ("phase" before "ticket"), which is how the
    // JSON library serialises an object.
    EXPECT_EQ(recordedBody(requests[1]), "{\"phase\":\"sent\",\"ticket\":\"" + kTicket + "\"}");
}

TEST_F(HttpsClientsTest, LobbyRedirectsAndErrorsAreFailures) {
    // Five one-shot answers ("times" 1), taken in order, one by each `lobbyFailure` call below.
    simulator.script(json::array({
        {{"path", "/api/entry/context"},
         {"status", 302},
         {"headers", {{"Location", "/api/entry/consume"}}},
         {"json", json::object()},
         {"times", 1}},
        {{"path", "/api/entry/context"},
         {"status", 404},
         {"json", {{"error", {{"message", "房间已关闭"}}}}},
         {"times", 1}},
        {{"path", "/api/entry/context"}, {"status", 404}, {"json", {{"error", "房间已关闭"}}}, {"times", 1}},
        {{"path", "/api/entry/context"},
         {"status", 500},
         {"headers", {{"Content-Type", "text/html"}}},
         {"body", "<html>oops</html>"},
         {"times", 1}},
        {{"path", "/api/entry/context"}, {"mode", "close"}, {"times", 1}},
    }));
    // A 302 is not followed; it fails with its status code in the generic message.
    EXPECT_EQ(lobbyFailure(), "大厅请求失败 (HTTP 302)");
    // A 404 whose `error` is an object with a `message` shows that message as the server sent it.
    EXPECT_EQ(lobbyFailure(), "房间已关闭");
    // When `error` is a bare string, its text is not shown; the generic status message is used
    // instead.
    EXPECT_EQ(lobbyFailure(), "大厅请求失败 (HTTP 404)");
    // An HTML body on a 500 surfaces as the JSON library's parse error, not as a `UserError`.
    // `rfind(..., 0) == 0` checks that the message starts with that tag.
    EXPECT_EQ(lobbyFailure<json::parse_error>().rfind("[json.exception.parse_error.101]", 0), 0u);
    EXPECT_EQ(lobbyFailure(), "大厅请求未完成，请检查网络");  // hung up without an answer

    const json requests = simulator.requests();
    ASSERT_EQ(requests.size(), 5u);  // the redirect was not followed
    for (const json& request : requests) EXPECT_EQ(request.at("path"), "/api/entry/context");
}

// The quotes plus 1,048,574 'a's make exactly 1,048,576 bytes, a valid JSON string at the limit.
// One trailing space (1,048,577 bytes) fails, and so does an endless body.
TEST_F(HttpsClientsTest, LobbyAnswerLimitHoldsOverTheNetwork) {
    const std::string atLimit = "\"" + std::string(1'048'574, 'a') + "\"";
    simulator.script(json::array({
        {{"path", "/api/entry/context"}, {"body", atLimit}, {"times", 1}},
        {{"path", "/api/entry/context"}, {"body", atLimit + " "}, {"times", 1}},
        {{"path", "/api/entry/context"}, {"mode", "endless"}, {"body", " "}, {"times", 1}},
    }));
    EXPECT_EQ(lobbyFailure(), "(no failure)");
    EXPECT_EQ(lobbyFailure(), "大厅响应过大");
    EXPECT_EQ(lobbyFailure(), "大厅响应过大");
}

TEST_F(HttpsClientsTest, AnUntrustedCertificateEndsTheExchangeBeforeAnythingIsSent) {
    // This second simulator is built with `false`, and both clients must refuse its certificate,
    // failing with their "unreachable" messages.
    testing::SimulatedLobby impostor(false);
    const HttpHost lobbyImpostor = impostor.host();
    EXPECT_EQ(testing::messageOf([&] {
                  postLobby(platform, lobbyImpostor, L"context", json{{"ticket", kTicket}});
              }),
              "大厅请求未完成，请检查网络");
    const HttpHost updatesImpostor = impostor.host();
    EXPECT_EQ(testing::messageOf([&] { fetchUpdateFile(platform, updatesImpostor, kUpdateManifestPath, kMaxManifestBytes); }),
              "更新服务暂不可用");
    // Not one HTTP request reached the impostor, because the TLS handshake ended each exchange
    // first.
    EXPECT_TRUE(impostor.requests().empty());
}

// A server that takes the request and never answers fails it once the session's time-out has
// passed. The clients' own time-outs (8 s, 4 s) and their messages for a failed send or receive are
// checked natively; here a short time-out shows that WinHTTP under Wine honours it.
TEST_F(HttpsClientsTest, ASilentServerFailsTheRequestAfterTheSessionTimeOut) {
    simulator.script({{"mode", "silent"}});
    // The session time-out is 300 ms, far below the clients' own, so only this value can end the
    // wait.
    const auto session = transport.openSession(L"quorvel-tests", 300);
    ASSERT_TRUE(session);
    const auto connection = session->connect(simulator.host());
    ASSERT_TRUE(connection);
    const auto request = connection->openRequest(L"GET", kUpdateManifestPath, true);
    ASSERT_TRUE(request);
    const std::uint64_t started = ticks.milliseconds();
    // `&&` stops at a failed send, so `receiveResponse` runs only after a send that succeeded.
    // Either step failing passes the test.
    EXPECT_FALSE(request->send(L"", {}) && request->receiveResponse());
    const std::uint64_t elapsed = ticks.milliseconds() - started;
    // The bounds are 250 ms (50 ms slack under 300) and 4 s (the shorter client time-out), so an
    // ignored time-out or a client default would both fail.
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 4'000u);
    EXPECT_EQ(simulator.requests().size(), 1u);  // the server got the request and stayed silent
}

// A server that passes its TLS handshake a byte at a time keeps each network wait within the
// time-out; the transport itself ends the exchange at its deadline, handshake and all. The clients'
// 30 s and 25 s run through the same exchange (their figures are checked natively); a 3 s deadline
// keeps this short.
TEST_F(HttpsClientsTest, AHandshakeDribbledAByteAtATimeEndsAtTheExchangesDeadline) {
    // One handshake byte every 500 ms keeps each wait far under `stepTimeoutMs` (8 s). Only the 3
    // s overall deadline can end the exchange.
    constexpr std::uint64_t kDeadlineMs = 3'000;
    constexpr std::uint32_t kIntervalMs = 500;
    // Each failure path has its own message, so "timed out" proves that the deadline ended the
    // exchange and no other path did.
    HttpsExchange exchange{
        .userAgent = L"quorvel-tests",
        .stepTimeoutMs = 8'000,
        .verb = L"GET",
        .refresh = true,
        .headers = L"",
        .deadlineMs = kDeadlineMs,
        .deadlineFrom = DeadlineFrom::start,
        .readChunk = 8'192,
        .maxBytes = 1'000,
        .requireOk = true,
        .messages = {.unreachable = "unreachable",
                     .redirectPolicy = "redirects",
                     .noResponse = "no response",
                     .badStatus = "status",
                     .timedOut = "timed out",
                     .readFailed = "read failed",
                     .tooLarge = "too large"},
    };
    // Both deadline origins must end at the same point, so the dribbled handshake counts against
    // the deadline even when it is measured from sending.
    for (const DeadlineFrom from : {DeadlineFrom::start, DeadlineFrom::sending}) {
        SCOPED_TRACE(static_cast<int>(from));
        exchange.deadlineFrom = from;
        // The dribble applies to the next handshake only, so it is armed again on each round.
        simulator.dribbleNextHandshake(kIntervalMs);
        const std::uint64_t started = ticks.milliseconds();
        EXPECT_EQ(testing::messageOf([&] {
                      runHttpsExchange(transport, ticks, simulator.host(), exchange, kUpdateManifestPath, {});
                  }),
                  "timed out");
        const std::uint64_t elapsed = ticks.milliseconds() - started;
        // The window is 2,900 to 3,500 ms: no earlier than the deadline less 100 ms, and within
        // one dribble interval after it.
        EXPECT_GE(elapsed, kDeadlineMs - 100);
        EXPECT_LT(elapsed, kDeadlineMs + kIntervalMs);
    }
    const json handshakes = simulator.handshakes();
    ASSERT_EQ(handshakes.size(), 2u);
    // At least three bytes sent shows the handshake kept moving, so no single wait stalled it into
    // a step time-out.
    for (const json& handshake : handshakes) EXPECT_GE(handshake.at("bytesSent").get<int>(), 3);
    EXPECT_TRUE(simulator.requests().empty());
}

TEST_F(HttpsClientsTest, ProgressReportsNeverFailWhateverTheLobbyDoes) {
    // Four one-shot answers of different kinds: an error page, a raw byte body, a hang-up and a
    // cut-off body. Each is consumed by one report below.
    simulator.script(json::array({
        {{"path", "/api/entry/helper-progress"}, {"status", 500}, {"body", "<html>down</html>"}, {"times", 1}},
        {{"path", "/api/entry/helper-progress"}, {"bodyHex", "00ff7b"}, {"times", 1}},
        {{"path", "/api/entry/helper-progress"}, {"mode", "close"}, {"times", 1}},
        {{"path", "/api/entry/helper-progress"}, {"mode", "cut"}, {"body", "{\"ok\":true}"}, {"times", 1}},
    }));
    std::vector<std::wstring> shown;
    ProgressReporter reporter(platform, lobby, kTicket, [&](const std::wstring& text) { shown.push_back(text); });
    // Each report shows its text through the callback whatever its request met. Four reports take
    // the four scripted answers.
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(reporter.reportProgress("checking", L"正在检查"));
    // The fifth request gets the default answer. It passes no text to the callback, so `shown`
    // stays at 4.
    EXPECT_NO_THROW(reportEarlyChecking(platform, lobby, kTicket));
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(simulator.requests().size(), 5u);

    // Nobody listens on port 1.
    const HttpHost unreachable{L"localhost", 1};
    // Here the connection is refused outright, yet the text is still shown and nothing throws.
    ProgressReporter lonely(platform, unreachable, kTicket, [&](const std::wstring& text) { shown.push_back(text); });
    EXPECT_NO_THROW(lonely.reportProgress("failed", L"失败"));
    EXPECT_EQ(shown.back(), L"失败");
}

TEST_F(HttpsClientsTest, UpdateFilesComeFreshWithTheirOwnAgent) {
    // 'MZ', 70,000 filler bytes and four tail bytes make 70,006 bytes. The tail needs the explicit
    // length 4 because it holds a NUL.
    const std::string image = "MZ" + std::string(70'000, '\x90') + std::string("\0\x01\xfe\xff", 4);
    // `publish` returns the manifest it serves for this image at this build number.
    const json manifest = simulator.publish(image, 2026092005);

    const std::string manifestBytes = fetchUpdateFile(platform, updates, kUpdateManifestPath, kMaxManifestBytes);
    EXPECT_EQ(json::parse(manifestBytes), manifest);
    const Release release{2026092005, image.size(), manifest.at("sha256").get<std::string>()};
    // A limit equal to the image's size is enough; one byte less (next line) fails as too large.
    EXPECT_EQ(fetchUpdateFile(platform, updates, releaseDownloadPath(release), image.size()), image);
    EXPECT_EQ(updateFailure(releaseDownloadPath(release), image.size() - 1), "更新响应过大");

    const json requests = simulator.requests();
    // The three requests are the manifest, the image and the refused image fetch. The last is
    // still recorded, because the limit is checked on the received bytes.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].at("path"), "/downloads/native-connector-update.json");
    EXPECT_EQ(requests[1].at("path"), "/downloads/native/" + release.sha256 + ".exe");
    for (const json& request : requests) {
        EXPECT_EQ(request.at("method"), "GET");
        EXPECT_EQ(recordedHeader(request, "User-Agent"), Strings{"TXQ-Native-Updater/1"});
        EXPECT_EQ(recordedHeader(request, "Cache-Control"), Strings{"no-cache"});
        EXPECT_EQ(recordedBody(request), "");
    }
}

// A body cut off mid-way (short of its Content-Length, or inside a chunk) reads under Wine 8 as a
// complete shorter body, not as a failed read, so "更新下载中断" is covered by the native tests.
TEST_F(HttpsClientsTest, UpdateRedirectsErrorsAndHangUpsAreFailures) {
    // These entries name no path; each call below fetches the manifest and takes the next one.
    simulator.script(json::array({
        {{"status", 302}, {"headers", {{"Location", "/downloads/other.json"}}}, {"json", json::object()}, {"times", 1}},
        {{"status", 404}, {"json", {{"error", {{"message", "no"}}}}}, {"times", 1}},
        {{"status", 200}, {"mode", "endless"}, {"times", 1}},
        {{"status", 200}, {"mode", "close"}, {"times", 1}},
    }));
    EXPECT_EQ(updateFailure(kUpdateManifestPath), "更新服务返回异常");
    // Unlike the lobby client, the updater does not show the server's error message; a 404 reads
    // like the 302.
    EXPECT_EQ(updateFailure(kUpdateManifestPath), "更新服务返回异常");
    // An endless 200 body runs into the manifest limit.
    EXPECT_EQ(updateFailure(kUpdateManifestPath), "更新响应过大");
    EXPECT_EQ(updateFailure(kUpdateManifestPath), "更新服务暂不可用");  // hung up without an answer
    EXPECT_EQ(simulator.requests().size(), 4u);                         // the redirect was not followed
}

}  // namespace
}  // namespace quorvel
