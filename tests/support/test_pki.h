#pragma once
// A throw-away certificate authority and a server certificate for localhost /
// 127.0.0.1, made with the openssl tool in a test's folder, for the TLS peers
// of the tests (MQTT brokers, HTTPS relays).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ombrel::test {

struct TestPki {
  std::filesystem::path dir;
  std::filesystem::path ca() const { return dir / "ca.crt"; }
  std::filesystem::path cert() const { return dir / "server.crt"; }
  std::filesystem::path key() const { return dir / "server.key"; }

  explicit TestPki(std::filesystem::path d) : dir(std::move(d)) {
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    const std::string cd = "cd '" + dir.string() + "' && ";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The key is made readable for a broker that drops to its own user.
    int rc = std::system((cd + "openssl req -x509 " + ec + " -keyout ca.key -out ca.crt -days 2 " +
                          "-subj '/CN=Ombrel Test CA' >/dev/null 2>&1 && " + "openssl req " + ec +
                          " -keyout server.key -out server.csr -subj '/CN=localhost' >/dev/null 2>&1 && " +
                          "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial " +
                          "-out server.crt -days 2 -extfile ext.cnf >/dev/null 2>&1 && chmod 644 server.key")
                             .c_str());
    if (rc != 0 || !std::filesystem::exists(cert()))
      throw std::runtime_error("openssl could not make the test certificates");
  }
};

}  // namespace ombrel::test
