// Query procedures: on SQL Server and Sybase the rows come back as result
// tables of an exec text (QE) or of the bound procedure (QD); on Oracle the
// procedure hands back an out-SQL whose first table holds them.
#include <tessel/db.h>
#include <tessel/storeproc.h>
#include <tessel/trace.h>

#include <algorithm>
#include <functional>
#include <string>

#include "call_shapes.h"

using Tessel::GetDBErrCode;
using Tessel::storeproc::BindOptional;
using Tessel::storeproc::DirectQuery;
using Tessel::storeproc::ExecOf;
using Tessel::storeproc::ExecQuery;
using Tessel::storeproc::IsOracle;
using Tessel::storeproc::LogFailure;
using Tessel::storeproc::NoArgs;
using Tessel::storeproc::OracleQuery;
using Tessel::storeproc::Qualified;
using Tessel::storeproc::TableFn;

namespace {

// Appends a value for every row of `table` to `out`, each filled from the
// row by `fill(reader, value)`.
template <class T, class Fill>
TableFn Rows(std::vector<T>& out, Fill fill) {
  // The returned callback keeps a reference to `out`, so the vector must outlive it, while `fill`
  // is copied in. It ignores the table index, so every table it is handed adds its rows to `out`.
  return [&out, fill](std::size_t, RWDBTable& table) -> unsigned long {
    RWDBReader reader = table.reader();
    while (reader()) {
      // Value-initialising `v` gives each row a fresh, zeroed or default value, so a `fill` that
      // reads fewer fields than `T` has leaves the rest at zero instead of carrying them over from
      // the previous row.
      T v{};
      fill(reader, v);
      out.push_back(v);
    }
    // Reading never reports a failure from here; a table with no rows just adds nothing.
    return 0;
  };
}

// Appends the one column of every row of `table` to `out`.
template <class T>
TableFn Column(std::vector<T>& out) {
  // Each `reader >> v` takes the next column of the row, so this suits tables whose rows hold
  // exactly the one value wanted, such as a device id or a device type.
  return Rows(out, [](RWDBReader& reader, T& v) { reader >> v; });
}

// Reads rows of (type, handle) into process records; used by both paths of GetEMProcByProcType and
// GetOwnerProcType.
TableFn ProcInfos(std::vector<CFrameStoreProc::s_ProcInfo>& out) {
  return Rows(out, [](RWDBReader& reader, CFrameStoreProc::s_ProcInfo& p) {
    reader >> p.usType >> p.usHandle;
  });
}

// A procedure without inputs whose rows come in its first table on Oracle and
// in its own result tables elsewhere.
unsigned long ProcRows(const char* proc, const char* tag, const TableFn& read) {
  // Both branches pass NoArgs, so only the procedure's name and tag differ between callers.
  if (IsOracle()) return OracleQuery(proc, tag, NoArgs, read);
  return DirectQuery(proc, tag, "dbProc.execute", NoArgs, read);
}

}  // namespace

// Both paths bind type and handle by value, in that order; the tag is bracketed on Oracle and bare
// elsewhere.
unsigned long CFrameStoreProc::GetDevTypeSupportByNEMgr(unsigned short type,
                                                        unsigned short handle,
                                                        std::vector<unsigned long>& devTypes) {
  const auto bind = [&](RWDBStoredProc& sp) { sp << type << handle; };
  if (IsOracle()) {
    return OracleQuery("ip_GetDevTypeSupportByNEMgr", "[GetDevTypeSupportByNEMgr]", bind,
                       Column(devTypes));
  }
  return DirectQuery("ip_GetDevTypeSupportByNEMgr", "GetDevTypeSupportByNEMgr",
                     "storeProc.execute(oConn);", bind, Column(devTypes));
}

// Rows are appended to `mgrs` and then the whole vector is sorted, so any entries it held before
// the call are sorted along with the new ones.
unsigned long CFrameStoreProc::GetNEMgrListSupportDevType(unsigned long devType,
                                                          std::vector<s_NeMgrNeCount>& mgrs) {
  const char* tag = "[GetNEMgrListSupportDevType]";
  const TableFn read = [&](std::size_t, RWDBTable& table) -> unsigned long {
    // The result may hold a one-column table beside the manager rows; only tables with more
    // columns are read as (type, handle, NE count).
    if (table.numberOfColumns() == 1) return 0;  // the count of managers
    Tessel::TraceInfo("PID, HANDLE, NeCount");
    RWDBReader reader = table.reader();
    while (reader()) {
      s_NeMgrNeCount m;
      reader >> m.usType >> m.usHandle >> m.fNeCount;
      Tessel::TraceInfo("%d, %d, %f", m.usType, m.usHandle, m.fNeCount);
      mgrs.push_back(m);
    }
    return 0;
  };
  unsigned long rc;
  if (IsOracle()) {
    // On Oracle the device type is bound by address, so a local copy is bound, and nothing written
    // through that address reaches the caller's `devType`.
    unsigned long type = devType;
    rc = OracleQuery("ip_GetNEMgrListSupportDevType", tag,
                     [&](RWDBStoredProc& sp) { sp << &type; }, read);
  } else {
    rc = DirectQuery("ip_GetNEMgrListSupportDevType", tag, "dbProc.execute",
                     [&](RWDBStoredProc& sp) { sp << devType; }, read);
  }
  // Least loaded first; equal counts keep the database's order.
  std::stable_sort(mgrs.begin(), mgrs.end(), [](const s_NeMgrNeCount& a, const s_NeMgrNeCount& b) {
    // The sort runs whatever `rc` is, so a failed read still sorts the rows it did add. Example:
    // counts 2.5, 1.0 (A), 1.0 (B) come out as A, B, 2.5.
    return a.fNeCount < b.fNeCount;
  });
  // The sort does not change the result code; the caller still learns of a failed query.
  return rc;
}

unsigned long CFrameStoreProc::GetAllDevOwner(std::vector<s_DevOwner>& owners) {
  if (IsOracle()) {
    // Rows (device id, type, handle, count, group key), grouped by the key.
    return OracleQuery("ip_GetAllDevOwner", "[GetAllDevOwner]", NoArgs,
                       [&](std::size_t, RWDBTable& table) -> unsigned long {
                         RWDBReader reader = table.reader();
                         // Consecutive rows sharing a group key build one owner; rows of one key
                         // that are not adjacent become separate owners, because only a change of
                         // key starts a new one.
                         s_DevOwner cur;
                         int curKey = 0;
                         bool any = false;
                         while (reader()) {
                           unsigned long id = 0;
                           s_DevOwner row;
                           int key = 0;
                           reader >> id >> row.usType >> row.usHandle >> row.iDevNum >> key;
                           // A change of key closes the owner built so far; its device list is
                           // cleared while its other fields are overwritten just below.
                           if (any && key != curKey) {
                             owners.push_back(cur);
                             cur.vDevID.clear();
                           }
                           // Type, handle and count come from the first row of each group.
                           // Example: keys 7, 7, 9 give two owners, the first with two device ids
                           // and the second with one.
                           if (!any || key != curKey) {
                             cur.usType = row.usType;
                             cur.usHandle = row.usHandle;
                             cur.iDevNum = row.iDevNum;
                             curKey = key;
                           }
                           any = true;
                           cur.vDevID.push_back(id);
                         }
                         // The group still open at the end is pushed here; an empty table pushes
                         // nothing.
                         if (any && !cur.vDevID.empty()) owners.push_back(cur);
                         return 0;
                       });
  }
  // Owner tables and device tables alternate.
  bool header = true;
  // `cur` and `header` live across callbacks because an owner's fields arrive in one table and its
  // device ids in the next.
  s_DevOwner cur;
  return ExecQuery(ExecOf("ip_GetAllDevOwner"), "GetAllDevOwner",
                   [&](std::size_t, RWDBTable& table) -> unsigned long {
                     // In an owner table every row overwrites the fields of `cur`, so if it has
                     // several rows the last one wins.
                     RWDBReader reader = table.reader();
                     if (header) {
                       while (reader()) reader >> cur.usType >> cur.usHandle >> cur.iDevNum;
                     } else {
                       while (reader()) {
                         unsigned long id = 0;
                         reader >> id;
                         cur.vDevID.push_back(id);
                       }
                       // The owner is pushed after its device table even when that table had no
                       // rows.
                       owners.push_back(cur);
                       // Resetting keeps the next owner's device list from starting with this
                       // one's ids.
                       cur = s_DevOwner();
                     }
                     // The flag flips once per table, so an owner table with no device table after
                     // it is never pushed.
                     header = !header;
                     return 0;
                   });
}

unsigned long CFrameStoreProc::GetNENumOfAllNEMgr(std::vector<s_NEMgrCapacity>& mgrs) {
  // Each row holds four columns in this order: type, handle, NE count, device-type count.
  const TableFn read = Rows(mgrs, [](RWDBReader& reader, s_NEMgrCapacity& m) {
    reader >> m.usType >> m.usHandle >> m.iNENum >> m.iDevTypeNum;
  });
  if (IsOracle()) return OracleQuery("ip_GetNENumOfAllNEMgr", "[GetNENumOfAllNEMgr]", NoArgs, read);
  return ExecQuery(ExecOf("ip_GetNENumOfAllNEMgr"), "GetNENumOfAllNEMgr", read);
}

// On SQL Server and Sybase the inputs are written into the exec text. Example: type 3, handle 12
// give the argument text "3 ,12".
unsigned long CFrameStoreProc::GetAllDevID(unsigned short type, unsigned short handle,
                                           std::vector<unsigned long>& devIDs) {
  if (IsOracle()) {
    // Oracle binds the addresses of local copies, so the caller's values stay as passed.
    unsigned short t = type, h = handle;
    return OracleQuery("ip_GetAllDevID", "[GetAllDevID]",
                       [&](RWDBStoredProc& sp) { sp << &t << &h; }, Column(devIDs));
  }
  return ExecQuery(ExecOf("ip_GetAllDevID", std::to_string(type) + " ," + std::to_string(handle)),
                   "[GetAllDevID]", Column(devIDs));
}

// Both paths read the one column of each row as a device type.
unsigned long CFrameStoreProc::GetNMMgrDevType(std::vector<unsigned long>& devTypes) {
  if (IsOracle())
    return OracleQuery("ip_GetNMMgrDevType", "[GetNMMgrDevType]", NoArgs, Column(devTypes));
  return ExecQuery(ExecOf("ip_GetNMMgrDevType"), "[GetNMMgrDevType]", Column(devTypes));
}

unsigned long CFrameStoreProc::GetAllMPID(std::vector<int>& ids) {
  // The procedure name has a "p_" prefix here rather than "ip_"; both paths read one int per row.
  if (IsOracle()) return OracleQuery("p_GetAllMPID", "[GetAllMPID]", NoArgs, Column(ids));
  return ExecQuery(ExecOf("p_GetAllMPID"), "[GetAllMPID]", Column(ids));
}

unsigned long CFrameStoreProc::GetDevIDPhyIDPair(std::vector<s_DevIDPhyID>& pairs) {
  // Each row of the procedure's tables is a (device id, physical id) pair.
  return ProcRows("p_GetDevIDPhyIDPair", "[GetDevIDPhyIDPair]",
                  Rows(pairs, [](RWDBReader& reader, s_DevIDPhyID& p) {
                    reader >> p.ulDevID >> p.ulPhyID;
                  }));
}

unsigned long CFrameStoreProc::GetDevIDListOfNEMgr(unsigned short type, unsigned short handle,
                                                   std::vector<unsigned long>& devIDs) {
  const char* tag = "[GetDevIDListOfNEMgr]";
  if (IsOracle()) {
    return OracleQuery("ip_GetDevIDListOfNEMgr", tag,
                       [&](RWDBStoredProc& sp) { sp << type << handle; }, Column(devIDs));
  }
  return ExecQuery(ExecOf("ip_GetDevIDListOfNEMgr", std::to_string(type) + "," + std::to_string(handle)),
                   tag, [&](std::size_t, RWDBTable& table) -> unsigned long {
                     // Owner tables of two columns are passed over; every other table is read as
                     // device ids, and an id of zero is dropped.
                     if (table.numberOfColumns() == 2) return 0;  // the owner
                     RWDBReader reader = table.reader();
                     while (reader()) {
                       unsigned long id = 0;
                       reader >> id;
                       if (id != 0) devIDs.push_back(id);
                     }
                     return 0;
                   });
}

unsigned long CFrameStoreProc::GetDevIDListOfNEMgrInst(unsigned short type,
                                                       std::vector<unsigned long>& devIDs) {
  const char* tag = "[GetDevIDListOfNEMgrInst]";
  if (IsOracle()) {
    return OracleQuery("ip_GetDevIDListOfNEMgrInst", tag, [&](RWDBStoredProc& sp) { sp << type; },
                       Column(devIDs), "dbTable.reader()");
  }
  // `devIDs` may already hold entries, so an empty read is recognised by the size not growing
  // rather than by the vector being empty.
  const std::size_t before = devIDs.size();
  bool header = true;
  unsigned long rc = 0;
  // Any exception thrown while the exec text runs or its tables are read ends the call with
  // DB_ERR_GENERAL; the Oracle branch above is outside this try.
  try {
    // Owner tables and device tables alternate; only the devices are kept.
    rc = ExecQuery(" exec " + Qualified("ip_GetDevIDListOfNEMgrInst") + " " + std::to_string(type),
                   tag, [&](std::size_t, RWDBTable& table) -> unsigned long {
                     RWDBReader reader = table.reader();
                     while (reader()) {
                       // The flag selects the kind of the whole table, not of a row: owner rows
                       // are read only to step past them and are discarded.
                       if (header) {
                         unsigned short t = 0, h = 0;
                         reader >> t >> h;
                       } else {
                         unsigned long id = 0;
                         reader >> id;
                         if (id != 0) devIDs.push_back(id);
                       }
                     }
                     // It flips per table, so the tables must strictly alternate owner, devices,
                     // owner, devices.
                     header = !header;
                     return 0;
                   });
  } catch (...) {
    Tessel::Trace("[GetDevIDListOfNEMgrInst] get an exception!");
    return Tessel::DB_ERR_GENERAL;
  }
  // Logged only on success, so a failed call is never also reported as empty.
  if (rc == 0 && devIDs.size() == before)
    Tessel::TraceInfo("[GetDevIDListOfNEMgrInst] get 0 row from db. proc:%d", type);
  return rc;
}

unsigned long CFrameStoreProc::GetDevInst(const unsigned long* devType,
                                          std::vector<s_DevInst>& devs) {
  if (IsOracle()) {
    return OracleQuery("ip_GetDevInst", "[GetDevInst]", NoArgs,
                       [&](std::size_t, RWDBTable& table) -> unsigned long {
                         RWDBReader reader = table.reader();
                         while (reader()) {
                           s_DevInst d;
                           // The Oracle rows put the device id first, while the SQL Server and
                           // Sybase rows below put it third.
                           reader >> d.ulDevID >> d.usType >> d.usHandle >> d.ulDevType;
                           devs.push_back(d);
                         }
                         return 0;
                       });
  }
  if (devType != nullptr) {
    Tessel::TraceInfo("Exec MCDB..ip_GetDevInst devType = %ld", static_cast<long>(*devType));
  } else {
    Tessel::TraceInfo("Exec MCDB..ip_GetDevInst devType is NULL.");
  }
  unsigned long status = 0;
  std::size_t tables = 0;
  const unsigned long rc = DirectQuery(
      "ip_GetDevInst", "[GetDevInst]", "dbProc.execute",
      [&](RWDBStoredProc& sp) {
        // With a null `devType` nothing is bound and the procedure runs without an argument.
        if (devType != nullptr) sp << *devType;
      },
      [&](std::size_t index, RWDBTable& table) -> unsigned long {
        // `tables` ends as one more than the highest index seen, so it counts tables only if they
        // arrive in index order.
        tables = index + 1;
        RWDBReader reader = table.reader();
        if (index == 0) {
          while (reader()) {
            s_DevInst d;
            reader >> d.usType >> d.usHandle >> d.ulDevID >> d.ulDevType;
            devs.push_back(d);
          }
        } else if (index == 1 && reader()) {
          reader >> status;
          if (status != 0) {
            std::string a, b;
            // The two text columns are read only when the table has them, and only for a non-zero
            // status.
            if (table.numberOfColumns() > 1) reader >> a >> b;
            Tessel::Trace("Exec MCDB..ip_GetDevInst sp retValue=%ld %s %s",
                          static_cast<long>(status), a.c_str(), b.c_str());
          }
        }
        return 0;
      });
  if (rc != 0) return rc;
  // Missing tables are only traced; the call still returns 0.
  if (tables < 1) Tessel::Trace("Exec MCDB..ip_GetDevInst first result table is invalid.");
  if (tables < 2) Tessel::Trace("Exec MCDB..ip_GetDevInst second result table is invalid.");
  Tessel::TraceInfo("Exec MCDB..ip_GetDevInst, size = %d, retValue=%ld",
                    static_cast<int>(devs.size()), static_cast<long>(status));
  // A non-zero status from the second table is traced but does not change the result.
  return 0;
}

unsigned long CFrameStoreProc::GetAllNeIDs(std::vector<s_DevInst>& devs) {
  unsigned long rc;
  if (IsOracle()) {
    rc = OracleQuery("ip_GetAllNeIDs", "[GetAllNeIDs]", NoArgs,
                     [&](std::size_t, RWDBTable& table) -> unsigned long {
                       RWDBReader reader = table.reader();
                       while (reader()) {
                         s_DevInst d;
                         reader >> d.ulDevID >> d.usType >> d.usHandle;
                         devs.push_back(d);
                       }
                       return 0;
                     });
  } else {
    // `owner` lasts across tables, so each device id is tagged with the type and handle of the
    // most recent owner table. Example: owner (5, 2) then ids 100, 101 give two records with type
    // 5 and handle 2.
    s_DevInst owner;
    rc = DirectQuery("ip_GetAllNeIDs", "[GetAllNeIDs]", "dbProc.execute", NoArgs,
                     [&](std::size_t, RWDBTable& table) -> unsigned long {
                       RWDBReader reader = table.reader();
                       // Tables are told apart by width: two columns mean an owner row, any other
                       // width means device ids.
                       const bool ownerTable = table.numberOfColumns() == 2;
                       while (reader()) {
                         if (ownerTable) {
                           reader >> owner.usType >> owner.usHandle;
                         } else {
                           s_DevInst d = owner;
                           reader >> d.ulDevID;
                           devs.push_back(d);
                         }
                       }
                       return 0;
                     });
  }
  // `devs.empty()` looks at the whole vector, so entries present before the call hide an empty
  // read.
  if (rc == 0 && devs.empty()) Tessel::TraceInfo("[CFrameStoreProc::GetAllNeIDs] lstDevInst.size() == 0");
  return rc;
}

unsigned long CFrameStoreProc::GetNEMgrNESum(std::vector<TENEMgrNESum>& sums) {
  // Each row gives a manager key and its NE sum.
  return ProcRows("ip_GetNEMgrNESum", "[GetNEMgrNESum]",
                  Rows(sums, [](RWDBReader& reader, TENEMgrNESum& s) {
                    reader >> s.ulNEMgrKey >> s.iNESum;
                  }));
}

unsigned long CFrameStoreProc::GetAllEMGroup(std::vector<s_AllEMGroup>& groups) {
  if (IsOracle()) {
    // Rows (type, handle, group key, set number 0 owner / 1 member / 2 public).
    return OracleQuery("ip_GetAllEMGroup", "[GetAllEMGroup]", NoArgs,
                       [&](std::size_t, RWDBTable& table) -> unsigned long {
                         // Rows are grouped by key as they arrive; the set number decides whether
                         // a row is the owner, a member or a public process.
                         RWDBReader reader = table.reader();
                         s_AllEMGroup cur;
                         int curKey = 0;
                         bool any = false;
                         while (reader()) {
                           s_ProcInfo p;
                           int key = 0, set = 0;
                           reader >> p.usType >> p.usHandle >> key >> set;
                           // A new key pushes the finished group and starts an empty one.
                           if (any && key != curKey) {
                             groups.push_back(cur);
                             cur = s_AllEMGroup();
                           }
                           curKey = key;
                           any = true;
                           if (set == 0) {
                             cur.usOwnerType = p.usType;
                             cur.usOwnerHandle = p.usHandle;
                           } else if (set == 1) {
                             cur.vMembers.push_back(p);
                           } else if (set == 2) {
                             cur.vPublic.push_back(p);
                           } else {
                             // Rows with another set number are traced and left out of every
                             // group.
                             Tessel::Trace("[GetAllEMGroup] unknown result set num:%d", set);
                           }
                         }
                         // The final group is pushed only when its owner type is above zero,
                         // unlike the groups pushed on a change of key.
                         if (any && cur.usOwnerType > 0) groups.push_back(cur);
                         return 0;
                       });
  }
  // Turns of three tables: the owner, its members, its public processes.
  s_AllEMGroup cur;
  return ExecQuery(ExecOf("ip_GetAllEMGroup"), "[GetAllEMGroup]",
                   [&](std::size_t index, RWDBTable& table) -> unsigned long {
                     // Each table's status is checked before it is read; a non-zero code is
                     // returned from the callback.
                     const unsigned long rc = GetDBErrCode(table.status(), "[GetAllEMGroup]");
                     if (rc != 0) {
                       Tessel::Trace("[ReadNoneOrecleResult] Tessel::GetDBErrCode");
                       return rc;
                     }
                     RWDBReader reader = table.reader();
                     // The table index gives the role. Example: index 4 gives turn 1, the member
                     // table of the second group.
                     const std::size_t turn = index % 3;
                     while (reader()) {
                       s_ProcInfo p;
                       reader >> p.usType >> p.usHandle;
                       if (turn == 0) {
                         cur.usOwnerType = p.usType;
                         cur.usOwnerHandle = p.usHandle;
                       } else {
                         (turn == 1 ? cur.vMembers : cur.vPublic).push_back(p);
                       }
                     }
                     // A group is pushed only once its public table has been read, so trailing
                     // owner or member tables without one add nothing.
                     if (turn == 2) {
                       groups.push_back(cur);
                       cur = s_AllEMGroup();
                     }
                     return 0;
                   });
}

unsigned long CFrameStoreProc::GetEMProcByProcType(const unsigned short& type,
                                                   std::vector<s_ProcInfo>& procs) {
  if (IsOracle()) {
    unsigned short t = type;
    // On Oracle the process type is bound by the address of a local copy; elsewhere it is written
    // into the exec text.
    return OracleQuery("ip_GetEMProcByProcType", "[GetEMProcByProcType]",
                       [&](RWDBStoredProc& sp) { sp << &t; }, ProcInfos(procs));
  }
  return ExecQuery(ExecOf("ip_GetEMProcByProcType", std::to_string(type)), "[GetEMProcByProcType]",
                   ProcInfos(procs));
}

unsigned long CFrameStoreProc::GetOwnerProcType(unsigned short type, unsigned short handle,
                                                std::vector<s_ProcInfo>& owners) {
  const char* tag = "[GetOwnerProcType]";
  if (IsOracle()) {
    return OracleQuery("p_GetOwnerProcType", tag,
                       [&](RWDBStoredProc& sp) { sp << type << handle; }, ProcInfos(owners));
  }
  // Built once and called from inside the wrapper below, so every table is read the same way once
  // its status passes.
  const TableFn read = ProcInfos(owners);
  return ExecQuery(ExecOf("p_GetOwnerProcType", std::to_string(type) + "," + std::to_string(handle)),
                   tag, [&](std::size_t index, RWDBTable& table) -> unsigned long {
                     const unsigned long rc = GetDBErrCode(table.status(), tag);
                     if (rc != 0) {
                       LogFailure(tag, "GetDBErrCode", rc);
                       return rc;
                     }
                     return read(index, table);
                   });
}

unsigned long CFrameStoreProc::zonsp_GetEvents(unsigned short type, unsigned short handle,
                                               unsigned char active, float after,
                                               std::vector<RWDBRow>& rows) {
  // There is no IsOracle branch here; every database goes through the out-SQL path, and each row
  // is kept whole.
  return OracleQuery(
      "zonsp_GetEvents", "[zonsp_GetEvents]",
      [&](RWDBStoredProc& sp) { sp << type << handle << active << after; },
      Rows(rows, [](RWDBReader& reader, RWDBRow& row) { reader >> row; }));
}

unsigned long CFrameStoreProc::GetNEMgrEquNENum(const unsigned short* type,
                                                const unsigned short* handle,
                                                std::vector<CNEMgrEquNE>& mgrs) {
  const char* tag = "[GetNEMgrEquNENum]";
  const TableFn read = Rows(mgrs, [](RWDBReader& reader, CNEMgrEquNE& m) {
    // Each row is read as (type, handle, equivalent NE count), and the reserved field is set to
    // 255 on every record.
    reader >> m.usType >> m.usHandle >> m.fEquNENum;
    m.iReserved = 255;
  });
  if (IsOracle()) {
    return OracleQuery("ip_GetNEMgrEquNENum", tag,
                       [&](RWDBStoredProc& sp) {
                         BindOptional(sp, type);
                         BindOptional(sp, handle);
                       },
                       read);
  }
  // The exec text names the procedure unqualified; 0 stands for an absent value.
  const std::string sql = "exec ip_GetNEMgrEquNENum " + std::to_string(type ? *type : 0) + "," +
                          std::to_string(handle ? *handle : 0);
  // Example: a null type and handle 4 give "exec ip_GetNEMgrEquNENum 0,4".
  return ExecQuery(sql, tag, read);
}

unsigned long CFrameStoreProc::GetAllDevInfo(v_map<unsigned long, short>& devs) {
  // Results go into a map keyed by device id, so a repeated id keeps the value of its last row.
  const TableFn read = [&](std::size_t, RWDBTable& table) -> unsigned long {
    RWDBReader reader = table.reader();
    while (reader()) {
      unsigned long id = 0;
      int value = 0;
      reader >> id >> value;
      // The value is read as an int and narrowed to short when stored.
      devs[id] = static_cast<short>(value);
    }
    return 0;
  };
  if (IsOracle()) return OracleQuery("ip_GetAllDevInfo", "[GetAllDevInfo]", NoArgs, read);
  return ExecQuery(ExecOf("ip_GetAllDevInfo"), "[GetAllDevInfo]", read);
}
