// One slice of days of the by-date mode: its rows are re-sent by key, warehouse rows of its days
// whose key is gone locally are deleted, and the slice's signatures are compared once more.
// Runs in a date-slice thread, or on the mode's own thread when no place is free.
#pragma once

#include <string>

namespace tarko::sync {

class TTarkoDWSyncThread;

// The values a date-slice thread is given (its published properties). Eight texts in another
// order than NarrowedKeySend: always set by name (designated initializers), never by position.
struct DateSlice {
  std::string xpk_name;        // key column
  std::string xremote_guid;    // GUID column
  std::string xtable_name;     // table
  std::string xDateFieldName;  // date column
  std::string xDateFieldList;  // the slice's days, as the inside of "in (...)"
  std::string xpk_type;        // key type
  std::string xhcode_field;    // hospital-code column
  std::string xws_string;      // signature column list
};

// How the slice is sent: a slice of its own (a date-slice thread's steps: keys in lists of 500,
// each full list after the delete of its keys' rows on other days, deletes in lists of 500, a
// final check), or the mode's own last batch (no delete before a list, deletes in one statement).
enum class DateSliceForm { Slice, LastBatch };

void SendDateSlice(TTarkoDWSyncThread& on, const DateSlice& slice, DateSliceForm form);

}  // namespace tarko::sync
