#include "sync/failure_class.h"

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/remote/transport_error.h"

namespace tarko::sync {

AnsweredError::~AnsweredError() = default;
UnitRefusedError::~UnitRefusedError() = default;

FailureClass ClassifyFailure(const std::exception& error) {
  if (dynamic_cast<const AnsweredError*>(&error) != nullptr) return FailureClass::Permanent;
  if (dynamic_cast<const remote::RemoteError*>(&error) != nullptr) return FailureClass::Permanent;
  if (const auto* sql = dynamic_cast<const dataaccess::MySqlError*>(&error)) {
    switch (sql->errorClass()) {
      case dataaccess::MySqlErrorClass::Other:
      case dataaccess::MySqlErrorClass::DuplicateKey:
        return FailureClass::Permanent;
      default:
        return FailureClass::Transient;
    }
  }
  return FailureClass::Transient;
}

FailureClass ClassifyFailure(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ClassifyFailure(e);
  } catch (...) {
  }
  return FailureClass::Transient;
}

}  // namespace tarko::sync
