/*
 * Checks sha256Hex, which returns a 64-character lowercase hex digest, against known SHA-256
 * vectors. The vectors are "abc", the empty string, a 56-byte message needing a second padding
 * block, and one million 'a' characters.
 */
#include "platform/sha256.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Sha256Hex, MatchesPublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Only the first 20 characters label a failure, so the million-character input is not printed
    // whole.
    for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.substr(0, 20);
}

}  // namespace
}  // namespace quorvel
