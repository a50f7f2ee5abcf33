// The signatures of all ranges of a split from one grouped query per server: every row of the
// key span gets the index of its range, and the rows of each index are summed into the same
// signature a query per range computes (signature_sql.h).
#pragma once

#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"
#include "sync/key_range_split.h"
#include "sync/split_range_sql.h"

namespace tarko::sync {

// One row per range that has rows: its index "g", its signature "sig" and its row count "cc",
// over the rows of the ranges' span (ranges not empty). `table` is named as the server needs it,
// quoted (WarehouseTable at the datacenter).
std::string RangeSignaturesSql(const std::string& table, const std::string& columns,
                               const SplitKey& key, const std::vector<KeyRange>& ranges);

// The signature of each of `rangeCount` ranges from the grouped answer; a range without rows has
// an empty signature.
std::vector<std::string> RangeSignatures(const packet::DataPacket& answer, size_t rangeCount);

}  // namespace tarko::sync
