#include "sync/narrow_sql.h"

#include <stdexcept>

#include "dataaccess/packet/value_convert.h"
#include "sync/signature_sql.h"
#include "sync/table_values.h"

namespace tarko::sync::narrow {
namespace {

std::string Signed(int64_t v) {
  return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
}

int FieldOf(const packet::DataPacket& answer, const char* name) {
  const int at = answer.fieldIndex(name);
  if (at < 0) throw std::runtime_error(std::string("Narrow answer without column ") + name);
  return at;
}

}  // namespace

Parent WholeParent(ValueKind kind, std::string condition, std::string group) {
  Parent p;
  p.condition = std::move(condition);
  p.group = std::move(group);
  p.lo = kind == ValueKind::Integer ? kIntegerLow : kHashedLow;
  p.hi = kind == ValueKind::Integer ? kIntegerHigh : kHashedHigh;
  return p;
}

std::string ValueExpression(const Key& key) {
  if (key.kind == ValueKind::Integer) return key.column;
  return "cast(conv(left(md5(" + key.column + "),12),16,10) as signed)";
}

std::string PieceCondition(const Key& key, const Parent& parent, const Piece& piece) {
  const std::string interval =
      ValueExpression(key) + " between " + Signed(piece.lo) + " and " + Signed(piece.hi);
  if (parent.intervalSelectsParent) return interval;
  return "(" + parent.condition + ") and " + interval;
}

std::string PiecesCondition(const Key& key, const std::vector<Parent>& parents,
                            const std::vector<Piece>& pieces) {
  // Neighbouring intervals that select their parents alone are joined: the server tests every
  // "or" term on every row it reads, and a first level over all ranges becomes one interval.
  std::string out = "(";
  for (size_t i = 0; i < pieces.size();) {
    Piece joined = pieces[i];
    const Parent& parent = parents.at(joined.parent);
    size_t next = i + 1;
    while (parent.intervalSelectsParent && next < pieces.size() &&
           parents.at(pieces[next].parent).intervalSelectsParent &&
           pieces[next].lo == joined.hi + 1) {
      joined.hi = pieces[next].hi;
      ++next;
    }
    if (i > 0) out += " or ";
    out += "(" + PieceCondition(key, parent, joined) + ")";
    i = next;
  }
  return out + ")";
}

std::string LevelSql(const LevelStatement& s, const std::vector<Parent>& parents,
                     const std::vector<Piece>& pieces, const Grid& grid) {
  const std::string value = ValueExpression(s.key);
  return std::string(kSignatureInMemoryPrefix) + "select p, g, left(md5(" +
         SliceSumsExpression("h") +
         "),16) as sig, count(*) as cc, min(v) as vlo, max(v) as vhi from (select " +
         s.parentExpression + " as p, (" + value + " - " + Signed(grid.origin) + ") div " +
         std::to_string(grid.width) + " as g, " + value + " as v, " + RowHashExpression(s.columns) +
         " as h from " + s.table + " where " + PiecesCondition(s.key, parents, pieces) +
         std::string(kSignatureNoMergeLimit) + ") narrow_rows group by p, g order by p, g";
}

std::vector<Group> ReadGroups(const packet::DataPacket& answer) {
  std::vector<Group> groups;
  if (answer.rowCount() == 0) return groups;
  const auto p = static_cast<size_t>(FieldOf(answer, "p"));
  const auto g = static_cast<size_t>(FieldOf(answer, "g"));
  const auto sig = static_cast<size_t>(FieldOf(answer, "sig"));
  const auto cc = static_cast<size_t>(FieldOf(answer, "cc"));
  const auto lo = static_cast<size_t>(FieldOf(answer, "vlo"));
  const auto hi = static_cast<size_t>(FieldOf(answer, "vhi"));
  groups.reserve(answer.rowCount());
  for (size_t r = 0; r < answer.rowCount(); ++r) {
    Group group;
    group.parent = packet::ValueToText(answer.value(r, p));
    group.cell = ValueToInt64(answer.value(r, g));
    group.sig = packet::ValueToText(answer.value(r, sig));
    group.rows = ValueToInt64(answer.value(r, cc));
    group.lo = ValueToInt64(answer.value(r, lo));
    group.hi = ValueToInt64(answer.value(r, hi));
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace tarko::sync::narrow
