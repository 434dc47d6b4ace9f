#pragma once
// How the HTTP server answers a request body or query string that it refuses:
// the status and the refusal text that goes into the reply.
#include <string>

namespace ombrel::records {

struct HttpRejection {
  unsigned status = 400;
  std::string message;
};

}  // namespace ombrel::records
