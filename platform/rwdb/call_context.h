// What a registered procedure sees of its call on a session.
#ifndef TESSEL_PLATFORM_RWDB_CALL_CONTEXT_H_
#define TESSEL_PLATFORM_RWDB_CALL_CONTEXT_H_

#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/result_data.h>
#include <tessel/platform/rwdb/procedure.h>

namespace rwdb {

class Session;

// REQUIRES: the connection's session lock is held for the object's life.
class CallContext : public RWDBProcContext {
 public:
  CallContext(Session& conn, const std::string& name, const std::vector<ProcArg>& args)
      : conn_(conn), name_(name), args_(args), outputs_(args.size()), outputSet_(args.size()) {}

  const std::string& name() const override { return name_; }
  const std::string& dbName() const override;
  long sessionId() const override;
  std::size_t numArgs() const override { return args_.size(); }
  const RWDBValue& arg(std::size_t i) const override {
    return i < args_.size() ? args_[i].value : null_;
  }
  bool isOutput(std::size_t i) const override { return i < args_.size() && args_[i].output; }
  void setOutput(std::size_t i, const RWDBValue& value) override;
  RWDBStatus exec(const std::string& sql, const std::vector<RWDBValue>& params,
                  RWDBProcRows* rows) override;
  RWDBStatus select(const std::string& sql, const std::vector<RWDBValue>& params) override;
  void addTable(const RWDBProcRows& table) override;
  long changes() const override;
  void fail(const std::string& message) override {
    if (!failed_) failure_ = message;
    failed_ = true;
  }
  void warn(const std::string& message) override { warning_ = message; }

  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  // The first failing statement's status (ok when none failed).
  const RWDBStatus& cause() const { return cause_; }
  const std::string& warning() const { return warning_; }
  TableList& tables() { return tables_; }
  // The value each argument hands back: set outputs, unchanged in/out
  // values, nulls for inputs.
  std::vector<RWDBValue> Outputs() const;

 private:
  RWDBStatus Note(const RWDBStatus& st) {
    if (!st.isValid() && st.errorCode() != RWDBStatus::serverMessage && cause_.isValid())
      cause_ = st;
    return st;
  }

  Session& conn_;
  std::string name_;
  const std::vector<ProcArg>& args_;
  std::vector<RWDBValue> outputs_;
  std::vector<bool> outputSet_;
  TableList tables_;
  bool failed_ = false;
  std::string failure_;
  RWDBStatus cause_;
  std::string warning_;
  RWDBValue null_;
};

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_CALL_CONTEXT_H_
