// The wire format between the game and the game server: one JSON object per WebSocket text message, "type"
// first. Outgoing messages are built as text (string values through jsonQuote); incoming ones are parsed with
// the JSON reader and read member by member, every number checked before it reaches an integer.
// Depends on core only (the server links this file too).
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

struct Settings;

// The JSON string literal of a byte string: bytes below 32 as \u00XX, a backslash before '"' and '\', every
// other byte (UTF-8, 127) copied as it is.
std::string jsonQuote(const std::string& text);

// True when `text` is exactly one well-formed JSON value (surrounding blanks allowed). The reader is forgiving,
// so a message cut short would otherwise be acted on with half of its members.
bool jsonComplete(const std::string& text);

// Numbers from outside input: a non-number, NaN or infinity reads as `def`; anything else is clamped to
// [lo, hi] and then truncated toward zero, so no value is out of range for the integer it goes into.
int64_t jsonInt(const JVal& v, int64_t lo, int64_t hi, int64_t def);
// A finite number, else `def`.
double jsonFinite(const JVal& v, double def);
// The string value, else empty.
const std::string& jsonStr(const JVal& v);

// Adds `add` to `money`, saturating at the int32 range's ends.
int32_t addMoney(int32_t money, int64_t add);

// A rider's online look.
struct Kit {
    int32_t bike = 0;    // 0..4
    int32_t finish = 0;  // 0..4
    uint32_t paint = 0xD8102A;
    uint32_t accent = 0x151216;
    uint32_t wheels = 0x151216;
    uint32_t suit = 0xD8102A;
    uint32_t helmet = 0xF2EFE9;
};
bool operator==(const Kit& a, const Kit& b);

constexpr int kRidePosCount = 13;

namespace on {

// [bike,"paint","accent","wheels","suit","helmet",finish] of a Kit (colours as six lower-case hex digits).
std::string kitArray(const Kit& k);
// The player's Kit from the garage fields of `s`, as kitArray writes it.
std::string kitJson(const Settings& s);
// A Kit from a JSON value: the default Kit unless it is an array of exactly 7 elements; bike and finish
// clamped to 0..4, colours parsed as hex text (0 when not a string or not hex).
Kit readKit(const JVal& v);

// The 13 numbers of a rider state as a JSON array with three decimals: index 0 clamped to +-1,000,000,
// index 2 to 0..130, the rest to +-230; a number that is not finite goes out as 0.000.
std::string ridePosJson(const float pos[kRidePosCount]);
// Reads a rider state with the same limits; missing, mistyped or non-finite entries read as 0. False (and all
// zeros) unless the value is an array.
bool readRidePos(const JVal& v, float pos[kRidePosCount]);

// Outgoing session messages. The results of login, register and resume hold secrets: callers wipe them.
std::string loginMsg(const std::string& name, const std::string& password);
std::string registerMsg(const std::string& name, const std::string& password, const std::string& confirm);
std::string resumeMsg(const std::string& name, const std::string& token);
std::string logoutMsg(const std::string& token);
std::string claimMsg(const std::string& event);
std::string saveMsg(const std::string& kitArrayText, const std::string& progressText);
std::string pingMsg(int64_t sentMs);

}  // namespace on
