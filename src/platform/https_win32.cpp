#include "platform/https_win32.hpp"

#include "common/scoped_handle_win32.hpp"
#include "platform/modules_win32.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// The DLLs that WinHTTP loads for a TLS exchange.
constexpr const wchar_t* kTlsLibraries[] = {L"secur32.dll", L"crypt32.dll"};

// The request handle and the calls made on it once a deadline is set, each on a thread of its
// own that this state outlives: the caller stops waiting at the deadline and closes the handle,
// which on Windows ends the waiting call at once. Where closing does not end it (Wine 8 lets a
// synchronous call run on with its own reference), the call is left to finish on its thread,
// which still holds this state, and ends with its connection.
class RequestCalls {
public:
    explicit RequestCalls(ScopedInternetHandle handle) : handle_(std::move(handle)) {}

    HINTERNET handle() const { return handle_.get(); }

    // Runs `call` until it returns or `deadline` passes; false at the deadline, after which the
    // handle is closed and no call runs again.
    static bool run(const std::shared_ptr<RequestCalls>& self, std::chrono::steady_clock::time_point deadline,
                    std::function<void(HINTERNET)> call) {
        std::unique_lock<std::mutex> lock(self->mutex_);
        if (self->ended_) return false;
        const std::uint64_t ticket = ++self->started_;
        const HINTERNET handle = self->handle_.get();
        try {
            std::thread([self, ticket, handle, call = std::move(call)] {
                call(handle);
                const std::lock_guard<std::mutex> done(self->mutex_);
                self->finished_ = ticket;
                self->changed_.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return false;  // no thread to wait for
        }
        if (self->changed_.wait_until(lock, deadline, [&] { return self->finished_ == ticket; })) return true;
        self->ended_ = true;
        lock.unlock();
        WinHttpCloseHandle(self->handle_.take());
        return false;
    }

    bool ended() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }

private:
    ScopedInternetHandle handle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t started_ = 0;
    std::uint64_t finished_ = 0;
    bool ended_ = false;
};

class WinHttpRequest final : public HttpRequest {
public:
    explicit WinHttpRequest(ScopedInternetHandle handle)
        : calls_(std::make_shared<RequestCalls>(std::move(handle))) {}

    bool disableRedirects() override {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        return WinHttpSetOption(calls_->handle(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    }

    void limitTo(std::uint64_t remainingMs) override {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(remainingMs);
    }

    // The calls below get copies of what they use: one left running past the deadline outlives
    // the caller's buffers.
    bool send(const std::wstring& headers, std::string_view body) override {
        auto sent = std::make_shared<bool>(false);
        return bounded([sent, headers, data = std::string(body)](HINTERNET request) {
                   const DWORD length = static_cast<DWORD>(data.size());
                   void* bytes = data.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(data.data());
                   *sent = WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), bytes, length, length,
                                              0) != FALSE;
               }) &&
               *sent;
    }

    bool receiveResponse() override {
        auto received = std::make_shared<bool>(false);
        return bounded([received](HINTERNET request) {
                   *received = WinHttpReceiveResponse(request, nullptr) != FALSE;
               }) &&
               *received;
    }

    std::optional<std::uint32_t> statusCode() override {
        if (calls_->ended()) return std::nullopt;
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(calls_->handle(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        return status;
    }

    // Waits for some of the body (up to the receive time-out), then takes no more than has
    // arrived: WinHttpReadData alone may wait to fill the whole buffer (Wine's does for a body of
    // known length), so one read of an answer that trickles would last as long as the trickle.
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
        struct Read {
            std::vector<char> bytes;
            std::optional<std::size_t> count;
        };
        auto read = std::make_shared<Read>();
        read->bytes.resize(capacity);
        const bool returned = bounded([read](HINTERNET request) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available)) return;
            if (available == 0) {  // the end of the body
                read->count = 0;
                return;
            }
            const DWORD wanted = static_cast<DWORD>((std::min<std::size_t>)(read->bytes.size(), available));
            DWORD count = 0;
            if (WinHttpReadData(request, read->bytes.data(), wanted, &count)) read->count = count;
        });
        if (!returned || !read->count) return std::nullopt;
        std::copy_n(read->bytes.data(), *read->count, buffer);
        return read->count;
    }

private:
    bool bounded(std::function<void(HINTERNET)> call) {
        if (!deadline_) {
            call(calls_->handle());
            return true;
        }
        return RequestCalls::run(calls_, *deadline_, std::move(call));
    }

    std::shared_ptr<RequestCalls> calls_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

class WinHttpConnection final : public HttpConnection {
public:
    explicit WinHttpConnection(ScopedInternetHandle handle) : handle_(std::move(handle)) {}

    std::unique_ptr<HttpRequest> openRequest(const std::wstring& verb, const std::wstring& path,
                                             bool refresh) override {
        const DWORD flags = WINHTTP_FLAG_SECURE | (refresh ? WINHTTP_FLAG_REFRESH : 0);
        ScopedInternetHandle request(WinHttpOpenRequest(handle_.get(), verb.c_str(), path.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!request) return nullptr;
        return std::make_unique<WinHttpRequest>(std::move(request));
    }

private:
    ScopedInternetHandle handle_;
};

class WinHttpSession final : public HttpSession {
public:
    WinHttpSession(std::vector<std::unique_ptr<LoadedModule>> tlsLibraries, ScopedInternetHandle handle)
        : tlsLibraries_(std::move(tlsLibraries)), handle_(std::move(handle)) {}

    std::unique_ptr<HttpConnection> connect(const HttpHost& host) override {
        ScopedInternetHandle connection(WinHttpConnect(handle_.get(), host.name.c_str(), host.port, 0));
        if (!connection) return nullptr;
        return std::make_unique<WinHttpConnection>(std::move(connection));
    }

private:
    // Declared first so that they are released after the session.
    std::vector<std::unique_ptr<LoadedModule>> tlsLibraries_;
    ScopedInternetHandle handle_;
};

}  // namespace

std::unique_ptr<HttpSession> WinHttpTransport::openSession(const std::wstring& userAgent, std::uint32_t timeoutMs) {
    // WinHTTP loads the TLS and certificate libraries by name only at its first TLS handshake, and
    // a loader may then look in the exe's own folder first (Wine's does for the DLLs its own DLLs
    // delay-load, whatever the default DLL directories say). Loaded from System32 beforehand, they
    // are found in the process instead.
    Win32ModuleLoader modules;
    std::vector<std::unique_ptr<LoadedModule>> tlsLibraries;
    for (const wchar_t* name : kTlsLibraries) tlsLibraries.push_back(modules.loadFromSystem32(name));
    ScopedInternetHandle session(WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return nullptr;
    const int timeout = static_cast<int>(timeoutMs);
    WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
    // Wine leaves the wait for the response headers unbounded whatever WinHttpSetTimeouts says, so
    // a server that accepts and stays silent would hang the request for good; bound it as well.
    DWORD responseTimeout = timeoutMs;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof(responseTimeout));
    return std::make_unique<WinHttpSession>(std::move(tlsLibraries), std::move(session));
}

}  // namespace quorvel
