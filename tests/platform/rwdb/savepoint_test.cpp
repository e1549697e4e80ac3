// The statements a unit of work runs on each path, with a connection that
// refuses the statement a case names.
#include <tessel/platform/rwdb/savepoint.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// How a case ends the unit: by an explicit Commit, by an explicit Rollback, or by neither, which
// leaves the undo to the destructor.
enum class End { kCommit, kRollback, kScopeExit };

struct UnitCase {
  const char* label;
  bool nested;
  const char* refused;  // the statement that fails; "" for none
  End end;
  bool kept;  // what Commit reports
  // The exact statements expected to reach the run callback, in order, including those run by the
  // destructor.
  std::vector<std::string> statements;
};

// Lets gtest print a case by its label rather than by its raw bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.label; }

class SavepointUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SavepointUnit, RunsItsStatementsAndLeavesNoSavepointOpen) {
  const UnitCase& c = GetParam();
  std::vector<std::string> ran;
  // The connection records every statement it is given and fails only the one equal to c.refused,
  // with the message "refused".
  auto run = [&ran, &c](const std::string& sql) {
    ran.push_back(sql);
    return sql == c.refused ? RWDBStatus(RWDBStatus::serverError, "refused") : RWDBStatus();
  };
  {
    // With nested false the unit opens with the given begin text and ends with COMMIT or ROLLBACK;
    // with nested true it opens SAVEPOINT unit and ends with RELEASE unit, preceded by ROLLBACK TO
    // unit when undone.
    rwdb::ScopedSavepoint unit(run, c.nested, "BEGIN IMMEDIATE", "unit");
    if (c.end == End::kCommit) {
      RWDBStatus st = unit.Commit();
      EXPECT_EQ(c.kept, st.isValid());
      EXPECT_EQ(c.kept ? "" : "refused", st.message());
    } else if (c.end == End::kRollback) {
      unit.Rollback();
      unit.Rollback();  // a second undo runs nothing
    }
  }
  // Compared only after the inner block has closed, so that the statements run by the destructor
  // are included.
  EXPECT_EQ(c.statements, ran);
}

// A failed own COMMIT is followed by ROLLBACK, while a failed BEGIN IMMEDIATE or SAVEPOINT runs
// nothing more, even on Rollback or at scope exit; the last argument names each instance by its
// label.
INSTANTIATE_TEST_SUITE_P(
    Paths, SavepointUnit,
    ::testing::Values(
        UnitCase{"own_commit", false, "", End::kCommit, true, {"BEGIN IMMEDIATE", "COMMIT"}},
        UnitCase{"own_commit_fails", false, "COMMIT", End::kCommit, false,
                 {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"}},
        UnitCase{"own_rollback", false, "", End::kRollback, true, {"BEGIN IMMEDIATE", "ROLLBACK"}},
        UnitCase{"own_scope_exit", false, "", End::kScopeExit, true,
                 {"BEGIN IMMEDIATE", "ROLLBACK"}},
        UnitCase{"own_begin_fails", false, "BEGIN IMMEDIATE", End::kCommit, false,
                 {"BEGIN IMMEDIATE"}},
        UnitCase{"nested_commit", true, "", End::kCommit, true, {"SAVEPOINT unit", "RELEASE unit"}},
        // A refused release must still end the savepoint after undoing it.
        UnitCase{"nested_commit_fails", true, "RELEASE unit", End::kCommit, false,
                 {"SAVEPOINT unit", "RELEASE unit", "ROLLBACK TO unit", "RELEASE unit"}},
        UnitCase{"nested_rollback", true, "", End::kRollback, true,
                 {"SAVEPOINT unit", "ROLLBACK TO unit", "RELEASE unit"}},
        UnitCase{"nested_scope_exit", true, "", End::kScopeExit, true,
                 {"SAVEPOINT unit", "ROLLBACK TO unit", "RELEASE unit"}},
        UnitCase{"nested_open_fails", true, "SAVEPOINT unit", End::kRollback, false,
                 {"SAVEPOINT unit"}}),
    [](const ::testing::TestParamInfo<UnitCase>& i) { return std::string(i.param.label); });

}  // namespace
