/*
 * Writes the operators' dashboard as complete HTML pages: sign-in, fleet, one unit, and not found.
 * Each page function puts its body together and hands it to Page, which adds the head, the style
 * and the header bar. Texts from the database or the request pass through Html for content and
 * attributes, and through UrlText for links, while the cell and chart helpers return ready markup
 * that must not be escaped again. Nothing here reads a database or keeps state: what a page shows
 * comes in through the arguments.
 */
#include "datacenter/dashboard/dashboard_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "dataaccess/packet/tis620.h"

namespace tarko::datacenter {
namespace {

// Sent inside every page, so no stylesheet has to be fetched. The class names, such as silent,
// stale, failed, n and p, are written by the functions below and must match them; td.p is the one
// cell coloured in a stale table's row.
constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans',sans-serif;margin:0;color:#1d2733;background:#f4f6f8}"
    "header{background:#1f3b57;color:#fff;padding:10px 20px;display:flex;align-items:center;"
    "justify-content:space-between}header a{color:#fff;text-decoration:none;font-weight:bold}"
    "header form{margin:0}main{padding:16px 20px}"
    "table{border-collapse:collapse;background:#fff;width:100%;font-size:13px}"
    "th,td{border:1px solid #d5dbe1;padding:4px 8px;text-align:left;white-space:nowrap}"
    "th{background:#e8edf2}th a{color:#1d2733}td.n{text-align:right}"
    "tr.silent td{background:#fde8e8}tr.stale td.p{background:#fff3cd}"
    ".badge{display:inline-block;padding:1px 6px;border-radius:3px;font-size:11px;color:#fff}"
    ".badge.silent{background:#c0392b}.badge.stale{background:#b7791f}"
    ".badge.failed{background:#9b2c2c}tr.failed td{background:#fde8e8}"
    ".badge.ok{background:#2f855a}.badge.revoked{background:#6b7280}"
    "h2{font-size:16px;margin:18px 0 6px}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:2px 14px;background:#fff;"
    "padding:8px 12px;border:1px solid #d5dbe1}dt{font-weight:bold}dd{margin:0}"
    ".filters{margin:0 0 10px}.filters input,.filters select{margin-right:6px}"
    ".note{color:#556;font-size:12px}.error{color:#c0392b}"
    ".signin{max-width:320px;margin:80px auto;background:#fff;padding:20px;border:1px solid "
    "#d5dbe1}.signin input{display:block;width:100%;margin:4px 0 12px;box-sizing:border-box}";

// Escapes title and operatorName itself, so callers pass them raw; body is taken as finished HTML
// and goes in unchanged. An empty operatorName leaves out the sign-out form, as on the sign-in
// page.
std::string Page(const std::string& title, const std::string& operatorName,
                 const std::string& body) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                    Html(title) + "</title><style>" + kStyle +
                    "</style></head><body><header><a href=\"/\">Tarko DW Sync " + "datacenter</a>";
  if (!operatorName.empty()) {
    out += "<form method=\"post\" action=\"/signout\"><span>" + Html(operatorName) +
           "</span> <button type=\"submit\">Sign out</button></form>";
  }
  return out + "</header><main>" + body + "</main></body></html>\n";
}

// Groups the digits by thousands: in 1234567 a comma goes in where 6 and then 3 digits remain,
// giving 1,234,567. start steps over a minus sign, so that -123 does not become -,123. No value
// gives an empty cell.
std::string Count(std::optional<int64_t> v) {
  if (!v) return "";
  std::string digits = std::to_string(*v);
  std::string out;
  const size_t start = digits[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > start && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// No value gives an empty cell. Rounding to one decimal makes 99.96 show as 100.0%, so that figure
// alone does not prove a complete copy.
std::string Percent(std::optional<double> v) {
  if (!v) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", *v);
  return buf;
}

std::string Or(const std::string& text, const char* empty) {
  return text.empty() ? empty : text;
}

// Percent-encodes bytes other than letters, digits, hyphen, underscore and dot, so a slash becomes
// %2F and cannot split a path, and an ampersand becomes %26 and cannot start a new parameter. The
// byte has to be unsigned: a negative char would be out of range for isalnum and for the hex
// table.
std::string UrlText(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The state is looked at first, so a unit that is not active shows its badge whatever the count. A
// negative count means unknown, and zero stays plain so that the badges stand out.
std::string StaleCell(const UnitSummary& u) {
  if (u.state != "active") return "<span class=\"badge revoked\">revoked</span>";
  if (u.staleTables < 0) return "?";
  if (u.staleTables == 0) return "0";
  return "<span class=\"badge stale\">" + std::to_string(u.staleTables) + "</span>";
}

// Blank for a unit that is not active, since StaleCell, in the column before, already shows the
// revoked badge.
std::string ErrorCell(const UnitSummary& u) {
  if (u.state != "active") return "";
  if (u.errorTables < 0) return "?";
  if (u.errorTables == 0) return "0";
  return "<span class=\"badge failed\">" + std::to_string(u.errorTables) + "</span>";
}

// A click on the column in use turns its direction round, and another column starts ascending:
// with stale sorted ascending, its own link says dir=desc. The search text and the filter travel
// along, or sorting would drop them. The separators are written as entities because the address
// stands in an attribute.
std::string SortLink(const FleetQuery& q, const std::string& column, const std::string& caption) {
  const bool current = q.sort == column;
  const bool desc = current ? !q.descending : false;
  std::string href = "/?sort=" + column + "&amp;dir=" + (desc ? "desc" : "asc");
  if (!q.text.empty()) href += "&amp;q=" + UrlText(q.text);
  if (!q.only.empty()) href += "&amp;only=" + UrlText(q.only);
  std::string mark;
  // The mark shows the present order, while the link leads to the next one: down for descending,
  // up for ascending.
  if (current) mark = q.descending ? " &#9660;" : " &#9650;";
  return "<th><a href=\"" + href + "\">" + Html(caption) + "</a>" + mark + "</th>";
}

// Rows sent by the unit's last table runs as bars, oldest on the left.
std::string RunsChart(const std::vector<TableRun>& runs) {
  if (runs.empty()) return "<p class=\"note\">No table runs logged yet.</p>";
  // Starting at 1 keeps the division below defined when no run sent a row.
  int64_t top = 1;
  for (const auto& r : runs) top = std::max(top, r.sentRows.value_or(0));
  // Bars grow upwards from y = 150 by at most 120, which leaves 30 above for the count over the
  // tallest one; the 40 added below hold the table name and the time.
  const int barWidth = 34, gap = 8, height = 120, base = 150;
  // Each run takes 42 across, plus one closing gap: 10 runs give 428.
  const int width = static_cast<int>(runs.size()) * (barWidth + gap) + gap;
  std::ostringstream svg;
  svg << "<svg role=\"img\" aria-label=\"Rows sent by the last table runs\" width=\"" << width
      << "\" height=\"" << base + 40 << "\" viewBox=\"0 0 " << width << " " << base + 40
      << "\" style=\"background:#fff;border:1px solid #d5dbe1\">";
  svg << "<line x1=\"0\" y1=\"" << base << "\" x2=\"" << width << "\" y2=\"" << base
      << "\" stroke=\"#8896a4\"/>";
  int x = gap;
  // The runs arrive newest first, hence the reverse walk.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it, x += barWidth + gap) {
    const int64_t n = it->sentRows.value_or(0);
    // With a top of 1000, 500 rows give 60, and 1 row gives 0, which is raised to 2 so that it
    // stays visible; a run without rows gets a line of 1. Multiplying first matters, as the
    // integer n / top would be 0 for each bar below the top.
    const int h = n == 0 ? 1 : std::max<int>(2, static_cast<int>(n * height / top));
    svg << "<g><title>" << Html(it->table) << " " << Html(it->loggedAt) << ": " << Count(n)
        << " rows sent</title><rect x=\"" << x << "\" y=\"" << base - h << "\" width=\"" << barWidth
        << "\" height=\"" << h << "\" fill=\"#3b6ea5\"/>";
    svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << base - h - 4
        << "\" font-size=\"10\" text-anchor=\"middle\">" << Count(n) << "</text>";
    // The name is cut before it is escaped, since cutting afterwards could split an entity. The
    // full name stands in the bar's title.
    svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << base + 14
        << "\" font-size=\"9\" text-anchor=\"middle\">" << Html(it->table.substr(0, 7))
        << "</text>";
    // In a time written YYYY-MM-DD HH:MM:SS the five characters from index 11 are HH:MM. Shorter
    // text is shown whole, which also keeps substr from throwing.
    svg << "<text x=\"" << x + barWidth / 2 << "\" y=\"" << base + 26
        << "\" font-size=\"8\" text-anchor=\"middle\" fill=\"#556\">"
        << Html(it->loggedAt.size() >= 16 ? it->loggedAt.substr(11, 5) : it->loggedAt)
        << "</text></g>";
  }
  svg << "</svg>";
  return svg.str();
}

}  // namespace

// Expects raw TIS-620 text and converts it before escaping; a second pass would show the entities
// themselves on the page. Both kinds of quote are replaced, so the result fits between tags as
// well as inside a quoted attribute.
std::string Html(const std::string& text) {
  const std::string utf8 = packet::Tis620ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The message is passed raw and escaped here; an empty one leaves out the error line. The browser
// posts the fields as name and password, so renaming an input changes what /signin receives.
std::string SignInPage(const std::string& message) {
  std::string body =
      "<form class=\"signin\" method=\"post\" action=\"/signin\"><h2>Operator "
      "sign-in</h2>";
  if (!message.empty()) body += "<p class=\"error\">" + Html(message) + "</p>";
  body +=
      "<label>Name<input name=\"name\" autocomplete=\"username\" required></label>"
      "<label>Password<input name=\"password\" type=\"password\" "
      "autocomplete=\"current-password\" required></label>"
      "<button type=\"submit\">Sign in</button></form>";
  return Page("Sign in", "", body);
}

// The totals and the time come from fleet, the rows from shown, so the heading counts the whole
// fleet whatever the filter. Nothing here filters or sorts: rows appear in the order of shown, and
// q only sets the state of the form and the links.
std::string FleetPage(const Fleet& fleet, const std::vector<UnitSummary>& shown,
                      const FleetQuery& q, const PageContext& c) {
  int silent = 0, stale = 0, inError = 0;
  for (const auto& u : fleet.units) {
    if (u.silent && u.state == "active") ++silent;
    // The test leaves out the negative marker for unknown, which would otherwise lower the sum: 3,
    // -1 and 2 give 5.
    if (u.staleTables > 0) stale += u.staleTables;
    if (u.errorTables > 0) inError += u.errorTables;
  }
  std::ostringstream b;
  b << "<h2>Fleet: " << fleet.units.size() << " units &middot; silent: " << silent
    << " &middot; stale tables: " << stale << " &middot; tables in error: " << inError << "</h2>";
  b << "<form class=\"filters\" method=\"get\" action=\"/\"><input name=\"q\" value=\""
    << Html(q.text) << "\" placeholder=\"code, name or address\"><select name=\"only\">";
  // The empty value stands for no filter; SortLink then leaves the only parameter out of its
  // links.
  for (const auto& [value, caption] :
       std::vector<std::pair<std::string, std::string>>{{"", "all units"},
                                                        {"silent", "silent only"},
                                                        {"stale", "with stale tables"},
                                                        {"error", "with tables in error"}}) {
    b << "<option value=\"" << value << "\"" << (q.only == value ? " selected" : "") << ">"
      << caption << "</option>";
  }
  // The hidden fields carry the sort order through a new filter, the counterpart of the search
  // text and filter that SortLink adds to its links.
  b << "</select><input type=\"hidden\" name=\"sort\" value=\"" << Html(q.sort)
    << "\"><input type=\"hidden\" name=\"dir\" value=\"" << (q.descending ? "desc" : "asc")
    << "\"><button type=\"submit\">Filter</button></form>";
  // The headings must keep the order of the cells written for each row below. The first name is
  // what comes back as the sort parameter, the second is the caption.
  b << "<table id=\"fleet\"><thead><tr>" << SortLink(q, "code", "Unit")
    << SortLink(q, "name", "Name") << SortLink(q, "heartbeat", "Last heartbeat")
    << SortLink(q, "version", "Agent version") << SortLink(q, "address", "Public address")
    << SortLink(q, "start", "Cycle start") << SortLink(q, "end", "Cycle end")
    << SortLink(q, "complete", "Complete") << SortLink(q, "stale", "Stale tables")
    << SortLink(q, "error", "Tables in error") << "</tr></thead><tbody>";
  for (const auto& u : shown) {
    const bool silentRow = u.silent && u.state == "active";
    // The code is written in two forms: UrlText for the link's path, Html for the attribute and
    // the visible text.
    b << "<tr" << (silentRow ? " class=\"silent\"" : "") << " data-unit=\"" << Html(u.code)
      << "\"><td><a href=\"/unit/" << UrlText(u.code) << "\">" << Html(u.code) << "</a>"
      << (silentRow ? " <span class=\"badge silent\">silent</span>" : "") << "</td><td>"
      << Html(u.name) << "</td><td>" << Html(Or(u.lastHeartbeat, "never")) << "</td><td>"
      << Html(u.agentVersion) << "</td><td>" << Html(u.publicAddress) << "</td><td>"
      << Html(u.cycleStart) << "</td><td>" << Html(u.cycleEnd) << "</td><td class=\"n\">"
      << Percent(u.completePercent) << "</td><td class=\"n\">" << StaleCell(u)
      << "</td><td class=\"n\">" << ErrorCell(u) << "</td></tr>";
  }
  b << "</tbody></table><p class=\"note\">As of " << Html(fleet.now)
    << ". Silent: no heartbeat for " << c.silentMinutes
    << " minutes. Stale: a table not proven identical for " << c.staleHours << " hours.</p>";
  return Page("Fleet", c.operatorName, b.str());
}

std::string UnitPage(const UnitDetail& d, const std::string& now, const PageContext& c) {
  const UnitSummary& u = d.summary;
  std::ostringstream b;
  b << "<h2>Unit " << Html(u.code) << (u.name.empty() ? "" : " &middot; " + Html(u.name));
  // The silent badge needs an active unit, so at most one of these two badges appears.
  if (u.silent && u.state == "active") b << " <span class=\"badge silent\">silent</span>";
  if (u.state != "active") b << " <span class=\"badge revoked\">revoked</span>";
  b << "</h2><dl id=\"unit\">"
    << "<dt>Last heartbeat</dt><dd>" << Html(Or(u.lastHeartbeat, "never")) << "</dd>"
    << "<dt>Agent version</dt><dd>" << Html(u.agentVersion) << "</dd>"
    << "<dt>Public address</dt><dd>" << Html(u.publicAddress) << "</dd>"
    << "<dt>Computer</dt><dd>" << Html(d.computerName) << "</dd>"
    << "<dt>Last cycle</dt><dd>" << Html(u.cycleStart) << " &ndash; " << Html(u.cycleEnd)
    << "</dd><dt>Complete</dt><dd>" << Percent(u.completePercent) << "</dd>"
    << "<dt>Status</dt><dd>" << Html(Or(d.sendStatus, "-")) << "</dd>"
    << "<dt>Running tables</dt><dd>" << u.runningTables
    << (u.currentTables.empty() ? "" : " (" + Html(u.currentTables) + ")") << "</dd>"
    << "<dt>Last full sync</dt><dd>" << Html(d.lastFullSync) << "</dd></dl>";

  // The last heading is empty because its column holds the badge with the table's state.
  b << "<h2>Tables</h2><table id=\"tables\"><thead><tr><th>Table</th><th>Mode</th><th>Local "
       "rows</th><th>Warehouse rows</th><th>Complete</th><th>Last synchronization</th><th>Last "
       "proven identical</th><th>Proven rows</th><th></th></tr></thead><tbody>";
  for (const auto& t : d.tables) {
    // An error outranks staleness: a table with both gets the failed colour and the error badge,
    // and its staleness is not shown in the row.
    const bool failed = !t.error.empty();
    b << "<tr"
      << (failed    ? " class=\"failed\""
          : t.stale ? " class=\"stale\""
                    : "")
      << " data-table=\"" << Html(t.name) << "\"><td>" << Html(t.name) << "</td><td>"
      << Html(t.mode) << "</td><td class=\"n\">" << Count(t.localRows) << "</td><td class=\"n\">"
      << Count(t.warehouseRows) << "</td><td class=\"n\">" << Percent(t.completePercent)
      << "</td><td>" << Html(t.lastSync) << "</td><td class=\"p\">" << Html(Or(t.provenAt, "never"))
      << "</td><td class=\"n\">" << Count(t.provenRows) << "</td><td>"
      << (failed ? "<span class=\"badge failed\">error</span> <span class=\"error\">" +
                       Html(t.errorAt + ": " + t.error) + "</span>"
          : t.stale ? std::string("<span class=\"badge stale\">stale</span>")
                    : std::string("<span class=\"badge ok\">ok</span>"))
      << "</td></tr>";
  }
  b << "</tbody></table>";

  // The chart and the log below it show the same runs in opposite order, the log keeping the order
  // of d.runs.
  b << "<h2>Rows sent by the last table runs</h2>" << RunsChart(d.runs);
  b << "<h2>Table send log</h2><table id=\"runs\"><thead><tr><th>Logged</th><th>Table</th><th>Rows "
       "sent</th><th>Local rows</th><th>Warehouse rows</th></tr></thead><tbody>";
  for (const auto& r : d.runs) {
    b << "<tr><td>" << Html(r.loggedAt) << "</td><td>" << Html(r.table) << "</td><td class=\"n\">"
      << Count(r.sentRows) << "</td><td class=\"n\">" << Count(r.localRows)
      << "</td><td class=\"n\">" << Count(r.warehouseRows) << "</td></tr>";
  }
  b << "</tbody></table><h2>Cycle send log</h2><table id=\"cycles\"><thead><tr><th>Sent</th><th>"
       "Persons</th><th>Visits</th></tr></thead><tbody>";
  for (const auto& l : d.cycles) {
    b << "<tr><td>" << Html(l.sentAt) << "</td><td class=\"n\">" << Count(l.persons)
      << "</td><td class=\"n\">" << Count(l.visits) << "</td></tr>";
  }
  b << "</tbody></table><p class=\"note\">As of " << Html(now)
    << ". Stale: not proven identical for " << c.staleHours << " hours.</p>";
  // The unit code goes in raw here, since Page escapes the title.
  return Page("Unit " + u.code, c.operatorName, b.str());
}

// The text is escaped here for the heading; the page title stays fixed.
std::string NotFoundPage(const std::string& what, const PageContext& c) {
  return Page("Not found", c.operatorName, "<h2>" + Html(what) + " was not found</h2>");
}

}  // namespace tarko::datacenter
