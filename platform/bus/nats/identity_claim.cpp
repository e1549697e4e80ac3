#include <tessel/platform/bus/nats/identity_claim.h>

#include <nats/nats.h>

#include <chrono>

#include <tessel/platform/log/log_process.h>

namespace quorvbus {

IdentityClaim::~IdentityClaim() { Release(); }

IdentityClaim::Result IdentityClaim::Claim(natsConnection* conn, const std::string& bucket,
                                           const std::string& key, const std::string& value) {
  Release();
  jsOptions options;
  jsOptions_Init(&options);
  options.Wait = 1000;  // a server away does not hold the keep-alive for long
  if (natsConnection_JetStream(&js_, conn, &options) != NATS_OK) return kNoStore;
  kvConfig config;
  kvConfig_Init(&config);
  config.Bucket = bucket.c_str();
  config.History = 1;
  config.TTL = static_cast<int64_t>(kTtlMs) * 1000000;  // nanoseconds
  config.StorageType = js_FileStorage;  // outlives a server restart
  if (js_CreateKeyValue(&kv_, js_, &config) != NATS_OK &&
      js_KeyValue(&kv_, js_, bucket.c_str()) != NATS_OK) {
    kv_ = nullptr;
    jsCtx_Destroy(js_);
    js_ = nullptr;
    return kNoStore;
  }
  key_ = key;
  value_ = value;
  refusal_.clear();
  const natsStatus created = kvStore_Create(&revision_, kv_, key_.c_str(), value_.data(),
                                            static_cast<int>(value_.size()));
  if (created != NATS_OK) {
    kvStore_Destroy(kv_);
    jsCtx_Destroy(js_);
    kv_ = nullptr;
    js_ = nullptr;
    // A write the server forbids is answered by an error on the link (the
    // request itself goes unanswered), which names the key's subject.
    const char* text = nullptr;
    const natsStatus last = natsConnection_GetLastError(conn, &text);
    const std::string said = text != nullptr ? text : "";
    if (created == NATS_NOT_PERMITTED ||
        (last == NATS_NOT_PERMITTED && said.find("$KV." + bucket + "." + key_) != std::string::npos)) {
      refusal_ = said.empty() ? std::string("not permitted") : said;
      return kRefused;
    }
    return kTaken;
  }
  stop_ = false;
  keeper_ = std::thread(&IdentityClaim::KeepAlive, this);
  return kHeld;
}

void IdentityClaim::KeepAlive() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs), [this] { return stop_; })) {
    uint64_t next = 0;
    const int size = static_cast<int>(value_.size());
    if (kvStore_Update(&next, kv_, key_.c_str(), value_.data(), size, revision_) == NATS_OK ||
        kvStore_Create(&next, kv_, key_.c_str(), value_.data(), size) == NATS_OK) {
      revision_ = next;
    }
    // Otherwise the server is away (kept up again once it is back) or, after
    // a long absence, another process took the key: its holder wins.
  }
}

void IdentityClaim::Release(bool reachable) {
  if (kv_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  if (keeper_.joinable()) keeper_.join();
  uint64_t ignored = 0;
  // Freed only if still ours.
  if (reachable && kvStore_Update(&ignored, kv_, key_.c_str(), "", 0, revision_) == NATS_OK) {
    kvStore_Delete(kv_, key_.c_str());
  }
  kvStore_Destroy(kv_);
  jsCtx_Destroy(js_);
  kv_ = nullptr;
  js_ = nullptr;
}

}  // namespace quorvbus
