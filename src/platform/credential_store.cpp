/*
 * Chooses the store the rest of the process talks to, and implements one that lives in memory. A
 * single file-wide pointer decides: while it is set, credential_store() returns that store,
 * otherwise it returns a system store built on first use. The in-memory store maps (service,
 * entry) pairs to values, and a non-empty preset error text makes its calls fail before the map is
 * touched.
 */
#include "platform/credential_store.h"

#include "platform/credential_store_system.h"
#include "platform/testing/credential_store_override.h"

namespace platform {

namespace {
CredentialStore* override_store = nullptr;
}  // namespace

CredentialStore& credential_store() {
    if (override_store != nullptr) {
        return *override_store;
    }
    static SystemCredentialStore system_store;
    return system_store;
}

namespace testing {
CredentialStoreOverride::CredentialStoreOverride(CredentialStore& store)
    : previous_(override_store) {
    override_store = &store;
}

// Overrides nest if destroyed in reverse order: with A then B installed, ending B brings A back
// and ending A restores null.
CredentialStoreOverride::~CredentialStoreOverride() {
    override_store = previous_;
}
}  // namespace testing

CredentialRead MemoryCredentialStore::read(const QString& service, const QString& entry) {
    if (!read_error_.isEmpty()) {
        return {std::nullopt, read_error_};
    }
    return {stored(service, entry), {}};
}

QString MemoryCredentialStore::write(const QString& service, const QString& entry,
                                     const QString& value) {
    if (!write_error_.isEmpty()) {
        return write_error_;
    }
    entries_[{service, entry}] = value;
    return {};
}

QString MemoryCredentialStore::remove(const QString& service, const QString& entry) {
    // Removal shares the preset error of write().
    if (!write_error_.isEmpty()) {
        return write_error_;
    }
    entries_.erase({service, entry});
    return {};
}

std::optional<QString> MemoryCredentialStore::stored(const QString& service,
                                                     const QString& entry) const {
    const auto found = entries_.find({service, entry});
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace platform
