/*
 * Gives each test a throw-away installation: SetUp clears the library's singletons, points the
 * installation-path variable at the temporary folder, picks the database server and writes the
 * default configuration, and TearDown clears again. WriteConfig goes through the library's
 * installer and rewrites the file afterwards for server types the installer rejects.
 */
#include "support/install_fixture.h"

#include <tessel/db.h>

#include <cstdio>
#include <cstdlib>

#include "db/frm_mcdb_pool.h"
#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>

namespace db_test {

void InstallFixture::SetUp() {
  // Resetting first keeps any singleton left by an earlier test from holding an old path or
  // engine.
  ResetAll();
  ::setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
  server_ = tessel_test::SelectedServer(DataDir());
  ASSERT_FALSE(server_.server.empty()) << server_.error;
  // config_ holds the defaults here; a test can write its own configuration over it later.
  WriteConfig(config_);
}

void InstallFixture::TearDown() {
  ResetAll();
  ::unsetenv(kQuorvServerPathEnv);
}

void InstallFixture::ResetAll() {
  Tessel::DBOperatorMgr::Destroy();
  CMCDBPool::Destroy();
  Tessel::CFrmMCDBConnectPool::Destroy();
  Tessel::CXmlDBServer::Destroy();
  Tessel::CDefaultDBServer::Destroy();
  VrelClearDBEngineEnv();
}

std::string InstallFixture::DataDir() const { return dir_.file("db"); }

void InstallFixture::EmptyDatabases() {
  if (OnPostgres()) {
    std::string error;
    ASSERT_FALSE(tessel_test::FreshPgServer(false, error).empty()) << error;
    return;
  }
  // The WAL and shared-memory side files go too, so nothing of the old database remains.
  for (const char* db : {"MCDB", "smdb"}) {
    for (const char* suffix : {".db", ".db-wal", ".db-shm"})
      std::remove((DataDir() + "/" + db + suffix).c_str());
  }
}

void InstallFixture::WriteConfig(const ServerConfig& c) {
  QUORVcommon::InstallationOptions options;
  options.dbType = c.type;
  options.user = c.user;
  options.password = c.password;
  options.superUser = c.superUser;
  options.superPassword = c.superPassword;
  options.lib = server_.lib;
  options.serviceName = server_.server;
  options.poolSize = c.poolSize;
  options.waitTimeMs = c.waitTimeMs;
  options.busyTimeoutMs = c.busyTimeoutMs;
  // The installer edits an existing file; a test's configuration replaces it.
  const std::string file = dir_.file("etc/conf/sysconfigure.xml");
  std::remove(file.c_str());
  // The installer writes only server types the library recognises; a case
  // about another type writes its text into the file.
  std::string error;
  const std::string type = options.dbType;
  // The installer runs with "SQLServer" as a placeholder type, while a copy carrying the real type
  // is checked on its own; e.g. an unknown type leaves recognised false, and every
  // "<type>SQLServer</type>" is then rewritten with that type.
  options.dbType = "SQLServer";
  const bool recognised = [&] {
    QUORVcommon::InstallationOptions probe = options;
    probe.dbType = type;
    return QUORVcommon::CheckInstallationOptions(probe, nullptr);
  }();
  if (recognised) options.dbType = type;
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), options, &error)) << error;
  if (!recognised) {
    std::string xml = tessel_test::ReadFile(file);
    const std::string placeholder = "<type>SQLServer</type>";
    for (std::size_t at = xml.find(placeholder); at != std::string::npos;
         at = xml.find(placeholder, at))
      xml.replace(at, placeholder.size(), "<type>" + type + "</type>");
    WriteConfigText(xml);
  }
}

void InstallFixture::WriteConfigText(const std::string& xml) {
  dir_.write("etc/conf/sysconfigure.xml", xml);
}

}  // namespace db_test
