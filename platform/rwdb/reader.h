// Reads the rows of a table one by one.
//
//   RWDBReader r = result.table().reader();
//   while (r()) { int id; RWCString name; r >> id >> name; }
//
// Each operator>> reads the next column of the current row and moves on.
// Reading without a current row or past the last column leaves the target
// unchanged and sets status() to endOfFetch; a value that cannot be taken as
// the target (a text that is no number) sets typeConversion.  Nothing throws.
#ifndef TESSEL_PLATFORM_RWDB_READER_H_
#define TESSEL_PLATFORM_RWDB_READER_H_

#include <cstddef>
#include <memory>
#include <string>

#include <tessel/platform/rwdb/row.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

namespace rwdb {
struct TableData;
}

class RWDBReader {
 public:
  // Reads nothing.
  RWDBReader();
  RWDBReader(std::shared_ptr<rwdb::TableData> data, const RWDBStatus& status);

  // Moves to the next row: non-null while a row is current, null at the end.
  void* operator()();

  bool isValid() const { return status_.isValid(); }
  const RWDBStatus& status() const { return status_; }
  // The current row (empty when none).
  RWDBRow row() const;
  // Number of the column read next (0-based).
  std::size_t position() const { return col_; }
  // Moves the column cursor; the next >> reads column `i`.
  RWDBReader& operator[](std::size_t i) {
    col_ = i;
    return *this;
  }
  std::size_t numberOfColumns() const;

  RWDBReader& operator>>(char& out);
  RWDBReader& operator>>(unsigned char& out);
  RWDBReader& operator>>(short& out);
  RWDBReader& operator>>(unsigned short& out);
  RWDBReader& operator>>(int& out);
  RWDBReader& operator>>(unsigned int& out);
  RWDBReader& operator>>(long& out);
  RWDBReader& operator>>(unsigned long& out);
  RWDBReader& operator>>(long long& out);
  RWDBReader& operator>>(unsigned long long& out);
  RWDBReader& operator>>(float& out);
  RWDBReader& operator>>(double& out);
  RWDBReader& operator>>(RWCString& out);
  RWDBReader& operator>>(std::string& out);
  RWDBReader& operator>>(RWDBDateTime& out);
  RWDBReader& operator>>(RWDate& out);
  RWDBReader& operator>>(RWDBBlob& out);
  RWDBReader& operator>>(RWDBValue& out);
  // The whole current row (the column cursor is not moved).
  RWDBReader& operator>>(RWDBRow& out);
  // Whether the next column is null; the cursor is not moved, so the value
  // can be read next.
  RWDBReader& operator>>(RWDBNullIndicator& out);

 private:
  const RWDBValue* Next();
  template <typename T, typename Conv>
  RWDBReader& ReadNumber(T& out, Conv conv);
  template <typename T>
  RWDBReader& ReadDate(T& out, T (RWDBValue::*conv)() const, const char* what);
  // Sets typeConversion for the column just read.
  void ConversionFailed(const char* what);

  std::shared_ptr<rwdb::TableData> data_;
  RWDBStatus status_;
  long row_ = -1;
  std::size_t col_ = 0;
};

#endif  // TESSEL_PLATFORM_RWDB_READER_H_
