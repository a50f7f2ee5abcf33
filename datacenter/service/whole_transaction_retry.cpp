#include "datacenter/service/whole_transaction_retry.h"

#include <thread>

#include "dataaccess/mysql/mysql_error.h"

namespace tarko::datacenter {

int64_t RetryWholeTransaction(const std::function<int64_t()>& run,
                              const WholeTransactionRetry& retry) {
  auto pause = retry.pause;
  for (int attempt = 1;; ++attempt) {
    try {
      return run();
    } catch (const dataaccess::MySqlError& e) {
      if (e.errorClass() != dataaccess::MySqlErrorClass::Deadlock || attempt >= retry.attempts) {
        throw;
      }
    }
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace tarko::datacenter
