/*
 * Checks BracketLike, which matches a LIKE pattern that may hold bracket sets, and how the sqlite
 * engine's LIKE follows the likeBrackets setting. The first test calls the matcher directly with
 * an optional escape character. LikeOnEngine opens a fresh database handle for every count, so
 * each query runs with bracket sets on or off. The last test reaches the engine through
 * SADataSource connections, whose client type decides whether brackets are sets.
 */
#include <tessel/platform/rwdb/like_pattern.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/rwdb/db_fixture.h"
#include <tessel/platform/rwdb/sqlapi.h>

namespace {

TEST(BracketLike, ReadsPatternsAsTheExecFamilyDoes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Traced: "[_]" and "[%]" are literal; "[[]" matches "[" and "[]]" matches "]"; ranges ignore
  // case, so "[a-c]" matches "B"; "^" negates; an unclosed "[" is literal; the two bytes \xC3\xA9
  // count as one character for "_", so "__" fails; "%" also passes the byte \xFF.
  const Case cases[] = {
      {"a_b", "axb", true},        {"a[_]b", "a_b", true},     {"a[_]b", "axb", false},
      {"50[%]", "50%", true},      {"50[%]", "505", false},    {"[[]x]", "[x]", true},
      {"[]]", "]", true},          {"a[bc]d", "acd", true},    {"a[bc]d", "aed", false},
      {"[a-c]1", "B1", true},      {"[^a-c]1", "d1", true},    {"[^a-c]1", "b1", false},
      {"%x%", "abxcd", true},      {"%x%y", "xxy", true},      {"%a%b%c", "abcabcac", true},
      {"%a%b%c", "acb", false},    {"", "", true},             {"%", "", true},
      {"_", "", false},            {"ABC", "abc", true},       {"a[b", "a[b", true},
      {"a[b", "ab", false},        {"_", "\xC3\xA9", true},    {"__", "\xC3\xA9", false},
      {"[\xC3\xA9]", "\xC3\xA9", true},  {"a%", "a\xFF", true}, {"%%%_", "q", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rwdb::BracketLike(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
  // The third argument is the escape character, which makes the next "_" or "%" literal.
  EXPECT_TRUE(rwdb::BracketLike("a!_b", "a_b", '!'));
  EXPECT_FALSE(rwdb::BracketLike("a!_b", "axb", '!'));
  EXPECT_TRUE(rwdb::BracketLike("a!%", "a%", '!'));
}

// The engine's LIKE follows the connection's setting.
class LikeOnEngine : public DbFixture {
 protected:
  // Sets likeBrackets on the handle before taking the connection and returns the count as text, or
  // an empty string when no row comes back.
  std::string Count(bool brackets, const std::string& where) {
    RWDBDatabase db = RWDBManager::database("sqlite", folder(), "", "", "MCDB");
    db.environmentHandle()->likeBrackets(brackets);
    RWDBConnection conn = db.connection();
    RWDBResult r = conn.executeSql("select count(*) from MCDB..t where " + where);
    EXPECT_TRUE(r.isValid()) << where << ": " << r.status().message();
    RWDBReader reader = r.table().reader();
    std::string n;
    if (reader()) reader >> n;
    return n;
  }
};

TEST_F(LikeOnEngine, BracketSetsOnlyWhenAskedFor) {
  Exec("create table t (name text); insert into t values ('a_b'), ('axb'), ('a[_]b'), (null)");
  struct Case {
    const char* where;
    const char* withBrackets;
    const char* plain;
  };
  // 'A[X]B' matches "axb" only when brackets are sets, because the match ignores case, while plain
  // LIKE reads it literally and finds nothing; the null row matches neither like nor not like.
  const Case cases[] = {
      {"name like 'a[_]b'", "1", "1"},  // plain LIKE: the literal text "a[_]b"
      {"name like 'a_b'", "2", "2"},
      {"name like 'A[X]B'", "1", "0"},
      {"name like 'a!_b' escape '!'", "1", "1"},
      {"name not like 'a%'", "0", "0"},
      {"name like null", "0", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Count(true, c.where), c.withBrackets) << c.where;
    EXPECT_EQ(Count(false, c.where), c.plain) << c.where;
  }
  RWDBDatabase db = RWDBManager::database("sqlite", folder(), "", "", "MCDB");
  db.environmentHandle()->likeBrackets(true);
  // With bracket sets on, an escape of two characters makes the statement fail.
  EXPECT_FALSE(db.connection().executeSql("select 'a' like 'a' escape 'xy'").isValid());
}

TEST_F(LikeOnEngine, ExecFamilyProbesUseBracketSets) {
  Exec("create table t (name text); insert into t values ('a_b'), ('axb')");
  // Client type 0 reads brackets literally and counts 0, while types 3 and 11 use sets and count
  // 1.
  for (int clientType : {0, 3, 11}) {
    SADataSource ds(folder(), "MCDB", "u", "p", clientType, "", 0);
    SAPooledConnection conn = ds.GetPooledConnection(SA_AutoCommitOn, true);
    RWDBResult r = conn->connection().executeSql("select count(*) from t where name like 'a[_]b'");
    RWDBReader reader = r.table().reader();
    int n = -1;
    if (reader()) reader >> n;
    EXPECT_EQ(n, clientType == 0 ? 0 : 1) << clientType;
  }
}

}  // namespace
