/*
 * Checks the JSON text the game writes and how it reads text and numbers that come from outside.
 * Strings must survive quoting, cut or broken messages must be refused, and numbers must be
 * brought into range before they become integers. Kits and ride positions are tested in both
 * directions: the written text is compared exactly and then given to the reader. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/settings.h"
#include "core/json.h"
#include "online/protocol.h"

namespace {

// Builds a number value by hand, because JSON text has no spelling for NaN or infinity. Type 2
// marks a number.
JVal num(double d) {
  JVal v;
  v.type = 2;
  v.number = d;
  return v;
}
// Type 3 marks a string. It lets a test check that the type is looked at before the number is
// used.
JVal str() {
  JVal v;
  v.type = 3;
  return v;
}

// Strings that contain a zero byte are built with an explicit length, since construction from a
// bare literal stops at the first zero. Byte 0x7f is not below 0x20, so it passes through
// unescaped.
TEST(JsonQuote, EscapesQuotesBackslashesAndControlBytesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string("a\"b\\\t"), "\"a\\\"b\\\\\\u0009\""},
      {"", "\"\""},
      {std::string("\n\x1f", 2), "\"\\u000a\\u001f\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // UTF-8 bytes kept as they are
      {"/", "\"/\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonQuote(c.in), c.out) << c.in;
}

TEST(JsonQuote, EveryByteRoundTripsThroughTheReaderInsideACompleteMessage) {
  std::string all;
  // The counter is an int because a char could never reach 256. Zero is left out here and added
  // last, which also shows that the reader doesn't stop at an escaped zero in a string.
  for (int b = 1; b < 256; ++b) all += char(b);
  all += std::string(1, '\0');
  const std::string msg = "{\"type\":\"notice\",\"message\":" + jsonQuote(all) + "}";
  EXPECT_TRUE(jsonComplete(msg));
  JVal v = parseJson(msg);
  EXPECT_EQ(v.get("message").string, all);
}

// A message may be surrounded by white space but must hold exactly one value. Cut text and
// trailing bytes are refused, so half a message can't be acted on.
TEST(JsonComplete, AcceptsWholeValuesAndRefusesCutOrBrokenOnes) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{\"type\":\"hello\",\"now\":1.5e12}", true},
      {"  {\"a\":[1,-0.5,true,false,null,{\"b\":\"\\u00e9\\n\"}]} \n", true},
      {"[]", true},
      {"{}", true},
      {"{\"type\":\"hello\",\"now\":17", false},  // cut short
      {"{\"type\":\"hel", false},
      {"{\"type\":\"hello\"}}", false},  // trailing bytes
      {"{\"type\":\"hello\",}", false},
      {"{\"type\" \"hello\"}", false},
      {"{type:\"hello\"}", false},
      {"{\"n\":01}", false},
      {"{\"n\":1.}", false},
      {"{\"n\":NaN}", false},
      {"{\"n\":tru}", false},
      {"{\"s\":\"a\\x\"}", false},
      {"{\"s\":\"\\u12\"}", false},
      {"{\"s\":\"a\nb\"}", false},  // raw control byte inside a string
      {"", false},
      {"{\"a\":1}{\"a\":2}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonComplete(c.text), c.ok) << c.text;
  // The depth limit lies somewhere between these two: 200 nested arrays pass, while 5000 are
  // refused although their brackets balance.
  EXPECT_TRUE(jsonComplete(std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(jsonComplete(std::string(5000, '[') + std::string(5000, ']')));  // deeper than the reader goes
}

// A finite number is cut toward zero and clamped, so 3.9 gives 3 and -3.9 gives -3. NaN, infinity
// and non-numbers give the default instead. The clamp must come before the cast, since converting
// an out-of-range double to an integer is undefined in C++.
TEST(CheckedNumbers, NonFiniteAndHugeValuesNeverReachAnIntegerUnchecked) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    JVal v;
    int64_t lo, hi, def, out;
  } cases[] = {
      {num(3.9), 0, 10, -1, 3},
      {num(-3.9), -10, 10, 0, -3},
      {num(1e300), INT32_MIN, INT32_MAX, 0, INT32_MAX},
      {num(-1e300), INT32_MIN, INT32_MAX, 0, INT32_MIN},
      {num(std::nan("")), 0, 10, 7, 7},
      {num(inf), 0, 10, 7, 7},
      {num(9.2e18), INT64_MIN, INT64_MAX, 0, 9200000000000000000LL},
      {num(1e19), INT64_MIN, INT64_MAX, 0, INT64_MAX},
      {str(), 0, 10, 5, 5},  // a string is not a number
      {JVal(), 0, 10, 5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonInt(c.v, c.lo, c.hi, c.def), c.out) << c.v.number;
  EXPECT_EQ(jsonFinite(num(std::nan("")), -1), -1);
  EXPECT_EQ(addMoney(INT32_MAX - 5, 100), INT32_MAX);
  // Adding 100 to INT64_MAX would overflow even a 64-bit sum, so the limit has to be applied
  // without first forming that sum.
  EXPECT_EQ(addMoney(100, INT64_MAX), INT32_MAX);
  EXPECT_EQ(addMoney(100, 250), 350);
}

TEST(Kit, ReadKitTakesOnlyWholeSevenElementArraysAndChecksEachElement) {
  const Kit def;
  // Six elements, an object and eight elements are all refused as a whole and give the default
  // kit, so a partly read kit can't result.
  EXPECT_EQ(on::readKit(parseJson("[1,\"000000\",\"000000\",\"000000\",\"000000\",\"000000\"]")), def);
  EXPECT_EQ(on::readKit(parseJson("{\"bike\":2}")), def);
  EXPECT_EQ(on::readKit(parseJson("[1,2,3,4,5,6,7,8]")), def);

  // Elements are checked one by one: bike 7 is clamped to 4, finish -3 to 0, "zz" is no hex and
  // becomes 0, and "ff" is read as 0x0000FF. One bad element doesn't spoil the others.
  Kit k = on::readKit(parseJson("[7,\"zz\",\"ff\",\"00ff00\",\"1\",\"2\",-3]"));
  EXPECT_EQ(k.bike, 4);
  EXPECT_EQ(k.finish, 0);
  EXPECT_EQ(k.paint, 0u);
  EXPECT_EQ(k.accent, 0xFFu);
  EXPECT_EQ(k.wheels, 0x00FF00u);
  EXPECT_EQ(k.suit, 0x1u);
  EXPECT_EQ(k.helmet, 0x2u);

  // A bike number far beyond the integer range still clamps to 4. The bad elements in between
  // become 0, and the valid helmet colour after them is still read.
  k = on::readKit(parseJson("[1e300,5,\"-1\",\"fffffffff\",null,\"ABCDEF\",NaN]"));
  EXPECT_EQ(k.bike, 4);
  EXPECT_EQ(k.finish, 0);
  EXPECT_EQ(k.paint, 0u);   // not a string
  EXPECT_EQ(k.accent, 0u);  // a sign is not hex
  EXPECT_EQ(k.wheels, 0u);  // longer than a colour
  EXPECT_EQ(k.helmet, 0xABCDEFu);
}

TEST(Kit, KitJsonWritesTheGarageAndReadsBackTheSame) {
  Settings s;
  s.bike = 3;
  s.finish = 2;
  s.paint = 0xFF123456;  // only the low 24 bits are a colour
  s.accent = 0x0000ab;
  s.wheel = 0x102030;
  s.suit = 0xffffff;
  s.helmet = 0;
  const std::string text = on::kitJson(s);
  // The array's order is bike, the five colours, then finish at the end. The top byte of paint is
  // dropped, so 0xFF123456 is written as 123456, and small values are padded to six digits.
  EXPECT_EQ(text, "[3,\"123456\",\"0000ab\",\"102030\",\"ffffff\",\"000000\",2]");
  Kit k = on::readKit(parseJson(text));
  EXPECT_EQ(on::kitArray(k), text);
}

TEST(RidePos, OutOfRangeAndNonFiniteNumbersAreClampedOrZeroed) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  // One value for each position in the array, because the limits differ by position: 2000000 is
  // cut to 1000000, 500 to 230 and -5 to 0. NaN and infinity become 0, and 0.0004 rounds to 0.000
  // with three decimals.
  float pos[kRidePosCount] = {2000000, 500, -5, nan, -inf, 1, 0.0004f, 1, 0, -300, 0.5f, 5, -0.25f};
  const std::string text = on::ridePosJson(pos);
  EXPECT_EQ(text,
            "[1000000.000,230.000,0.000,0.000,0.000,1.000,0.000,1.000,0.000,-230.000,0.500,5.000,-0.250]");
  float back[kRidePosCount];
  ASSERT_TRUE(on::readRidePos(parseJson(text), back));
  EXPECT_EQ(back[0], 1000000.0f);
  EXPECT_EQ(back[9], -230.0f);

  // Reading applies the same limits to what a peer sent.
  ASSERT_TRUE(on::readRidePos(parseJson("[-5e6,1e300,200,\"x\",null]"), back));
  EXPECT_EQ(back[0], -1000000.0f);
  EXPECT_EQ(back[1], 230.0f);
  // This position takes 0 to 130, which is why 200 becomes 130 here and -5 became 0 above.
  EXPECT_EQ(back[2], 130.0f);
  EXPECT_EQ(back[3], 0.0f);
  // The array had only five elements. The positions it doesn't supply are set to 0, not left with
  // the values of the earlier read.
  EXPECT_EQ(back[12], 0.0f);
  EXPECT_FALSE(on::readRidePos(parseJson("{\"pos\":1}"), back));
}

TEST(Messages, SessionMessagesAreCompleteJsonWithTypeFirst) {
  // Holds a quote, a backslash, a newline and a two-byte character, so a builder that pasted its
  // arguments in unquoted would give broken JSON.
  const std::string odd = "a\"\\\n\xc3\xa9";
  const std::string msgs[] = {on::loginMsg(odd, odd),  on::registerMsg("n", "p", odd), on::resumeMsg("n", odd),
                              on::logoutMsg(odd),      on::claimMsg(odd),              on::saveMsg("[0]", odd),
                              on::pingMsg(1700000000123)};
  for (const std::string& m : msgs) {
    EXPECT_TRUE(jsonComplete(m)) << m;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(m.rfind("{\"type\":\"", 0), 0u) << m;
  }
  EXPECT_EQ(on::loginMsg("Nova", "secret1"), "{\"type\":\"login\",\"name\":\"Nova\",\"password\":\"secret1\"}");
  EXPECT_EQ(on::registerMsg("Nova", "pw", "pw"),
            "{\"type\":\"register\",\"name\":\"Nova\",\"password\":\"pw\",\"confirm\":\"pw\"}");
  // A millisecond time must be written with all its digits. An exponent form with few digits would
  // no longer match when the server echoes it.
  EXPECT_EQ(on::pingMsg(1700000000123), "{\"type\":\"ping\",\"sent\":1700000000123}");
  EXPECT_EQ(parseJson(on::resumeMsg("n", odd)).get("token").string, odd);
}

}  // namespace
