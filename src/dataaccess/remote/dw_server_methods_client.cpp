/*
 * Wraps remote methods as typed calls: each one passes its name and its parameters, in order, to
 * the shared connection, and Text or Integer turns the answer into a C++ type. The object holds a
 * reference and no other state, so the connection must outlive it. Exceptions thrown by the
 * connection pass through unchanged.
 */
#include "dataaccess/remote/dw_server_methods_client.h"

#include "dataaccess/remote/transport_error.h"

namespace tarko::remote {

using wire::ValueKind;

TDWServerMethodsClient::TDWServerMethodsClient(DataSnapConnection& connection)
    : connection_(connection) {}

// The flag is left unnamed because it has no effect: both constructors only borrow the connection.
TDWServerMethodsClient::TDWServerMethodsClient(DataSnapConnection& connection, bool)
    : connection_(connection) {}

// A null answer becomes an empty string, so callers cannot tell the two apart. Any other kind that
// is not a string throws, naming the method.
std::string TDWServerMethodsClient::Text(const std::string& method,
                                         const std::vector<std::string>& params) {
  const wire::WireValue v = connection_.Invoke(method, params);
  if (v.kind == ValueKind::String) return v.text;
  if (v.kind == ValueKind::Null) return {};
  throw TransportError("Unexpected result of " + method);
}

// Unlike Text, this does not throw on an unexpected kind: null, text and the rest count as 0.
int64_t TDWServerMethodsClient::Integer(const std::string& method,
                                        const std::vector<std::string>& params) {
  const wire::WireValue v = connection_.Invoke(method, params);
  if (v.kind == ValueKind::Integer) return v.integer;
  if (v.kind == ValueKind::Boolean) return v.boolean ? 1 : 0;
  return 0;
}

std::string TDWServerMethodsClient::EchoString(const std::string& Value) {
  return Text("EchoString", {Value});
}

std::string TDWServerMethodsClient::ReverseString(const std::string& Value) {
  return Text("ReverseString", {Value});
}

std::string TDWServerMethodsClient::GetClientDatasetString(const std::string& sql) {
  return Text("GetClientDatasetString", {sql});
}

std::string TDWServerMethodsClient::GetClientDatasetCompressString(const std::string& sql) {
  return Text("GetClientDatasetCompressString", {sql});
}

std::string TDWServerMethodsClient::GetClientDatasetCompressStringDB(const std::string& db,
                                                                     const std::string& sql) {
  return Text("GetClientDatasetCompressStringDB", {db, sql});
}

bool TDWServerMethodsClient::ExecuteSQLDB(const std::string& db, const std::string& sql) {
  // Works for a Boolean and for a numeric answer, since Integer maps true to 1. A non-zero number,
  // even a negative one, gives true.
  return Integer("ExecuteSQLDB", {db, sql}) != 0;
}

int64_t TDWServerMethodsClient::UpdateClientDatasetString(const std::string& ClientDatasetString) {
  return Integer("UpdateClientDatasetString", {ClientDatasetString});
}

int64_t TDWServerMethodsClient::UpdateClientDatasetCompressString(
    const std::string& ClientDatasetString) {
  return Integer("UpdateClientDatasetCompressString", {ClientDatasetString});
}

int64_t TDWServerMethodsClient::UpdateClientDatasetCompressStringDB(
    const std::string& db, const std::string& ClientDatasetString) {
  return Integer("UpdateClientDatasetCompressStringDB", {db, ClientDatasetString});
}

// Calls the same remote method name as the overload above; the two requests differ only in the
// third parameter.
int64_t TDWServerMethodsClient::UpdateClientDatasetCompressStringDB(
    const std::string& db, const std::string& ClientDatasetString, const std::string& deltaKey) {
  return Integer("UpdateClientDatasetCompressStringDB", {db, ClientDatasetString, deltaKey});
}

}  // namespace tarko::remote
