#include "wire/cds_calls.h"

namespace tarko::wire {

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

}  // namespace tarko::wire
