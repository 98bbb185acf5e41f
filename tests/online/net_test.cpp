// The WebSocket client against an in-process TLS WebSocket server on a loopback port, with certificates made
// for the test run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "online/net.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Pem {
  std::string cert, key;
};

// A self-signed certificate for the given subject-alternative names ("DNS:localhost,IP:127.0.0.1").
Pem makeCert(const char* sans) {
  EVP_PKEY* key = EVP_EC_gen("prime256v1");
  X509* x = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the one that allows the extension
  // added below.
  X509_set_version(x, 2);
  // Adding 1 keeps the serial number from being zero.
  ASN1_INTEGER_set(X509_get_serialNumber(x), long(std::rand()) + 1);
  // Valid from an hour ago until a day ahead, so a small clock difference does not make it not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qb test"), -1, -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-signed and lets it
  // serve as its own authority in the client's file.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, sans);
  X509_add_ext(x, ext, -1);
  // X509_add_ext stored a copy, so this one still has to be freed here.
  X509_EXTENSION_free(ext);
  // The signature covers the fields set above, so it must come after them; a later change would
  // make it invalid.
  X509_sign(x, key, EVP_sha256());
  Pem out;
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  // p points into the memory owned by the BIO, so the bytes are copied into the string before
  // BIO_free.
  long n = BIO_get_mem_data(b, &p);
  out.cert.assign(p, size_t(n));
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  n = BIO_get_mem_data(b, &p);
  out.key.assign(p, size_t(n));
  BIO_free(b);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

// Made once per process, so servers and trust files use the same key. Another makeCert call with
// the same names gives a different key, and a client that trusts this one rejects it.
const Pem& goodCert() {
  static const Pem p = makeCert("DNS:localhost,IP:127.0.0.1");
  return p;
}

std::string caFileFor(const Pem& p, const char* name) {
  // One file per process: ctest runs the cases side by side, each with certificates of its own.
  auto path = std::filesystem::temp_directory_path() /
              (std::string("qb_net_test_") + std::to_string(getpid()) + "_" + name + ".pem");
  // Opening the stream truncates the file, so a later call with the same name replaces its
  // certificate. The temporary closes at once, before the client can read the path.
  std::ofstream(path) << p.cert;
  return path.string();
}

struct Frame {
  std::string bytes;
  bool binary = false;
  // Must be at least 1, since serve divides by it.
  int pieces = 1;  // sent as this many fragments
};

// A WebSocket server on 127.0.0.1:<free port>. Each connection: TLS, then refuse with `refuseStatus` when set,
// else upgrade, send `script` and collect what the client sends. `silent` accepts TCP and says nothing at all.
struct TestServer {
  // This and the other settings down to script are read by the server's threads without a lock, so
  // they must be set before start.
  Pem pem = goodCert();
  int refuseStatus = 0;
  bool silent = false;
  std::vector<Frame> script;

  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::thread acceptThread;
  // Guards workers, fds, got and closed while the threads run. upgraded is atomic instead, because
  // tests read it directly.
  std::mutex m;
  std::vector<std::thread> workers;
  std::vector<int> fds;
  std::vector<std::string> got;
  std::atomic<int> upgraded{0};
  int closed = -1;  // the close code the client sent
  int port = 0;

  void start() {
    tls.use_certificate_chain(asio::buffer(pem.cert));
    tls.use_private_key(asio::buffer(pem.key), ssl::context::pem);
    acceptor.open(tcp::v4());
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    acceptThread = std::thread([this] {
      for (;;) {
        auto sock = std::make_shared<tcp::socket>(ioc);
        boost::system::error_code ec;
        acceptor.accept(*sock, ec);
        if (ec) return;
        // The descriptor and the worker are added under one lock, so the destructor cannot see a
        // worker whose socket is missing from its list.
        std::lock_guard<std::mutex> l(m);
        fds.push_back(sock->native_handle());
        workers.emplace_back([this, sock] { serve(sock); });
      }
    });
  }

  void serve(std::shared_ptr<tcp::socket> sock) {
    // No TLS byte is sent, which leaves the client waiting inside its handshake.
    if (silent) {
      char c;
      boost::system::error_code ec;
      sock->read_some(asio::buffer(&c, 1), ec);  // holds the connection until the test ends it
      while (!ec) sock->read_some(asio::buffer(&c, 1), ec);
      return;
    }
    // The calls below throw on failure, for example when the client rejects the certificate. An
    // exception that left the thread function would terminate the whole test program.
    try {
      beast::ssl_stream<tcp::socket&> stream(*sock, tls);
      stream.handshake(ssl::stream_base::server);
      // The upgrade request is read as plain HTTP and answered with an ordinary response, so the
      // WebSocket is never set up and upgraded stays as it was.
      if (refuseStatus) {
        beast::flat_buffer buf;
        http::request<http::string_body> req;
        http::read(stream, buf, req);
        http::response<http::string_body> res{http::status(refuseStatus), 11};
        res.body() = "no";
        res.prepare_payload();
        http::write(stream, res);
        return;
      }
      websocket::stream<beast::ssl_stream<tcp::socket&>&> ws(stream);
      // Limits what this side reads, here to 64 MiB; the size of the scripted messages it writes
      // is not affected.
      ws.read_message_max(64u << 20);
      ws.accept();
      upgraded++;
      for (const Frame& f : script) {
        ws.binary(f.binary);
        // Rounds up so that the last piece is not the largest. For 200003 bytes in 7 pieces the
        // step is 28571 + 1 = 28572; six pieces take 171432 bytes and the last one the remaining
        // 28571.
        const size_t step = f.bytes.size() / size_t(f.pieces) + 1;
        size_t at = 0;
        for (int i = 0; i < f.pieces; ++i) {
          const bool last = i == f.pieces - 1;
          const size_t n = last ? f.bytes.size() - at : std::min(step, f.bytes.size() - at);
          // While the first argument is false the message stays open, so the next call continues
          // it and the client must join the pieces.
          ws.write_some(last, asio::buffer(f.bytes.data() + at, n));
          at += n;
        }
      }
      for (;;) {
        beast::flat_buffer buf;
        boost::system::error_code ec;
        ws.read(buf, ec);
        if (ec) {
          std::lock_guard<std::mutex> l(m);
          // The code is stored only when a close frame came in; a connection that just breaks
          // leaves closed at -1.
          if (ec == websocket::error::closed) closed = ws.reason().code;
          return;
        }
        std::lock_guard<std::mutex> l(m);
        got.push_back(beast::buffers_to_string(buf.data()));
      }
    } catch (...) {
    }
  }

  int closeCode() {
    std::lock_guard<std::mutex> l(m);
    return closed;
  }

  // Returns a copy, so a test can compare the messages while the worker goes on adding to the
  // list.
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> l(m);
    return got;
  }

  // Blocked threads are woken by shutting down their sockets before they are joined. The lock is
  // released before the joins, because a worker takes it to store a message or the close code on
  // its way out.
  ~TestServer() {
    boost::system::error_code ec;
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
    acceptor.close(ec);
    {
      std::lock_guard<std::mutex> l(m);
      for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
    }
    if (acceptThread.joinable()) acceptThread.join();
    for (std::thread& t : workers) t.join();
  }
};

// Trusts goodCert, which is also the server's default, so the handshake succeeds for either of the
// names in it. A test that changes the server's certificate has to set up the client itself.
void aim(NetClient& c, const TestServer& s, const std::string& host = "127.0.0.1") {
  c.host = host;
  c.port = s.port;
  c.caFile = caFileFor(goodCert(), "good");
}

// Waits (at most 10 s) until the client leaves the connecting state.
int settle(NetClient& c) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (c.state == NetConnecting && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // May still be NetConnecting after the time limit, so callers compare the result instead of
  // assuming that the wait succeeded.
  return c.state;
}

// Takes `n` messages, waiting at most 10 s in all.
std::vector<std::string> take(NetClient& c, size_t n) {
  std::vector<std::string> out;
  const auto until = Clock::now() + std::chrono::seconds(10);
  std::string m;
  while (out.size() < n && Clock::now() < until) {
    if (c.pop(m))
      out.push_back(m);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Holds fewer than n messages when time runs out, so callers check the size before indexing.
  return out;
}

TEST(NetClient, MessagesArriveWholeAndInOrderBothWaysAndBinaryIsDropped) {
  TestServer s;
  s.script = {{"one"},
              {"binary", true},
              {std::string(200000, 'f') + "end", false, 7},  // fragments joined
              {"{\"type\":\"x\",\"s\":\"caf\xc3\xa9\"}"},
              {"three"}};
  s.start();
  NetClient c;
  aim(c, s, "localhost");
  c.connect();
  ASSERT_EQ(settle(c), NetOpen) << c.error();
  // Five messages were scripted, but the binary one is dropped, so four are expected.
  std::vector<std::string> got = take(c, 4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "one");
  EXPECT_EQ(got[1], std::string(200000, 'f') + "end");
  EXPECT_EQ(got[2], "{\"type\":\"x\",\"s\":\"caf\xc3\xa9\"}");
  EXPECT_EQ(got[3], "three");

  // Sent in one burst without waiting, so messages pile up in the outgoing queue and their order
  // is put to the test.
  for (int i = 0; i < 300; ++i) c.send("m" + std::to_string(i));
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (s.received().size() < 300 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> sent = s.received();
  ASSERT_EQ(sent.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(sent[size_t(i)], "m" + std::to_string(i));
  c.close();
  EXPECT_EQ(c.state, NetClosed);
}

TEST(NetClient, AMessageOfTheLargestSizeArrivesAndOneByteMoreLosesTheConnection) {
  for (size_t size : {kNetMaxMessage, kNetMaxMessage + 1}) {
    TestServer s;
    s.script = {{std::string(size, 'a'), false, 3}, {"after"}};
    s.start();
    NetClient c;
    aim(c, s);
    c.connect();
    if (size == kNetMaxMessage) {
      ASSERT_EQ(settle(c), NetOpen) << c.error();
      std::vector<std::string> got = take(c, 2);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].size(), size);
      EXPECT_EQ(c.state, NetOpen);
    } else {
      // The oversized message follows the upgrade at once, so a slow poll may never see the open state;
      // "connection lost" (not a refusal's text) shows that the connection had opened.
      const auto until = Clock::now() + std::chrono::seconds(20);
      while ((c.state == NetConnecting || c.state == NetOpen) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(c.state, NetFailed);
      EXPECT_EQ(c.error(), "connection lost");
      std::string m;
      // Neither a part of the oversized message nor the "after" that follows it may be delivered.
      EXPECT_FALSE(c.pop(m));
    }
  }
}

TEST(NetClient, RefusalsFailWithTheirOwnText) {
  const Pem otherHost = makeCert("DNS:elsewhere.example");
  // Carries the same names as goodCert but has its own key, so it fails on trust; otherHost is
  // trusted and fails on the name.
  const Pem stranger = makeCert("DNS:localhost,IP:127.0.0.1");
  struct Case {
    int status;
    const Pem* serverCert;
    const Pem* trusted;
    std::string host;
    std::string error;  // the whole text, or its start when it ends in '('
  } cases[] = {
      {503, &goodCert(), &goodCert(), "127.0.0.1", "server full (503)"},
      {404, &goodCert(), &goodCert(), "localhost", "server refused the connection (404)"},
      {0, &stranger, &goodCert(), "127.0.0.1", "server did not answer ("},  // certificate nobody trusts
      {0, &otherHost, &otherHost, "localhost", "server did not answer ("},  // trusted, but for another host
      {0, &goodCert(), &goodCert(), "", "cannot reach the server ("},
  };
  for (const Case& k : cases) {
    TestServer s;
    s.pem = *k.serverCert;
    s.refuseStatus = k.status;
    s.start();
    NetClient c;
    c.host = k.host;
    c.port = s.port;
    c.caFile = caFileFor(*k.trusted, "case");
    c.connect();
    EXPECT_EQ(settle(c), NetFailed) << k.error;
    const std::string e = c.error();
    // The detail inside the parentheses is left unchecked; the text before it has to match from
    // position 0.
    if (k.error.back() == '(')
      EXPECT_EQ(e.rfind(k.error, 0), 0u) << e;
    else
      EXPECT_EQ(e, k.error);
    // Each refusal happens before the WebSocket opens: by status, by certificate, or because the
    // server was never reached.
    EXPECT_EQ(s.upgraded, 0);
    c.send("dropped");  // nothing is queued while failed
    EXPECT_TRUE(c.outgoing.empty());
    c.close();
    EXPECT_EQ(c.state, NetClosed);
  }
}

TEST(NetClient, CloseRightAfterConnectToASilentServerReturnsPromptly) {
  TestServer s;
  s.silent = true;
  s.start();
  NetClient c;
  aim(c, s);
  c.connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the client is inside its TLS handshake
  EXPECT_EQ(c.state, NetConnecting);
  const auto t0 = Clock::now();
  c.close();
  // The server would stay silent for as long as the test runs, so close has to interrupt the
  // handshake and not wait for an answer.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(c.state, NetClosed);
  // close has already joined the thread, so none is left running against a client that is about to
  // be destroyed.
  EXPECT_FALSE(c.receiveThread.joinable());
}

TEST(NetClient, AServerThatFallsSilentLosesTheConnection) {
  TestServer s;
  s.script = {{"hi"}};  // then it only listens
  s.start();
  NetClient c;
  aim(c, s);
  // The server keeps the socket open and goes on reading, so no socket error reports the silence;
  // the client's own limit, shortened to 300 ms, has to notice it.
  c.silenceMs = 300;
  c.connect();
  ASSERT_EQ(settle(c), NetOpen) << c.error();
  EXPECT_EQ(take(c, 1).size(), 1u);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (c.state == NetOpen && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.state, NetFailed);
  EXPECT_EQ(c.error(), "connection lost");
  c.send("late");
  EXPECT_TRUE(c.outgoing.empty());
}

TEST(NetClient, CloseOfAnOpenConnectionSendsTheCloseFrame) {
  TestServer s;
  s.start();
  NetClient c;
  aim(c, s);
  c.connect();
  ASSERT_EQ(settle(c), NetOpen) << c.error();
  c.close();
  EXPECT_EQ(c.state, NetClosed);
  // The server's thread may record the code a little after close has returned, so the test polls
  // for it.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (s.closeCode() < 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // 1000 is the WebSocket code for a normal closure; a connection dropped without a close frame
  // would leave -1.
  EXPECT_EQ(s.closeCode(), 1000);
}

TEST(NetClient, TwoConnectsLeaveOneConnection) {
  TestServer s;
  s.script = {{"hi"}};
  s.start();
  NetClient c;
  aim(c, s);
  c.connect();
  c.connect();
  ASSERT_EQ(settle(c), NetOpen) << c.error();
  EXPECT_EQ(take(c, 1).size(), 1u);
  // Gives a second connection time to deliver its own greeting, so that its absence below means
  // something.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string m;
  EXPECT_FALSE(c.pop(m)) << m;  // no second connection delivering its own greeting
  c.send("ping");
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (s.received().empty() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s.received(), std::vector<std::string>{"ping"});
  c.close();
}

TEST(NetClient, QueuesAreCappedByCountAndBytes) {
  NetClient c;
  // Replaces the network loop, so the queue limits are tested without a server. It has to wait for
  // stop, because returning early would end the connection's thread while the test still needs the
  // open state.
  c.run = [](NetClient& n) {  // opens at once and then waits for close
    if (!n.opened()) return;
    std::unique_lock<std::mutex> l(n.lock);
    n.wake.wait(l, [&] { return n.stop.load(); });
  };
  c.connect();
  ASSERT_EQ(settle(c), NetOpen);
  // Nothing pops, so the queue fills to its cap and the five extra messages are dropped.
  for (size_t i = 0; i < kNetIncomingCap + 5; ++i) c.received("x");
  EXPECT_EQ(c.incoming.size(), kNetIncomingCap);
  std::string big(kNetMaxMessage, 'b');
  c.incoming.clear();
  // The byte total is kept apart from the queue, so clearing one without the other would leave the
  // small messages counted against the byte limit.
  c.incomingBytes = 0;
  // Ten messages of 4 MiB are 40 MiB, while the limit is 16 MiB, so the byte cap is reached long
  // before the count cap.
  for (int i = 0; i < 10; ++i) c.received(std::string(big));
  EXPECT_EQ(c.incomingBytes, kNetQueueBytes);  // four 4 MiB messages fit, the rest are dropped
  EXPECT_EQ(c.incoming.size(), 4u);
  c.close();
}

}  // namespace
