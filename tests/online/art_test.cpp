// Event pictures fetched over verified TLS on loopback: from the game server itself, and from a small stand-in
// that counts requests, sends oversized answers or never answers. Pictures register with the recording renderer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "online/art.h"
#include "online/http.h"
#include "online/net.h"
#include "online/tourney.h"
#include "render/gfx.h"
#include "render/gpu_record.h"
#include "server/hub.h"
#include "server/listener.h"
#include "server/tlscert.h"
#include "tests/online/png_fixtures.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The process id keeps test processes that run side by side out of each other's folders. Ids are
// reused over time, so an old folder of the same name is removed first.
fs::path scratch(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("qb_art_" + name + "_" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(d, ec);
  fs::create_directories(d);
  return d;
}

// An ofstream does not create folders, so the parents are made first. The stream is a temporary
// that closes at the end of its statement, which means the bytes can be read by the next line of
// the test.
void writeBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The game server on a loopback port, serving pictures from `art`.
struct GameServer {
  fs::path dir;
  Hub hub;
  Listener listener;
  std::thread thread;
  std::string cert;
  uint16_t port = 0;

  // Returns false at the first step that fails, with err dropped; the destructor copes with a
  // half-started server. The certificate must exist before the listener is configured, and the
  // port is known only once the listener has started.
  bool start(const fs::path& work, const fs::path& art) {
    dir = work;
    std::string key, err;
    if (!makeSelfSigned(cert, key, &err)) return false;
    hub.iterations = 1000;
    if (!hubOpen(hub, (dir / "qb.db").string(), &err)) return false;
    ListenerConfig cfg;
    cfg.certPem = cert;
    cfg.keyPem = key;
    cfg.artDir = art;
    if (!listenerStart(listener, hub, cfg, &err)) return false;
    port = listenerPort(listener);
    // The thread keeps a pointer to this object, so a started server must stay where it is until
    // the destructor has joined the thread.
    thread = std::thread([this] { listenerRun(listener, false); });
    return port != 0;
  }
  // The listener is stopped before the join, or the join would wait on a loop that is still
  // running. The hub is closed last because the listener was started on it. The two checks cover a
  // start that failed before the listener or the thread existed.
  ~GameServer() {
    if (listener.impl) listenerStop(listener);
    if (thread.joinable()) thread.join();
    listener.impl.reset();
    hubClose(hub);
  }
};

// A stand-in HTTPS server: answers `bodies` by target with 200 (anything else 404), holds the targets in
// `stalls` without ever answering, and records every target asked for.
struct ArtServer {
  std::string cert;
  std::map<std::string, std::string> bodies;
  std::set<std::string> stalls;
  std::set<std::string> chunked;  // sent without a length

  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::thread acceptThread;
  // Guards targets, workers and fds, which change while the server runs. The tests fill bodies,
  // stalls and chunked before start, and serve reads them under the same lock.
  std::mutex m;
  std::vector<std::string> targets;
  std::vector<std::thread> workers;
  std::vector<int> fds;
  int port = 0;

  bool start() {
    std::string key, err;
    if (!makeSelfSigned(cert, key, &err)) return false;
    tls.use_certificate_chain(asio::buffer(cert));
    tls.use_private_key(asio::buffer(key), ssl::context::pem);
    acceptor.open(tcp::v4());
    // Port 0 lets the system pick a free port, so parallel tests do not collide; the real number
    // is read back below.
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    // Each connection gets its own thread, so a stalled answer does not hold up the others. The
    // loop ends at the first accept error, which is how the destructor stops it.
    acceptThread = std::thread([this] {
      for (;;) {
        // The socket is shared with the worker's lambda, so it outlives this turn of the loop.
        auto sock = std::make_shared<tcp::socket>(ioc);
        boost::system::error_code ec;
        acceptor.accept(*sock, ec);
        if (ec) return;
        std::lock_guard<std::mutex> l(m);
        fds.push_back(sock->native_handle());
        workers.emplace_back([this, sock] { serve(sock); });
      }
    });
    return true;
  }

  // Serves one request and then ends the connection. A client that rejects the certificate ends up
  // in one of the early returns, before its target could be recorded.
  void serve(std::shared_ptr<tcp::socket> sock) {
    boost::system::error_code ec;
    ssl::stream<tcp::socket&> s(*sock, tls);
    s.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::empty_body> req;
    http::read(s, buffer, req, ec);
    if (ec) return;
    const std::string target(req.target());
    bool stall;
    http::response<http::string_body> res;
    {
      // The answer is put together under the lock but written after its release, so a slow client
      // cannot block asked() or the accept loop.
      std::lock_guard<std::mutex> l(m);
      // Recorded before the stall below, so a test can see through asked() that a request has
      // arrived even though it gets no answer.
      targets.push_back(target);
      stall = stalls.count(target) > 0;
      res.chunked(chunked.count(target) > 0);
      const auto it = bodies.find(target);
      res.result(it != bodies.end() ? http::status::ok : http::status::not_found);
      if (it != bodies.end()) res.body() = it->second;
    }
    if (stall) {
      char c;
      sock->read_some(asio::buffer(&c, 1), ec);  // until the client goes or the test ends
      return;
    }
    res.version(11);
    res.keep_alive(false);
    // prepare_payload would set a Content-Length from the string body and undo the chunked
    // encoding, so chunked answers skip it.
    if (!res.chunked()) res.prepare_payload();
    http::write(s, res, ec);
    s.shutdown(ec);
  }

  size_t asked(const std::string& target) {
    std::lock_guard<std::mutex> l(m);
    return size_t(std::count(targets.begin(), targets.end(), target));
  }

  // The order matters. Shutting down the listening socket wakes the blocked accept, and joining
  // that thread means that no more workers or descriptors are added. Shutting down the accepted
  // sockets then wakes workers held in a stall. They are joined outside the lock because serve
  // takes the same mutex, and joining under it could deadlock.
  ~ArtServer() {
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    if (acceptThread.joinable()) acceptThread.join();
    std::vector<std::thread> ending;
    {
      std::lock_guard<std::mutex> l(m);
      for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
      ending.swap(workers);
    }
    for (std::thread& t : ending) t.join();
  }
};

TourneyEvent pictured(const std::string& id, double v = 0, bool art = true, bool logo = true) {
  TourneyEvent e;
  e.id = id;
  e.art = art;
  e.logo = logo;
  e.v = v;
  return e;
}

// The tests share process-wide state: the net settings, gfx and the download queue. SetUp gives
// each test a fresh renderer, and TearDown ends the downloads and puts the settings back.
class Art : public ::testing::Test {
protected:
  fs::path dir;

  void SetUp() override {
    dir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The recorder is cleared before the new Gfx is initialised, so that what init records belongs
    // to this test.
    gpu::record::reset();
    gfx = Gfx{};
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
  }
  void TearDown() override {
    // Downloads are stopped before the settings are cleared and the folder that holds the
    // authority file is deleted, so none is still running when these go away.
    on::stopDownloads();
    net.host.clear();
    net.port = 443;
    net.caFile.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void pointAt(int port, const std::string& cert) {
    // The name has to match one in the certificate. The server's own self-signed certificate is
    // written out as the extra authority, which lets the client verify it.
    net.host = "localhost";
    net.port = port;
    net.caFile = (dir / "ca.pem").string();
    writeBytes(net.caFile, cert);
  }
  // Polls as the game's tick does until nothing is pending (at most 10 s).
  void settle() {
    for (int i = 0; i < 1000 && on::downloadsPending() > 0; ++i) {
      on::pollDownloads();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    on::pollDownloads();
    EXPECT_EQ(on::downloadsPending(), 0);
  }
  // Gives 0 for -1 and for ids past the end, so a missing picture fails the comparison instead of
  // indexing outside the vector.
  int imageWidth(int id) const { return id >= 0 && size_t(id) < gfx.overlayImages.size() ? gfx.overlayImages[id].width : 0; }
};

TEST_F(Art, PicturesFromTheGameServerAndEachWayTheyFail) {
  const fs::path art = dir / "art";
  writeBytes(art / "good" / "art.png", kPngTwoByOne);
  writeBytes(art / "good" / "logo.png", kPng4097x1);  // one pixel too wide
  writeBytes(art / "empty" / "art.png", "");
  writeBytes(art / "empty" / "logo.jpg", "not a picture at all");
  GameServer server;
  ASSERT_TRUE(server.start(dir, art));
  pointAt(server.port, server.cert);

  const TourneyEvent good = pictured("good", 3), empty = pictured("empty"), missing = pictured("missing");
  // Has the same id and version as good but no flags. It would show good's cached picture if the
  // flags were not looked at before the cache.
  const TourneyEvent flagless = pictured("good", 3, false, false);
  EXPECT_EQ(on::eventImage(flagless, "art"), -1);
  EXPECT_EQ(on::downloadsPending(), 0) << "no flag, no request";
  for (const TourneyEvent* e : {&good, &empty, &missing}) {
    EXPECT_EQ(on::eventImage(*e, "art"), -1);
    EXPECT_EQ(on::eventImage(*e, "logo"), -1);
  }
  // Three events with two pictures each; the flagless event added nothing.
  EXPECT_EQ(on::downloadsPending(), 6);
  settle();

  const int id = on::eventImage(good, "art");
  EXPECT_GE(id, 0);
  EXPECT_EQ(imageWidth(id), 2);
  EXPECT_EQ(on::eventImage(good, "logo"), -1) << "absurd size";
  EXPECT_EQ(on::eventImage(empty, "art"), -1) << "empty body";
  EXPECT_EQ(on::eventImage(empty, "logo"), -1) << "not decodable";
  EXPECT_EQ(on::eventImage(missing, "art"), -1) << "404";
  EXPECT_EQ(on::downloadsPending(), 0) << "failures are cached, not retried";
  // The art flag is read from the name's first letter; the same event without it shows nothing.
  EXPECT_EQ(on::eventImage(flagless, "art"), -1);
}

TEST_F(Art, OneRequestPerKeyAndANewVersionFetchesAgain) {
  ArtServer server;
  server.bodies["/art/cup/art"] = kPngTwoByOne;
  // The encoded form of the odd id used below: space is %20, the slash %2F, the two UTF-8 bytes of
  // the accented letter %C3%BC, and the percent sign %25. An unencoded slash would split the id
  // into two path segments.
  server.bodies["/art/a%20b%2F%C3%BC%25/logo"] = kPngTwoByOne;
  ASSERT_TRUE(server.start());
  pointAt(server.port, server.cert);

  TourneyEvent cup = pictured("cup", 3);
  // The repeats come before any poll, so a key that is still being fetched must also be
  // recognised; the count of 1 below proves it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(on::eventImage(cup, "art"), -1);
  settle();
  const int first = on::eventImage(cup, "art");
  EXPECT_GE(first, 0);
  EXPECT_EQ(on::eventImage(cup, "art"), first);
  EXPECT_EQ(server.asked("/art/cup/art"), 1u);

  // A new version: the placeholder again until the new picture is in.
  cup.v = 4;
  EXPECT_EQ(on::eventImage(cup, "art"), -1);
  settle();
  const int second = on::eventImage(cup, "art");
  EXPECT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(server.asked("/art/cup/art"), 2u);
  cup.v = 4.9;  // the same whole version
  EXPECT_EQ(on::eventImage(cup, "art"), second);
  // The largest 64-bit integer is about 9.2e18, so a direct conversion of this value to an integer
  // would be undefined behaviour.
  cup.v = 1e300;  // out of any integer's range: a key all the same, fetched once
  on::eventImage(cup, "art");
  settle();
  // One request each for versions 3, 4 and 1e300; 4.9 shared the picture of version 4.
  EXPECT_EQ(server.asked("/art/cup/art"), 3u);

  // Ids and names are percent-encoded into the path.
  const TourneyEvent odd = pictured("a b/\xC3\xBC%");
  on::eventImage(odd, "logo");
  settle();
  EXPECT_GE(on::eventImage(odd, "logo"), 0);
  EXPECT_EQ(server.asked("/art/a%20b%2F%C3%BC%25/logo"), 1u);
}

TEST_F(Art, AnAnswerPastTheSizeLimitFails) {
  // A good picture padded with trailing bytes: it decodes whenever the whole body is accepted.
  std::string atLimit = kPngTwoByOne, over = kPngTwoByOne;
  atLimit.resize(4000000, '\0');
  over.resize(4000001, '\0');
  ArtServer server;
  server.bodies["/art/limit/art"] = atLimit;
  server.bodies["/art/over/art"] = over;
  server.bodies["/art/overchunks/art"] = over;
  // Without a Content-Length the client cannot refuse from the header and has to count the bytes
  // as they come in.
  server.chunked.insert("/art/overchunks/art");
  server.bodies["/art/chunks/art"] = kPngTwoByOne;
  server.chunked.insert("/art/chunks/art");
  ASSERT_TRUE(server.start());
  pointAt(server.port, server.cert);

  const TourneyEvent limit = pictured("limit"), big = pictured("over"), chunks = pictured("chunks"),
                     bigChunks = pictured("overchunks");
  for (const TourneyEvent* e : {&limit, &big, &chunks, &bigChunks}) on::eventImage(*e, "art");
  settle();
  EXPECT_GE(on::eventImage(limit, "art"), 0);
  EXPECT_EQ(on::eventImage(big, "art"), -1);
  EXPECT_GE(on::eventImage(chunks, "art"), 0);
  EXPECT_EQ(on::eventImage(bigChunks, "art"), -1) << "no stated length: counted as it arrives";

  // eventImage gives -1 for whatever went wrong, so the same targets are fetched directly to show
  // that size was the cause and that no partial body is left behind.
  HttpGet get;
  get.host = net.host;
  get.port = net.port;
  get.caFile = net.caFile;
  for (const char* path : {"/art/over/art", "/art/overchunks/art"}) {
    get.path = path;
    EXPECT_FALSE(httpGet(get)) << path;
    EXPECT_TRUE(get.tooLong) << path;
    EXPECT_TRUE(get.body.empty()) << path;
  }
}

TEST_F(Art, TheServerCertificateIsChecked) {
  ArtServer server;
  server.bodies["/art/cup/art"] = kPngTwoByOne;
  ASSERT_TRUE(server.start());
  // Uses httpGet directly, because the picture cache would remember the first failure and hide the
  // later attempts.
  HttpGet get;
  get.host = "localhost";
  get.port = server.port;
  get.path = "/art/cup/art";
  EXPECT_FALSE(httpGet(get)) << "not trusted without the extra authority";
  get.caFile = (dir / "ca.pem").string();
  writeBytes(get.caFile, server.cert);
  EXPECT_TRUE(httpGet(get)) << get.error;
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, kPngTwoByOne);
  get.host = "127.0.0.1";  // the certificate names the address too
  EXPECT_TRUE(httpGet(get)) << get.error;
  get.path = "/art/missing/art";
  // The return value tells whether an HTTP answer came back at all, so callers must look at status
  // as well.
  EXPECT_TRUE(httpGet(get)) << "a 404 is an answer";
  EXPECT_EQ(get.status, 404);
}

TEST_F(Art, StoppingWithDownloadsInFlightIsClean) {
  ArtServer server;
  for (const char* id : {"s1", "s2", "s3"}) server.stalls.insert(std::string("/art/") + id + "/art");
  server.bodies["/art/cup/art"] = kPngTwoByOne;
  ASSERT_TRUE(server.start());
  pointAt(server.port, server.cert);

  // Two workers hang on answers that never come; the third picture waits in the queue.
  for (const char* id : {"s1", "s2", "s3"}) on::eventImage(pictured(id), "art");
  // Waits until both requests have reached the server. Stopping earlier could catch a worker that
  // had not yet connected, and the test would not cover a blocked read.
  for (int i = 0; i < 1000 && server.asked("/art/s1/art") + server.asked("/art/s2/art") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.asked("/art/s1/art") + server.asked("/art/s2/art"), 2u);
  // The server never answers these two, so the stop has to break off the running reads; waiting
  // for them to finish would hang here.
  on::stopDownloads();
  EXPECT_EQ(on::downloadsPending(), 0);
  on::pollDownloads();
  // Work that was still queued is dropped by the stop and not sent afterwards.
  EXPECT_EQ(server.asked("/art/s3/art"), 0u);

  // Downloads start again afterwards.
  on::eventImage(pictured("cup"), "art");
  settle();
  EXPECT_GE(on::eventImage(pictured("cup"), "art"), 0);
}

TEST_F(Art, NoServerNoPictures) {
  net.host.clear();
  EXPECT_EQ(on::eventImage(pictured("cup"), "art"), -1);
  EXPECT_EQ(on::downloadsPending(), 0);
}

}  // namespace
