// AdminDatabase: the administrative connection of the admin commands and of the gateway's own
// lookups (credentials), with small helpers for reading text cells.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/mysql/mysql_connection.h"
#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

using TextRow = std::vector<std::optional<std::string>>;  // nullopt for NULL

dataaccess::ConnectionSettings AdminConnectionSettings(const GatewaySettings& settings);

class AdminDatabase {
 public:
  explicit AdminDatabase(const GatewaySettings& settings);

  void Execute(std::string_view sql);
  void ExecuteAll(const std::vector<std::string>& statements);
  std::vector<TextRow> QueryText(std::string_view sql);
  // First column of the first row; nullopt for no row or NULL.
  std::optional<std::string> QueryValue(std::string_view sql);
  dataaccess::MySqlConnection& connection() { return *connection_; }

 private:
  std::unique_ptr<dataaccess::MySqlConnection> connection_;
};

}  // namespace tarko::datacenter
