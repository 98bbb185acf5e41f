// The TLS checks both Linux backends (WebSocket and HTTPS GET) make: the system's certificate authorities plus
// the extra one of caFile, the peer's certificate and its host name verified, SNI for host names.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <string>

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
