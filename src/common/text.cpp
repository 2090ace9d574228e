/*
 * Converts between UTF-8 narrow strings and wide strings whose unit width kUtf16 fixes at compile
 * time. toWide and toWideLenient share decode, which steps through the input with decodeUtf8 and
 * writes each scalar value through appendWide. toNarrow goes the other way: it joins surrogate
 * pairs on 16-bit builds and writes through appendUtf8. No function keeps state between calls.
 */
#include "common/text.hpp"

#include "common/error.hpp"

#include <cstdint>
#include <type_traits>

namespace quorvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kUtf16 = sizeof(wchar_t) == 2;

// Decodes one scalar value at `i`; returns false (and leaves `i`) on an ill-formed sequence.
bool decodeUtf8(std::string_view in, std::size_t& i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        i += 1;
        return true;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // Leads C0 and C1 could only start overlong two-byte forms, and F5 to FF only values above
    // U+10FFFF, so they fail in the final branch, as does a stray continuation byte 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (in.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    // C3 A9 builds (0x03 << 6) | 0x29 = 0xE9. E0 80 80 builds 0, under the three-byte minimum
    // 0x800, so that overlong form fails. ED A0 80 builds the surrogate 0xD800 and F4 90 80 80
    // builds 0x110000, and both fail too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    out = value;
    i += length;
    return true;
}

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (kUtf16) {
        // On 16-bit builds a value above the BMP becomes a pair: U+1F600 minus 0x10000 is 0xF600,
        // giving high unit 0xD83D and low unit 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC is written as E2 82 AC. Callers pass only scalar values, since toNarrow replaces
        // surrogates and values above U+10FFFF first.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <bool Lenient>
std::wstring decode(std::string_view utf8) {
    std::wstring out;
    // Each input byte yields at most one wide unit (a four-byte sequence yields at most two), so
    // this reserve is an upper bound.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (decodeUtf8(utf8, i, cp)) {
            appendWide(out, cp);
        } else if constexpr (Lenient) {
            appendWide(out, kReplacement);
            // Only the lead byte is skipped, so a truncated E2 82 at the end gives two U+FFFD. E2
            // fails for lack of bytes, then 82 fails as a lead.
            ++i;
        } else {
            throw UserError("Invalid UTF-8");
        }
    }
    return out;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    return decode<false>(utf8);
}

std::wstring toWideLenient(std::string_view utf8) {
    return decode<true>(utf8);
}

std::wstring fromUtf16(std::u16string_view units) {
    std::wstring out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        if constexpr (!kUtf16) {
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
                const char32_t low = units[i + 1];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        out.push_back(static_cast<wchar_t>(unit));
    }
    return out;
}

std::wstring lowerCopy(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& unit : out) {
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    }
    return out;
}

std::string toNarrow(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
        if constexpr (kUtf16) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
                const char32_t low = static_cast<std::uint16_t>(wide[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // A lone surrogate, or on 32-bit builds any unit above U+10FFFF, is written as EF BF BD,
        // the UTF-8 form of U+FFFD, so every sequence written is well-formed.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<std::uint64_t> parseDigits(std::wstring_view text, std::size_t maxDigits) {
    // With maxDigits 4, "0042" gives 42, "12345" fails on its length before any digit is read, and
    // "4a" fails at the letter.
    if (text.empty() || text.size() > maxDigits || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

}  // namespace quorvel
