// The registry catalogue's operations that `tessel registry call` runs.
#include "tools/registry_ops.h"

#include <tessel/db.h>
#include <tessel/platform/config/sys_configure.h>
#include <tessel/storeproc.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

namespace tesseltool {

namespace {

using SP = CFrameStoreProc;

// A whole number for an argument; false when `text` is not one or above `max`.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  // Any sign or whitespace is rejected here, because strtoul would accept leading spaces and a
  // minus sign, and "-1" would wrap around to ULONG_MAX.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // errno is cleared first so that an ERANGE seen next comes from this call. For example, a
  // 30-digit string overflows, and strtoul returns ULONG_MAX with ERANGE set.
  errno = 0;
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  if (errno != 0 || n > max) return false;
  *value = n;
  return true;
}

// Throws BadArgument instead of returning, so an operation's lambda stops before it calls its
// stored procedure. With the default bound, the message leaves out the "up to" part.
unsigned long Num(const std::string& text, unsigned long max = ULONG_MAX) {
  unsigned long v = 0;
  if (!ParseNumber(text, max, &v)) {
    throw BadArgument{"'" + text + "' is not a whole number" +
                      (max == ULONG_MAX ? std::string() : " up to " + std::to_string(max))};
  }
  return v;
}

// The 65535 bound keeps the cast from truncating: "65536" throws instead of wrapping to 0.
unsigned short Short(const std::string& text) { return static_cast<unsigned short>(Num(text, 65535)); }

// Joins a type and handle as "type/handle", for example 3 and 12 give "3/12". Every listing that
// names a process uses this form.
std::string Proc(unsigned short type, unsigned short handle) {
  return std::to_string(type) + "/" + std::to_string(handle);
}

void PrintIds(const std::vector<unsigned long>& ids) {
  for (unsigned long id : ids) std::printf("%lu\n", id);
}

void PrintProcs(const std::vector<SP::s_ProcInfo>& procs) {
  for (const auto& p : procs) std::printf("%s\n", Proc(p.usType, p.usHandle).c_str());
}

// Prints one row on one line with " | " between cells. A row of 1, null and "x" prints "1 | NULL |
// x".
void PrintRow(const RWDBRow& row) {
  std::string line;
  for (std::size_t i = 0; i < row.entries(); ++i) line += (i ? " | " : "") + Cell(row[i]);
  std::printf("%s\n", line.c_str());
}

}  // namespace

// Null prints as NULL, so a null value is told apart from an empty string.
std::string Cell(const RWDBValue& v) { return v.isNull() ? "NULL" : v.asString().std(); }

// The table is a function-local static, built once on the first call. Each run lambda returns the
// stored procedure's result code. Single-value operations print only when that code is 0, but list
// operations print whatever their vector holds, whatever the code.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"AllocDevID", "", 0,
       [](const Args&) {
         // Stays 0 unless the call succeeds, and is printed only in that case.
         unsigned long id = 0;
         const unsigned long rc = SP::AllocDevID(id);
         if (rc == 0) std::printf("devID = %lu\n", id);
         return rc;
       }},
      {"AllocMPID", "", 0,
       [](const Args&) {
         unsigned long id = 0;
         const unsigned long rc = SP::AllocMPID(id);
         if (rc == 0) std::printf("mpID = %lu\n", id);
         return rc;
       }},
      {"HasNEExisted", "DEVID", 1,
       [](const Args& a) {
         int v = 0;
         // Num may throw here, before the procedure runs, when the DEVID argument is not a number.
         const unsigned long rc = SP::HasNEExisted(Num(a[0]), v);
         if (rc == 0) std::printf("exists = %d\n", v);
         return rc;
       }},
      {"GetDevOwnerByDevID", "DEVID", 1,
       [](const Args& a) {
         unsigned short type = 0, handle = 0;
         const unsigned long rc = SP::GetDevOwnerByDevID(Num(a[0]), type, handle);
         if (rc == 0) std::printf("type = %u\nhandle = %u\n", type, handle);
         return rc;
       }},
      {"GetNENameByNEID", "DEVID", 1,
       [](const Args& a) {
         RWCString name;
         unsigned long devType = 0;
         const unsigned long rc = SP::GetNENameByNEID(Num(a[0]), name, devType);
         if (rc == 0) std::printf("name = %s\ndevType = %lu\n", name.data(), devType);
         return rc;
       }},
      {"GetNEIDByNEName", "NAME", 1,
       [](const Args& a) {
         unsigned long id = 0, devType = 0;
         const unsigned long rc = SP::GetNEIDByNEName(a[0], id, devType);
         if (rc == 0) std::printf("neID = %lu\ndevType = %lu\n", id, devType);
         return rc;
       }},
      {"GetDevTypeSupportByNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevTypeSupportByNEMgr(Short(a[0]), Short(a[1]), v);
         // Printed even when rc is nonzero, so a failed call can still show a partial list.
         PrintIds(v);
         return rc;
       }},
      {"GetNEMgrListSupportDevType", "DEVTYPE", 1,
       [](const Args& a) {
         std::vector<SP::s_NeMgrNeCount> v;
         const unsigned long rc = SP::GetNEMgrListSupportDevType(Num(a[0]), v);
         for (const auto& m : v)
           std::printf("%s %g\n", Proc(m.usType, m.usHandle).c_str(), m.fNeCount);
         return rc;
       }},
      {"GetAllDevOwner", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevOwner> v;
         const unsigned long rc = SP::GetAllDevOwner(v);
         for (const auto& o : v) {
           std::string ids;
           for (unsigned long id : o.vDevID) ids += " " + std::to_string(id);
           // One line per owner, such as "3/12 (2): 101 102": its process, its device count, then
           // each device ID after a space.
           std::printf("%s (%d):%s\n", Proc(o.usType, o.usHandle).c_str(), o.iDevNum, ids.c_str());
         }
         return rc;
       }},
      {"GetNENumOfAllNEMgr", "", 0,
       [](const Args&) {
         std::vector<SP::s_NEMgrCapacity> v;
         const unsigned long rc = SP::GetNENumOfAllNEMgr(v);
         for (const auto& m : v)
           std::printf("%s %d %d\n", Proc(m.usType, m.usHandle).c_str(), m.iNENum, m.iDevTypeNum);
         return rc;
       }},
      {"GetAllDevID", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetAllDevID(Short(a[0]), Short(a[1]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetNMMgrDevType", "", 0,
       [](const Args&) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetNMMgrDevType(v);
         PrintIds(v);
         return rc;
       }},
      {"GetAllMPID", "", 0,
       [](const Args&) {
         std::vector<int> v;
         const unsigned long rc = SP::GetAllMPID(v);
         // The IDs here are ints, so they print with %d, not %lu as PrintIds does.
         for (int id : v) std::printf("%d\n", id);
         return rc;
       }},
      {"GetDevIDPhyIDPair", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevIDPhyID> v;
         const unsigned long rc = SP::GetDevIDPhyIDPair(v);
         for (const auto& p : v) std::printf("%lu %lu\n", p.ulDevID, p.ulPhyID);
         return rc;
       }},
      {"GetDevIDListOfNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevIDListOfNEMgr(Short(a[0]), Short(a[1]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetDevIDListOfNEMgrInst", "TYPE", 1,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevIDListOfNEMgrInst(Short(a[0]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetDevInst", "[DEVTYPE]", 1,
       [](const Args& a) {
         std::vector<SP::s_DevInst> v;
         unsigned long type = 0;
         // An empty argument means no filter. The stored procedure then gets nullptr instead of a
         // pointer to the parsed type.
         if (!a[0].empty()) type = Num(a[0]);
         const unsigned long rc = SP::GetDevInst(a[0].empty() ? nullptr : &type, v);
         for (const auto& d : v)
           std::printf("%lu %s type %lu\n", d.ulDevID, Proc(d.usType, d.usHandle).c_str(),
                       d.ulDevType);
         return rc;
       }},
      {"GetAllNeIDs", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevInst> v;
         const unsigned long rc = SP::GetAllNeIDs(v);
         for (const auto& d : v)
           std::printf("%lu %s\n", d.ulDevID, Proc(d.usType, d.usHandle).c_str());
         return rc;
       }},
      {"GetNEMgrNESum", "", 0,
       [](const Args&) {
         std::vector<TENEMgrNESum> v;
         const unsigned long rc = SP::GetNEMgrNESum(v);
         for (const auto& s : v)
           std::printf("%s %d\n",
                       Proc(static_cast<unsigned short>(s.ulNEMgrKey >> 16),
                            static_cast<unsigned short>(s.ulNEMgrKey & 0xFFFF))
                           .c_str(),
                       s.iNESum);
         return rc;
       }},
      {"GetAllEMGroup", "", 0,
       [](const Args&) {
         std::vector<SP::s_AllEMGroup> v;
         const unsigned long rc = SP::GetAllEMGroup(v);
         for (const auto& g : v) {
           std::string members, publics;
           // Both lists start each entry with a space, so an empty list prints as "members:" with
           // nothing after it.
           for (const auto& p : g.vMembers) members += " " + Proc(p.usType, p.usHandle);
           for (const auto& p : g.vPublic) publics += " " + Proc(p.usType, p.usHandle);
           std::printf("%s members:%s public:%s\n", Proc(g.usOwnerType, g.usOwnerHandle).c_str(),
                       members.c_str(), publics.c_str());
         }
         return rc;
       }},
      {"GetEMProcByProcType", "TYPE", 1,
       [](const Args& a) {
         std::vector<SP::s_ProcInfo> v;
         const unsigned long rc = SP::GetEMProcByProcType(Short(a[0]), v);
         PrintProcs(v);
         return rc;
       }},
      {"GetOwnerProcType", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<SP::s_ProcInfo> v;
         const unsigned long rc = SP::GetOwnerProcType(Short(a[0]), Short(a[1]), v);
         PrintProcs(v);
         return rc;
       }},
      {"GetNEMgrEquNENum", "", 0,
       [](const Args&) {
         std::vector<CNEMgrEquNE> v;
         const unsigned long rc = SP::GetNEMgrEquNENum(nullptr, nullptr, v);
         for (const auto& m : v)
           std::printf("%s %g\n", Proc(m.usType, m.usHandle).c_str(), m.fEquNENum);
         return rc;
       }},
      {"GetAllNEMgrInfo", "", 0,
       [](const Args&) {
         std::vector<std::vector<RWDBRow>> v;
         const unsigned long rc = SP::GetAllNEMgrInfo(v);
         for (const auto& t : v)
           for (const auto& row : t) PrintRow(row);
         return rc;
       }},
      {"GetAppNESPDBName", "PROCNAME", 1,
       [](const Args& a) {
         std::list<RWCString> v;
         const unsigned long rc = SP::GetAppNESPDBName(a[0], v);
         for (const auto& n : v) std::printf("%s\n", n.data());
         return rc;
       }},
      {"zonsp_GetAllEvents", "", 0,
       [](const Args&) {
         std::vector<int> v;
         const unsigned long rc = SP::zonsp_GetAllEvents(v);
         for (int id : v) std::printf("%d\n", id);
         return rc;
       }},
      {"GetUserCfgInfo", "SUBSYSTEM ITEM [FILE]", 3,
       [](const Args& a) {
         std::string value;
         // With no third argument, the setting is read from the file named PUBLIC.
         const std::string file = a[2].empty() ? "PUBLIC" : a[2];
         const unsigned long rc = SP::GetUserCfgInfo(a[0], a[1], value, file.c_str());
         if (rc == 0) std::printf("%s\n", value.c_str());
         return rc;
       }},
      {"RegNEMgrInfo", "TYPE HANDLE NAME SERVER", 4,
       [](const Args& a) { return SP::RegNEMgrInfo(Short(a[0]), Short(a[1]), a[2], a[3]); }},
      {"UnRegNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         // UnRegNEMgr takes pointers, so the parsed values are kept in named locals to give them
         // addresses.
         const unsigned short type = Short(a[0]), handle = Short(a[1]);
         return SP::UnRegNEMgr(&type, &handle);
       }},
      {"AddMemberToNEMgr", "TYPE HANDLE MEMBERTYPE MEMBERHANDLE", 4,
       [](const Args& a) {
         // C++ does not fix the order in which function arguments are evaluated. When several
         // arguments are bad, which one's BadArgument is reported first is not fixed.
         return SP::AddMemberToNEMgr(Short(a[0]), Short(a[1]), Short(a[2]), Short(a[3]));
       }},
      {"RegDevTypeTable", "TYPE HANDLE TABLE DATABASE DEVTYPE", 5,
       [](const Args& a) {
         // The sixth parameter is always given as nullptr; this operation takes nothing for it on
         // the command line.
         return SP::RegDevTypeTable(Short(a[0]), Short(a[1]), a[2], a[3], a[4], nullptr);
       }},
  };
  return ops;
}


// Passes the "MCDB" configuration name to the platform check and returns its text unchanged.
std::string InstallationProblem() { return QUORVcommon::SysConfigure::problemWith("MCDB"); }

}  // namespace tesseltool
