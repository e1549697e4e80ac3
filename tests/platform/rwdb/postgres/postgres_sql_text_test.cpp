// Statement texts of both dialect families as the PostgreSQL driver hands
// them to the server.
#include <tessel/platform/rwdb/postgres/sql_text.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using rwdb::postgres::PgText;

// One rewrite case: the text handed to PgText, the text it must return, the number of `?` markers
// it must report as turned into `$n`, and the value given as PgText's third argument.
struct TextCase {
  const char* in;
  const char* out;
  int markers;
  bool likeBrackets;
};

class PgTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PgTextTest, Rewrites) {
  const TextCase& c = GetParam();
  // Starts at -1 so that a PgText that never writes the count fails the check, since zero is the
  // right answer for most cases.
  int markers = -1;
  // The input text is streamed on failure so that the failing case is named.
  EXPECT_EQ(PgText(c.in, &markers, c.likeBrackets), c.out) << c.in;
  EXPECT_EQ(markers, c.markers) << c.in;
}

// Traced cases: "MCDB..t" becomes "MCDB.t"; each `?` outside quotes and `--` comments becomes $1,
// $2 in order and is counted, while `?` inside them stays; bracketed and double-quoted names are
// lowercased; `temp.` becomes `pg_temp.`, but not inside "attempt"; types are mapped; an index's
// schema moves from the index to the table; `real` changes only as a type; LIKE becomes ilike, or
// an anchored `~*`/`!~*` regex with `%` as `.*` and `.` escaped when likeBrackets is set, unless
// an escape clause is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgTextTest,
    ::testing::Values(
        TextCase{"select * from MCDB..t where a = ? and b = ?",
                 "select * from MCDB.t where a = $1 and b = $2", 2, false},
        TextCase{"select '?', \"A?b\" from t -- ?\n where x = ?",
                 "select '?', \"a?b\" from t -- ?\n where x = $1", 1, false},
        TextCase{"select @@SPID", "select pg_backend_pid()", 0, false},
        TextCase{"delete from temp.tmp_OutRows", "delete from pg_temp.tmp_OutRows", 0, false},
        TextCase{"select attempt.x from attempt", "select attempt.x from attempt", 0, false},
        TextCase{"select [Col] from [MCDB].[T]", "select \"col\" from \"mcdb\".\"t\"", 0, false},
        TextCase{"create table t (a datetime, b blob, c real, d tinyint)",
                 "create table t (a timestamp(3), b bytea, c double precision, d smallint)", 0,
                 false},
        TextCase{"create index smdb.ix_a on t (a)", "create index ix_a on smdb.t (a)", 0, false},
        TextCase{"CREATE UNIQUE INDEX IF NOT EXISTS s.ix ON  t(a)",
                 "CREATE UNIQUE INDEX IF NOT EXISTS ix ON  s.t(a)", 0, false},
        TextCase{"create index ix on s.t (a)", "create index ix on s.t (a)", 0, false},
        TextCase{"select real, cast(x as real) from t",
                 "select real, cast(x as double precision) from t", 0, false},
        TextCase{"select n from t where n like 'a_b'", "select n from t where n ilike 'a_b'", 0,
                 false},
        TextCase{"select n from t where n like 'a[_]b'",
                 "select n from t where n ilike 'a[_]b'", 0, false},
        TextCase{"select n from t where n like 'a[_]b%'",
                 "select n from t where n ~* '^a[_]b.*$'", 0, true},
        TextCase{"select n from t where n not like '[[]x.''y'",
                 "select n from t where n !~* '^[[]x\\.''y$'", 0, true},
        TextCase{"select n from t where n like 'a[%]b' escape '!'",
                 "select n from t where n ilike 'a[%]b' escape '!'", 0, true}));

// IsPlannable accepts the five leading words shown regardless of letter case or leading blanks,
// and rejects table creation, begin, drop and set.
TEST(PgTextTest, PlannableStatementsAreKept) {
  for (const char* sql : {"select 1", "  insert into t values (1)", "UPDATE t set a = 1",
                          "delete from t", "with x as (select 1) select * from x"})
    EXPECT_TRUE(rwdb::postgres::IsPlannable(sql)) << sql;
  for (const char* sql : {"create table t (a int)", "begin", "drop table t", "set x = 1"})
    EXPECT_FALSE(rwdb::postgres::IsPlannable(sql)) << sql;
}

}  // namespace
