// RequestAuthenticator: decides whether a request may run at all. The secure key's signature
// (time window) proves the caller is a deployed agent; the unit's secret, checked against its
// stored salted hash, proves the unit code; only then is the nonce recorded (in the unit's own
// share), so a holder of the shared key alone cannot fill the replay cache. Failures are counted
// and logged (rate-limited) with the unit code, the peer address and the reason, never with a
// secret.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "datacenter/core/gateway_settings.h"
#include "datacenter/core/unit_identity.h"
#include "datacenter/core/unit_secret.h"
#include "datacenter/database/connection_pool.h"
#include "datacenter/security/refusal_log.h"
#include "datacenter/security/shared_nonce_store.h"
#include "wire/request_signing.h"

namespace tarko::datacenter {

class AuthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the authenticator finds a unit's stored secret; nullopt for an unknown or revoked unit.
class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  virtual std::optional<StoredSecret> Find(const std::string& code) = 0;
};

// Reads datacenter.dw_unit_credential over pooled administrative connections.
class DatabaseCredentialSource : public CredentialSource {
 public:
  explicit DatabaseCredentialSource(const GatewaySettings& settings);
  std::optional<StoredSecret> Find(const std::string& code) override;

 private:
  dataaccess::ConnectionSettings admin_;
  ConnectionPool pool_;
};

struct RequestToCheck {
  std::string_view method;
  std::string_view path;
  wire::ReceivedAuth auth;
  std::string_view body;
  std::string_view peer;
};

class RequestAuthenticator {
 public:
  RequestAuthenticator(std::string secureKey, CredentialSource& credentials,
                       wire::VerifierOptions options = {});

  // The verified unit; throws AuthError with the reason given to the caller.
  UnitIdentity Authenticate(const RequestToCheck& request, int64_t nowSeconds);
  uint64_t failureCount() const { return failures_.load(); }
  // Several gateways: every nonce this process accepts is also recorded in `shared` (which
  // outlives the authenticator), and one any gateway recorded before is refused.
  void ShareNonces(NonceRecorder* shared) { shared_ = shared; }

 private:
  [[noreturn]] void Refuse(const RequestToCheck& request, const std::string& reason);

  wire::RequestVerifier verifier_;
  CredentialSource& credentials_;
  std::atomic<uint64_t> failures_{0};
  NonceRecorder* shared_ = nullptr;
  RefusalLog log_;
};

}  // namespace tarko::datacenter
