// The engine's DataSnap operations. Each holds GlobalSyncLock from its connection check to its
// return, retries included, so all engine threads use the window's one connection in turn.
//
// Status lines are shown while the lock is held. That is safe because nothing that runs the
// hand-over (the main thread) ever blocks on GlobalSyncLock: its refresh only try-locks it
// (TryReadCurrentTables) and skips a beat when an engine thread holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dataaccess/packet/data_packet.h"

namespace tarko::remote {
class DataSnapConnection;
}

namespace tarko::sync {

class TTarkoDWSyncThread;

// Each operation raises an error the server answered at once (AnsweredError, UnitRefusedError
// for a refused unit), with an "E" line; only failures without an answer are retried.
//
// GetClientDatasetCompressStringDB until one pass succeeds; none when the text was empty.
std::optional<packet::DataPacket> DataSnapRead(TTarkoDWSyncThread& thread,
                                               remote::DataSnapConnection* connection,
                                               const std::string& database, const std::string& sql);
// UpdateClientDatasetCompressStringDB until the server accepts the delta (every try with the
// same delta key); returns the server's count of rows it could not apply.
int64_t DataSnapUpdate(TTarkoDWSyncThread& thread, remote::DataSnapConnection* connection,
                       const std::string& database, const std::string& sql,
                       const packet::DataPacket& delta);
// ExecuteSQLDB once; a failure without an answer is shown, not raised.
void DataSnapExec(TTarkoDWSyncThread& thread, remote::DataSnapConnection* connection,
                  const std::string& database, const std::string& sql);
// Opens the connection, retrying each second without limit (ends early on termination).
void DataSnapConnect(TTarkoDWSyncThread& thread, remote::DataSnapConnection* connection);

}  // namespace tarko::sync
