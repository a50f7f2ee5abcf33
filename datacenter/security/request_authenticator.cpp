/*
 * Puts a request through a fixed series of checks and turns each refusal into a counted, logged
 * AuthError. The code format and the signature are checked before the database is asked for the
 * stored secret, and a nonce is written only once that secret matches: first in the verifier, then
 * in the shared recorder if one is set. A failing database is not a refusal: its MySqlError leaves
 * Authenticate and the failure count stays unchanged.
 */
#include "datacenter/security/request_authenticator.h"

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_error.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/database/admin_database.h"
#include "wire/wire_error.h"

namespace tarko::datacenter {

DatabaseCredentialSource::DatabaseCredentialSource(const GatewaySettings& settings)
    : admin_(AdminConnectionSettings(settings)),
      pool_(static_cast<size_t>(settings.threads), std::chrono::seconds(300),
            ConnectionPool::Sessions::KeptAsIs) {}

std::optional<StoredSecret> DatabaseCredentialSource::Find(const std::string& code) {
  auto lease = pool_.Acquire(admin_);
  const packet::DataPacket rows = lease.connection().Query(
      "SELECT secret_salt, secret_hash FROM `datacenter`.`dw_unit_credential` WHERE hospcode = " +
      QuoteString(code) + " AND revoked_at IS NULL");
  // No row means either a code that was never stored or one whose rows all carry a revoked_at.
  if (rows.rowCount() == 0) return std::nullopt;
  return StoredSecret{std::get<std::string>(rows.value(0, 0)),
                      std::get<std::string>(rows.value(0, 1))};
}

RequestAuthenticator::RequestAuthenticator(std::string secureKey, CredentialSource& credentials,
                                           wire::VerifierOptions options)
    : verifier_(std::move(secureKey), options), credentials_(credentials) {}

void RequestAuthenticator::Refuse(const RequestToCheck& request, const std::string& reason) {
  const uint64_t n = ++failures_;
  // A code that fails the format check is logged as "?", so arbitrary request text does not enter
  // the log as a unit.
  const std::string unit = IsValidUnitCode(request.auth.unit) ? request.auth.unit : "?";
  log_.Write("Authentication failed (" + std::to_string(n) + "): unit " + unit + " from " +
             std::string(request.peer) + " " + std::string(request.path) + ": " + reason);
  throw AuthError(reason);
}

UnitIdentity RequestAuthenticator::Authenticate(const RequestToCheck& request, int64_t nowSeconds) {
  if (!IsValidUnitCode(request.auth.unit)) Refuse(request, "invalid unit code");
  try {
    verifier_.VerifySignature(request.method, request.path, request.auth, request.body, nowSeconds);
  } catch (const wire::WireError& e) {
    Refuse(request, e.what());
  }
  std::optional<StoredSecret> stored;
  try {
    stored = credentials_.Find(request.auth.unit);
  } catch (const dataaccess::MySqlError& e) {
    diag::LogError(std::string("Credential lookup failed: ") + e.what());
    throw;
  }
  // Refuse never returns, so `stored` holds a value when the next line dereferences it.
  if (!stored) Refuse(request, "unit not enrolled");
  if (!VerifyUnitSecret(request.auth.secret, *stored)) Refuse(request, "unit secret mismatch");
  try {
    verifier_.RecordNonce(request.auth, nowSeconds);
  } catch (const wire::WireError& e) {
    Refuse(request, e.what());
  }
  // The process's own cache answers a replay to this gateway without a database round trip.
  if (shared_ != nullptr && !shared_->Record(request.auth.unit, request.auth.nonce, nowSeconds)) {
    Refuse(request, "nonce already used");
  }
  return UnitIdentity{request.auth.unit, request.auth.secret};
}

}  // namespace tarko::datacenter
