#include "sync/sync_datasnap_access.h"

#include <functional>
#include <mutex>
#include <stdexcept>

#include "common/globals.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/dw_server_methods_client.h"
#include "sync/failure_class.h"
#include "sync/remote_text.h"
#include "sync/tarko_dw_sync_thread.h"
#include "wire/delta_key.h"

namespace tarko::sync {
namespace {

constexpr int kRetryPauseMs = 1000;
const std::string kHyphens(kHyphenLine);

remote::DataSnapConnection& Require(remote::DataSnapConnection* connection) {
  if (connection == nullptr) throw std::runtime_error("No DataSnap connection");
  return *connection;
}

// After a failed pass: drop the connection and wait a second (less when told to stop).
void CloseAndPause(TTarkoDWSyncThread& thread, remote::DataSnapConnection& connection) {
  // DataSnapConnect returns at once while the connection counts as open, so without this the next
  // pass would reuse the one that just failed.
  connection.Close();
  connection.Clock().Pause(kRetryPauseMs, [&thread] { return thread.Terminated(); });
}

// Runs pass() until it succeeds. `onCallFailure` reports a failure of the call itself; any other
// failure (connecting included) shows its message alone. A call the server answered with an
// error is not repeated: it is raised with the table and the statement (`statement`).
template <typename Pass, typename OnCallFailure>
auto RetryUnderLock(TTarkoDWSyncThread& thread, remote::DataSnapConnection* maybeConnection,
                    const std::function<void(const std::exception_ptr&)>& raiseAnswered, Pass pass,
                    OnCallFailure onCallFailure) -> decltype(pass()) {
  RecursiveMutexLock lock(GlobalSyncLock);
  remote::DataSnapConnection& connection = Require(maybeConnection);
  for (;;) {
    try {
      DataSnapConnect(thread, &connection);
      try {
        return pass();
      } catch (const std::exception& e) {
        if (ClassifyFailure(e) == FailureClass::Permanent) {
          try {
            raiseAnswered(std::current_exception());
          } catch (const std::exception& raised) {
            thread.ShowStatus("E", raised.what());
            throw;
          }
        }
        onCallFailure(e.what());
        CloseAndPause(thread, connection);
      }
    } catch (const AnsweredError&) {
      throw;
    } catch (const std::exception& e) {
      thread.ShowStatus("E", e.what());
      CloseAndPause(thread, connection);
    }
    if (thread.Terminated()) throw std::runtime_error("Terminated ... !!!");
  }
}

}  // namespace

void DataSnapConnect(TTarkoDWSyncThread& thread, remote::DataSnapConnection* maybeConnection) {
  RecursiveMutexLock lock(GlobalSyncLock);
  remote::DataSnapConnection& connection = Require(maybeConnection);
  if (connection.Connected()) return;
  thread.ShowStatus("I", "Initiate datasnap connection");
  for (;;) {
    try {
      connection.Open();
      thread.ShowStatus("I", "Datasnap connection successful");
      return;
    } catch (const std::exception& e) {
      thread.ShowStatus("E", std::string("Datasnap connection error : ") + e.what());
      thread.ShowStatus("E", kHyphens);
      connection.Clock().Pause(kRetryPauseMs, [&thread] { return thread.Terminated(); });
    }
    if (thread.Terminated()) throw std::runtime_error("Terminated ... !!!");
  }
}

std::optional<packet::DataPacket> DataSnapRead(TTarkoDWSyncThread& thread,
                                               remote::DataSnapConnection* connection,
                                               const std::string& database,
                                               const std::string& sql) {
  return RetryUnderLock(
      thread, connection,
      [&](const std::exception_ptr& e) { RaiseClassified(e, thread.CurrentDWTableName, sql); },
      [&]() -> std::optional<packet::DataPacket> {
        remote::TDWServerMethodsClient proxy(*connection);
        const std::string text =
            packet::DecompressPacketString(proxy.GetClientDatasetCompressStringDB(database, sql));
        if (text.empty()) return std::nullopt;
        return packet::DatasetTextToPacket(text).packet;
      },
      [&](const std::string& message) {
        thread.ShowStatus("E", message + " [" + sql + "]");
        thread.ShowStatus("E", kHyphens);
      });
}

int64_t DataSnapUpdate(TTarkoDWSyncThread& thread, remote::DataSnapConnection* connection,
                       const std::string& database, const std::string& sql,
                       const packet::DataPacket& delta) {
  const std::string text = packet::CompressPacketString(packet::PacketToDatasetText(delta, sql));
  const std::string key = wire::NewDeltaKey();  // kept across the retries
  return RetryUnderLock(
      thread, connection, [&](const std::exception_ptr& e) { RaiseClassifiedDelta(e, sql); },
      [&] {
        remote::TDWServerMethodsClient proxy(*connection);
        return proxy.UpdateClientDatasetCompressStringDB(database, text, key);
      },
      [&](const std::string& message) {
        thread.ShowStatus("E", message);
        thread.ShowStatus("E", kHyphens);
      });
}

void DataSnapExec(TTarkoDWSyncThread& thread, remote::DataSnapConnection* maybeConnection,
                  const std::string& database, const std::string& sql) {
  RecursiveMutexLock lock(GlobalSyncLock);
  remote::DataSnapConnection& connection = Require(maybeConnection);
  DataSnapConnect(thread, &connection);
  try {
    remote::TDWServerMethodsClient proxy(connection);
    proxy.ExecuteSQLDB(database, sql);
  } catch (const std::exception& e) {
    thread.ShowStatus("E", std::string(e.what()) + " [" + sql + "]");
    thread.ShowStatus("E", kHyphens);
    // Not repeated either way; an answered error also ends the step, as on the other transport.
    if (ClassifyFailure(e) == FailureClass::Permanent)
      RaiseClassified(std::current_exception(), thread.CurrentDWTableName, sql);
  }
}

void TTarkoDWSyncThread::ConnectDataSnap() {
  DataSnapConnect(*this, FSQLConnection);
}

}  // namespace tarko::sync
