// GetAllNEMgrInfo: the registered device-type tables, one inner vector of
// whole rows per result table.  SQL Server and Sybase read a large registry
// in pages of 10 on worker threads; Oracle runs the statements of the
// procedure's out-SQL once per page.
#include <tessel/db.h>
#include <tessel/storeproc.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "call_shapes.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/log/log_task.h>

using Tessel::DB_ERR_GENERAL;
using Tessel::GetDBErrCode;
using Tessel::storeproc::LogFailure;
using Tessel::storeproc::MyDBConnectionGuard;
using Tessel::storeproc::Qualified;

namespace {

using Tables = std::vector<std::vector<RWDBRow>>;

const char kTag[] = "[GetAllNEMgrInfo]";
// Up to this many registrations are read in one call.
const int kUnpagedMax = 25;
const int kPageSize = 10;
// Threads that read the pages after the first, besides the caller.
const int kWorkers = 3;
// Longest statement of an Oracle out-SQL once its page is written in.
const std::size_t kMaxStatement = 1023;

// Serialises the workers' appends to the caller's vector.
ACE_Thread_Mutex g_appendLock;

struct PageParam {
  int start;
  int num;  // 0: the whole set
  Tables* out;
};

// Pages 1.. of one read, taken in turn by the workers and the caller.
struct PageQueue {
  std::atomic<int> next{1};
  int pages = 0;
  Tables* out = nullptr;
  std::atomic<bool> failed{false};
};

// A worker task that owns its parameter.
class LogTask2 : public LogTask {
 public:
  LogTask2(Function function, PageQueue* param, const char* name, int flags,
           ACE_Thread_Manager* manager)
      : LogTask(function, param, name, flags, manager) {}
};

// Reads one page into tables of its own, then appends them under the lock.
// Returns 0, or -1 when the statement failed.
int ReadPage(void* arg) {
  const PageParam& page = *static_cast<PageParam*>(arg);
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  std::string sql = Qualified("ip_GetAllNEMgrInfo");
  if (page.num > 0) sql += " " + std::to_string(page.start) + ", " + std::to_string(page.num);
  if (LogProcess::isBackDate(LOG_LEVEL_DEBUG))
    LogProcess::Debug(sql, LocationInfo("framestoreproc", "thr_GetAllNEMgrInfo", __LINE__));
  RWDBResult r = holder.Connection().executeSql(sql);
  const unsigned long rc = GetDBErrCode(r, sql.c_str());
  if (rc != 0) {
    if (LogProcess::isBackDate(LOG_LEVEL_ERROR)) {
      LogProcess::Error(rc, "[thr_GetAllNEMgrInfo] oConn.executeSql(strSql) error.",
                        LocationInfo("framestoreproc", "thr_GetAllNEMgrInfo", __LINE__));
    }
    return -1;
  }
  Tables local;
  for (RWDBTable t = r.table(); t.isValid(); t = r.table()) {
    std::vector<RWDBRow> rows;
    RWDBReader reader = t.reader();
    while (reader()) {
      RWDBRow row;
      reader >> row;
      rows.push_back(std::move(row));
    }
    local.push_back(std::move(rows));
  }
  ACE_Guard<ACE_Thread_Mutex> guard(g_appendLock);
  for (auto& rows : local) page.out->push_back(std::move(rows));
  return 0;
}

// Reads pages from `arg` (a PageQueue) until none is left.  Returns 0, or
// -1 when a page failed.
int DrainPages(void* arg) {
  PageQueue& queue = *static_cast<PageQueue*>(arg);
  int rc = 0;
  for (int i = queue.next.fetch_add(1); i < queue.pages; i = queue.next.fetch_add(1)) {
    PageParam page{i * kPageSize, kPageSize, queue.out};
    if (ReadPage(&page) != 0) {
      queue.failed = true;
      rc = -1;
    }
  }
  return rc;
}

// Number of registrations, or a failure code.
unsigned long CountRegistrations(int& count) {
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  const std::string sql = "select count(*) from " + Qualified("tbl_RegDevTypeTable");
  RWDBResult r = holder.Connection().executeSql(sql);
  const unsigned long rc = GetDBErrCode(r, sql.c_str());
  if (rc != 0) {
    LogFailure(kTag, "select count(*) ", rc);
    return rc;
  }
  for (RWDBTable t = r.table(); t.isValid(); t = r.table()) {
    RWDBReader reader = t.reader();
    while (reader()) reader >> count;
  }
  return 0;
}

unsigned long PagedRead(Tables& out) {
  int count = 0;
  const unsigned long rc = CountRegistrations(count);
  if (rc != 0) return rc;

  if (count <= kUnpagedMax) {
    PageParam all{0, 0, &out};
    if (ReadPage(&all) == 0) return 0;
    LogFailure(kTag, "ExecDBStoredProc", DB_ERR_GENERAL);
    return DB_ERR_GENERAL;
  }

  const int pages = count / kPageSize + (count % kPageSize > 0 ? 1 : 0);
  // Pages after the first go to a few workers that each read page after
  // page; the caller joins them once its own page is read.  A worker that
  // cannot start loses no page.
  PageQueue queue;
  queue.pages = pages;
  queue.out = &out;
  const int workerCount = std::min(pages - 1, kWorkers);
  std::list<std::unique_ptr<LogTask2>> workers;
  for (int i = 0; i < workerCount; ++i) {
    auto task = std::make_unique<LogTask2>(DrainPages, &queue, "thr_GetAllNEMgrInfo", 0,
                                           LogTask::getThrMgr());
    if (task->activate(THR_NEW_LWP | THR_JOINABLE, 1, 0, 0, -1) != 0) {
      LogProcess::Error(DB_ERR_GENERAL, "[GetAllNEMgrInfo] cannot start a page worker",
                        LocationInfo("framestoreproc", "GetAllNEMgrInfo", __LINE__));
      continue;
    }
    workers.push_back(std::move(task));
  }

  unsigned long result = 0;
  PageParam first{0, kPageSize, &out};
  if (ReadPage(&first) != 0) {
    result = DB_ERR_GENERAL;
    LogFailure(kTag, "ExecDBStoredProc", result);
  }
  DrainPages(&queue);

  bool workerFailed = false;
  for (auto& task : workers) {
    const int waited = task->wait();
    if (waited != 0) {
      LogProcess::Error(0, "pThread->wait() = " + std::to_string(waited),
                        LocationInfo("framestoreproc", "GetAllNEMgrInfo", __LINE__));
    }
    task.reset();
  }
  if (queue.failed) workerFailed = true;
  // A lost page makes the whole read fail, once every worker has ended.
  if (workerFailed && result == 0) {
    result = DB_ERR_GENERAL;
    LogFailure(kTag, "thr_GetAllNEMgrInfo", result);
  }
  return result;
}

// `statement` with its page placeholder "%d" (outside quoted literals) written
// as `page`.  False when the result would not fit.
bool WithPage(const std::string& statement, int page, std::string& sql) {
  sql.clear();
  bool quoted = false;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char ch = statement[i];
    if (ch == '\'') quoted = !quoted;
    if (!quoted && ch == '%' && i + 1 < statement.size() && statement[i + 1] == 'd') {
      sql += std::to_string(page);
      ++i;
    } else {
      sql += ch;
    }
  }
  return sql.size() <= kMaxStatement;
}

unsigned long MultiStatementRead(Tables& out) {
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBConnection& conn = holder.Connection();
  RWDBStoredProc sp = conn.database().storedProc(Qualified("ip_GetAllNEMgrInfo"));
  RWCString outSql;
  int pages = 0;
  sp << &outSql << &pages;
  RWDBResult r;
  unsigned long rc = CFrameStoreProc::ExecDBStoredProc(conn, sp, outSql, r, nullptr);
  if (rc != 0) {
    LogFailure(kTag, "ExecDBStoredProc", rc);
    return rc;
  }
  std::vector<std::string> statements;
  CFrameStoreProc::Split(statements, outSql.std(), CFrameStoreProc::SPLICT_STR);
  for (int k = 1; k <= pages; ++k) {
    for (const std::string& statement : statements) {
      if (statement.empty()) {
        Tessel::TraceInfo("[GetAllNEMgrInfo] strSql%d.length() == 0", k);
        continue;
      }
      std::string sql;
      if (!WithPage(statement, k, sql)) {
        Tessel::Trace("[GetAllNEMgrInfo] statement of %d characters for page %d is longer than %d",
                      static_cast<int>(sql.size()), k, static_cast<int>(kMaxStatement));
        LogFailure(kTag, "strSql", DB_ERR_GENERAL);
        return DB_ERR_GENERAL;
      }
      RWDBResult page = conn.executeSql(sql);
      rc = GetDBErrCode(page, sql.c_str());
      if (rc != 0) {
        LogFailure(kTag, "oConn.executeSql", rc);
        return rc;
      }
      RWDBTable t = page.table();
      rc = GetDBErrCode(t.status(), sql.c_str());
      if (rc != 0) {
        LogFailure(kTag, "dbRlt.table()", rc);
        return rc;
      }
      std::vector<RWDBRow> rows;
      std::size_t columns = 0;
      RWDBReader reader = t.reader();
      while (reader()) {
        RWDBRow row;
        reader >> row;
        columns = row.entries();
        rows.push_back(std::move(row));
      }
      out.push_back(std::move(rows));
      Tessel::TraceInfo("hasColNum=%d, sql=%s", static_cast<int>(columns), sql.c_str());
    }
  }
  return 0;
}

}  // namespace

unsigned long CFrameStoreProc::GetAllNEMgrInfo(std::vector<std::vector<RWDBRow>>& tables) {
  if (Tessel::storeproc::IsOracle()) return MultiStatementRead(tables);
  return PagedRead(tables);
}
