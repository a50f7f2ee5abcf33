// The calls of the "/CDS" module's data functions, as every client builds them: a read
// (GetCDSDB, answered with a dataset text) and the application of a delta (UpdateCDSDB,
// answered with a count). Parameters go in the order the gateway's peers send them.
#pragma once

#include <cstdint>
#include <string>

#include "wire/call_codec.h"

namespace tarko::wire {

// The protocol version every call carries in its `version` parameter.
inline constexpr int64_t kCdsProtocolVersion = 9;

RemoteCall GetCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql);
// `mydata` is the delta as a dataset text.
RemoteCall UpdateCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql,
                           const std::string& mydata);
// The same carrying the delta's key (delta_key.h) after the other parameters; the key is the same
// on every retry of one delta.
RemoteCall UpdateCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql,
                           const std::string& mydata, const std::string& deltaKey);
// The worker base's UpdateCDS (in tarko_office), with the delta's key unless it is empty.
RemoteCall UpdateCDSCall(const std::string& sql, const std::string& mydata,
                         const std::string& deltaKey);

}  // namespace tarko::wire
