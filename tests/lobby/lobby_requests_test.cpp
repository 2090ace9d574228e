/*
 * Tests the lobby calls against the fake HTTP transport of a FakePlatform. requestEntry posts the
 * ticket as JSON to /api/entry/<endpoint> and returns the parsed answer as it stands, letting
 * every failure reach its caller. ProgressReporter first hands its text to the callback, then
 * posts the phase and ticket to /api/entry/helper-progress and swallows whatever goes wrong with
 * that post. reportEarlyChecking makes the same post with phase "checking" and shows nothing.
 */
#include "lobby/lobby_requests.hpp"
#include "common/error.hpp"
#include "support/fake_platform.hpp"
#include "support/message_of.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::FakeHttpTransport;
using testing::HttpStep;

const std::string kTicket = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

class LobbyRequestsTest : public ::testing::Test {
protected:
    testing::FakePlatform fake;
    // A reference into the fake platform, so assigning a fresh FakeHttpTransport resets the
    // transport the code under test actually uses.
    FakeHttpTransport& transport = fake.transport;
    testing::FakeTickClock& ticks = fake.ticks;
    const HttpHost lobby{L"lobby.example.test", 443};
};

TEST_F(LobbyRequestsTest, EntryRequestsPostTheTicketAndReturnTheAnswerUnvalidated) {
    // Every body check below compares against this exact ticket, so its length is pinned first.
    ASSERT_EQ(kTicket.size(), 43u);
    for (const wchar_t* endpoint : {L"context", L"consume"}) {
        // Reset for each endpoint so that path and sentBody reflect only this call.
        transport = FakeHttpTransport{};
        transport.body = R"({"roomId":"not checked here"})";
        // The roomId value is nonsense, yet the result equals the parsed body, so requestEntry
        // checks no field of the answer.
        EXPECT_EQ(requestEntry(fake.platform, lobby, kTicket, endpoint), json::parse(transport.body));
        EXPECT_EQ(transport.path, std::wstring(L"/api/entry/") + endpoint);
        EXPECT_EQ(transport.sentBody, "{\"ticket\":\"" + kTicket + "\"}");
    }
}

TEST_F(LobbyRequestsTest, EntryRequestFailuresReachTheCallerUnchanged) {
    transport.status = 404;
    transport.body = R"({"error":{"message":"连接已过期"}})";
    // A 404 whose body carries error.message fails with that message as the error's text.
    EXPECT_EQ(testing::messageOf([&] { requestEntry(fake.platform, lobby, kTicket, L"context"); }), "连接已过期");
    transport = FakeHttpTransport{};
    transport.body = "<html>";
    // A body that is not JSON surfaces as nlohmann's parse_error rather than being wrapped.
    EXPECT_THROW(requestEntry(fake.platform, lobby, kTicket, L"consume"), json::parse_error);
    transport = FakeHttpTransport{};
    transport.failAt = HttpStep::connect;
    // A transport step failing surfaces as UserError.
    EXPECT_THROW(requestEntry(fake.platform, lobby, kTicket, L"consume"), UserError);
}

TEST_F(LobbyRequestsTest, AProgressReportShowsTheTextThenPostsPhaseAndTicket) {
    std::vector<std::wstring> shown;
    // 99 is a sentinel, so a callback that never ran would fail the check against 0.
    std::size_t eventsWhenShown = 99;
    ProgressReporter reporter(fake.platform, lobby, kTicket, [&](const std::wstring& text) {
        shown.push_back(text);
        eventsWhenShown = transport.events.size();
    });
    transport.body = "{}";
    reporter.reportProgress("sent", L"已发送连接请求");

    EXPECT_EQ(shown, std::vector<std::wstring>{L"已发送连接请求"});
    EXPECT_EQ(eventsWhenShown, 0u);  // shown before anything was sent
    EXPECT_EQ(transport.path, L"/api/entry/helper-progress");
    EXPECT_EQ(transport.sentBody, "{\"phase\":\"sent\",\"ticket\":\"" + kTicket + "\"}");
}

TEST_F(LobbyRequestsTest, AProgressReportNeverFailsWhateverTheLobbyDoes) {
    struct Case {
        const char* what;
        std::function<void(FakeHttpTransport&)> script;
    };
    // Each case breaks the post in a different way: one HTTP step fails, or the lobby answers with
    // an error status, an unparseable or empty body, a redirect, or a body of 1,048,577 bytes, one
    // byte over 1 MiB.
    const Case cases[] = {
        {"unreachable", [](FakeHttpTransport& t) { t.failAt = HttpStep::openSession; }},
        {"no connection", [](FakeHttpTransport& t) { t.failAt = HttpStep::connect; }},
        {"no request", [](FakeHttpTransport& t) { t.failAt = HttpStep::openRequest; }},
        {"no policy", [](FakeHttpTransport& t) { t.failAt = HttpStep::disableRedirects; }},
        {"send fails", [](FakeHttpTransport& t) { t.failAt = HttpStep::send; }},
        {"timed out", [](FakeHttpTransport& t) { t.failAt = HttpStep::receiveResponse; }},
        {"no status", [](FakeHttpTransport& t) { t.failAt = HttpStep::statusCode; }},
        {"read fails", [](FakeHttpTransport& t) { t.failAt = HttpStep::read; }},
        {"500 html",
         [](FakeHttpTransport& t) {
             t.status = 500;
             t.body = "<html><h1>500</h1></html>";
         }},
        {"garbage", [](FakeHttpTransport& t) { t.body = std::string("\x00\xff garbage", 10); }},
        {"empty 200", [](FakeHttpTransport& t) { t.body = ""; }},
        {"error message",
         [](FakeHttpTransport& t) {
             t.status = 403;
             t.body = R"({"error":{"message":"no"}})";
         }},
        {"redirect",
         [](FakeHttpTransport& t) {
             t.status = 302;
             t.body = "{}";
         }},
        {"too large", [](FakeHttpTransport& t) { t.body = std::string(1'048'577, ' '); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The transport is reset and rescripted before each of the two calls, so handlesOpen
        // counts only that call.
        transport = FakeHttpTransport{};
        c.script(transport);
        std::vector<std::wstring> shown;
        ProgressReporter reporter(fake.platform, lobby, kTicket, [&](const std::wstring& text) { shown.push_back(text); });
        EXPECT_NO_THROW(reporter.reportProgress("checking", L"正在检查"));
        EXPECT_EQ(shown, std::vector<std::wstring>{L"正在检查"});
        // Zero open handles means each handle opened was closed, even when a later step failed.
        EXPECT_EQ(transport.handlesOpen, 0);

        transport = FakeHttpTransport{};
        c.script(transport);
        EXPECT_NO_THROW(reportEarlyChecking(fake.platform, lobby, kTicket));
        EXPECT_EQ(transport.handlesOpen, 0);
    }

    // A body that cannot be built (ill-formed UTF-8) is ignored the same way.
    transport = FakeHttpTransport{};
    ProgressReporter broken(fake.platform, lobby, "\xc3", [](const std::wstring&) {});
    EXPECT_NO_THROW(broken.reportProgress("failed", L"x"));
    EXPECT_EQ(transport.handlesOpen, 0);
}

TEST_F(LobbyRequestsTest, AFailingCallbackReachesTheCallerAndNothingIsPosted) {
    ProgressReporter reporter(fake.platform, lobby, kTicket, [](const std::wstring&) { throw UserError("window gone"); });
    EXPECT_THROW(reporter.reportProgress("sent", L"x"), UserError);
    // No events at all shows the callback runs before the post, so a throwing callback stops it.
    EXPECT_TRUE(transport.events.empty());
}

TEST_F(LobbyRequestsTest, TheEarlyReportPostsCheckingWithoutShowingAnything) {
    transport.body = "{}";
    reportEarlyChecking(fake.platform, lobby, kTicket);
    EXPECT_EQ(transport.path, L"/api/entry/helper-progress");
    EXPECT_EQ(transport.sentBody, "{\"phase\":\"checking\",\"ticket\":\"" + kTicket + "\"}");
}

}  // namespace
}  // namespace quorvel
