/*
 * Sorts exceptions into retryable and final by their dynamic type, and rethrows the final ones
 * with text ready for the status line. The two raising functions share one rethrow helper and
 * differ only in the wording callback they pass to it. That helper looks for errors already
 * worded, then for a refused caller, and asks for the class last. No state is kept between calls.
 */
#include "sync/failure_class.h"

#include <cctype>
#include <functional>

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/remote/transport_error.h"

namespace tarko::sync {
namespace {

constexpr size_t kStatementWords = 6;
constexpr size_t kStatementChars = 60;

// Enough of a statement to find it in the code: its first words, blanks folded.
std::string FirstWords(const std::string& statement) {
  std::string words;
  size_t count = 0;
  bool inWord = false;
  for (char c : statement) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (blank) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      // Tested only where a new word begins, so no word is cut: one that starts at 59 characters
      // is kept whole. Trailing blanks after the sixth word add no " ...".
      if (count == kStatementWords || words.size() >= kStatementChars) return words + " ...";
      if (count > 0) words += ' ';
      ++count;
      inWord = true;
    }
    words += c;
  }
  return words;
}

}  // namespace

AnsweredError::~AnsweredError() = default;
UnitRefusedError::~UnitRefusedError() = default;

FailureClass ClassifyFailure(const std::exception& error) {
  if (dynamic_cast<const AnsweredError*>(&error) != nullptr) return FailureClass::Permanent;
  if (dynamic_cast<const remote::RemoteError*>(&error) != nullptr) return FailureClass::Permanent;
  if (const auto* sql = dynamic_cast<const dataaccess::MySqlError*>(&error))
    return sql->transient() ? FailureClass::Transient : FailureClass::Permanent;
  // Any other type, such as a plain std::runtime_error, counts as worth a retry.
  return FailureClass::Transient;
}

FailureClass ClassifyFailure(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow and ends as Transient, like a thrown object that is not a
    // std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ClassifyFailure(e);
  } catch (...) {
  }
  return FailureClass::Transient;
}

std::string AnsweredErrorText(const std::string& table, const std::string& statement,
                              const std::string& serverMessage) {
  return (table.empty() ? std::string() : table + " : ") + FirstWords(statement) + " : " +
         serverMessage;
}

std::string DeltaRefusalText(const std::string& providerSql, const std::string& reason) {
  std::string table;
  try {
    table = dataaccess::ProviderTableName(providerSql).table;
  } catch (const std::exception&) {
    table = providerSql;
  }
  return "Delta to " + table + " : " + reason;
}

void RaiseIfUnitRefused(const std::exception& error) {
  if (dynamic_cast<const remote::AccessRefusedError*>(&error) != nullptr)
    throw UnitRefusedError(error.what());
}

namespace {

// `error` must hold an exception, since rethrowing a null pointer is undefined.
[[noreturn]] void Reraise(const std::exception_ptr& error,
                          const std::function<std::string(const std::string&)>& word) {
  try {
    std::rethrow_exception(error);
  } catch (const AnsweredError&) {
    // Caught first because an AnsweredError also classifies as Permanent and would otherwise be
    // worded twice. UnitRefusedError derives from it and passes here too.
    throw;
  } catch (const std::exception& e) {
    // Comes before the class test, so a refused caller leaves as UnitRefusedError and not as a
    // worded answer.
    RaiseIfUnitRefused(e);
    if (ClassifyFailure(e) == FailureClass::Transient) throw;
    throw AnsweredError(word(e.what()));
  }
}

}  // namespace

void RaiseClassified(const std::exception_ptr& error, const std::string& table,
                     const std::string& statement) {
  Reraise(error,
          [&](const std::string& message) { return AnsweredErrorText(table, statement, message); });
}

void RaiseClassifiedDelta(const std::exception_ptr& error, const std::string& providerSql) {
  Reraise(error,
          [&](const std::string& message) { return DeltaRefusalText(providerSql, message); });
}

}  // namespace tarko::sync
