// TDWServerMethodsClient: typed proxy of the gateway's TDWServerMethods over a DataSnapConnection.
// Created for one operation and dropped afterwards; parameters are 8-bit texts.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/remote/datasnap_connection.h"

namespace tarko::remote {

class TDWServerMethodsClient {
 public:
  explicit TDWServerMethodsClient(DataSnapConnection& connection);
  // The owner flag is kept for symmetry with the connection's other proxies; the connection is
  // never owned here.
  TDWServerMethodsClient(DataSnapConnection& connection, bool instanceOwner);

  std::string EchoString(const std::string& Value);
  std::string ReverseString(const std::string& Value);
  std::string GetClientDatasetString(const std::string& sql);
  std::string GetClientDatasetCompressString(const std::string& sql);
  std::string GetClientDatasetCompressStringDB(const std::string& db, const std::string& sql);
  bool ExecuteSQLDB(const std::string& db, const std::string& sql);
  int64_t UpdateClientDatasetString(const std::string& ClientDatasetString);
  int64_t UpdateClientDatasetCompressString(const std::string& ClientDatasetString);
  int64_t UpdateClientDatasetCompressStringDB(const std::string& db,
                                              const std::string& ClientDatasetString);
  // The same with the delta's key (wire/delta_key.h) as a last parameter; the gateway answers a
  // key it has recorded with the recorded count and applies nothing.
  int64_t UpdateClientDatasetCompressStringDB(const std::string& db,
                                              const std::string& ClientDatasetString,
                                              const std::string& deltaKey);

 private:
  std::string Text(const std::string& method, const std::vector<std::string>& params);
  int64_t Integer(const std::string& method, const std::vector<std::string>& params);

  DataSnapConnection& connection_;
};

}  // namespace tarko::remote
