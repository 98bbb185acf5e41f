// Writer and reader of the ghost file's text, in the C locale whatever the process locale.
#include "sim/ghost_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/textio.h"

namespace {

// White-space separated tokens of the C locale.
struct Tokens {
  std::string_view text;
  size_t pos = 0;
  // Yields an empty view once the text is used up, which both readers treat as failure. The views
  // point into the caller's text, so nothing is copied.
  std::string_view next() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
  }
  // A finite float filling the whole token.
  bool readFloat(float& out) {
    const std::string_view t = next();
    if (t.empty()) return false;
    const char* first = t.data();
    // from_chars takes no leading plus, so one is stepped over. A lone "+" leaves nothing to parse
    // and fails.
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
  }
  bool readUnsigned(uint64_t& out) {
    const std::string_view t = next();
    if (t.empty()) return false;
    const char* first = t.data();
    if (*first == '+') ++first;
    // For an unsigned target from_chars refuses a minus sign, and a number beyond 64 bits comes
    // back as an error instead of wrapping.
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  }
};

}  // namespace

std::string ghostText(float bestTime, const std::vector<GhostSample>& samples) {
  std::string out = fmtFloat(bestTime) + " " + std::to_string(samples.size()) + "\n";
  for (const GhostSample& s : samples) {
    for (float v : {s.time, s.distance, s.lateral, s.height, s.heading, s.flip, s.spin, s.wheelie, s.stoppie,
                    s.superman})
      out += fmtFloat(v) + " ";
    out += std::to_string((s.airborne ? 1 : 0) + (s.besideLoop ? 2 : 0)) + "\n";
  }
  return out;
}

bool parseGhostText(std::string_view text, float& bestTime, std::vector<GhostSample>& samples) {
  bestTime = 0;
  samples.clear();
  Tokens in{text};
  float best = 0;
  uint64_t n = 0;
  // Non-finite numbers are refused: a NaN best time could never be beaten.
  if (!in.readFloat(best) || !in.readUnsigned(n)) return false;
  // The count comes from the file, so nothing is reserved from it. A huge count simply ends at the
  // first token that fails to read.
  for (uint64_t i = 0; i < n; ++i) {
    GhostSample s;
    uint64_t flags = 0;
    bool ok = true;
    // Must keep the order ghostText writes. After one failure the short-circuit stops further
    // tokens being consumed.
    for (float* v : {&s.time, &s.distance, &s.lateral, &s.height, &s.heading, &s.flip, &s.spin, &s.wheelie,
                     &s.stoppie, &s.superman})
      ok = ok && in.readFloat(*v);
    if (!ok || !in.readUnsigned(flags)) break;
    // Flags 3 sets both fields; higher bits are ignored.
    s.airborne = (flags & 1) ? 1 : 0;
    s.besideLoop = (flags & 2) ? 1 : 0;
    samples.push_back(s);
  }
  // Matches the minimum ghostGap asks for. bestTime stays 0 on this path.
  if (samples.size() < 3) {
    samples.clear();
    return false;
  }
  bestTime = best;
  return true;
}
