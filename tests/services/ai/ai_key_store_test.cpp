/*
 * Runs AiKeyStore against a fake keychain and a temporary home directory, checking where a key
 * ends up and which source answers a read. A write goes to the keychain first and falls back to a
 * file under the home directory when that fails; a read prefers the keychain and then tries the
 * file. Each operation is a task that waitForTask drives to its end, so the steps in a test run
 * strictly in order. usingFallbackFile() has three states: true for the file, false for the
 * keychain, and nullopt while no key has been found.
 */
#include "services/ai/ai_key_store.h"

#include "platform/app_dirs.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace vantorra;
using namespace vantorra::test;

namespace {

using vantorra::test::readAll;

// Uses lstat so that a symlink reports its own mode, not its target's. The mask drops the file
// type bits, so a regular file with mode 0100600 compares equal to 0600.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Declaration order matters: home needs tmp.path(), and store needs keychain. The test keeps its
// own pointer to the keychain, so it can inject failures and inspect items behind the store's
// back.
struct KeyStoreTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    std::shared_ptr<FakeCredentialStore> keychain = std::make_shared<FakeCredentialStore>();
    AiKeyStore store{keychain};
    std::string file() const { return store.fallbackFilePath(); }
};

}  // namespace

TEST_F(KeyStoreTest, FallbackFileLivesInAppSupportDir) {
    EXPECT_EQ(file(), tmp.path() + "/.local/share/vantorra/ai_api_key");
    EXPECT_EQ(appSupportDir(), tmp.path() + "/.local/share/vantorra");
}

TEST_F(KeyStoreTest, KeychainWriteReadDelete) {
    EXPECT_EQ(store.usingFallbackFile(), std::nullopt);
    EXPECT_FALSE(waitForTask(store.hasKey()));
    waitForTask(store.write("sk-secret"));
    EXPECT_EQ(keychain->items.at("vantorra.ai.apiKey"), "sk-secret");
    // An engaged false, which is different from the nullopt seen before the write and again after
    // the removal.
    EXPECT_EQ(store.usingFallbackFile(), false);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(waitForTask(store.read()), "sk-secret");
    waitForTask(store.remove());
    EXPECT_EQ(store.usingFallbackFile(), std::nullopt);
    EXPECT_FALSE(waitForTask(store.hasKey()));
}

TEST_F(KeyStoreTest, FailingKeychainUsesOwnerOnlyFile) {
    keychain->failWrite = true;
    // Reads must fail as well, so that the second store below has only the file to answer from.
    keychain->failRead = true;
    ::umask(0);  // even a permissive umask must not widen the file
    waitForTask(store.write("sk-file"));
    ::umask(022);
    EXPECT_EQ(store.usingFallbackFile(), true);
    EXPECT_EQ(readAll(file()), "sk-file");
    EXPECT_EQ(modeOf(file()), 0600u);
    // No temporary file is left next to it.
    int entries = 0;
    // The iterator skips the dot entries, so the key file alone gives 1 and a leftover temporary
    // file would give 2.
    for ([[maybe_unused]] auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(file()).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);

    // A second store has none of the first one's state, so it must discover the file by itself.
    AiKeyStore fresh(keychain);
    EXPECT_TRUE(waitForTask(fresh.hasKey()));
    EXPECT_EQ(fresh.usingFallbackFile(), true);

    // Removal has to delete the file and finish without throwing even though the keychain refuses
    // its part.
    keychain->failRemove = true;
    waitForTask(fresh.remove());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(waitForTask(fresh.hasKey()));
}

TEST_F(KeyStoreTest, FallbackWriteReplacesPlantedSymlinkAndWideFile) {
    keychain->failWrite = true;
    // The link points at this file, so a write that followed the link would overwrite "keep me".
    const std::string victim = tmp.file("victim.txt", "keep me");
    std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
    std::filesystem::create_symlink(victim, file());
    waitForTask(store.write("sk-1"));
    EXPECT_EQ(readAll(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(modeOf(file()), 0600u);

    ::chmod(file().c_str(), 0644);
    // Opening an existing file leaves its mode alone, so 0600 here shows that overwriting also
    // narrows a file that was 0644.
    waitForTask(store.write("sk-2"));
    EXPECT_EQ(readAll(file()), "sk-2");
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(KeyStoreTest, KeychainWinsAndSuccessfulWriteRemovesFile) {
    // The surrounding blanks and newline are trimmed on read, as in a file edited by hand.
    tmp.file(".local/share/vantorra/ai_api_key", "  from-file \n");
    EXPECT_EQ(waitForTask(store.read()), "from-file");
    EXPECT_EQ(store.usingFallbackFile(), true);

    keychain->items["vantorra.ai.apiKey"] = "from-keychain";
    EXPECT_EQ(waitForTask(store.read()), "from-keychain");
    EXPECT_EQ(store.usingFallbackFile(), false);
    EXPECT_TRUE(std::filesystem::exists(file()));  // stays until a keychain write or delete

    waitForTask(store.write("new"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(KeyStoreTest, EmptyOrUnusableValuesMeanNoKey) {
    // An empty keychain item counts as no key, so the result then depends on the file, whose
    // contents below are blank, invalid UTF-8 and empty.
    keychain->items["vantorra.ai.apiKey"] = "";
    tmp.dir(".local/share/vantorra");
    for (const std::string& content :
         {std::string(" \n\t "), std::string("\xff\xfe bad utf8"), std::string()}) {
        tmp.file(".local/share/vantorra/ai_api_key", content);
        EXPECT_EQ(waitForTask(store.read()), std::nullopt);
        EXPECT_EQ(store.usingFallbackFile(), std::nullopt);
    }
    // The regular file must go first, because a directory cannot be created while it holds the
    // path.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());  // a folder in its place
    EXPECT_FALSE(waitForTask(store.hasKey()));
}

TEST_F(KeyStoreTest, UnwritableFallbackReachesCallerWithoutTheKey) {
    keychain->failWrite = true;
    // A regular file at this path stops the directories below it from being created, so both the
    // keychain and the fallback fail.
    tmp.file(".local/share", "a file where a folder should be");
    try {
        waitForTask(store.write("sk-never-shown"));
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).find("sk-never-shown"), std::string::npos);
    }
}

// Uses the real credential store, so the outcome of the write decides which branch is checked. On
// success the item is removed again, leaving nothing in the user's keychain.
TEST(KeychainCredentialStore, AnswersWithoutHangingEvenWithoutASecretService) {
    // Here (and in CI) no Secret Service runs, so the jobs fail; on a desktop they succeed.
    KeychainCredentialStore store;
    const std::string key = "vantorra.test.item";
    const auto w = waitForTask(store.write(key, "value"));
    const auto r = waitForTask(store.read(key));
    if (w.ok) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, "value");
        EXPECT_TRUE(waitForTask(store.remove(key)).ok);
    } else {
        EXPECT_FALSE(w.error.empty());
        EXPECT_EQ(r.value, std::nullopt);
    }
}

TEST(AiKeyStoreSetup, NeedsACredentialStore) {
    EXPECT_THROW(AiKeyStore(nullptr), std::invalid_argument);
}
