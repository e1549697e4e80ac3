/// @file
/// Database access: server descriptions, the connection pool and its
/// front-ends, scoped connection guards, SQL operators and the mapping of a
/// database status to the library's error code.  Each family has its own
/// header; this one includes them all.
#ifndef TESSEL_DB_H_
#define TESSEL_DB_H_

#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_proxy.h>
#include <tessel/db_reader.h>
#include <tessel/db_server.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>

#endif  // TESSEL_DB_H_
