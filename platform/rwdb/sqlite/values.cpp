/*
 * Converts between SQLite cells and RWDBValue. DeclOf reduces a declared column type to a Decl by
 * substring tests, and TypeOfDecl turns that into a value type. CellValue reads one row cell from
 * its storage class together with the Decl. BindValue turns an RWDBValue into a bound parameter.
 */
#include <tessel/platform/rwdb/sqlite/values.h>

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <tessel/platform/rwdb/value_kind.h>

namespace rwdb::sqlite {

namespace {

int BindText(sqlite3_stmt* st, int idx, const RWCString& text) {
  // SQLITE_TRANSIENT makes the engine copy the bytes, which matters because callers pass
  // temporaries such as v.asString().
  return sqlite3_bind_text64(st, idx, text.data(), text.length(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Decl DeclOf(const char* declared) {
  if (declared == nullptr) return Decl::kNone;
  // Case-insensitive substring test, so "varchar(20)" matches "CHAR".
  auto has = [declared](const char* w) { return strcasestr(declared, w) != nullptr; };
  // The order settles ties: "INT" comes first, so "BIGINT" and even "POINT" are kInteger;
  // "DATETIME" is tested before "DATE", so it is not read as kDate.
  if (has("INT")) return Decl::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Decl::kText;
  if (has("BLOB") || has("BINARY") || has("IMAGE")) return Decl::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Decl::kReal;
  if (has("DATETIME") || has("TIMESTAMP")) return Decl::kDateTime;
  if (has("DATE")) return Decl::kDate;
  return Decl::kNone;  // NUMERIC, DECIMAL, NUMBER: by what is stored
}

RWDBValue::ValueType TypeOfDecl(Decl d) {
  switch (d) {
    case Decl::kInteger:
      return RWDBValue::Long;
    case Decl::kReal:
      return RWDBValue::Double;
    case Decl::kText:
      return RWDBValue::String;
    case Decl::kBlob:
      return RWDBValue::Blob;
    case Decl::kDate:
      return RWDBValue::Date;
    case Decl::kDateTime:
      return RWDBValue::DateTime;
    case Decl::kNone:
      break;
  }
  return RWDBValue::NoType;
}

RWDBValue CellValue(sqlite3_stmt* st, int col, Decl decl) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return RWDBValue(static_cast<long>(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT:
      return RWDBValue(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
      // Only text is parsed as a date, so integers and reals in a date column come back as
      // numbers, and text that does not parse stays a string.
      if (decl == Decl::kDateTime || decl == Decl::kDate) {
        RWDBDateTime dt = RWDBDateTime::fromString(RWCString(text));
        if (dt.isValid()) return decl == Decl::kDate ? RWDBValue(dt.date()) : RWDBValue(dt);
      }
      return RWDBValue(std::move(text));
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(st, col);
      return RWDBValue(RWDBBlob(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
    }
    default:
      // SQL NULL gives a null typed by the declaration: an INTEGER column yields a null Long, an
      // undeclared one a null of NoType.
      return RWDBValue::null(TypeOfDecl(decl));
  }
}

int BindValue(sqlite3_stmt* st, int idx, const RWDBValue& v, bool stable) {
  if (v.isNull()) return sqlite3_bind_null(st, idx);
  // Stable binding hands the engine the value's own bytes with SQLITE_STATIC and skips the copy,
  // which relies on the caller's promise stated in the header.
  if (stable && (v.type() == RWDBValue::String || v.type() == RWDBValue::Decimal)) {
    const std::string& s = v.heldBytes();
    return sqlite3_bind_text64(st, idx, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  if (stable && v.type() == RWDBValue::Blob) {
    const std::string& s = v.heldBytes();
    return sqlite3_bind_blob64(st, idx, s.data(), s.size(), SQLITE_STATIC);
  }
  switch (KindOf(v.type())) {
    case ValueKind::kSigned:
      return sqlite3_bind_int64(st, idx, static_cast<sqlite3_int64>(v.asLongLong()));
    case ValueKind::kUnsigned: {
      unsigned long long u = v.asUnsignedLongLong();
      // Values past INT64_MAX do not fit the engine's integer, so 9223372036854775808 is bound as
      // that text rather than wrapping negative.
      if (u > static_cast<unsigned long long>(INT64_MAX)) return BindText(st, idx, v.asString());
      return sqlite3_bind_int64(st, idx, static_cast<sqlite3_int64>(u));
    }
    case ValueKind::kReal:
      return sqlite3_bind_double(st, idx, v.asDouble());
    case ValueKind::kBlob: {
      RWDBBlob b = v.asBlob();
      // `b` is a local copy, so the engine must copy the bytes (SQLITE_TRANSIENT) before `b` goes
      // away.
      return sqlite3_bind_blob64(st, idx, b.data(), b.length(), SQLITE_TRANSIENT);
    }
    default:  // text, decimals, dates
      return BindText(st, idx, v.asString());
  }
}

}  // namespace rwdb::sqlite
