// Registration and command procedures: each binds its arguments and runs the
// procedure; the return value is only logged.
#include <tessel/storeproc.h>

#include "call_shapes.h"

using Tessel::storeproc::BindOptional;
using Tessel::storeproc::CallProc;

namespace {

// Shared by the four owner/member procedures below: streams the four identifiers in the order a,
// b, c, d and returns whatever CallProc returns for the named procedure and log tag.
unsigned long FourIds(const char* proc, const char* tag, unsigned short a, unsigned short b,
                      unsigned short c, unsigned short d) {
  // The binder captures the arguments by reference, so CallProc has to run it before this function
  // returns; the order of the inserts is the order of the procedure's parameters.
  return CallProc(proc, tag, [&](RWDBStoredProc& sp) { sp << a << b << c << d; });
}

}  // namespace

// Owner type and handle fill the first two positions and member type and handle the last two;
// because all four arguments share one type, a swapped call still compiles.
unsigned long CFrameStoreProc::AddMemberToNEMgr(unsigned short ownerType, unsigned short ownerHandle,
                                                unsigned short memberType,
                                                unsigned short memberHandle) {
  return FourIds("p_AddMemberToNEMgr", "[AddMemberToNEMgr]", ownerType, ownerHandle, memberType,
                 memberHandle);
}

// Same binding as AddMemberToNEMgr, owner pair first, aimed at p_DeleteMemberFromNEMgr.
unsigned long CFrameStoreProc::DeleteMemberFromNEMgr(unsigned short ownerType,
                                                     unsigned short ownerHandle,
                                                     unsigned short memberType,
                                                     unsigned short memberHandle) {
  return FourIds("p_DeleteMemberFromNEMgr", "[DeleteMemberFromNEMgr]", ownerType, ownerHandle,
                 memberType, memberHandle);
}

// Binds like the member procedures: owner type, owner handle, member type, member handle.
unsigned long CFrameStoreProc::RegPublicEMProc(unsigned short ownerType, unsigned short ownerHandle,
                                               unsigned short memberType,
                                               unsigned short memberHandle) {
  return FourIds("p_RegPublicEMProc", "[RegPublicEMProc]", ownerType, ownerHandle, memberType,
                 memberHandle);
}

unsigned long CFrameStoreProc::UnRegPublicEMProc(unsigned short ownerType,
                                                 unsigned short ownerHandle,
                                                 unsigned short memberType,
                                                 unsigned short memberHandle) {
  return FourIds("p_UnRegPublicEMProc", "[UnRegPublicEMProc]", ownerType, ownerHandle, memberType,
                 memberHandle);
}

// Six fixed arguments, then the optional one; RegNEView binds the same shape with a view name.
unsigned long CFrameStoreProc::RegNETable(unsigned short type, unsigned short handle,
                                          const RWCString& tableName, const RWCString& dbName,
                                          const RWCString& devType, const RWCString& version,
                                          const RWCString* opt) {
  return CallProc("p_RegNETable", "[RegNETable]", [&](RWDBStoredProc& sp) {
    sp << type << handle << tableName << dbName << devType << version;
    // The optional argument goes through BindOptional only after every fixed argument, so it stays
    // in the last position.
    BindOptional(sp, opt);
  });
}

unsigned long CFrameStoreProc::RegNEView(unsigned short type, unsigned short handle,
                                         const RWCString& viewName, const RWCString& dbName,
                                         const RWCString& devType, const RWCString& version,
                                         const RWCString* opt) {
  return CallProc("p_RegNEView", "[RegNEView]", [&](RWDBStoredProc& sp) {
    sp << type << handle << viewName << dbName << devType << version;
    BindOptional(sp, opt);
  });
}

// Like RegNETable without a version: five fixed arguments, then the optional one.
unsigned long CFrameStoreProc::RegDevTypeTable(unsigned short type, unsigned short handle,
                                               const RWCString& tableName, const RWCString& dbName,
                                               const RWCString& devType, const RWCString* opt) {
  return CallProc("p_RegDevTypeTable", "[RegDevTypeTable]", [&](RWDBStoredProc& sp) {
    sp << type << handle << tableName << dbName << devType;
    BindOptional(sp, opt);
  });
}

// Binds exactly as RegDevTypeTable, with the view name in the table-name position; only the log
// tag tells the two calls apart.
unsigned long CFrameStoreProc::RegDevTypeView(unsigned short type, unsigned short handle,
                                              const RWCString& viewName, const RWCString& dbName,
                                              const RWCString& devType, const RWCString* opt) {
  // Views of a device type are kept with its tables.
  return CallProc("p_RegDevTypeTable", "[RegDevTypeView]", [&](RWDBStoredProc& sp) {
    sp << type << handle << viewName << dbName << devType;
    BindOptional(sp, opt);
  });
}

// Two identifiers and two names, then the optional argument through BindOptional.
unsigned long CFrameStoreProc::RegNESP(unsigned short type, unsigned short handle,
                                       const RWCString& procName, const RWCString& dbName,
                                       const RWCString* opt) {
  return CallProc("p_RegNESP", "[RegNESP]", [&](RWDBStoredProc& sp) {
    sp << type << handle << procName << dbName;
    BindOptional(sp, opt);
  });
}

// Every argument is a pointer and is handed to BindOptional in parameter order, type first and
// procedure name last.
unsigned long CFrameStoreProc::UnRegNESP(const unsigned short* type, const unsigned short* handle,
                                         const RWCString* procName) {
  return CallProc("p_UnRegNESP", "[UnRegNESP]", [&](RWDBStoredProc& sp) {
    BindOptional(sp, type);
    BindOptional(sp, handle);
    BindOptional(sp, procName);
  });
}

// Four fixed arguments and no optional one, so every call binds exactly four values.
unsigned long CFrameStoreProc::RegNEMgrInfo(unsigned short type, unsigned short handle,
                                            const RWCString& name, const RWCString& server) {
  return CallProc("p_RegNEMgrInfo", "[RegNEMgrInfo]",
                  [&](RWDBStoredProc& sp) { sp << type << handle << name << server; });
}

// UnRegNEMgr and UnNEMgrSvr bind the same two optional identifiers, type before handle, and differ
// only in the procedure they run.
unsigned long CFrameStoreProc::UnRegNEMgr(const unsigned short* type,
                                          const unsigned short* handle) {
  return CallProc("p_UnRegNEMgr", "[UnRegNEMgr]", [&](RWDBStoredProc& sp) {
    BindOptional(sp, type);
    BindOptional(sp, handle);
  });
}

unsigned long CFrameStoreProc::UnNEMgrSvr(const unsigned short* type,
                                          const unsigned short* handle) {
  return CallProc("p_UnNEMgrSvr", "[UnNEMgrSvr]", [&](RWDBStoredProc& sp) {
    BindOptional(sp, type);
    BindOptional(sp, handle);
  });
}

// Binds type, handle and the new name in that order.
unsigned long CFrameStoreProc::UpdtNEMgrName(unsigned short type, unsigned short handle,
                                             const RWCString& name) {
  return CallProc("p_UpdtNEMgrName", "[p_UpdtNEMgrName]",
                  [&](RWDBStoredProc& sp) { sp << type << handle << name; });
}

// Procedure name before database name; UnRegAppNESP binds the same pair in the same order.
unsigned long CFrameStoreProc::RegAppNESP(const RWCString& procName, const RWCString& dbName) {
  return CallProc("p_RegAppNESP", "[p_RegAppNESP]",
                  [&](RWDBStoredProc& sp) { sp << procName << dbName; });
}

unsigned long CFrameStoreProc::UnRegAppNESP(const RWCString& procName, const RWCString& dbName) {
  return CallProc("p_UnRegAppNESP", "[p_UnRegAppNESP]",
                  [&](RWDBStoredProc& sp) { sp << procName << dbName; });
}

unsigned long CFrameStoreProc::UnRegAppNESPByDBName(const RWCString& dbName) {
  return CallProc("p_UnRegAppNESPByDBName", "[p_UnRegAppNESPByDBName]",
                  [&](RWDBStoredProc& sp) { sp << dbName; });
}

// The insert overload is picked by static type, so expiry is bound as a float and flag as an
// unsigned char; the order is expiry, type, handle, event ID, flag.
unsigned long CFrameStoreProc::zonsp_RecvEvent(float expiry, unsigned short type,
                                               unsigned short handle, int eventID,
                                               unsigned char flag) {
  return CallProc("zonsp_RecvEvent", "[zonsp_RecvEvent]",
                  [&](RWDBStoredProc& sp) { sp << expiry << type << handle << eventID << flag; });
}

unsigned long CFrameStoreProc::zonsp_ClearOverdueEvent(const int* before) {
  return CallProc("zonsp_ClearOverdueEvent", "[zonsp_ClearOverdueEvent]", [&](RWDBStoredProc& sp) {
    // With a null pointer the binder streams nothing, so this code binds no argument for the call.
    if (before != nullptr) sp << *before;
  });
}
