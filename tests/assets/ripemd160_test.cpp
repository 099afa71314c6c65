// RIPEMD-160 on the published vectors and on the lengths around the closing block.
#include "assets/ripemd160.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Hashes known inputs and compares the digest, as lower-case hex, with fixed expected strings. The
// calls run in a set order on one context: ripemd160_init, any number of ripemd160_update calls,
// ripemd160_final, and only then is ctx.digest read. The tests vary how the input is cut into
// updates, which must not change the result, and reuse a context after a new init. The last test
// goes the other way and matches hex text against a binary digest.
std::string hex_of(const uint8_t digest[20])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 20; i++) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

// One-shot form: a fresh context and a single update, so its result is the reference for the split
// runs. Passing data.size() lets the input hold zero bytes, which pattern can produce.
std::string hash(const std::string &data)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, data.data(), data.size());
    ripemd160_final(&ctx);
    return hex_of(ctx.digest);
}

// Because 7 is odd, the values (i * 7 + 3) & 0xff repeat only after 256 bytes. The longest input
// here is 128, so no two bytes are equal and a lost, doubled or swapped byte changes the data
// hashed.
std::string pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += (char)((i * 7 + 3) & 0xff);
    return s;
}
} // namespace

TEST(Ripemd160, PublishedVectors)
{
    std::string digits8;
    for (int i = 0; i < 8; i++)
        digits8 += "1234567890";
    struct {
        std::string text;
        const char *hex;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {digits8, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hash(c.text), c.hex) << c.text.substr(0, 60);
}

TEST(Ripemd160, ClosingBlockLengths)
{
    // 55 bytes close in one block, 56 and more need a second; digests from an independent implementation.
    struct {
        // Padding adds one marker byte and an 8-byte length: 55 + 9 = 64 just fills a block. The
        // same edge returns at 119 + 9 = 128, while 120 needs a third block. 63, 64 and 65
        // surround a full block of data.
        size_t length;
        const char *hex;
    } cases[] = {
        {55, "ced4a416d2eddc4c54a59c57fa299bc86af70de9"},
        {56, "581330764dcfaa5bbe4de58601aa56a838cc58d7"},
        {63, "f946627df85129e38a6142b694aed087f2f85d71"},
        {64, "6049fc18acb2ba0205d12fbf2ebc57628031d28c"},
        {65, "a03bc7711af42632ce8e675adbdc1d690a850f07"},
        {119, "22d9d4f2a6368b58145202e9ffa1479f0a13fd11"},
        {120, "c7ca324844fcb190fb8a9e7d843251391e2556de"},
        {128, "0612b629dd5aedbd608df63782bac221b62336df"},
    };
    for (const auto &c : cases) {
        std::string data = pattern(c.length);
        EXPECT_EQ(hash(data), c.hex) << c.length;
        // Every split into two updates, and byte by byte, gives the one-shot digest.
        for (size_t cut = 0; cut <= c.length; cut++) {
            Ripemd160 ctx;
            ripemd160_init(&ctx);
            ripemd160_update(&ctx, data.data(), cut);
            // At cut 0 the first update is empty, and at cut == c.length the second is, so
            // zero-length updates must leave the state alone.
            ripemd160_update(&ctx, data.data() + cut, c.length - cut);
            ripemd160_final(&ctx);
            ASSERT_EQ(hex_of(ctx.digest), c.hex) << c.length << " cut at " << cut;
        }
        Ripemd160 ctx;
        ripemd160_init(&ctx);
        // The loop variable b is overwritten on the next pass, so update has to consume the byte
        // before it returns.
        for (char b : data)
            ripemd160_update(&ctx, &b, 1);
        ripemd160_final(&ctx);
        EXPECT_EQ(hex_of(ctx.digest), c.hex) << c.length << " byte by byte";
    }
}

TEST(Ripemd160, CountAndReuse)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    std::string chunk(1000, 'a');
    // 1000 is 15 blocks of 64 plus 40 bytes, so successive chunks start at different offsets
    // within a block.
    for (int i = 0; i < 1000; i++)
        ripemd160_update(&ctx, chunk.data(), chunk.size());
    // The counter holds bytes, not bits: 1000 * 1000. That is below 2^32, so nothing carries into
    // count_hi.
    EXPECT_EQ(ctx.count_lo, 1000000u);
    EXPECT_EQ(ctx.count_hi, 0u);
    ripemd160_final(&ctx);
    EXPECT_EQ(hex_of(ctx.digest), "52783243c1697bdbe16d37f97f68f08325dc1528");
    // A new hash starts with init.
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    EXPECT_EQ(hex_of(ctx.digest), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Ripemd160, EqualsHex)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    const uint8_t *d = ctx.digest;
    EXPECT_EQ(ripemd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 1);
    EXPECT_EQ(ripemd160_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", d), 1);
    // These two differ from the digest in one digit, first the last one and then the first, so
    // both ends must be compared.
    EXPECT_EQ(ripemd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", d), 0);
    EXPECT_EQ(ripemd160_equals_hex("9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 0);
    // Short or malformed texts never match and are never read past their end.
    EXPECT_EQ(ripemd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bf", d), 0);
    EXPECT_EQ(ripemd160_equals_hex("", d), 0);
    // A space and 39 digits make 40 characters, so the length alone cannot reject this text.
    EXPECT_EQ(ripemd160_equals_hex(" 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", d), 0);
    // Only the first 40 digits count; whatever follows them is ignored.
    EXPECT_EQ(ripemd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfcff", d), 1);
}
