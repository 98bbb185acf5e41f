// The TLS checks both Linux backends (WebSocket and HTTPS GET) make: the system's certificate authorities plus
// the extra one of caFile, the peer's certificate and its host name verified, SNI for host names.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/crypto.h>

#include <string>

// A connection or download thread may still be inside OpenSSL while the process exits (the player quits with one
// under way); OpenSSL's own exit handler would free its tables under that thread. The owners stop and join their
// threads instead, so OpenSSL is told not to clean up at exit. Runs during static initialisation, before anything
// else uses OpenSSL.
inline const bool kOpenSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

inline bool isIpLiteral(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

inline void setUpTls(boost::asio::ssl::context& tls, boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                     const std::string& host, const std::string& caFile) {
    namespace ssl = boost::asio::ssl;
    boost::system::error_code ec;  // a missing authority file shows as a failed handshake
    tls.set_default_verify_paths(ec);
    if (!caFile.empty()) tls.load_verify_file(caFile, ec);
    tls.set_verify_mode(ssl::verify_peer);
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification(host));
    // SNI names a host, never an address.
    if (!isIpLiteral(host)) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
}
