// Tables of the element-manager and device registry.
#include "registry/catalogue.h"

namespace registry {

SchemaStep CatalogueStep() {
  return {2,
          {
              // Element-manager processes and the server each runs on.
              "create table $DB.tbl_NEMgr ("
              " EMProcType integer not null, EMProcHandle integer not null,"
              " strName varchar(64) not null default '', strServer varchar(64) not null default '',"
              " primary key (EMProcType, EMProcHandle))",
              // Member processes of an owner process.
              "create table $DB.tbl_RegMemberTable ("
              " ownerEMProcType integer not null, ownerEMProcHandle integer not null,"
              " memberEMProcType integer not null, memberEMProcHandle integer not null,"
              " primary key (ownerEMProcType, ownerEMProcHandle, memberEMProcType,"
              " memberEMProcHandle))",
              // Public processes an owner offers to others.
              "create table $DB.tbl_RegPublicEMProc ("
              " ownerEMProcType integer not null, ownerEMProcHandle integer not null,"
              " memberEMProcType integer not null, memberEMProcHandle integer not null,"
              " primary key (ownerEMProcType, ownerEMProcHandle, memberEMProcType,"
              " memberEMProcHandle))",
              // Per-NE tables and views a manager registered.
              "create table $DB.tbl_RegNETable ("
              " EMProcType integer not null, EMProcHandle integer not null,"
              " strName varchar(64) not null, strDBName varchar(64) not null,"
              " strDevType varchar(64) not null, strVersion varchar(64) not null,"
              " strOption varchar(255),"
              " primary key (EMProcType, EMProcHandle, strName, strDBName))",
              "create table $DB.tbl_RegNEView ("
              " EMProcType integer not null, EMProcHandle integer not null,"
              " strName varchar(64) not null, strDBName varchar(64) not null,"
              " strDevType varchar(64) not null, strVersion varchar(64) not null,"
              " strOption varchar(255),"
              " primary key (EMProcType, EMProcHandle, strName, strDBName))",
              // Device-type tables and views (one procedure registers both).
              "create table $DB.tbl_RegDevTypeTable ("
              " EMProcType integer not null, EMProcHandle integer not null,"
              " strName varchar(64) not null, strDBName varchar(64) not null,"
              " strDevType varchar(64) not null, strOption varchar(255),"
              " primary key (EMProcType, EMProcHandle, strName, strDBName))",
              // Per-NE stored procedures of a manager.
              "create table $DB.tbl_RegNESP ("
              " EMProcType integer not null, EMProcHandle integer not null,"
              " strProcName varchar(64) not null, strDBName varchar(64) not null,"
              " strOption varchar(255),"
              " primary key (EMProcType, EMProcHandle, strProcName))",
              // Which database holds an application's per-NE procedure.
              "create table $DB.tbl_RegAppNESP ("
              " procName varchar(64) not null, dbName varchar(64) not null,"
              " primary key (procName, dbName))",
              // Event subscriptions: fExpiry is the time (seconds since the
              // epoch) after which the subscription is overdue.
              "create table $DB.tbl_SubscribEvent ("
              " EventID integer not null, EMProcType integer not null,"
              " EMProcHandle integer not null, fExpiry real not null,"
              " bActive integer not null default 1,"
              " primary key (EventID, EMProcType, EMProcHandle))",
              // Devices and their owning manager (0, 0 while unowned).
              "create table $DB.tbl_NE ("
              " iNEID integer primary key, iDevType integer not null default 0,"
              " EMProcType integer not null default 0, EMProcHandle integer not null default 0,"
              " strName varchar(128) not null unique, iVersion integer not null default 0,"
              " iPhyID integer not null default 0)",
              // Last value handed out of each allocated id series.
              "create table $DB.tbl_IDCounter ("
              " strName varchar(32) primary key, iLast integer not null)",
              "insert into $DB.tbl_IDCounter values ('DevID', 0), ('TL1PhyID', 0), ('MPID', 0)",
              // Allocated measurement-point ids.
              "create table $DB.tbl_AllocMPID (iMPID integer primary key)",
              // Set while a database backup runs: when it was set.
              "create table $DB.tbl_DbBackupFlag ("
              " iID integer primary key check (iID = 1), tSetTime integer not null)",
          }};
}

}  // namespace registry
