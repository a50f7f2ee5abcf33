// Where and how a client reaches the gateway. Credentials are held in memory only.
#pragma once

#include <string>

#include "wire/request_signing.h"

namespace tarko::remote {

struct HttpSettings {
  std::string host;  // a name or address; "https://" or "http://" in front chooses the scheme
  std::string port;
  bool https = false;
  std::string caFile;             // CA bundle for https; empty: the system's
  long connectTimeoutMs = 15000;  // establishing the connection
  long transferTimeoutMs = 0;     // whole request; 0 waits for the answer however long it takes
  long idleTimeoutMs = 600000;    // nothing received for this long: the connection is given up
  wire::Credentials credentials;  // unit, unit secret, secure key
};

}  // namespace tarko::remote
