/*
 * Builds the named, ordered parameter lists of the CDS calls, ready for EncodeCall. Nothing is
 * validated or sent here; texts go in as given, and the keyed UpdateCDSDB builds on the keyless
 * one so their common parameters stay alike.
 */
#include "wire/cds_calls.h"

#include "wire/delta_key.h"

namespace tarko::wire {

// The arguments come as db, sql but are added as sql, db. All three are strings, so a swapped pair
// still compiles.
RemoteCall GetCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql) {
  RemoteCall c{"GetCDSDB", {}};
  c.Add("hcode", WireValue::String(hcode))
      .Add("sql", WireValue::String(sql))
      .Add("db", WireValue::String(db))
      .Add("version", WireValue::Integer(kCdsProtocolVersion));
  return c;
}

RemoteCall UpdateCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql,
                           const std::string& mydata) {
  RemoteCall c{"UpdateCDSDB", {}};
  c.Add("hcode", WireValue::String(hcode))
      .Add("sql", WireValue::String(sql))
      .Add("db", WireValue::String(db))
      .Add("mydata", WireValue::String(mydata))
      .Add("version", WireValue::Integer(kCdsProtocolVersion));
  return c;
}

RemoteCall UpdateCDSDBCall(const std::string& hcode, const std::string& db, const std::string& sql,
                           const std::string& mydata, const std::string& deltaKey) {
  RemoteCall c = UpdateCDSDBCall(hcode, db, sql, mydata);
  // The key lands sixth, after version. An empty key is added too, unlike in UpdateCDSCall.
  c.Add(std::string(kDeltaKeyParam), WireValue::String(deltaKey));
  return c;
}

RemoteCall UpdateCDSCall(const std::string& sql, const std::string& mydata,
                         const std::string& deltaKey) {
  // This call has no hcode, db or version parameter.
  RemoteCall c{"UpdateCDS", {}};
  c.Add("sql", WireValue::String(sql)).Add("mydata", WireValue::String(mydata));
  if (!deltaKey.empty()) c.Add(std::string(kDeltaKeyParam), WireValue::String(deltaKey));
  return c;
}

}  // namespace tarko::wire
