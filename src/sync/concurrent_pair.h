// Runs the local and the remote query of a pair at the same time: the remote one in a helper
// thread, the local one in the caller's. Each side uses its own connection, so the two never
// share a session; the caller's status lines are thread-safe.
#pragma once

#include <future>
#include <optional>
#include <utility>

namespace tarko::sync {

// Returns {local(), remote()}. When either throws, the other is still waited for, and the local
// side's exception wins.
template <typename Local, typename Remote>
auto RunConcurrently(Local&& local, Remote&& remote) {
  auto pending = std::async(std::launch::async, std::forward<Remote>(remote));
  std::optional<decltype(local())> localResult;
  try {
    localResult.emplace(local());
  } catch (...) {
    pending.wait();
    throw;
  }
  // Outside the handler: get() gives up the shared state even when it throws, so the remote
  // side's error (a stop during a stalled answer) must not be waited for a second time.
  auto remoteResult = pending.get();
  return std::make_pair(std::move(*localResult), std::move(remoteResult));
}

}  // namespace tarko::sync
