/*
 * Checks the dialect helpers that read exec-family SQL text: RewriteDialect for double-dot
 * qualifiers and @@SPID, the name helpers, statement classification and SkipSpace, and the parsers
 * for exec calls, integer call shapes and begin…end blocks. Each parser takes the text and a start
 * offset and reports through out parameters, returning false on malformed text. ParseExec and
 * ParseBlock write an end offset from which SkipSpace reaches the next statement, which is how
 * callers move on to the statement that follows a call or block.
 */
#include <tessel/platform/rwdb/sql_dialect.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rwdb::Call;
using rwdb::Piece;

// Traced: ".." collapses only between name parts outside quotes, brackets and comments; "1..2"
// stays because digits are no name; "a.. 'x'" stays because no name follows; an unclosed literal
// is copied as it is; @@SPID matches in any letter case but not as the start of @@SPIDX; in
// "MCDB.. p" the blank is kept.
TEST(Dialect, RewritesOnlyOutsideLiteralsAndComments) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"select * from MCDB..tbl_x", "select * from MCDB.tbl_x"},
      {"select [MCDB]..[t] , \"a\"..\"b\"", "select [MCDB].[t] , \"a\".\"b\""},
      {"select 'MCDB..t', \"x..y\", [p..q] from s..t",
       "select 'MCDB..t', \"x..y\", [p..q] from s.t"},
      {"select 'it''s..' + a..b", "select 'it''s..' + a.b"},
      {"-- MCDB..t\nselect 1 /* a..b */ from a..b", "-- MCDB..t\nselect 1 /* a..b */ from a.b"},
      {"select @@SPID, @@spid, @@SPIDX", "select S(), S(), @@SPIDX"},
      {"select 1..2", "select 1..2"},
      {"exec MCDB.. p_GetNEParaByNEID 5", "exec MCDB. p_GetNEParaByNEID 5"},
      {"select a.. 'x'", "select a.. 'x'"},
      {"select '..", "select '.."},
      {"", ""},
  };
  // The second argument is the text put in place of @@SPID.
  for (const auto& c : cases) EXPECT_EQ(c.out, rwdb::RewriteDialect(c.in, "S()")) << c.in;
}

TEST(Dialect, NamesNormalizeAndQuote) {
  EXPECT_EQ("MCDB.p", rwdb::NormalizeName("MCDB..p"));
  EXPECT_EQ("MCDB.p", rwdb::NormalizeName("[MCDB].[p]"));
  // Inside brackets "]]" stands for one "]", and inside double quotes a doubled quote stands for
  // one quote.
  EXPECT_EQ("a]b.c\"d", rwdb::NormalizeName("[a]]b].\"c\"\"d\""));
  EXPECT_EQ("p", rwdb::NormalizeName(" p "));
  EXPECT_EQ("\"MCDB\".\"t\"", rwdb::QuoteQualified("MCDB.t"));
  EXPECT_EQ("\"a\"\"b\"", rwdb::QuoteIdent("a\"b"));
  // A name with no dot gives an empty schema and the whole text as the object.
  std::string schema, object;
  rwdb::SplitName("t", schema, object);
  EXPECT_EQ("", schema);
  EXPECT_EQ("t", object);
}

// exec and execute count only as whole words, so "executed" is plain SQL; begin followed by a
// statement is a block, but begin alone, with ";" or with transaction words stays plain SQL.
TEST(Dialect, ClassifiesStatementStarts) {
  EXPECT_EQ(rwdb::Lead::kExec, rwdb::Classify("exec p 1", 0));
  EXPECT_EQ(rwdb::Lead::kExec, rwdb::Classify("EXECUTE p", 0));
  EXPECT_EQ(rwdb::Lead::kSql, rwdb::Classify("executed", 0));
  EXPECT_EQ(rwdb::Lead::kBlock, rwdb::Classify("begin MCDB.p; end;", 0));
  for (const char* s :
       {"begin", "begin;", "BEGIN TRANSACTION", "begin immediate", "begin tran x"}) {
    EXPECT_EQ(rwdb::Lead::kSql, rwdb::Classify(s, 0)) << s;
  }
  EXPECT_EQ(rwdb::Lead::kSql, rwdb::Classify("select 1", 0));
  // SkipSpace passes blanks, semicolons and `--` comments: all 8 characters of " ;\n-- c\n" are
  // skipped, so it returns the length, while in " ; x" it stops at "x", offset 3.
  EXPECT_EQ(8u, rwdb::SkipSpace(" ;\n-- c\n", 0));
  EXPECT_EQ(3u, rwdb::SkipSpace(" ; x", 0));
}

TEST(Dialect, ParsesExecArguments) {
  Call call;
  std::size_t end = 0;
  std::string error;
  // The argument list covers integers, signed numbers, decimals, strings with doubled quotes,
  // N-prefixed strings and NULL; the call ends at the newline, so the following select is left for
  // the caller.
  const std::string text = "exec MCDB..p 1, -2, 3.5, 'a''b', N'n', NULL\nselect 1";
  ASSERT_TRUE(rwdb::ParseExec(text, 0, call, end, error)) << error;
  EXPECT_EQ("MCDB.p", call.name);
  ASSERT_EQ(6u, call.args.size());
  EXPECT_EQ(1, call.args[0].asInt());
  EXPECT_EQ(-2, call.args[1].asInt());
  EXPECT_EQ(3.5, call.args[2].asDouble());
  EXPECT_EQ("a'b", call.args[3].asString());
  EXPECT_EQ("n", call.args[4].asString());
  EXPECT_TRUE(call.args[5].isNull());
  EXPECT_EQ("select 1", text.substr(rwdb::SkipSpace(text, end)));
  // Blanks around the dots, as names built from " p_GetNEParaByNEID " give.
  ASSERT_TRUE(rwdb::ParseExec("exec MCDB.. p_GetNEParaByNEID 5", 0, call, end, error)) << error;
  EXPECT_EQ("MCDB.p_GetNEParaByNEID", call.name);
  ASSERT_EQ(1u, call.args.size());
  ASSERT_TRUE(rwdb::ParseExec("exec MCDB . p 7 ,8", 0, call, end, error)) << error;
  EXPECT_EQ("MCDB.p", call.name);
  EXPECT_EQ(2u, call.args.size());
  // The comma operator runs ParseExec and then reads the first argument: the largest unsigned
  // 64-bit value is accepted, while 99999999999999999999 below is larger and fails.
  EXPECT_EQ(18446744073709551615ull,
            (rwdb::ParseExec("exec p 18446744073709551615", 0, call, end, error),
             call.args[0].asUnsignedLongLong()));

  // In order: no name, a trailing comma, a bare word argument, an unclosed string, an overflowing
  // number, an exponent without digits, and two decimal points.
  for (const char* bad : {"exec", "exec p 1,", "exec p 1, x", "exec p 'open",
                          "exec p 99999999999999999999", "exec p 1e", "exec p 1.2.3"}) {
    EXPECT_FALSE(rwdb::ParseExec(bad, 0, call, end, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// CallShape succeeds only for an exec whose arguments are all integer literals, replacing each
// with "#" and collecting its value; digits inside names such as p2_x are left alone, and
// 9999999999999999999 exceeds the long long maximum 9223372036854775807, so it gives no shape.
TEST(Dialect, CallShapesReplaceWholeIntegerLiterals) {
  const struct {
    const char* in;
    const char* shape;  // null: no shape
    std::vector<long long> values;
  } cases[] = {
      {"exec MCDB..p_x 12", "exec MCDB..p_x #", {12}},
      {"exec MCDB..p_x 1 ,-2,3", "exec MCDB..p_x # ,#,#", {1, -2, 3}},
      {"exec p2_x", "exec p2_x", {}},
      {"exec p 999999999999999999", "exec p #", {999999999999999999LL}},
      {"exec p 9999999999999999999", nullptr, {}},  // beyond a long long
      {"exec p 1.5", nullptr, {}},
      {"exec p 12ab", nullptr, {}},
      {"exec p 'x'", nullptr, {}},
      {"exec p #", nullptr, {}},
      {"exec p 1; select 1", nullptr, {}},
      {"exec p 1 -- c", nullptr, {}},
      {"exec p @@SPID", nullptr, {}},
  };
  for (const auto& c : cases) {
    std::string shape;
    std::vector<long long> values;
    const bool ok = rwdb::CallShape(c.in, shape, values);
    EXPECT_EQ(c.shape != nullptr, ok) << c.in;
    // Shape and values are compared only when a shape was both expected and produced.
    if (!ok || c.shape == nullptr) continue;
    EXPECT_EQ(c.shape, shape) << c.in;
    EXPECT_EQ(c.values, values) << c.in;
  }
}

TEST(Dialect, ParsesBlocksIntoCallsAndStatements) {
  std::vector<Piece> pieces;
  std::size_t end = 0;
  std::string error;
  // Five statements give four pieces because `null;` yields none; semicolons inside quotes don't
  // split, commit stays plain SQL, and parsing stops after "end;".
  const std::string text =
      "begin MCDB.sp_truncatetmptable; MCDB.p(1, 'x;y'); null; update t set a = ';'; commit; end; "
      "select 2";
  ASSERT_TRUE(rwdb::ParseBlock(text, 0, pieces, end, error)) << error;
  ASSERT_EQ(4u, pieces.size());
  EXPECT_TRUE(pieces[0].isCall);
  EXPECT_EQ("MCDB.sp_truncatetmptable", pieces[0].call.name);
  EXPECT_TRUE(pieces[0].call.args.empty());
  EXPECT_TRUE(pieces[1].isCall);
  EXPECT_EQ("x;y", pieces[1].call.args[1].asString());
  EXPECT_FALSE(pieces[2].isCall);
  EXPECT_EQ("update t set a = ';'", pieces[2].sql);
  EXPECT_EQ("commit", pieces[3].sql);
  EXPECT_EQ("select 2", text.substr(rwdb::SkipSpace(text, end)));

  // In order: an unclosed parenthesis, one cut off by a semicolon, and a bare word argument.
  for (const char* bad : {"begin p(1", "begin p(1;", "begin p(x); end;"}) {
    pieces.clear();
    EXPECT_FALSE(rwdb::ParseBlock(bad, 0, pieces, end, error)) << bad;
  }
}

}  // namespace
