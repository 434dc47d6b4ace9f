#pragma once
// A blocking keep-alive HTTP/1.1 client on one loopback connection, for the
// benchmarks that load an in-process server.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

namespace ombrel::bench {

class Client {
 public:
  explicit Client(uint16_t port) : socket_(ioc_), host_(fmt::format("127.0.0.1:{}", port)) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  // The status and body of one request; status 0 on a transport error.
  std::pair<int, std::string> request(boost::beast::http::verb verb, const std::string& target,
                                      const std::string& body = {}) {
    namespace bhttp = boost::beast::http;
    bhttp::request<bhttp::string_body> req{verb, target, 11};
    req.set(bhttp::field::host, host_);
    if (!body.empty()) {
      req.set(bhttp::field::content_type, "application/json");
      req.body() = body;
    }
    req.prepare_payload();
    boost::beast::error_code ec;
    bhttp::write(socket_, req, ec);
    if (ec) return {0, ec.message()};
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket_, buffer_, res, ec);
    if (ec) return {0, ec.message()};
    return {static_cast<int>(res.result_int()), std::move(res.body())};
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string host_;
};

}  // namespace ombrel::bench
