// Places of the process-wide thread limit ("Max thread"): a per-table or date-slice thread holds
// one while it runs. Taking one never waits, so a thread that already holds a place can do the
// work itself instead of waiting for another; the limit can then never be held up by threads
// that wait for each other.
#pragma once

namespace tarko::sync {

// Under GlobalSyncLock: takes a place when fewer than GlobalMaxTableSyncCount are held.
bool TryTakeSyncPlace();
// Under GlobalSyncLock: gives one back.
void GiveBackSyncPlace();

}  // namespace tarko::sync
