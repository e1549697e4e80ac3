/*
 * Gives each database test a fresh installation in its own temporary folder. SetUp clears the
 * process-wide database singletons and engine environment, then points the server-path variable at
 * that folder. It creates empty MCDB and smdb files under db/ and writes sysconfigure.xml from
 * config_. WriteConfig emits two identical sqlite server entries, MCDB and smdb, both served from
 * DataDir(), plus the dbEngine pool settings. TearDown resets the same singletons and removes the
 * variable, so the next test starts clean.
 */
#include "install_fixture.h"

#include <tessel/db.h>

#include <cstdlib>
#include <sstream>

#include "db/frm_mcdb_pool.h"
#include "platform/config/server_path.h"

namespace db_test {

void InstallFixture::SetUp() {
  ResetAll();
  ::setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
  // Both server entries in the written configuration use DataDir() as serviceName, which is where
  // these two empty files are created.
  dir_.write("db/MCDB.db", "");
  dir_.write("db/smdb.db", "");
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

// Tests may change config_ and call this again, or bypass it with WriteConfigText for hand-written
// XML.
void InstallFixture::WriteConfig(const ServerConfig& c) {
  std::ostringstream xml;
  auto server = [&](const char* name) {
    xml << "    <" << name << ">\n"
        << "      <lib>sqlite</lib>\n"
        << "      <serviceName>" << DataDir() << "</serviceName>\n"
        << "      <type>" << c.type << "</type>\n"
        << "      <user>" << c.user << "</user>\n"
        << "      <password>" << c.password << "</password>\n"
        << "      <superUser>" << c.superUser << "</superUser>\n"
        << "      <superPassword>" << c.superPassword << "</superPassword>\n"
        << "    </" << name << ">\n";
  };
  xml << "<sysconfigure>\n  <dbServers>\n";
  server("MCDB");
  server("smdb");
  xml << "  </dbServers>\n"
      << "  <dbEngine>\n"
      << "    <poolSize>" << c.poolSize << "</poolSize>\n"
      << "    <waitTime>" << c.waitTimeMs << "</waitTime>\n"
      << "    <busyTimeout>" << c.busyTimeoutMs << "</busyTimeout>\n"
      << "  </dbEngine>\n"
      << "</sysconfigure>\n";
  WriteConfigText(xml.str());
}

void InstallFixture::WriteConfigText(const std::string& xml) {
  dir_.write("etc/conf/sysconfigure.xml", xml);
}

}  // namespace db_test
