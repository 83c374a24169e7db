// The API key the host gave to Quorvel::initWithAPIKey: empty until the first
// non-empty key is stored, and never changed after that. Read by every ad
// request and report (from any thread), so it is locked.
#pragma once

#include <mutex>
#include <string>

namespace QuorvelAds {

class APIKeyStore {
 public:
  std::string key() const;

  // Stores `key` unless a non-empty key is stored already (an empty key thus
  // leaves room for a later one). Gives whether it stored.
  bool storeUnlessSet(std::string key);

 private:
  mutable std::mutex mutex_;
  std::string key_;
};

// The process's store, created on first use and never destroyed.
APIKeyStore& apiKeyStore();

// The process's stored key.
std::string storedAPIKey();

}  // namespace QuorvelAds
