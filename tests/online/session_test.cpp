// The online session over a stand-in connection (it never opens by itself: each test opens it, fails it and
// speaks for the server) and a hand-driven clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/json.h"
#include "online/net.h"
#include "online/protocol.h"
#include "online/secret.h"
#include "online/session.h"
#include "online/tourney.h"
#include "ui/perf.h"
#include "tests/app/file_helpers.h"

namespace fs = std::filesystem;

namespace {

// Runs the real session code with its surroundings replaced: the connection is a thread that only
// waits, and both clocks are members of the fixture. A test speaks for the server with open(),
// says() and fail(), lets the session react with tick(), and then reads the queued messages. The
// session, the settings and the form are globals, so SetUp() resets them.
class Session : public ::testing::Test {
protected:
  fs::path dir;
  // Both are in milliseconds. tick() moves them together, while some tests move the first alone to
  // measure a delay.
  double mono = 1000000, wall = 1.7e12;
  int connects = 0;

  void SetUp() override {
    // Named after the running test, so tests run side by side in separate processes don't remove
    // each other's files.
    dir = fs::temp_directory_path() / ("qb_session_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    profileDir = dir;
    deviceSettingsPath.clear();
    profileSettingsPath.clear();
#ifdef _WIN32
    _putenv_s("QB_NO_KEYRING", "1");
#else
    // Keeps the tests away from the desktop's keyring, so the session is stored in a file inside
    // the test folder.
    setenv("QB_NO_KEYRING", "1", 1);
#endif
    onlineEnabled = true;
    // A low count keeps the password hashing of local profiles quick. TearDown() puts the normal
    // count back.
    profileHashIterations = 1000;
    signInForm = SignInForm();
    liveSettings() = Settings();
    toastText.clear();
    on::resetSession();
    on::monoClock = [this] { return mono; };
    on::wallClock = [this] { return wall; };
    // Counts the start and then sleeps until the connection is told to stop. The state therefore
    // changes only when a test or the session changes it, never because of a real network.
    net.run = [this](NetClient& c) {
      ++connects;
      std::unique_lock<std::mutex> l(c.lock);
      c.wake.wait(l, [&] { return c.stop.load(); });
    };
  }
  void TearDown() override {
    on::resetSession();
    net.run = netRun;
    profileHashIterations = kProfileIterations;
    profileSettingsPath.clear();
    liveSettings() = Settings();
    fs::remove_all(dir);
  }

  // Only the state changes. The server's "hello" is a separate step that a test must send itself,
  // and some tests depend on the gap between the two.
  void open() { net.state = NetOpen; }
  void fail(const char* text, unsigned long code) { net.fail(text, code); }
  // The message is only queued here. The session sees it at the next tick().
  void says(const std::string& m) { net.received(std::string(m)); }
  // The clocks move before the session runs, so timers that fall due within the step fire in this
  // call. The frame step stays 1/60 s however far the clocks jump, because the waits tested here
  // are measured by the clocks.
  void tick(double advanceMs = 0) {
    mono += advanceMs;
    wall += advanceMs;
    on::tick(1 / 60.0f);
  }
  // Takes the messages straight out of the outgoing queue. The byte count belongs to the queue and
  // has to be cleared with it.
  std::vector<std::string> sent() {
    std::vector<std::string> out(net.outgoing.begin(), net.outgoing.end());
    net.outgoing.clear();
    net.outgoingBytes = 0;
    return out;
  }
  // Empties the whole queue, so messages of other types are lost. A test that needs two types from
  // the same moment must call sent() once and sort the result itself.
  std::vector<std::string> sentOfType(const std::string& type) {
    std::vector<std::string> out;
    for (const std::string& m : sent())
      if (parseJson(m).get("type").string == type) out.push_back(m);
    return out;
  }
  void form(bool create, const std::string& name, const std::string& pw, const std::string& confirm) {
    signInForm.createMode = create;
    signInForm.name = name;
    signInForm.password = pw;
    signInForm.confirm = confirm;
  }
  // Signs in through the form and an "auth" carrying `extra` members.
  void signedInAs(const std::string& name, const std::string& extra = "") {
    // Follows the order of a real sign-in: the form's message is held until "hello" arrives, and
    // "auth" answers it. The extra text is put in after the token, so it has to begin with a
    // comma.
    form(false, name, "secret1", "");
    on::signIn();
    open();
    says("{\"type\":\"hello\",\"now\":1}");
    says("{\"type\":\"auth\",\"name\":\"" + name + "\",\"token\":\"tok1\"" + extra + "}");
    tick();
  }
};

TEST_F(Session, TheFormIsCheckedBeforeAnyConnectionOpens) {
  struct Case {
    bool create;
    std::string name, pw, confirm, message;
    int focus;
  } cases[] = {
      {false, "", "secret1", "", "Use 1-16 letters, numbers, _ or - in your name.", 0},
      {false, std::string(17, 'a'), "secret1", "", "Use 1-16 letters, numbers, _ or - in your name.", 0},
      {false, "No va", "secret1", "", "Use 1-16 letters, numbers, _ or - in your name.", 0},
      {false, "Nov\xc3\xa9", "secret1", "", "Use 1-16 letters, numbers, _ or - in your name.", 0},
      {false, "Nova", "12345", "", "Use a password of at least 6 characters.", 1},
      {true, "Nova", "secret1", "secret2", "Passwords do not match.", 1},
  };
  // No case may open a connection or leave a message waiting. The focus goes to the field to
  // correct, 0 for the name and 1 for the password.
  for (const Case& c : cases) {
    form(c.create, c.name, c.pw, c.confirm);
    on::signIn();
    EXPECT_EQ(signInForm.message, c.message) << c.name;
    EXPECT_EQ(signInForm.focus, c.focus) << c.name;
    EXPECT_EQ(net.state, NetClosed);
    EXPECT_TRUE(on::pendingMessage.empty());
  }
  // Checks the last case only, the one where the two passwords differ.
  EXPECT_TRUE(signInForm.password.empty()) << "a mismatch empties both password fields";
  EXPECT_EQ(connects, 0);

  // The longest name and the shortest password that are accepted. One letter more or one character
  // less is refused in the cases above.
  form(true, std::string(16, 'Z'), "123456", "123456");
  on::signIn();
  EXPECT_EQ(signInForm.message, "Connecting...");
  EXPECT_EQ(net.state, NetConnecting);
  EXPECT_TRUE(signInForm.password.empty()) << "the form keeps no copy of the password while waiting";
  open();
  // The registration goes out only after the greeting, even though the connection is already open.
  says("{\"type\":\"hello\",\"now\":5}");
  tick();
  std::vector<std::string> out = sentOfType("register");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], on::registerMsg(std::string(16, 'Z'), "123456", "123456"));
  EXPECT_TRUE(on::pendingMessage.empty());
}

TEST_F(Session, FirstSignInTakesTheServersProgressAndAReconnectionLeavesTheGameAlone) {
  // The server sends stored progress and two rewards, the second with an absurd amount and a
  // finish number far too high.
  signedInAs("Nova",
             ",\"native\":\"money 1200\\nbike 2\\n\",\"rewards\":[{\"event\":\"cup\",\"label\":\"Podium\",\"money\":300,"
             "\"finish\":3},{\"event\":\"nan\",\"money\":1e300,\"finish\":99}]");
  EXPECT_TRUE(on::signedIn);
  EXPECT_FALSE(signInForm.active);
  EXPECT_EQ(profileName, "Nova");
  // The file name uses the name in lower case, so "Nova" and "nova" share one profile.
  EXPECT_EQ(profileSettingsPath, dir / "online_nova.txt");
  EXPECT_TRUE(fs::is_directory(dir / "online_nova"));
  const Settings& s = liveSettings();
  EXPECT_EQ(s.bike, 2);
  // 1200 + 300 already makes 1500, and the second reward takes the sum past what an int holds.
  EXPECT_EQ(s.money, INT32_MAX) << "a huge reward saturates instead of wrapping";
  EXPECT_TRUE(s.finOwned & (1u << 3));
  std::string stored;
  ASSERT_TRUE(loadSession(on::onlineDatPath(), stored));
  // Name and token are stored as one text with a newline between them.
  EXPECT_EQ(stored, "Nova\ntok1");
#ifndef _WIN32
  EXPECT_EQ((fs::status(on::onlineDatPath()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
#else
  EXPECT_EQ(readAll(on::onlineDatPath()).find("tok1"), std::string::npos) << "never in the clear";
#endif
  // Taken once and then counted by hand, because claims and the save are both needed from the same
  // queue.
  std::vector<std::string> out = sent();
  int claims = 0, saves = 0;
  for (const std::string& m : out) {
    claims += m.find("\"type\":\"claim\"") != std::string::npos;
    saves += m.find("\"type\":\"save\"") != std::string::npos;
  }
  // Each reward is claimed, the absurd one too, so the server stops offering it.
  EXPECT_EQ(claims, 2);
  EXPECT_EQ(saves, 1) << "the first check after auth always saves";

  // The connection drops and comes back: a resume goes out on "hello", and the new "auth" changes the token only.
  liveSettings().money = 50;
  net.close();
  tick(100);
  EXPECT_EQ(net.state, NetConnecting) << "a dropped signed-in connection is opened again";
  open();
  says("{\"type\":\"hello\",\"now\":1}");
  says("{\"type\":\"auth\",\"name\":\"Nova\",\"token\":\"tok2\",\"native\":\"money 9\",\"rewards\":[{\"event\":\"x\","
       "\"money\":5}]}");
  tick();
  EXPECT_EQ(sentOfType("resume").size(), 1u);
  // Progress and rewards are taken only at the first sign-in. Taking them again would undo what
  // the player earned while the connection was down.
  EXPECT_EQ(liveSettings().money, 50);
  ASSERT_TRUE(loadSession(on::onlineDatPath(), stored));
  EXPECT_EQ(stored, "Nova\ntok2");
}

TEST_F(Session, AResumeAgainstAnUnreachableServerBacksOffUpToTwentySeconds) {
  // A session left by an earlier run, which is what resume() starts from.
  ASSERT_TRUE(storeSession(on::onlineDatPath(), "Nova\ntok1"));
  on::resume();
  EXPECT_TRUE(on::resuming);
  EXPECT_EQ(signInForm.message, "Signing in as Nova...");
  // Every attempt fails at once; the gaps between attempts are the back-off.
  std::vector<double> starts;
  // Thirteen attempts need waits of 2, 4 and so on up to 20 s, then 20 s twice more, 150 s in all
  // or about 3000 steps of 50 ms. The limit of 8000 only stops a test that would never end.
  for (int step = 0; step < 8000 && starts.size() < 13; ++step) {
    if (net.state == NetConnecting) {
      starts.push_back(mono);
      fail("server did not answer", 111);
    }
    tick(50);
  }
  ASSERT_EQ(starts.size(), 13u);
  std::vector<double> waits;
  for (size_t i = 1; i < starts.size(); ++i) waits.push_back(starts[i] - starts[i - 1]);
  ASSERT_EQ(waits.size(), 12u);
  for (size_t i = 0; i < waits.size(); ++i) {
    const double want = std::min(2000.0 * double(i + 1), 20000.0);
    // Time moves in steps of 50 ms, so an attempt is noticed a little late. The tolerance of 100
    // ms allows for that.
    EXPECT_NEAR(waits[i], want, 100) << i;
  }
  EXPECT_EQ(signInForm.message.rfind("Can't reach the Quillbrand server. Trying again in ", 0), 0u);
  EXPECT_NE(signInForm.message.find("20s..."), std::string::npos) << signInForm.message;
}

TEST_F(Session, TemporaryRefusalsRetryAndSignInAgainForgetsTheSession) {
  ASSERT_TRUE(storeSession(on::onlineDatPath(), "Nova\ntok1"));
  on::resume();
  open();
  says("{\"type\":\"hello\",\"now\":1}");
  // This refusal says nothing about the stored session being over, so the session is kept and
  // tried again.
  says("{\"type\":\"authError\",\"message\":\"The server could not sign you in just now.\"}");
  tick();
  EXPECT_EQ(signInForm.message, "The server could not sign you in just now.  Trying again...");
  EXPECT_EQ(net.state, NetClosed);
  EXPECT_TRUE(on::resuming);
  // The clock has stood still since the refusal was handled, so the wait can be compared exactly.
  const double retryAt = on::nextRetryMs - mono;
  EXPECT_EQ(retryAt, 3000);
  // 2900 ms is just short of the 3000 ms wait. The next 200 ms go past it and the attempt starts.
  tick(2900);
  EXPECT_EQ(net.state, NetClosed);
  tick(200);
  EXPECT_EQ(net.state, NetConnecting);
  open();
  says("{\"type\":\"hello\",\"now\":1}");
  // The same type of message as before, but its text asks for a new sign-in. That ends the retries
  // and deletes the stored session.
  says("{\"type\":\"authError\",\"message\":\"Your session has ended. Please sign in again.\"}");
  tick();
  EXPECT_FALSE(on::resuming);
  EXPECT_FALSE(fs::exists(on::onlineDatPath()));
  EXPECT_TRUE(signInForm.name.empty());
  EXPECT_EQ(signInForm.message, "Your session has ended. Please sign in again.");
  tick(60000);
  // The connection stays open after this refusal, so the player can sign in again over it.
  EXPECT_EQ(net.state, NetOpen) << "no further attempt";
}

TEST_F(Session, ASignInTheServerRefusesShowsTheConnectionsError) {
  form(false, "Nova", "secret1", "");
  on::signIn();
  // The failure comes before the form's message was sent. It ends the attempt without a retry and
  // drops the waiting message, which holds a password.
  fail("server full", 503);
  tick();
  EXPECT_EQ(signInForm.message, "Can't reach the Quillbrand server: server full (503)");
  EXPECT_EQ(net.state, NetClosed);
  EXPECT_TRUE(on::pendingMessage.empty());
}

TEST_F(Session, AReconnectionSendsTheProgressAgainOnceSignedIn) {
  signedInAs("Nova");
  // Drops what the sign-in queued, so the counts below cover the reconnection only.
  sent();
  net.close();
  tick(100);
  // A change made while disconnected, so there is progress the server hasn't seen.
  liveSettings().money = 77;
  open();
  tick(1100);  // open, but the server's "hello" has not arrived: this save comes before the resume
  ASSERT_EQ(sentOfType("save").size(), 1u);
  says("{\"type\":\"hello\",\"now\":1}");
  says("{\"type\":\"auth\",\"name\":\"Nova\",\"token\":\"tok2\"}");
  tick(1100);
  std::vector<std::string> saves = sentOfType("save");
  // The save sent before "auth" can't be relied on, because the server didn't yet know who it came
  // from. Signing in again must therefore make the unchanged progress count as unsaved.
  ASSERT_EQ(saves.size(), 1u) << "the same progress again, now that the server takes it";
  EXPECT_NE(parseJson(saves[0]).get("native").string.find("money 77"), std::string::npos);
}

TEST_F(Session, SavesOnlyWhenTheProgressChangedAndPongsOnlyForTheLastPing) {
  signedInAs("Nova");
  sent();
  // Gives the periodic check ten chances to save progress that hasn't changed.
  for (int i = 0; i < 10; ++i) tick(1100);
  EXPECT_TRUE(sentOfType("save").empty());
  liveSettings().money += 5;
  tick(1100);
  std::vector<std::string> saves = sentOfType("save");
  ASSERT_EQ(saves.size(), 1u);
  JVal save = parseJson(saves[0]);
  // The save carries the bike, five colours and finish in one array, beside the settings text.
  EXPECT_EQ(save.get("kit").array.size(), 7u);
  EXPECT_NE(save.get("native").string.find("money 5"), std::string::npos);

  // Long enough for one ping to fall due but not two. Earlier pings were dropped when the saves
  // were read.
  tick(2100);
  std::vector<std::string> pings = sentOfType("ping");
  ASSERT_EQ(pings.size(), 1u);
  const std::string first = std::to_string(int64_t(parseJson(pings[0]).get("sent").number));
  tick(2100);
  pings = sentOfType("ping");
  ASSERT_EQ(pings.size(), 1u);
  const std::string last = std::to_string(int64_t(parseJson(pings[0]).get("sent").number));
  // Only the monotonic clock moves, so the 80 ms can come only from that clock and not from the
  // wall time.
  mono += 80;
  // Two pings are unanswered, and this answers the older one. It is ignored, and -1 still means
  // that no round trip is known.
  says("{\"type\":\"pong\",\"sent\":" + first + "}");  // an older ping
  tick();
  EXPECT_EQ(rttMs, -1);
  says("{\"type\":\"pong\",\"sent\":" + last + "}");
  tick();
  EXPECT_EQ(rttMs, 80);
  mono += 20;
  tick(2100);
  pings = sentOfType("ping");
  mono += 30;
  says("{\"type\":\"pong\",\"sent\":" + std::to_string(int64_t(parseJson(pings[0]).get("sent").number)) + "}");
  tick();
  // A new sample is blended with the old value: 0.6 * 80 + 0.4 * 30 = 60 ms. A single slow answer
  // therefore moves the figure only partly.
  EXPECT_DOUBLE_EQ(rttMs, 0.6 * 80 + 0.4 * 30);
  // Without a connection the old figure means nothing, so it goes back to unknown.
  net.state = NetFailed;
  tick();
  EXPECT_EQ(rttMs, -1);
}

TEST_F(Session, ALocalRidersProgressComesOnlineOnlyWithItsPassword) {
  // A local profile "Nova" protected by "secret1", with progress.
  signInForm.createMode = true;
  signInForm.name = "Nova";
  signInForm.password = signInForm.confirm = "secret1";
  // Creates the local profile, whose password record is what the online sign-in is later checked
  // against. Its progress is written to the text file beside it.
  submitProfileForm();
  ASSERT_TRUE(fs::exists(dir / "rider_Nova.qb1"));
  std::ofstream(dir / "rider_Nova.txt") << "money 777\n";

  // The test speaks for the server and accepts both passwords, so the local profile alone decides.
  // The wrong one still signs in, but with no money.
  struct Case {
    std::string password;
    int money;
  } cases[] = {{"otherpw", 0}, {"secret1", 777}};
  for (const Case& c : cases) {
    on::resetSession();
    liveSettings() = Settings();
    signInForm = SignInForm();
    toastText.clear();
    // The lower-case name must still find the profile saved as "Nova".
    form(false, "nova", c.password, "");
    on::signIn();
    open();
    says("{\"type\":\"hello\",\"now\":1}");
    // An empty "native" means the server holds no progress for this account, which leaves room for
    // the local progress.
    says("{\"type\":\"auth\",\"name\":\"nova\",\"token\":\"t\",\"native\":\"\"}");
    tick();
    EXPECT_TRUE(on::signedIn);
    EXPECT_EQ(liveSettings().money, c.money) << c.password;
    EXPECT_EQ(toastText == "Brought your local progress online", c.money != 0);
  }
}

TEST_F(Session, ARewardIsPaidOnceEvenWhenItsClaimNeverArrived) {
  const std::string reward = ",\"rewards\":[{\"event\":\"cup\",\"label\":\"Podium\",\"money\":300}]";
  signedInAs("Nova", reward);
  EXPECT_EQ(liveSettings().money, 300);
  EXPECT_EQ(sentOfType("claim").size(), 1u);
  // The claim was lost with the connection; the next run is offered the same reward with the saved money.
  on::resetSession();
  // Session, settings and form are emptied as in a new run, while the test's folder stays in
  // place.
  liveSettings() = Settings();
  signInForm = SignInForm();
  // The saved 300 already includes the reward, so paying it again would make 600.
  signedInAs("Nova", ",\"native\":\"money 300\"" + reward);
  EXPECT_EQ(liveSettings().money, 300);
  EXPECT_EQ(sentOfType("claim").size(), 1u) << "claimed again so the server forgets it";
}

TEST_F(Session, IncompleteOrForeignMessagesChangeNothing) {
  form(false, "Nova", "secret1", "");
  on::signIn();
  open();
  // Cut and broken JSON, an array, an empty text, a type that isn't a string, and a lobby that
  // arrives before anyone is signed in. Most of them name a type that would matter if it were
  // accepted.
  for (const char* m : {"{\"type\":\"auth\",\"name\":\"Eve\",\"token\":\"t\"", "{\"type\":\"auth\",\"name\":\"Eve\",,}",
                        "[\"auth\"]", "{\"type\":\"lobby\"}", "{\"type\":\"revoked\"", "", "{\"type\":7}"}) {
    // Each message is handled in a tick of its own, so one can't hide the effect of another.
    says(m);
    tick();
  }
  EXPECT_FALSE(on::signedIn);
  // The form is still waiting for its answer, so a bad message neither completes nor cancels the
  // sign-in.
  EXPECT_TRUE(signInForm.active);
  EXPECT_EQ(signInForm.message, "Connecting...");
}

#ifndef _WIN32
TEST_F(Session, WithoutAReachableKeyringTheSessionIsAFileOnlyItsOwnerReads) {
  // The keyring is allowed again, but the bus address below leads to a socket that doesn't exist.
  // Storing must then fall back to the file. The next SetUp() switches the keyring off again.
  unsetenv("QB_NO_KEYRING");
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, since changing the variable may invalidate the pointer that getenv() returned.
  const std::string keep = oldBus ? oldBus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no_bus").string()).c_str(), 1);
  const fs::path p = on::onlineDatPath();
  ASSERT_TRUE(storeSession(p, "Nova\ntok1"));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string back;
  ASSERT_TRUE(loadSession(p, back));
  EXPECT_EQ(back, "Nova\ntok1");
  // Widens the permissions behind the session's back. The content is unchanged, so the refusal
  // below is due to the permissions alone.
  fs::permissions(p, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  back.clear();
  EXPECT_FALSE(loadSession(p, back)) << "a file others can read is not trusted";
  deleteSession(p);
  EXPECT_FALSE(fs::exists(p));
  // A variable that wasn't set before is removed, not left empty, so later code sees the same
  // environment.
  if (oldBus)
    setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
#endif

TEST_F(Session, RevokedAndSignOut) {
  signedInAs("Nova");
  // Being revoked and signing out are near opposites: the first closes the connection and keeps
  // the stored session, the second keeps the connection and deletes the session.
  says("{\"type\":\"revoked\"}");
  tick();
  EXPECT_FALSE(on::signedIn);
  EXPECT_TRUE(signInForm.active);
  EXPECT_EQ(signInForm.message, "You signed in on another PC.");
  EXPECT_EQ(net.state, NetClosed);
  EXPECT_TRUE(fs::exists(on::onlineDatPath())) << "the remembered session stays";

  on::resetSession();
  signInForm = SignInForm();
  signedInAs("Nova");
  sent();
  on::signOut();
  std::vector<std::string> out = sentOfType("logout");
  ASSERT_EQ(out.size(), 1u);
  // The token must be put into the message before the session forgets it, or the server couldn't
  // tell which session to end.
  EXPECT_EQ(parseJson(out[0]).get("token").string, "tok1");
  EXPECT_FALSE(on::signedIn);
  EXPECT_TRUE(on::sessionToken.empty());
  EXPECT_FALSE(fs::exists(on::onlineDatPath()));
  EXPECT_EQ(net.state, NetOpen) << "the connection stays";
}

TEST_F(Session, AuthCarriesTheCalendarAndSignOutEmptiesTheLists) {
  signedInAs("Nova", ",\"events\":[{\"id\":\"cup\",\"start\":\"2025-03-01T18:00Z\",\"end\":\"2025-03-02T18:00Z\"}]");
  ASSERT_EQ(on::events.size(), 1u);
  // Fills the friends, the invitations and the garage in one message, so that signing out has
  // something to empty.
  says("{\"type\":\"lobby\",\"friends\":[{\"name\":\"Ash\"}],\"invites\":[\"Bo\"],\"host\":\"Nova\","
       "\"members\":[{\"name\":\"Nova\"}],\"laps\":3}");
  tick();
  // The board is requested before the answer is given, as the leaderboard view does.
  on::requestBoard("cup");
  says("{\"type\":\"board\",\"id\":\"cup\",\"rows\":[{\"name\":\"Ash\"}]}");
  tick();
  ASSERT_EQ(on::boardRows.size(), 1u);
  ASSERT_EQ(on::friends.size(), 1u);

  // A reconnection's "auth" rebuilds the calendar, here to nothing.
  says("{\"type\":\"auth\",\"name\":\"Nova\",\"token\":\"tok2\"}");
  tick();
  EXPECT_TRUE(on::events.empty());

  on::signOut();
  EXPECT_TRUE(on::friends.empty());
  EXPECT_TRUE(on::invites.empty());
  EXPECT_TRUE(on::garageMembers.empty());
  EXPECT_TRUE(on::boardRows.empty());
  // The board's id goes together with its rows, so the next player isn't shown an old board.
  EXPECT_EQ(on::boardId, "");
  EXPECT_EQ(on::garageLaps, 3) << "the garage fields wait for the next lobby";
}

}  // namespace
