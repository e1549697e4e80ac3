/*
 * Opens, keeps or undoes one unit through the runner. open_ records whether the unit still needs
 * closing, so Commit, Rollback and the destructor each close it at most once.
 */
#include <tessel/platform/rwdb/savepoint.h>

#include <utility>

namespace rwdb {

ScopedSavepoint::ScopedSavepoint(Runner run, bool nested, const std::string& begin,
                                 const std::string& name)
    : run_(std::move(run)), nested_(nested), name_(name) {
  status_ = run_(nested_ ? "SAVEPOINT " + name_ : begin);
  open_ = status_.isValid();
}

ScopedSavepoint::~ScopedSavepoint() { Rollback(); }

RWDBStatus ScopedSavepoint::Commit() {
  if (!open_) return status_;
  RWDBStatus st = run_(nested_ ? "RELEASE " + name_ : "COMMIT");
  if (st.isValid()) {
    open_ = false;
    return st;
  }
  // A failed COMMIT or RELEASE leaves the unit open; it is undone here before the failure is
  // returned.
  Rollback();
  return st;
}

void ScopedSavepoint::Rollback() {
  if (!open_) return;
  open_ = false;
  if (!nested_) {
    run_("ROLLBACK");
    return;
  }
  run_("ROLLBACK TO " + name_);
  run_("RELEASE " + name_);
}

}  // namespace rwdb
