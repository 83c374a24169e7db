/*
 * Keeps the API key behind a mutex; apiKeyStore gives one heap-made store, never freed, which
 * storedAPIKey reads.
 */
#include "QuorvelAds/core/StoredAPIKey.h"

namespace QuorvelAds {

std::string APIKeyStore::key() const {
  std::lock_guard lock(mutex_);
  return key_;
}

bool APIKeyStore::storeUnlessSet(std::string key) {
  std::lock_guard lock(mutex_);
  // An empty stored key counts as unset, so storing "" returns true yet leaves room.
  if (!key_.empty()) return false;
  key_ = std::move(key);
  return true;
}

APIKeyStore& apiKeyStore() {
  static auto* const store = new APIKeyStore;
  return *store;
}

std::string storedAPIKey() { return apiKeyStore().key(); }

}  // namespace QuorvelAds
