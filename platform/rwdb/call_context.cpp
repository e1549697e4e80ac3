/*
 * Implements a procedure's view of its call. Its SQL runs on the session through ExecParams_i, and
 * every status passes through Note, which keeps the first failure that is not a server message as
 * cause. exec returns the first result table's rows, select appends tables to those the call
 * returns, and Outputs merges the set outputs with unchanged arguments.
 */
#include <tessel/platform/rwdb/call_context.h>

#include <tessel/platform/rwdb/session.h>

namespace rwdb {

const std::string& CallContext::dbName() const { return conn_.mainName(); }
long CallContext::sessionId() const { return conn_.sessionId(); }
long CallContext::changes() const { return conn_.Changes_i(); }

void CallContext::setOutput(std::size_t i, const RWDBValue& value) {
  // A non-output or out-of-range index is ignored.
  if (!isOutput(i)) return;
  outputs_[i] = value;
  outputSet_[i] = true;
}

RWDBStatus CallContext::exec(const std::string& sql, const std::vector<RWDBValue>& params,
                             RWDBProcRows* rows) {
  ResultData r;
  RWDBStatus st = Note(conn_.ExecParams_i(sql, params, r));
  if (rows != nullptr) {
    // rows is emptied even when the statement fails, and only its first table is kept.
    rows->columns.clear();
    rows->rows.clear();
    if (!r.tables.empty()) {
      rows->columns = r.tables[0].columns;
      rows->rows = r.tables[0].rows.TakeAll();
    }
  }
  return st;
}

RWDBStatus CallContext::select(const std::string& sql, const std::vector<RWDBValue>& params) {
  ResultData r;
  RWDBStatus st = Note(conn_.ExecParams_i(sql, params, r));
  if (st.isValid()) {
    // A successful statement with no columns still adds an empty table, so each select adds at
    // least one.
    if (r.tables.empty()) r.tables.Add();
    tables_.Append(std::move(r.tables));
  }
  return st;
}

void CallContext::addTable(const RWDBProcRows& table) {
  TableData& t = tables_.Add();
  t.columns = table.columns;
  t.rows = table.rows;
}

std::vector<RWDBValue> CallContext::Outputs() const {
  std::vector<RWDBValue> out(args_.size());
  for (std::size_t i = 0; i < args_.size(); ++i) {
    // Inputs stay null. Args (in, inout 2, out) with only the third set to 7 give {null, 2, 7}.
    if (args_[i].output) out[i] = outputSet_[i] ? outputs_[i] : args_[i].value;
  }
  return out;
}

}  // namespace rwdb
