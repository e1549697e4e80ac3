/*
 * Walks the rows of one fetched result table with a row cursor and a column cursor: operator()
 * advances the row and rewinds the column, and each operator>> takes the cell at the column cursor
 * through Next(). Next() advances that cursor and records endOfFetch when there is no cell. The
 * numeric and date readers check the cell before assigning and call ConversionFailed on a
 * mismatch; the target is left unchanged, but the column is still consumed. The status is reset
 * only when operator() makes a new row current.
 */
#include <tessel/platform/rwdb/reader.h>

#include <cctype>
#include <cstdlib>

#include <tessel/platform/rwdb/driver.h>

namespace {

// A value that numeric targets can take: numbers, nulls, and text that
// holds a number.
bool TakesAsNumber(const RWDBValue& v) {
  // A null passes here, so the caller's conversion decides what a null becomes.
  if (v.isNull()) return true;
  switch (v.type()) {
    case RWDBValue::String:
    case RWDBValue::Decimal: {
      const std::string text = v.asString().std();
      const char* p = text.c_str();
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
      // Text that is empty or holds only spaces is not a number.
      if (*p == '\0') return false;
      char* end = nullptr;
      std::strtod(p, &end);
      while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
      // The text is accepted only when strtod consumed something and only spaces follow it: " 12.5
      // " passes, while "12abc" and "abc" fail.
      return end != nullptr && end != p && *end == '\0';
    }
    // These kinds never read as a number; any type not listed is taken as one.
    case RWDBValue::Blob:
    case RWDBValue::Date:
    case RWDBValue::DateTime:
      return false;
    default:
      return true;
  }
}

}  // namespace

RWDBReader::RWDBReader() = default;

RWDBReader::RWDBReader(std::shared_ptr<rwdb::TableData> data, const RWDBStatus& status)
    : data_(std::move(data)), status_(status) {}

void* RWDBReader::operator()() {
  if (!data_) return nullptr;
  // row_ starts at -1, so the first call makes row 0 current, and it stops at rows.size(), so
  // calls after the end keep returning null. With two rows, the calls go -1 to 0, 0 to 1, then 1
  // to 2, which returns null.
  if (row_ < static_cast<long>(data_->rows.size())) ++row_;
  // A new row is read from column 0 again; operator[] can move the cursor afterwards.
  col_ = 0;
  if (row_ >= static_cast<long>(data_->rows.size())) return nullptr;
  // Status left by the previous row's reads is dropped only once a new row is current; at the end
  // it is kept.
  status_ = RWDBStatus();
  return this;
}

std::size_t RWDBReader::numberOfColumns() const { return data_ ? data_->columns.size() : 0; }

RWDBRow RWDBReader::row() const {
  // There is no row before the first operator() call or after the end.
  if (!data_ || row_ < 0 || row_ >= static_cast<long>(data_->rows.size())) return RWDBRow();
  return RWDBRow(data_->rows[static_cast<std::size_t>(row_)]);
}

const RWDBValue* RWDBReader::Next() {
  if (!data_ || row_ < 0 || row_ >= static_cast<long>(data_->rows.size())) {
    status_ = RWDBStatus(RWDBStatus::endOfFetch, "no current row to read from");
    return nullptr;
  }
  const auto& cells = data_->rows[static_cast<std::size_t>(row_)];
  // col_ may have been moved past the row by operator[], so it is checked here rather than
  // trusted.
  if (col_ >= cells.size()) {
    status_ = RWDBStatus(RWDBStatus::endOfFetch, "read past the last column (" +
                                                     std::to_string(cells.size()) + " columns)");
    return nullptr;
  }
  // Post-increment: afterwards col_ names the next column, which is why ConversionFailed reports
  // col_ - 1.
  return &cells[col_++];
}

void RWDBReader::ConversionFailed(const char* what) {
  status_ = RWDBStatus(RWDBStatus::typeConversion,
                       "column " + std::to_string(col_ - 1) + " does not hold " + what);
}

template <typename T, typename Conv>
RWDBReader& RWDBReader::ReadNumber(T& out, Conv conv) {
  const RWDBValue* v = Next();
  // Next already set endOfFetch; out stays as it was.
  if (v == nullptr) return *this;
  // On a mismatch the column is consumed all the same, so the following >> reads the next column.
  if (!TakesAsNumber(*v)) {
    ConversionFailed("a number");
    return *this;
  }
  out = conv(*v);
  return *this;
}

RWDBReader& RWDBReader::operator>>(char& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asChar(); });
}
RWDBReader& RWDBReader::operator>>(unsigned char& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asUnsignedChar(); });
}
RWDBReader& RWDBReader::operator>>(short& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asShort(); });
}
RWDBReader& RWDBReader::operator>>(unsigned short& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asUnsignedShort(); });
}
RWDBReader& RWDBReader::operator>>(int& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asInt(); });
}
RWDBReader& RWDBReader::operator>>(unsigned int& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asUnsignedInt(); });
}
RWDBReader& RWDBReader::operator>>(long& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asLong(); });
}
RWDBReader& RWDBReader::operator>>(unsigned long& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asUnsignedLong(); });
}
RWDBReader& RWDBReader::operator>>(long long& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asLongLong(); });
}
RWDBReader& RWDBReader::operator>>(unsigned long long& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asUnsignedLongLong(); });
}
RWDBReader& RWDBReader::operator>>(float& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asFloat(); });
}
RWDBReader& RWDBReader::operator>>(double& out) {
  return ReadNumber(out, [](const RWDBValue& v) { return v.asDouble(); });
}

// Text cells are the common case: copied straight from the value.
RWDBReader& RWDBReader::operator>>(RWCString& out) {
  if (const RWDBValue* v = Next()) {
    // Non-null text is copied as its held bytes; any other value, nulls included, goes through
    // asString.
    if (!v->isNull() && v->type() == RWDBValue::String) {
      out = v->heldBytes();
    } else {
      out = v->asString();
    }
  }
  return *this;
}

RWDBReader& RWDBReader::operator>>(std::string& out) {
  if (const RWDBValue* v = Next()) {
    if (!v->isNull() && v->type() == RWDBValue::String) {
      out = v->heldBytes();
    } else {
      out = v->asString().std();
    }
  }
  return *this;
}

template <typename T>
RWDBReader& RWDBReader::ReadDate(T& out, T (RWDBValue::*conv)() const, const char* what) {
  const RWDBValue* v = Next();
  if (v == nullptr) return *this;
  T value = (v->*conv)();
  // The conversion runs first. A null cell passes whatever its validity, and its converted value
  // is assigned; an invalid value from a non-null cell sets typeConversion instead.
  if (!v->isNull() && !value.isValid()) {
    ConversionFailed(what);
    return *this;
  }
  out = value;
  return *this;
}

RWDBReader& RWDBReader::operator>>(RWDBDateTime& out) {
  return ReadDate(out, &RWDBValue::asDateTime, "a date and time");
}

RWDBReader& RWDBReader::operator>>(RWDate& out) {
  return ReadDate(out, &RWDBValue::asDate, "a date");
}

RWDBReader& RWDBReader::operator>>(RWDBBlob& out) {
  // Blobs are assigned without a type check.
  if (const RWDBValue* v = Next()) out = v->asBlob();
  return *this;
}

RWDBReader& RWDBReader::operator>>(RWDBValue& out) {
  if (const RWDBValue* v = Next()) out = *v;
  return *this;
}

RWDBReader& RWDBReader::operator>>(RWDBRow& out) {
  // This is the same check as Next, but the column cursor is left where it is.
  if (!data_ || row_ < 0 || row_ >= static_cast<long>(data_->rows.size())) {
    status_ = RWDBStatus(RWDBStatus::endOfFetch, "no current row to read from");
    return *this;
  }
  out = row();
  return *this;
}

RWDBReader& RWDBReader::operator>>(RWDBNullIndicator& out) {
  // The cursor is saved and put back so that the value itself can be read next; when Next fails,
  // endOfFetch is still set and out is left unchanged.
  const std::size_t at = col_;
  if (const RWDBValue* v = Next()) out = v->isNull();
  col_ = at;
  return *this;
}
