// CVrelCommDBEngine: the common database engine of the element-management
// framework, reached by module name.  Reads device properties from the
// registry table tbl_DevProperty through the connection engine's pool.
#ifndef TESSEL_PLATFORM_DBENGINE_COMM_DB_ENGINE_H_
#define TESSEL_PLATFORM_DBENGINE_COMM_DB_ENGINE_H_

#include <atomic>
#include <functional>
#include <list>
#include <string>

// Properties of one device.
struct SDevProperty {
  unsigned int iDevID = 0;
  std::string strCharset;  // the device's character-set name, as stored
};

class CVrelCommDBEngine {
 public:
  // The name of this process's module ("VrelCommDB").
  static const char* GetModuleName();
  // The engine of `moduleName`, created on first use; every module's engine
  // reads the same registry.  Null when the static-object lock cannot be
  // taken.
  static CVrelCommDBEngine* Instance(const std::string& moduleName);
  // Ends every module's engine.
  static void Destroy();

  // Appends to `props` one record per device of `devIds` that has a row,
  // in the order of `devIds`.  Returns the number of records appended
  // (0: none of the devices has one), or -1 when the registry cannot be
  // read (logged).
  int GetDevProperty(std::list<unsigned int>& devIds, std::list<SDevProperty>& props);

  // Calls of GetDevProperty so far (every module's engine).
  static unsigned long QueryCount();
  // Test hook: runs inside GetDevProperty after the rows were read, before
  // it returns.  An empty function removes it.
  static void SetQueryHook(std::function<void()> hook);

 private:
  CVrelCommDBEngine() = default;
  ~CVrelCommDBEngine() = default;
};

#endif  // TESSEL_PLATFORM_DBENGINE_COMM_DB_ENGINE_H_
