/*
 * Stores status lines in a deque and serves them to the list view as table rows. Appending trims
 * the oldest lines first and then gives the new line the next id; since ids in the deque are
 * consecutive, a rewrite finds its row by subtraction instead of a search.
 */
#include "shell/window/status_list_model.h"

#include "dataaccess/packet/tis620.h"
#include "status/status_list.h"

namespace tarko::window {

namespace {

QString DisplayText(const std::string& engineText) {
  return QString::fromStdString(packet::Tis620ToUtf8(engineText));
}

}  // namespace

void StatusListModel::TrimForAppend() {
  if (lines_.size() <= status::kStatusListTrimAbove) return;
  // With 5001 lines, 4001 are removed and 1000 stay; the line then appended is the 1001st.
  const int removeCount = static_cast<int>(lines_.size() - status::kStatusListTrimTo);
  // The last row is inclusive, hence the - 1. The deque may change only between the begin and end
  // calls, or attached views lose track of their rows.
  beginRemoveRows(QModelIndex(), 0, removeCount - 1);
  lines_.erase(lines_.begin(), lines_.begin() + removeCount);
  endRemoveRows();
}

StatusListModel::LineId StatusListModel::Append(const status::StatusLine& line) {
  TrimForAppend();
  const int row = static_cast<int>(lines_.size());
  beginInsertRows(QModelIndex(), row, row);
  lines_.push_back({nextId_, line, DisplayText(line.text)});
  endInsertRows();
  return nextId_++;
}

void StatusListModel::Rewrite(LineId id, const status::StatusLine& line) {
  if (id == 0 || lines_.empty() || id < lines_.front().id) return;
  // If the front line has id 4002, id 4005 is row 3, while id 4001 was trimmed and has already
  // returned above.
  const auto row = static_cast<size_t>(id - lines_.front().id);
  if (row >= lines_.size()) return;
  lines_[row].line = line;
  lines_[row].text = DisplayText(line.text);
  emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), 2));
}

int StatusListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent reports none.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int StatusListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant StatusListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  const Entry& entry = lines_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case 0:
      return QString::fromStdString(entry.line.time);
    case 1:
      return QString::fromStdString(entry.line.kind);
    case 2:
      return entry.text;
    default:
      return {};
  }
}

QVariant StatusListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kCaptions[] = {"Date/Time", "Status", "Text"};
  if (section < 0 || section > 2) return {};
  return QString::fromLatin1(kCaptions[section]);
}

}  // namespace tarko::window
