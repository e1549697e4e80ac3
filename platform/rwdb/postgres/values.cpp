/*
 * Converts libpq's text-format results to RWDBValue and RWDBValue to libpq's parameter arrays.
 * CellValue reads one cell by its column's type oid. It parses numbers, booleans, bytea, dates and
 * timestamps. Other types, and dates or timestamps that do not parse, are kept as text. TypeOfOid
 * gives the type a null cell carries. BoundParams builds, once per statement, parallel arrays of
 * values, lengths, formats and oids whose values point into strings it owns.
 */
#include <tessel/platform/rwdb/postgres/values.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tessel/platform/rwdb/date_time.h>
#include <tessel/platform/rwdb/value_kind.h>

namespace rwdb::postgres {

namespace {

// Type oids of the server's catalogue (fixed since its first releases).
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kUnknown = 705,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
};

// "2024-05-06 07:08:09.123456+02" -> "2024-05-06 07:08:09.123": the
// client's date-time reads milliseconds and no zone.
RWCString DateTimeText(const char* text, std::size_t len) {
  std::string s(text, len);
  // Position 19 is just past the seconds of "YYYY-MM-DD HH:MM:SS", so the date's own dashes are
  // never taken for a zone sign.
  const std::size_t zone = s.find_first_of("+-", 19);
  if (zone != std::string::npos) s.erase(zone);
  const std::size_t dot = s.find('.');
  if (dot != std::string::npos) {
    std::string frac = s.substr(dot + 1);
    // The fraction is cut or padded to three digits: ".5" becomes ".500" and ".123456" becomes
    // ".123". ".000123" gives "000", which is dropped with its dot.
    frac.resize(3, '0');
    s = s.substr(0, dot) + (frac == "000" ? "" : "." + frac);
  }
  return RWCString(s);
}

std::string Number(double d) {
  // NaN and the infinities are spelled as the server's float input reads them. %.17g prints enough
  // digits for the same double to read back, so 0.1 goes out as 0.10000000000000001.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%.17g", d);
  return buf;
}

}  // namespace

RWDBValue::ValueType TypeOfOid(Oid oid) {
  switch (oid) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return RWDBValue::Long;
    case kFloat4:
    case kFloat8:
      return RWDBValue::Double;
    case kBytea:
      return RWDBValue::Blob;
    case kDate:
      return RWDBValue::Date;
    case kTimestamp:
    case kTimestamptz:
      return RWDBValue::DateTime;
    case kNumeric:
      // Numeric cells become integers or doubles one by one, so the column itself has no single
      // type.
      return RWDBValue::NoType;
    default:
      return RWDBValue::String;
  }
}

const char* OidName(Oid oid) {
  switch (oid) {
    case kBool: return "boolean";
    case kBytea: return "bytea";
    case kChar: return "char";
    case kName: return "name";
    case kInt8: return "bigint";
    case kInt2: return "smallint";
    case kInt4: return "integer";
    case kText: return "text";
    case kOid: return "oid";
    case kFloat4: return "real";
    case kFloat8: return "double precision";
    case kUnknown: return "unknown";
    case kBpchar: return "character";
    case kVarchar: return "character varying";
    case kDate: return "date";
    case kTime: return "time";
    case kTimestamp: return "timestamp";
    case kTimestamptz: return "timestamptz";
    case kNumeric: return "numeric";
    default: return "";
  }
}

RWDBValue CellValue(const PGresult* res, int row, int col, Oid oid) {
  // A null cell keeps its column's type, so a null numeric cell is typed NoType.
  if (PQgetisnull(res, row, col)) return RWDBValue::null(TypeOfOid(oid));
  const char* text = PQgetvalue(res, row, col);
  const std::size_t len = static_cast<std::size_t>(PQgetlength(res, row, col));
  switch (oid) {
    case kBool:
      // The server's text form of a boolean is "t" or "f", read here as 1 or 0.
      return RWDBValue(static_cast<long>(text[0] == 't' ? 1 : 0));
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return RWDBValue(static_cast<long>(std::strtoll(text, nullptr, 10)));
    case kFloat4:
    case kFloat8:
      return RWDBValue(std::strtod(text, nullptr));
    case kNumeric: {
      // Whole numbers read as integers, others as floating point, as the
      // embedded engine stores them.
      if (std::strpbrk(text, ".eEN") == nullptr) {
        // errno is cleared so an overflow shows. "123" reads as the integer 123, while
        // "12345678901234567890" sets ERANGE and falls through to strtod. "1.5", "1e3" and "NaN"
        // go to strtod directly.
        errno = 0;
        const long long v = std::strtoll(text, nullptr, 10);
        if (errno == 0) return RWDBValue(static_cast<long>(v));
      }
      return RWDBValue(std::strtod(text, nullptr));
    }
    case kBytea: {
      std::size_t n = 0;
      // Text-format bytea arrives escaped. PQunescapeBytea returns a new buffer of n bytes, copied
      // into the blob and then freed.
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
      if (raw == nullptr) return RWDBValue::null(RWDBValue::Blob);
      RWDBValue v{RWDBBlob(raw, n)};
      PQfreemem(raw);
      return v;
    }
    case kDate: {
      RWDate d = RWDate::fromString(RWCString(text, len));
      // A date that does not parse comes back as its text instead of failing.
      return d.isValid() ? RWDBValue(d) : RWDBValue(RWCString(text, len));
    }
    case kTimestamp:
    case kTimestamptz: {
      RWDBDateTime dt = RWDBDateTime::fromString(DateTimeText(text, len));
      return dt.isValid() ? RWDBValue(dt) : RWDBValue(RWCString(text, len));
    }
    default:
      return RWDBValue(RWCString(text, len));
  }
}

BoundParams::BoundParams(const std::vector<RWDBValue>& params) {
  const std::size_t n = params.size();
  // texts_ is sized before any pointer into it is taken and never resized here, so the pointers
  // set in values_ below stay tied to these strings.
  texts_.resize(n);
  // An entry left nullptr is sent as SQL NULL; types start as text, which kText values keep.
  values_.assign(n, nullptr);
  lengths_.assign(n, 0);
  formats_.assign(n, 0);
  types_.assign(n, kText);
  for (std::size_t i = 0; i < n; ++i) {
    const RWDBValue& v = params[i];
    switch (KindOf(v.type())) {
      case ValueKind::kSigned:
        types_[i] = kInt8;
        if (!v.isNull()) texts_[i] = std::to_string(v.asLongLong());
        break;
      case ValueKind::kUnsigned:
        // int8 holds at most 2^63-1; a larger unsigned value such as 9223372036854775808 is typed
        // numeric.
        types_[i] = v.isNull() || v.asUnsignedLongLong() <= 0x7fffffffffffffffULL ? kInt8 : kNumeric;
        if (!v.isNull()) texts_[i] = std::to_string(v.asUnsignedLongLong());
        break;
      case ValueKind::kReal:
        types_[i] = kFloat8;
        if (!v.isNull()) texts_[i] = Number(v.asDouble());
        break;
      case ValueKind::kDecimal:
        types_[i] = kNumeric;
        if (!v.isNull()) texts_[i] = v.heldBytes();
        break;
      case ValueKind::kBlob:
        types_[i] = kBytea;
        // Blobs go in binary format (1), so the length set below, not a terminating zero, marks
        // their end.
        formats_[i] = 1;
        if (!v.isNull()) texts_[i] = v.heldBytes();
        break;
      case ValueKind::kDate:
        types_[i] = kDate;
        if (!v.isNull()) texts_[i] = v.asString().std();
        break;
      case ValueKind::kDateTime:
        types_[i] = kTimestamp;
        if (!v.isNull()) texts_[i] = v.asString().std();
        break;
      case ValueKind::kText:
        if (!v.isNull()) texts_[i] = v.asString().std();
        break;
    }
    if (!v.isNull()) {
      values_[i] = texts_[i].c_str();
      lengths_[i] = static_cast<int>(texts_[i].size());
    }
  }
}

}  // namespace rwdb::postgres
