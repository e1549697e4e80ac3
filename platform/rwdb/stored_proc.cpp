/*
 * Implements the stored-procedure handle, whose bindings, outputs and last status live in one
 * shared ProcState, so copies of a handle see and change the same data. Each operator<< appends
 * one argument and one writer slot. execute() hands the name and arguments to the connection's
 * driver, and on ok or serverMessage keeps the outputs and return value and marks the state
 * executed. fetchReturnParams() must follow a successful execute(); it passes each output to the
 * writer at the same index.
 */
#include <tessel/platform/rwdb/stored_proc.h>

#include <functional>
#include <vector>

#include <tessel/platform/rwdb/driver.h>
#include <tessel/platform/rwdb/sql_dialect.h>

namespace rwdb {

// args and writers always have the same length, because Bind and BindOut each push one of both and
// clearBindings clears both, so writers[i] belongs to argument i.
struct ProcState {
  RWDBDatabase db;
  RWCString name;
  RWDBStatus status;
  // Set only by the constructor, from the status the driver supplied; nothing later makes a
  // procedure valid.
  bool valid = false;
  std::vector<ProcArg> args;
  // Per argument: writes an output value to the caller's variable (empty
  // for inputs).
  std::vector<std::function<void(const RWDBValue&)>> writers;
  // Paired with writers by index in fetchReturnParams, so position i is the output for argument i.
  std::vector<RWDBValue> outputs;
  RWDBValue returnValue;
  // True only from a successful execute() until the next execute() starts.
  bool executed = false;
};

}  // namespace rwdb

namespace {

// The overload is chosen by the target's type inside BindOut's lambda, so every output pointer
// type that operator<< accepts needs one here.
void Assign(short& out, const RWDBValue& v) { out = v.asShort(); }
void Assign(unsigned short& out, const RWDBValue& v) { out = v.asUnsignedShort(); }
void Assign(int& out, const RWDBValue& v) { out = v.asInt(); }
void Assign(unsigned int& out, const RWDBValue& v) { out = v.asUnsignedInt(); }
void Assign(long& out, const RWDBValue& v) { out = v.asLong(); }
void Assign(unsigned long& out, const RWDBValue& v) { out = v.asUnsignedLong(); }
void Assign(double& out, const RWDBValue& v) { out = v.asDouble(); }
void Assign(RWCString& out, const RWDBValue& v) { out = v.asString(); }
void Assign(RWDBDateTime& out, const RWDBValue& v) { out = v.asDateTime(); }
void Assign(RWDBValue& out, const RWDBValue& v) { out = v; }

}  // namespace

// With valid left false, execute() returns this invalidUsage status without calling a driver.
RWDBStoredProc::RWDBStoredProc() : state_(std::make_shared<rwdb::ProcState>()) {
  state_->status = RWDBStatus(RWDBStatus::invalidUsage, "stored procedure is not set");
}
RWDBStoredProc::~RWDBStoredProc() = default;
RWDBStoredProc::RWDBStoredProc(const RWDBStoredProc&) = default;
RWDBStoredProc& RWDBStoredProc::operator=(const RWDBStoredProc&) = default;

RWDBStoredProc::RWDBStoredProc(const RWDBDatabase& db, const RWCString& name,
                               const RWDBStatus& status)
    : state_(std::make_shared<rwdb::ProcState>()) {
  state_->db = db;
  state_->name = name;
  state_->status = status;
  // Only ok counts, so a serverMessage status also leaves the procedure invalid.
  state_->valid = status.isValid();
}

bool RWDBStoredProc::isValid() const { return state_->valid; }
RWDBStatus RWDBStoredProc::status() const { return state_->status; }
RWCString RWDBStoredProc::name() const { return state_->name; }
std::size_t RWDBStoredProc::entries() const { return state_->args.size(); }

void RWDBStoredProc::clearBindings() {
  state_->args.clear();
  state_->writers.clear();
}

RWDBStoredProc& RWDBStoredProc::Bind(const RWDBValue& v) {
  state_->args.push_back(rwdb::ProcArg{v, false});
  // An empty writer keeps writers aligned with args; fetchReturnParams skips it.
  state_->writers.emplace_back();
  return *this;
}

template <typename T>
RWDBStoredProc& RWDBStoredProc::BindOut(T* out) {
  // A null pointer still takes a parameter position and binds NULL as output, but nothing is
  // written back; the value is only reachable via outputValue().
  if (out == nullptr) {
    state_->args.push_back(rwdb::ProcArg{RWDBValue(), true});
    state_->writers.emplace_back();
    return *this;
  }
  state_->args.push_back(rwdb::ProcArg{RWDBValue(*out), true});
  // The raw pointer is captured, so the target must still exist when fetchReturnParams() runs.
  state_->writers.emplace_back([out](const RWDBValue& v) { Assign(*out, v); });
  return *this;
}

RWDBStoredProc& RWDBStoredProc::operator<<(char v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned char v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(short v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned short v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(int v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned int v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(long v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned long v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(long long v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(float v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(double v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const char* v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const RWCString& v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const RWDate& v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const RWDBDateTime& v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const RWDBBlob& v) { return Bind(RWDBValue(v)); }
RWDBStoredProc& RWDBStoredProc::operator<<(const RWDBValue& v) { return Bind(v); }

RWDBStoredProc& RWDBStoredProc::operator<<(short* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned short* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(int* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned int* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(long* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(unsigned long* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(double* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(RWCString* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(RWDBDateTime* out) { return BindOut(out); }
RWDBStoredProc& RWDBStoredProc::operator<<(RWDBValue* out) { return BindOut(out); }

RWDBResult RWDBStoredProc::execute(const RWDBConnection& conn) {
  rwdb::ProcState& s = *state_;
  // Cleared first, so every early return below leaves fetchReturnParams() refusing outputs from an
  // older run.
  s.executed = false;
  auto data = std::make_shared<rwdb::ResultData>();
  if (!s.valid) {
    data->status = s.status;
    return RWDBResult(std::move(data), conn);
  }
  if (!conn.isValid()) {
    data->status = conn.status();
    // The connection's failure becomes the procedure's status too, unlike the invalid case above.
    s.status = data->status;
    return RWDBResult(std::move(data), conn);
  }
  rwdb::CallOutcome outcome;
  outcome.result.status = conn.impl()->call(s.name.std(), s.args, outcome);
  s.status = outcome.result.status;
  const auto code = outcome.result.status.errorCode();
  // A server warning still counts as a run, so its outputs and return value are kept.
  if (code == RWDBStatus::ok || code == RWDBStatus::serverMessage) {
    s.outputs = std::move(outcome.outputs);
    s.returnValue = outcome.returnValue;
    s.executed = true;
  }
  *data = std::move(outcome.result);
  return RWDBResult(std::move(data), conn);
}

RWDBResult RWDBStoredProc::execute() {
  // For an invalid procedure the placeholder connection is never used, since execute() returns
  // s.status before looking at it.
  if (!state_->valid) return execute(RWDBConnection());
  return execute(state_->db.connection());
}

RWDBStatus RWDBStoredProc::fetchReturnParams() {
  const rwdb::ProcState& s = *state_;
  if (!s.executed) {
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "stored procedure '" + rwdb::NormalizeName(s.name.std()) +
                          "' has no results to fetch (not executed successfully)");
  }
  // Bounded by both sizes: with 3 bound parameters and 2 outputs from the driver, the third writer
  // is not run and its target keeps its value.
  for (std::size_t i = 0; i < s.writers.size() && i < s.outputs.size(); ++i) {
    if (s.writers[i]) s.writers[i](s.outputs[i]);
  }
  return RWDBStatus();
}

RWDBValue RWDBStoredProc::returnValue() const { return state_->returnValue; }

RWDBValue RWDBStoredProc::outputValue(std::size_t i) const {
  // Indexes past the end give a null value instead of failing.
  return i < state_->outputs.size() ? state_->outputs[i] : RWDBValue();
}
