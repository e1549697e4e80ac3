// IdentityClaim: this process's hold on its identity, a key in a key-value
// bucket of the bus server (JetStream) created only if absent and kept
// alive while the process lives; the server expires it kTtlMs after the
// last keep-alive, so a process that died frees its identity within seconds.
#ifndef TESSEL_PLATFORM_BUS_NATS_IDENTITY_CLAIM_H_
#define TESSEL_PLATFORM_BUS_NATS_IDENTITY_CLAIM_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct __natsConnection;
struct __jsCtx;
struct __kvStore;

namespace quorvbus {

class IdentityClaim {
 public:
  static const int kTtlMs = 3000;
  static const int kKeepAliveMs = 1000;

  IdentityClaim() {}
  ~IdentityClaim();  // releases
  IdentityClaim(const IdentityClaim&) = delete;
  IdentityClaim& operator=(const IdentityClaim&) = delete;

  enum Result { kHeld, kTaken, kRefused, kNoStore };
  // Claims `key` of bucket `bucket` on `conn` with `value` (who holds it).
  // kTaken when a live process holds it; kRefused when the server does not
  // let this connection's user write the key (Refusal() gives the server's
  // words); kNoStore when the server keeps no key-value buckets (the
  // identity is then not guarded).
  Result Claim(__natsConnection* conn, const std::string& bucket, const std::string& key,
               const std::string& value);
  const std::string& Refusal() const { return refusal_; }
  // Stops the keep-alive and frees the key (when `reachable`: the server is
  // there to ask).  Nothing happens when not held.
  void Release(bool reachable = true);

 private:
  void KeepAlive();

  __jsCtx* js_ = nullptr;
  __kvStore* kv_ = nullptr;
  std::string key_, value_;
  std::string refusal_;
  uint64_t revision_ = 0;
  std::thread keeper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_IDENTITY_CLAIM_H_
