/*
 * Implements the registry seam over FakeRegistry's two maps. Reads look up a key and then a value
 * name in the REG_SZ or the REG_DWORD map, createKey hands out a FakeRegistryKey whose setters
 * write into those maps, and deleteTree removes a key together with every key below it. Each call
 * is reported to the log before its scripted refusal is checked, so refused operations still
 * appear. Keys count themselves in openKeys until destroyed.
 */
#include "support/fake_registry.hpp"

#include "common/text.hpp"

namespace quorvel::testing {
namespace {

class FakeRegistryKey final : public RegistryKey {
public:
    FakeRegistryKey(FakeRegistry& registry, std::wstring key) : registry_(registry), key_(std::move(key)) {
        ++registry_.openKeys;
    }
    ~FakeRegistryKey() override {
        --registry_.openKeys;
        registry_.events.push_back(L"close " + key_);
        // The close goes to the log as a note rather than a call, since it happens in a
        // destructor.
        if (registry_.log != nullptr) registry_.log->note("registry close " + toNarrow(key_));
    }

    bool setString(const std::wstring& name, const std::wstring& data) override {
        registry_.report(L"set " + key_ + L"|" + name);
        registry_.events.push_back(L"set " + key_ + L"|" + name);
        // Both setters record the attempt first, so a refused write shows in events but leaves
        // both maps untouched.
        if (registry_.refusedValues.count({key_, name})) return false;
        registry_.values[key_][name] = data;
        registry_.dwords[key_].erase(name);  // a value has one type: the new one
        return true;
    }

    bool setDword(const std::wstring& name, std::uint32_t data) override {
        registry_.report(L"set " + key_ + L"|" + name);
        registry_.events.push_back(L"set " + key_ + L"|" + name);
        if (registry_.refusedValues.count({key_, name})) return false;
        registry_.dwords[key_][name] = data;
        // Erasing the name from the other map keeps one type for each value, so a later readString
        // of a name set by setDword finds nothing.
        registry_.values[key_].erase(name);
        return true;
    }

private:
    FakeRegistry& registry_;
    std::wstring key_;
};

// Two-level lookup shared by both value maps; gives null when either the key or the name is
// absent.
template <typename Value>
const Value* find(const std::map<std::wstring, std::map<std::wstring, Value>>& keys, const std::wstring& subKey,
                  const std::wstring& name) {
    const auto key = keys.find(subKey);
    if (key == keys.end()) return nullptr;
    const auto value = key->second.find(name);
    return value == key->second.end() ? nullptr : &value->second;
}

}  // namespace

std::optional<std::wstring> FakeRegistry::readString(const std::wstring& subKey, const std::wstring& name,
                                                     std::uint32_t maxBytes) const {
    report(L"read " + subKey + L"|" + name);
    const std::wstring* value = find(values, subKey, name);
    // The registry keeps strings in UTF-16, two bytes a character whatever this build's wchar_t.
    if (value == nullptr || (value->size() + 1) * 2 > maxBytes) return std::nullopt;
    // A value with an embedded NUL reads back only up to it; with none, find gives npos and substr
    // keeps the whole string.
    return value->substr(0, value->find(L'\0'));
}

std::optional<std::uint32_t> FakeRegistry::readDword(const std::wstring& subKey, const std::wstring& name) const {
    report(L"read " + subKey + L"|" + name);
    const std::uint32_t* value = find(dwords, subKey, name);
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::unique_ptr<RegistryKey> FakeRegistry::createKey(const std::wstring& subKey) {
    report(L"create " + subKey);
    events.push_back(L"create " + subKey);
    if (refusedKeys.count(subKey)) return nullptr;
    return std::make_unique<FakeRegistryKey>(*this, subKey);
}

bool FakeRegistry::deleteTree(const std::wstring& subKey) {
    report(L"delete " + subKey);
    events.push_back(L"delete " + subKey);
    // An empty subKey and a scripted refusal both fail with nothing removed, though the attempt is
    // still recorded.
    if (subKey.empty() || refusedDeletes.count(subKey)) return false;
    const auto below = [&](const std::wstring& key) {
        // A key is below subKey when it is equal to it or starts with subKey plus a backslash, so
        // deleting A\B removes A\B\C but not A\BC.
        return key == subKey || key.rfind(subKey + L"\\", 0) == 0;
    };
    std::erase_if(values, [&](const auto& entry) { return below(entry.first); });
    std::erase_if(dwords, [&](const auto& entry) { return below(entry.first); });
    return true;
}

void FakeRegistry::report(const std::wstring& event) const {
    if (log != nullptr) log->call("registry " + toNarrow(event));
}

}  // namespace quorvel::testing
