/*
 * Serves TLS from a thread that the constructor starts, while the test's thread sets the reply and
 * reads what arrived. Each connection carries one request: handshake, read, record, reply,
 * shutdown. The mutex guards the status, the body and the record, which both threads use; the stop
 * flag is atomic.
 */
#pragma once
// A local HTTPS endpoint standing in for a cloud service (relay, update
// server): a server on a loopback port, one request at a time, that records
// every request and answers with the status and body set last. Its
// certificate for 127.0.0.1 comes from a test CA of its own, or from the
// test's own when given.
#include "support/test_pki.h"
#include "support/temp_home.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::test {

class HttpsRelay {
 public:
  struct Seen {
    std::string target;
    std::optional<std::string> authorization;
    std::string content_type;
    std::string body;
  };

  HttpsRelay() : dir_(make_temp_dir("ombrel-relay")), own_pki_(std::in_place, dir_) { start(*own_pki_); }
  explicit HttpsRelay(const TestPki& pki) { start(pki); }
  // The flag has to be set before the wake-up connection, because the loop tests it right after
  // accept returns and would otherwise wait for a handshake that never comes. An exchange under
  // way ends first, since join waits for it.
  ~HttpsRelay() {
    stop_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(ioc_);
    wake.connect(acceptor_->local_endpoint(), ec);  // ends the blocking accept
    thread_.join();
    if (own_pki_) std::filesystem::remove_all(dir_, ec);
  }
  HttpsRelay(const HttpsRelay&) = delete;
  HttpsRelay& operator=(const HttpsRelay&) = delete;

  std::filesystem::path ca_file() const { return ca_; }
  uint16_t port() const { return acceptor_->local_endpoint().port(); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port()) + path; }

  // Both values change under one lock, so no reply pairs a new status with an old body. They hold
  // for later requests until the next call.
  void answer(unsigned status, std::string body) {
    std::lock_guard g(m_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<Seen> seen() {
    std::lock_guard g(m_);
    return seen_;
  }

 private:
  void start(const TestPki& pki) {
    ca_ = pki.ca();
    ctx_.use_certificate_chain_file(pki.cert().string());
    ctx_.use_private_key_file(pki.key().string(), boost::asio::ssl::context::pem);
    // Port 0 lets the kernel choose. The acceptor is listening once this line is done, so port()
    // is valid and clients can queue before the thread reaches accept.
    acceptor_.emplace(ioc_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    thread_ = std::thread([this] { run(); });
  }

  void run() {
    namespace beast = boost::beast;
    while (!stop_) {
      boost::asio::ip::tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_->accept(socket, ec);
      if (ec || stop_) return;
      try {
        beast::ssl_stream<boost::asio::ip::tcp::socket&> stream(socket, ctx_);
        stream.handshake(boost::asio::ssl::stream_base::server);
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> req;
        beast::http::read(stream, buffer, req);
        Seen s{std::string(req.target()), std::nullopt, std::string(req[beast::http::field::content_type]),
               req.body()};
        if (auto it = req.find(beast::http::field::authorization); it != req.end())
          s.authorization = std::string(it->value());
        beast::http::response<beast::http::string_body> res;
        {
          // The request is recorded before the reply is written, so a client that has its answer
          // finds its request in seen().
          std::lock_guard g(m_);
          seen_.push_back(std::move(s));
          res.result(status_);
          res.body() = body_;
        }
        res.set(beast::http::field::content_type, "text/plain; charset=utf-8");
        res.prepare_payload();
        beast::http::write(stream, res, ec);
        stream.shutdown(ec);
      } catch (const std::exception&) {
        // A client that refused the certificate or hung up.
      }
    }
  }

  std::filesystem::path dir_;
  // Declared after dir_, whose path it is built from. Empty when the test passed its own PKI; the
  // destructor then deletes nothing.
  std::optional<TestPki> own_pki_;
  std::filesystem::path ca_;
  boost::asio::io_context ioc_;
  boost::asio::ssl::context ctx_{boost::asio::ssl::context::tls_server};
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  unsigned status_ = 200;
  std::string body_ = "ok";
  std::vector<Seen> seen_;
};

}  // namespace ombrel::test
