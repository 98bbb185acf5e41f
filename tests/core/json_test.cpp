#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/json.h"

namespace {
// Parses exactly the bytes of s from a heap copy with no terminator, so AddressSanitizer sees any overrun.
JVal parseExact(const std::string& s, size_t* consumed = nullptr) {
    std::unique_ptr<char[]> buf(new char[s.size() ? s.size() : 1]);
    std::memcpy(buf.get(), s.data(), s.size());
    JReader r(buf.get(), buf.get() + s.size());
    JVal v = r.parseValue();
    if (consumed) *consumed = static_cast<size_t>(r.p - buf.get());
    return v;
}
}  // namespace

TEST(Json, DocumentedEdgeCases) {
    JVal dup = parseExact(R"({"a":1,"a":2})");
    ASSERT_EQ(dup.type, 5);
    EXPECT_EQ(dup.members.size(), 2u);
    EXPECT_EQ(dup.get("a").num(-1), 1);

    JVal trailing = parseExact("[1,2,]");
    ASSERT_EQ(trailing.array.size(), 3u);
    EXPECT_EQ(trailing.at(2).type, 2);
    EXPECT_EQ(trailing.at(2).number, 0);

    size_t used = 0;
    JVal tru = parseExact("[tru]", &used);
    EXPECT_EQ(tru.at(0).type, 1);
    EXPECT_TRUE(tru.at(0).boolean);
    EXPECT_EQ(used, 5u);  // "tru]" stepped over as four bytes, then the array ends at the end
    EXPECT_EQ(parseExact("nul").type, 0);

    EXPECT_EQ(parseExact(R"("\u00e9")").string, "\xC3\xA9");
    EXPECT_EQ(parseExact(R"("\ud83d\ude00")").string, "\xED\xA0\xBD\xED\xB8\x80");

    EXPECT_EQ(parseExact(R"({"k"=5})").get("k").num(-1), 5);
    EXPECT_EQ(parseExact(R"({"k" 5})").get("k").num(-1), 0);

    EXPECT_EQ(parseExact("").type, 0);
    JVal arr = parseExact("[1]");
    EXPECT_EQ(arr.at(-1).type, 0);
    EXPECT_EQ(arr.at(1).type, 0);
    EXPECT_EQ(arr.get("x").type, 0);
}

TEST(Json, ValuesAndEscapes) {
    JVal v = parseExact(R"( { "n": -12.5e1, "s": "a\"b\\c\/d\n", "t": true, "f": false, "z": null, "o": {}, "e": [] } )");
    ASSERT_EQ(v.type, 5);
    EXPECT_EQ(v.get("n").num(0), -125);
    EXPECT_EQ(v.get("s").string, "a\"b\\c/d\n");
    EXPECT_TRUE(v.get("t").boolean);
    EXPECT_EQ(v.get("f").type, 1);
    EXPECT_FALSE(v.get("f").boolean);
    EXPECT_EQ(v.get("z").type, 0);
    EXPECT_EQ(v.get("o").type, 5);
    EXPECT_EQ(v.get("e").type, 4);
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(parseExact(R"("\u41")").string, "A");  // strtoul stops at the first non-hex byte
}

TEST(Json, TruncatedInputNeverReadsPastEnd) {
    const std::string full = R"({"nodes":[{"name":"Bike","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0.5,-2e3,3,1]}],"s":"\u00e9x","b":true,"n":null})";
    for (size_t n = 0; n <= full.size(); ++n) {
        JVal v = parseExact(full.substr(0, n));
        EXPECT_LE(v.type, 5);
    }
    // A number or \u escape at the very end of the range.
    EXPECT_EQ(parseExact("123").number, 123);
    EXPECT_EQ(parseExact(R"("\u00)").string, std::string(1, '\0'));
    EXPECT_EQ(parseExact(R"("abc\)").string, "abc");
    EXPECT_EQ(parseExact("t").boolean, true);
    EXPECT_EQ(parseExact("fa").type, 1);
}

TEST(Json, LongNumbersAreReadWhole) {
    // A number token longer than any fixed copy must still be read to its end, or its tail ends the array.
    const std::string big = "1000" + std::string(596, '0');
    JVal v = parseExact("[" + big + ",7]");
    ASSERT_EQ(v.array.size(), 2u);
    EXPECT_EQ(v.at(0).type, 2);
    EXPECT_GT(v.at(0).number, 1e300);
    EXPECT_EQ(v.at(1).num(-1), 7);

    size_t used = 0;
    const std::string exact = "1.5" + std::string(700, '0');
    EXPECT_EQ(parseExact(exact, &used).number, 1.5);
    EXPECT_EQ(used, exact.size());
    JVal obj = parseExact("{\"a\":0." + std::string(800, '0') + "1,\"b\":2}");
    EXPECT_EQ(obj.get("a").num(-1), 0);
    EXPECT_EQ(obj.get("b").num(-1), 2);
}

TEST(Json, DeepNestingIsCapped) {
    std::string deep(100000, '[');
    JVal v = parseExact(deep);  // must not overflow the stack
    EXPECT_EQ(v.type, 4);
    std::string objs;
    for (int i = 0; i < 50000; ++i) objs += "{\"a\":";
    EXPECT_EQ(parseExact(objs).type, 5);
}

TEST(Json, SharedNullCannotBeChanged) {
    JVal arr = parseExact("[]");
    const JVal& missing = arr.at(5);
    static_assert(std::is_const_v<std::remove_reference_t<decltype(missing)>>);
    EXPECT_EQ(arr.get("x").type, 0);
    EXPECT_EQ(&arr.get("x"), &arr.at(0));
}
