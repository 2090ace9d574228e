/*
 * Builds the Steam client in memory. FakeFile serves content followed by zeroPadding zero bytes in
 * reads capped by bytesPerRead, and FakeModule makes its fake the one that the exported factory
 * answers for. The engine and requests Objects carry tables of function addresses that are called
 * by position. The functions live in FakeSteamClientAccess: each one finds its fake through the
 * Object it is called on and records an event through note. pin() derives its offsets from the
 * same operation() mapping that fills the tables, so each entry not misplaced equals kLoadAddress
 * plus its pinned offset.
 */
#include "support/fake_steam_client.hpp"

#include "common/text.hpp"
#include "platform/sha256.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorvel::testing {
namespace {

// The loaded library whose factory CreateInterface answers for, and how many loads of it are held:
// several fakes may exist at once, but only one may be loaded.
FakeSteamClient* current = nullptr;
// Counts the FakeModules alive for current; when the last one is destroyed, current is cleared and
// another fake may load.
int currentLoads = 0;

// Turns a function pointer into the integer form that the tables and exportAddress hold.
std::uintptr_t addressOf(auto function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

class FakeFile final : public LockedFile {
public:
    explicit FakeFile(FakeSteamClient& owner) : owner_(owner) {}
    ~FakeFile() override { owner_.note("close"); }

    std::optional<std::uint64_t> size() override {
        owner_.note("size");
        if (owner_.sizeFails) return std::nullopt;
        // With 10 bytes of content and zeroPadding 6 this reports 16, unless sizeOverride replaces
        // it.
        return owner_.sizeOverride.value_or(owner_.content.size() + owner_.zeroPadding);
    }

    std::optional<std::size_t> read(char* buffer, std::size_t count) override {
        owner_.note("read " + std::to_string(count));
        // reads_ is 1 on the first read, so failingRead 0 never matches; the failing read still
        // counts.
        if (++reads_ == owner_.failingRead) return std::nullopt;
        const std::uint64_t total = owner_.content.size() + owner_.zeroPadding;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>({count, owner_.bytesPerRead, total - offset_}));
        for (std::size_t i = 0; i < n; ++i, ++offset_) {
            buffer[i] = offset_ < owner_.content.size() ? owner_.content[offset_] : '\0';
        }
        return n;
    }

private:
    FakeSteamClient& owner_;
    std::size_t reads_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace

// The library's functions, with the access to the fake that they need.
struct FakeSteamClientAccess {
    // Gives an empty suffix when the operation runs on its own object, and otherwise the
    // wrong-object mark.
    static std::string on(void* self, const FakeSteamClient::Object& expected) {
        return self == &expected ? "" : " on a wrong object";
    }

    static FakeSteamClient& owner(void* self) { return *static_cast<FakeSteamClient::Object*>(self)->owner; }

    static void record(void* self, bool misplaced, const FakeSteamClient::Object& expected, std::string event) {
        owner(self).note((misplaced ? "misplaced " : "") + event + on(self, expected));
    }

    // The Misplaced=true instantiation is what misplace() installs; it records the same event with
    // "misplaced " before it.
    template <bool Misplaced>
    static std::uint32_t openConnection(void* self) {
        FakeSteamClient& fake = owner(self);
        record(self, Misplaced, fake.engine_, "engine 0");
        return fake.connection;
    }

    template <bool Misplaced>
    static void releaseConnection(void* self, std::uint32_t connection) {
        record(self, Misplaced, owner(self).engine_, "engine 1 (" + std::to_string(connection) + ")");
    }

    template <bool Misplaced>
    static std::uint32_t attachUser(void* self, std::uint32_t connection) {
        FakeSteamClient& fake = owner(self);
        record(self, Misplaced, fake.engine_, "engine 3 (" + std::to_string(connection) + ")");
        return fake.user;
    }

    template <bool Misplaced>
    static void releaseUser(void* self, std::uint32_t connection, std::uint32_t user) {
        record(self, Misplaced, owner(self).engine_,
               "engine 6 (" + std::to_string(connection) + ", " + std::to_string(user) + ")");
    }

    template <bool Misplaced>
    static void* gameRequests(void* self, std::uint32_t user, std::uint32_t connection) {
        FakeSteamClient& fake = owner(self);
        record(self, Misplaced, fake.engine_,
               "engine 13 (" + std::to_string(user) + ", " + std::to_string(connection) + ")");
        // Hands out the requests object, whose table holds operation 193, or null when
        // requestsNull is set.
        return fake.requestsNull ? nullptr : &fake.requests_;
    }

    template <bool Misplaced>
    static void connectRequest(void* self, const char* address, const char* text) {
        record(self, Misplaced, owner(self).requests_,
               "requests 193 (" + std::string(address) + ", " + std::string(text) + ")");
    }

    static void unexpected(void* self) {
        FakeSteamClient& fake = owner(self);
        fake.note(std::string("unexpected ") + (self == &fake.engine_ ? "engine" : "requests") + " operation");
    }

    // A plain function pointer carries no object, so the factory reaches the loaded fake through
    // current.
    static void* createInterface(const char* version, int* code) {
        current->note(std::string("CreateInterface ") + version + (code ? " non-null" : " null"));
        return current->engineNull ? nullptr : &current->engine_;
    }

    template <bool Misplaced>
    static std::uintptr_t operation(FakeSteamClient::Interface which, std::size_t position) {
        // Every requests position other than 193, and every engine position other than 0, 1, 3, 6
        // and 13, maps to unexpected.
        if (which == FakeSteamClient::Interface::requests) {
            return position == 193 ? addressOf(&connectRequest<Misplaced>) : addressOf(&unexpected);
        }
        switch (position) {
            case 0:
                return addressOf(&openConnection<Misplaced>);
            case 1:
                return addressOf(&releaseConnection<Misplaced>);
            case 3:
                return addressOf(&attachUser<Misplaced>);
            case 6:
                return addressOf(&releaseUser<Misplaced>);
            case 13:
                return addressOf(&gameRequests<Misplaced>);
            default:
                return addressOf(&unexpected);
        }
    }
};

namespace {

class FakeModule final : public LoadedModule {
public:
    explicit FakeModule(FakeSteamClient& owner) : owner_(owner) {
        // Loading a second fake while another is loaded throws, but the same fake may hold several
        // loads at once.
        if (current != nullptr && current != &owner) throw std::logic_error("one loaded FakeSteamClient at a time");
        current = &owner;
        ++currentLoads;
    }
    ~FakeModule() override {
        if (--currentLoads == 0) current = nullptr;
        owner_.note("free");
    }

    std::uintptr_t address() const override { return FakeSteamClient::kLoadAddress; }

    std::uintptr_t exportAddress(const char* name) const override {
        owner_.note(std::string("export ") + name);
        // Any name other than CreateInterface, or any name at all when factoryMissing is set,
        // gives address 0.
        if (owner_.factoryMissing || std::strcmp(name, "CreateInterface") != 0) return 0;
        return addressOf(&FakeSteamClientAccess::createInterface);
    }

private:
    FakeSteamClient& owner_;
};

}  // namespace

// The tables reach positions 13 and 193, and every slot is filled, unused ones with unexpected.
// The tables are declared before engine_ and requests_, so their data() pointers exist when the
// Objects take them, and the vectors are never resized afterwards.
FakeSteamClient::FakeSteamClient()
    : engineTable_(14),
      requestsTable_(194),
      engine_{engineTable_.data(), this},
      requests_{requestsTable_.data(), this} {
    for (std::size_t i = 0; i < engineTable_.size(); ++i) {
        engineTable_[i] = FakeSteamClientAccess::operation<false>(Interface::engine, i);
    }
    for (std::size_t i = 0; i < requestsTable_.size(); ++i) {
        requestsTable_[i] = FakeSteamClientAccess::operation<false>(Interface::requests, i);
    }
}

FakeSteamClient::~FakeSteamClient() = default;

void FakeSteamClient::misplace(Interface which, std::size_t position) {
    auto& table = which == Interface::engine ? engineTable_ : requestsTable_;
    // at() throws for a position outside the table. Only this entry changes, so pin() still
    // reports the true place.
    table.at(position) = FakeSteamClientAccess::operation<true>(which, position);
}

SteamClientPin FakeSteamClient::pin() {
    // The digest covers the same bytes that FakeFile serves, content and then zeroPadding zeros;
    // sizeOverride and read faults do not change it.
    std::string bytes = content;
    bytes.append(static_cast<std::size_t>(zeroPadding), '\0');
    digest_ = sha256Hex(bytes);
    const auto offset = [](Interface which, std::size_t position) {
        // Offsets are taken from kLoadAddress, the address FakeModule reports.
        return static_cast<std::uint64_t>(FakeSteamClientAccess::operation<false>(which, position) - kLoadAddress);
    };
    return SteamClientPin{digest_,
                          offset(Interface::engine, 0),
                          offset(Interface::engine, 1),
                          offset(Interface::engine, 3),
                          offset(Interface::engine, 6),
                          offset(Interface::engine, 13),
                          offset(Interface::requests, 193)};
}

std::unique_ptr<LockedFile> FakeSteamClient::open(const std::filesystem::path& path) {
    note("open");
    openedPath = path;
    // openedPath is kept even when the open fails.
    if (openFails) return nullptr;
    return std::make_unique<FakeFile>(*this);
}

bool FakeSteamClient::set(const std::wstring& name, const std::wstring& value) {
    note("set " + toNarrow(name) + "=" + toNarrow(value));
    // Any other name succeeds, but nothing is stored.
    return name != refusedVariable;
}

std::unique_ptr<LoadedModule> FakeSteamClient::loadWithOwnFolder(const std::filesystem::path& path) {
    note("load");
    loadedPath = path;
    if (loadFails) return nullptr;
    return std::make_unique<FakeModule>(*this);
}

std::unique_ptr<LoadedModule> FakeSteamClient::loadFromSystem32(const std::wstring& fileName) {
    note("load from System32 " + toNarrow(fileName));
    // Always fails, since no System32 library exists here, but the attempt is recorded.
    return nullptr;
}

}  // namespace quorvel::testing
