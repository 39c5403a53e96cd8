#pragma once

#include "platform/platform_services.h"
#include "support/test_support.h"

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

namespace vantorra::test {

// A credential store in memory that fails on demand, standing in for a keychain.
class FakeCredentialStore : public CredentialStore {
public:
    std::map<std::string, std::string> items;
    bool failRead = false;
    bool failWrite = false;
    bool failRemove = false;
    int readCalls = 0;
    int writeCalls = 0;
    int removeCalls = 0;

    QCoro::Task<CredentialRead> read(std::string key) override;
    QCoro::Task<CredentialWrite> write(std::string key, std::string value) override;
    QCoro::Task<CredentialWrite> remove(std::string key) override;
};

// Preferences in memory; reads or writes can be made to fail.
class MemoryPreferencesStore : public PreferencesStore {
public:
    std::map<std::string, std::string> values;
    bool failRead = false;
    bool failWrite = false;

    std::optional<std::string> getString(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
};

// Points HOME at a folder for the life of the object and restores it afterwards.
class ScopedHome : public ScopedEnv {
public:
    explicit ScopedHome(const std::string& home) : ScopedEnv("HOME", home) {}
};

}  // namespace vantorra::test
