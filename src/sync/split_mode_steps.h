// Steps both split modes take the same way, on a thread's public operations: reading counts, and
// finishing a table once its key ranges are known (compare, trim the span, transfer).
#pragma once

#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"
#include "sync/key_range_split.h"
#include "sync/narrow_sql.h"
#include "sync/split_table.h"

namespace tarko::sync {

class TTarkoDWSyncThread;

// A count the server answered with 0. No answer (a stop request, a failed read) is not an empty
// table: taking it for one would empty the warehouse copy.
bool AnsweredZero(const packet::Value& v);
// The count, or 0 when there is none.
int64_t CountOr0(const packet::Value& v);
int64_t LocalCount(TTarkoDWSyncThread& thread, const std::string& sql);
// Braces the table's bare 36-character GUIDs when it has any (a count the GUID index answers
// first); whether it did.
bool BraceBareGuidsIfAny(TTarkoDWSyncThread& thread, const std::string& table,
                         const std::string& guid);

// "Current Split count : «entries» Row size : «rows»" for every split.
SplitProgressFn SplitProgressLines(TTarkoDWSyncThread& thread);

// With `compare`, keeps the ranges whose signatures differ; then deletes the warehouse rows below
// `lowLiteral` and above `highLiteral` (the local key span, written for the key column) and
// transfers the ranges. Nothing is deleted or sent once the thread is asked to stop.
void FinishSplitTable(TTarkoDWSyncThread& thread, const SplitTable& table,
                      std::vector<KeyRange> ranges, bool compare, const std::string& lowLiteral,
                      const std::string& highLiteral);
// The last step of FinishSplitTable: the deletes outside the span, then the ranges' transfers.
void TransferSplitRanges(TTarkoDWSyncThread& thread, const SplitTable& table,
                         const std::vector<KeyRange>& ranges, const std::string& lowLiteral,
                         const std::string& highLiteral);

// The sub-ranges narrowing sends, gathered in order into the ranges of the mode's transfer: a
// transfer reads both sides of its ranges at once, so each holds a few hundred rows. An integer
// key's range spans its pieces; any other key's spans the parent ranges (`parentRanges`, by the
// pieces' parent index) its pieces came from.
std::vector<KeyRange> NarrowedTransferRanges(const narrow::Key& key,
                                             const std::vector<narrow::Parent>& parents,
                                             const std::vector<narrow::Piece>& send,
                                             const std::vector<KeyRange>& parentRanges = {});

}  // namespace tarko::sync
