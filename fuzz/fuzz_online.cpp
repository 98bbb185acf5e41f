// Server messages of every type into the online session's handler, signed in, resuming or neither. The shell
// around the session (form, profile files, toasts, the connection's backend) is reduced to stand-ins here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/profiles.h"
#include "app/settings.h"
#include "online/art.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/secret.h"
#include "online/session.h"

// ---- Stand-ins for the shell ----
SignInForm signInForm;
SignInForm::SignInForm() {}
std::string profileName;
uint32_t profileHashIterations = 1;
bool onlineEnabled = true;
std::filesystem::path profileDir;
std::string toastText;
double rttMs = -1;
static Settings live;
Settings& liveSettings() { return live; }
void setRaceGhostDir(const std::filesystem::path&) {}
void profileActivated(const std::string&) {}
void showToast(const std::string& text) { toastText = text; }
std::string formatMoney(int64_t n) { return std::to_string(n); }
// Index of the first character other than a letter, digit, '_' or '-', or -1 when there is none:
// "ab c" gives 2. The cast to unsigned char matters because isalnum is undefined for negative
// values.
int64_t findBadNameChar(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_' && c != '-') return int64_t(i);
  }
  return -1;
}
// Hashing and password matching always fail here, so session code that calls them only gets the
// failure result.
bool hashPassword(uint8_t*) { return false; }
bool passwordFileMatches(const std::filesystem::path&) { return false; }
void wipePasswords(SignInForm& f) {
  wipeText(f.password);
  wipeText(f.confirm);
}
void secureZero(void* p, size_t n) {
  // Writes through a volatile pointer must be kept by the compiler, even when the memory is not
  // read again.
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n--) *b++ = 0;
}
// Sessions by path string, held in memory, so storing, loading and deleting them touches no disk.
static std::map<std::string, std::string> kept;
bool storeSession(const std::filesystem::path& p, const std::string& s) {
  kept[p.string()] = s;
  return true;
}
bool loadSession(const std::filesystem::path& p, std::string& out) {
  auto it = kept.find(p.string());
  // An unknown path leaves out as it was.
  if (it == kept.end()) return false;
  out = it->second;
  return true;
}
void deleteSession(const std::filesystem::path& p) { kept.erase(p.string()); }
// The race and the event pictures stay out of this target: their reactions are stand-ins.
namespace on {
void pollDownloads() {}
void prepare(const JVal&) {}
void onGo(const JVal&) {}
void onFrame(const JVal&) {}
void onHit(const JVal&) {}
void onFinish(const JVal&) {}
void onDeparted(const JVal&) {}
void onResults(const JVal&) {}
void updateRemotes(float) {}
void leaveRace(const std::string&) {}
}  // namespace on
// The leaderboard screen's view state, which a new board request resets.
float boardScroll = 0;
int selectedBoardRow = -1;
void netRun(NetClient&) {}
// Every send reports failure, so no message leaves the process.
bool netSend(NetClient&, const std::string&) { return false; }
void netAbort(NetClient&) {}

// Sixteen entries, one for each value of the low four mode bits; the mask in the entry point
// relies on that count.
static const char* const kTypes[] = {"hello", "auth",  "authError", "revoked", "pong", "notice",   "lobby", "events",
                                     "board", "prepare", "go",      "frame",   "hit",  "finish", "departed", "results"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs on the first input only, so the directory is set up once per
  // process.
  static bool once = [] {
    profileDir = std::filesystem::temp_directory_path() / "qb_fuzz_online";
    std::filesystem::create_directories(profileDir);
    return true;
  }();
  (void)once;
  // An empty input has no mode byte to read.
  if (size < 1) return 0;
  // Bits 0-3 pick the message type, 0x10 signs in and 0x20 resumes: 0x16 is a signed-in "lobby"
  // message.
  const uint8_t mode = data[0];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  // Session and settings start afresh before the mode bits are applied, so neither carries over
  // from the previous input.
  on::resetSession();
  live = Settings();
  on::signedIn = mode & 0x10;
  on::resuming = mode & 0x20;
  if (on::signedIn) {
    on::accountName = "Nova";
    on::sessionToken = "tok";
  }
  if (on::resuming) on::resumeMessage = "{\"type\":\"resume\"}";
  // Three tries on one session, each meeting the state the last one left: the raw body, then the
  // body behind a chosen type, without and with a closing brace. A body of "a":1} completes the
  // second form, and "a":1 the third.
  on::handle(body);
  on::handle(std::string("{\"type\":\"") + kTypes[mode & 15] + "\"," + body);
  on::handle(std::string("{\"type\":\"") + kTypes[mode & 15] + "\"," + body + "}");
  return 0;
}
