/*
 * Builds the installation's bus CA and each node's certificates by running the openssl program as
 * a child process, and checks CA pairs and certificates the same way. Every openssl run goes
 * through OpenSsl, which returns a one-line reason and works inside a folder it is given.
 * MakeBusCa must have made caFolder/ca.pem and ca.key before IssueNodeKeys, which signs with them
 * through Issue. CheckCaPair and VerifyCertificate each work in a fresh folder under /tmp and
 * remove the files they know of afterwards.
 */
#include <tessel/platform/bus/nats/node_keys.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace quorvbus {

namespace {

// The validity in days passed to openssl for the CA and for every issued certificate.
const char kDays[] = "3650";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  // The mode given to open is masked by the umask and is ignored when the file already exists, so
  // fchmod below sets the exact mode either way.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  fchmod(fd, mode);
  return close(fd) == 0 && ok;
}

// Runs openssl with `args`; its messages go to `folder`/openssl.log, whose
// last line names the failure.
bool OpenSsl(const std::vector<std::string>& args, const std::string& folder, std::string* error) {
  const std::string log = folder + "/openssl.log";
  std::vector<std::string> all = {"openssl"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // In the child, umask 077 makes every file openssl creates private from the start, and its
  // stdout and stderr both go to the log. If exec fails, the child exits with 127, which the
  // parent reports as openssl not being installed.
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    umask(077);  // keys are born private
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Waits again when interrupted by a signal, so the status read below is the child's real one.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    unlink(log.c_str());
    return true;
  }
  // Trailing newlines are dropped first, so the last line kept is the last line with text, e.g.
  // "a\nb\n\n" gives "b".
  std::string said = ReadText(log);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  const std::size_t last = said.rfind('\n');
  if (last != std::string::npos) said.erase(0, last + 1);
  *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
               ? std::string("the openssl program is not installed")
               : "openssl " + args[0] + " failed: " + said;
  return false;
}

std::string Serial() {
  std::random_device device;
  std::ostringstream hex;
  hex << "0x" << std::hex;
  // Four random_device values, each written in hex without padding, form one serial number; its
  // length therefore varies with the values drawn.
  for (int i = 0; i < 4; ++i) hex << device();
  return hex.str();
}

bool IsIp(const std::string& address) {
  // The buffer is sized for an IPv6 address, which also holds an IPv4 one; only the return value
  // is used.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, address.c_str(), buf) == 1;
}

// A key and a certificate signed by the CA: `base`.key, `base`.pem.
bool Issue(const std::string& caFolder, const std::string& folder, const std::string& base,
           const std::string& subject, const std::string& extensions, std::string* error) {
  // Takes two steps: req makes a new key and a CSR, then x509 signs that CSR with the CA, adding
  // the extensions from the .ext file. The CSR and .ext file are removed whether or not the steps
  // succeed.
  const std::string key = folder + "/" + base + ".key", csr = folder + "/" + base + ".csr",
                    ext = folder + "/" + base + ".ext", pem = folder + "/" + base + ".pem";
  if (!WriteText(ext, extensions, 0600)) {
    *error = "cannot write " + ext;
    return false;
  }
  const bool ok =
      OpenSsl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
               "-keyout", key, "-out", csr, "-subj", subject},
              folder, error) &&
      OpenSsl({"x509", "-req", "-in", csr, "-CA", caFolder + "/ca.pem", "-CAkey",
               caFolder + "/ca.key", "-set_serial", Serial(), "-days", kDays, "-sha256",
               "-extfile", ext, "-out", pem},
              folder, error);
  unlink(csr.c_str());
  unlink(ext.c_str());
  if (ok) {
    chmod(key.c_str(), 0600);
    chmod(pem.c_str(), 0644);
  }
  return ok;
}

}  // namespace

bool CheckCaPair(const std::string& certificate, const std::string& key, std::string* error) {
  char dir[] = "/tmp/tessel-ca-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  const std::string d = dir;
  bool ok = WriteText(d + "/ca.pem", certificate, 0600) && WriteText(d + "/ca.key", key, 0600) &&
            OpenSsl({"x509", "-in", d + "/ca.pem", "-noout", "-pubkey", "-out", d + "/1"}, d,
                    error) &&
            OpenSsl({"pkey", "-in", d + "/ca.key", "-pubout", "-out", d + "/2"}, d, error);
  // The pair matches when the public key taken from the certificate and the one derived from the
  // key give identical PEM text.
  if (ok && ReadText(d + "/1") != ReadText(d + "/2")) {
    *error = "the CA's key is not the key of its certificate";
    ok = false;
  }
  for (const char* f : {"/ca.pem", "/ca.key", "/1", "/2", "/openssl.log"}) unlink((d + f).c_str());
  rmdir(dir);
  return ok;
}

bool VerifyCertificate(const std::string& ca, const std::string& pem, std::string* error) {
  char dir[] = "/tmp/tessel-verify-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  const std::string d = dir;
  const bool ok = OpenSsl({"verify", "-CAfile", ca, pem}, d, error);
  if (!ok) {
    // "error 20 at 0 depth lookup: unable to get local issuer certificate"
    const std::string said = ReadText(d + "/openssl.log");
    const std::size_t at = said.find("lookup: ");
    if (at != std::string::npos) {
      *error = said.substr(at + 8, said.find('\n', at) - at - 8);
    }
  }
  unlink((d + "/openssl.log").c_str());
  rmdir(dir);
  return ok;
}

bool MakeBusCa(const std::string& caFolder, const std::string& scope, std::string* error) {
  mkdir(caFolder.c_str(), 0700);
  const std::string key = caFolder + "/ca.key", pem = caFolder + "/ca.pem";
  // The CA is made only when one of the two files is missing; the req run then writes both files
  // again.
  if (Exists(key) && Exists(pem)) return true;
  if (!OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", key, "-out", pem, "-days", kDays, "-sha256", "-subj",
                "/CN=tessel bus CA " + scope, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               caFolder, error)) {
    return false;
  }
  chmod(key.c_str(), 0600);
  chmod(pem.c_str(), 0644);
  return true;
}

bool IssueNodeKeys(const std::string& caFolder, const std::string& folder,
                   const std::string& name, const std::string& address, std::string* error) {
  mkdir(folder.c_str(), 0700);
  const std::string ca = ReadText(caFolder + "/ca.pem");
  // This stamp ties the folder to this name, address and CA text. A change to any of them, e.g. a
  // new address, makes all the keys be issued again.
  const std::string issued = name + " " + address + "\n" + ca;
  // Kept when made for this node, address and CA.
  if (ReadText(folder + "/issued") == issued && Exists(folder + "/server.key") &&
      Exists(folder + "/client.key")) {
    return true;
  }
  // The server certificate names the node's address, marked as IP or DNS, plus the loopback
  // address and localhost.
  const std::string san = std::string("subjectAltName=") + (IsIp(address) ? "IP:" : "DNS:") +
                          address + ",IP:127.0.0.1,DNS:localhost\n";
  if (!WriteText(folder + "/name", name + "\n", 0644) ||
      !WriteText(folder + "/ca.pem", ca, 0644)) {
    *error = "cannot write in " + folder;
    return false;
  }
  // The server certificate also allows clientAuth, since it is used for routes as well as the
  // server.
  if (!Issue(caFolder, folder, "server", "/CN=" + name + " bus server",
             san + "extendedKeyUsage=serverAuth,clientAuth\n", error) ||
      !Issue(caFolder, folder, "client", "/CN=" + name, "extendedKeyUsage=clientAuth\n", error)) {
    return false;
  }
  // The stamp is written last, so a run that fails partway is done again in full the next time.
  if (!WriteText(folder + "/issued", issued, 0644)) {
    *error = "cannot write in " + folder;
    return false;
  }
  return true;
}

}  // namespace quorvbus
