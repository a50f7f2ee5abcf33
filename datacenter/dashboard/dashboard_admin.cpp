/*
 * Carries out the two dashboard commands of the admin tool. RunDashboardCommand checks the word
 * count and goes either to AddOperator, which stores the hash of a password read from the input
 * stream, or to PrintStatus, which reads the fleet or one unit through a FleetView and prints it
 * in fixed-width columns. Names, status and error texts are converted from TIS-620 to UTF-8 on the
 * way out.
 */
#include "datacenter/dashboard/dashboard_admin.h"

#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "dataaccess/packet/tis620.h"
#include "datacenter/core/command_line.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/dashboard/operator_password.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {
namespace {

// The settings hold hours and minutes, the thresholds seconds: 48 hours become 172800 and 60
// minutes 3600.
FleetThresholds ThresholdsOf(const GatewaySettings& s) {
  return {int64_t{s.dashboardStaleHours} * 3600, int64_t{s.dashboardSilentMinutes} * 60};
}

std::string Or(const std::string& text, const char* empty) {
  return text.empty() ? empty : text;
}

// Formats in a stream of its own, so that fixed and the precision do not stick to the caller's
// stream, and returns one string, so that setw pads number and sign together. 99.96 prints as
// 100.0%.
std::string Percent(std::optional<double> v) {
  if (!v) return "-";
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << *v << "%";
  return out.str();
}

std::string Number(std::optional<int64_t> v) {
  return v ? std::to_string(*v) : "-";
}

// A negative count is a marker for unknown, not a number, and prints as a question mark; InError
// follows the same rule.
std::string Stale(const UnitSummary& u) {
  if (u.state != "active") return "-";
  return u.staleTables < 0 ? "?" : std::to_string(u.staleTables);
}

std::string InError(const UnitSummary& u) {
  if (u.state != "active") return "-";
  return u.errorTables < 0 ? "?" : std::to_string(u.errorTables);
}

// Header and rows repeat the same widths and must change together. setw holds for one output and
// sets a minimum, so a longer value shifts the rest of its row instead of being cut.
void PrintFleet(const Fleet& fleet, std::ostream& out) {
  out << std::left << std::setw(12) << "UNIT" << std::setw(9) << "STATE" << std::setw(21)
      << "LAST HEARTBEAT" << std::setw(16) << "VERSION" << std::setw(17) << "ADDRESS"
      << std::setw(21) << "CYCLE START" << std::setw(21) << "CYCLE END" << std::setw(10)
      << "COMPLETE" << std::setw(7) << "STALE" << std::setw(7) << "ERROR"
      << "\n";
  for (const auto& u : fleet.units) {
    // A unit that is no longer active is not flagged, however old its heartbeat.
    const bool silent = u.silent && u.state == "active";
    out << std::left << std::setw(12) << u.code << std::setw(9) << u.state << std::setw(21)
        << Or(u.lastHeartbeat, "never") << std::setw(16) << Or(u.agentVersion, "-") << std::setw(17)
        << Or(u.publicAddress, "-") << std::setw(21) << Or(u.cycleStart, "-") << std::setw(21)
        << Or(u.cycleEnd, "-") << std::setw(10) << Percent(u.completePercent) << std::setw(7)
        << Stale(u) << std::setw(7) << InError(u) << (silent ? "SILENT" : "") << "\n";
  }
  out << "As of " << fleet.now << "\n";
}

// setw counts bytes, and a Thai letter takes three in UTF-8, so converted text stays out of the
// padded columns: name and status stand in the head, and a table's error ends its row.
void PrintUnit(const UnitDetail& d, const std::string& now, std::ostream& out) {
  const UnitSummary& u = d.summary;
  out << "Unit " << u.code << (u.name.empty() ? "" : " " + packet::Tis620ToUtf8(u.name)) << " ("
      << u.state << (u.silent && u.state == "active" ? ", SILENT" : "") << ")\n"
      << "  Last heartbeat : " << Or(u.lastHeartbeat, "never") << "\n"
      << "  Agent version  : " << Or(u.agentVersion, "-") << "\n"
      << "  Public address : " << Or(u.publicAddress, "-") << "\n"
      << "  Last cycle     : " << Or(u.cycleStart, "-") << " - " << Or(u.cycleEnd, "-") << "\n"
      << "  Complete       : " << Percent(u.completePercent) << "\n"
      << "  Status         : " << Or(packet::Tis620ToUtf8(d.sendStatus), "-") << "\n"
      << "  Stale tables   : " << Stale(u) << " of " << u.tables << "\n"
      << "  Tables in error: " << InError(u) << "\n\n";
  out << std::left << std::setw(26) << "TABLE" << std::setw(6) << "MODE" << std::setw(12) << "LOCAL"
      << std::setw(12) << "WAREHOUSE" << std::setw(21) << "LAST SYNC" << std::setw(21)
      << "PROVEN IDENTICAL" << std::setw(12) << "PROVEN ROWS"
      << "\n";
  // Both marks can stand on one row, as in "STALE ERROR since ..."; the space between them is
  // added only when STALE comes first.
  for (const auto& t : d.tables) {
    out << std::left << std::setw(26) << t.name << std::setw(6) << Or(t.mode, "-") << std::setw(12)
        << Number(t.localRows) << std::setw(12) << Number(t.warehouseRows) << std::setw(21)
        << Or(t.lastSync, "-") << std::setw(21) << Or(t.provenAt, "never") << std::setw(12)
        << Number(t.provenRows) << (t.stale ? "STALE" : "")
        << (t.error.empty() ? ""
                            : std::string(t.stale ? " " : "") + "ERROR since " + t.errorAt + ": " +
                                  packet::Tis620ToUtf8(t.error))
        << "\n";
  }
  if (!d.runs.empty()) {
    out << "\nLast table runs (newest first):\n";
    for (const auto& r : d.runs) {
      out << "  " << r.loggedAt << "  " << std::left << std::setw(26) << r.table << "sent "
          << Number(r.sentRows) << "\n";
    }
  }
  out << "As of " << now << "\n";
}

// Takes one line. getline drops the newline and the loop the carriage return of CRLF input; spaces
// stay part of the password. Input that has already ended gives an empty string.
std::string ReadPassword(std::istream& in) {
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

// RunDashboardCommand treats whatever is not add-operator as status, so a command added here needs
// its own branch there.
bool IsDashboardCommand(const std::string& command) {
  return command == "add-operator" || command == "status";
}

bool IsValidOperatorName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void AddOperator(const GatewaySettings& settings, const std::string& name,
                 const std::string& password, std::ostream& out) {
  if (!IsValidOperatorName(name)) {
    throw std::invalid_argument("An operator name has 1 to 64 letters, digits, '.', '_' or '-'");
  }
  // Hashing comes before the connection, so a failure here leaves the database untouched.
  const std::string hash = HashOperatorPassword(password);
  AdminDatabase db(settings);
  // One statement creates or updates, which relies on a unique key over the operator's name. For
  // an existing operator created_at keeps its value.
  db.Execute(
      "INSERT INTO `datacenter`.`dw_operator` (operator_name, password_hash, created_at, "
      "disabled_at) VALUES (" +
      QuoteString(name) + ", " + QuoteString(hash) +
      ", NOW(), NULL) ON DUPLICATE KEY UPDATE password_hash = VALUES(password_hash), "
      "disabled_at = NULL");
  out << "Operator " << name << " can sign in to the dashboard\n";
}

void PrintStatus(const GatewaySettings& settings, const std::string& code, std::ostream& out,
                 FleetView::Clock clock) {
  AdminDatabase db(settings);
  FleetView view(db, ThresholdsOf(settings), std::move(clock));
  // The empty code has to be handled before the check below, which would refuse it.
  if (code.empty()) return PrintFleet(view.Units(), out);
  RequireValidUnitCode(code);
  const auto unit = view.Unit(code);
  if (!unit) throw std::runtime_error("Unit " + code + " is not enrolled");
  PrintUnit(*unit, view.now(), out);
}

void RunDashboardCommand(const std::vector<std::string>& words, const GatewaySettings& settings,
                         std::istream& in, std::ostream& out) {
  const std::string& command = words.at(1);
  if (command == "add-operator") {
    // The count is checked before ReadPassword runs, so a wrong form does not wait for input.
    if (words.size() != 3) throw UsageError(kUsage);
    AddOperator(settings, words[2], ReadPassword(in), out);
  } else {
    if (words.size() > 3) throw UsageError(kUsage);
    PrintStatus(settings, words.size() == 3 ? words[2] : "", out);
  }
}

}  // namespace tarko::datacenter
