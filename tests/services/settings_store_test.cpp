/*
 * Checks how SettingsStore turns typed settings into text entries of a preferences store and back
 * again. Most tests put an in-memory store underneath and read or overwrite its values map
 * directly, so they can pin the exact stored text and feed in damaged text; one goes through a
 * real QSettings file instead. The shared rule is that unreadable or malformed entries load as
 * defaults without an exception, while a failed save reaches the caller. The keep list differs in
 * that its load also hands back an error.
 */
#include "services/settings_store.h"

#include "support/fake_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace vantorra;
using namespace vantorra::test;

TEST(SettingsStore, ThemeModeLoadsByExactName) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    EXPECT_EQ(store.loadThemeMode(), ThemeMode::system);
    // system comes last on purpose: the raw value checked after the loop is whatever the final
    // pass stored.
    for (auto m : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        store.saveThemeMode(m);
        EXPECT_EQ(store.loadThemeMode(), m);
    }
    EXPECT_EQ(prefs->values["theme_mode"], "system");
    // Matching is case-sensitive. The entry held a valid name just before, so falling back to
    // system here comes from the capital letter alone.
    prefs->values["theme_mode"] = "Dark";
    EXPECT_EQ(store.loadThemeMode(), ThemeMode::system);
}

TEST(SettingsStore, LastScanFolderKeepsTextAndIgnoresBlank) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    EXPECT_EQ(store.loadLastScanFolder(), std::nullopt);
    // Blank text is written through unchanged and filtered on load, so the rule for blanks sits on
    // the reading side. A path with spaces at its ends is not blank and must come back untrimmed.
    store.saveLastScanFolder("   ");
    EXPECT_EQ(prefs->values["last_scan_folder"], "   ");
    EXPECT_EQ(store.loadLastScanFolder(), std::nullopt);
    store.saveLastScanFolder(" /data/with space ");
    EXPECT_EQ(store.loadLastScanFolder(), " /data/with space ");
}

TEST(SettingsStore, AiSettingsFallBackToDefaults) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    // Covers a wrong top-level type, text that is not JSON, a field of the wrong type ("true" as a
    // string), empty text and a JSON null. One bad field is enough to fall back to the full
    // defaults.
    for (const char* stored : {"[]", "not json", R"({"enabled":"true"})", "", "null"}) {
        SCOPED_TRACE(stored);
        prefs->values["ai_settings_json"] = stored;
        EXPECT_EQ(store.loadAiSettings(), AiSettings::defaults());
        EXPECT_EQ(prefs->values["ai_settings_json"], stored);  // never rewritten
    }
    AiSettings s;
    s.enabled = true;
    s.provider = AiProvider::openaiCompatible;
    s.model = "gpt";
    store.saveAiSettings(s);
    // The comparison is on text, so field order and spelling are part of the stored format.
    // baseUrl and reasoningEffort were not set above and show the values a fresh AiSettings
    // carries.
    EXPECT_EQ(
        prefs->values["ai_settings_json"],
        R"({"enabled":true,"provider":"openaiCompatible","baseUrl":"https://openrouter.ai/api/v1","model":"gpt","reasoningEffort":"low"})");
    EXPECT_EQ(store.loadAiSettings(), s);
}

TEST(SettingsStore, UnreadableStoreGivesDefaultsAndFailedSavesReachCaller) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    // Two of the entries are valid and differ from the defaults, so getting defaults back shows
    // that the read failure was absorbed and not that the entries were missing.
    prefs->values = {{"theme_mode", "dark"},
                     {"last_scan_folder", "/x"},
                     {"ai_settings_json", R"({"enabled":true})"}};
    prefs->failRead = true;
    SettingsStore store(prefs);
    EXPECT_EQ(store.loadThemeMode(), ThemeMode::system);
    EXPECT_EQ(store.loadLastScanFolder(), std::nullopt);
    EXPECT_EQ(store.loadAiSettings(), AiSettings::defaults());
    prefs->failWrite = true;
    EXPECT_THROW(store.saveThemeMode(ThemeMode::dark), std::runtime_error);
}

TEST(SettingsStore, QSettingsFileSurvivesReopenWithByteExactPaths) {
    TempTree tmp;
    const QString ini = QString::fromStdString(tmp / "prefs.ini");
    // The bytes ff and fe are not valid UTF-8, and the newline, quotes and backslash are
    // characters an ini file has to escape. A plain conversion to QString would lose the invalid
    // bytes.
    const std::string odd = std::string("/data/na\xff\xfeme\nwith \"quotes\" \\ and ") + "\xc3\xa9";
    {
        // This store lives only inside the block, so it is destroyed before the second one opens
        // the same path and the values have to travel through the file.
        SettingsStore store(std::make_shared<QSettingsPreferencesStore>(ini));
        store.saveLastScanFolder(odd);
        store.saveThemeMode(ThemeMode::dark);
        AiSettings s;
        s.enabled = true;
        s.model = "m";
        store.saveAiSettings(s);
    }
    SettingsStore again(std::make_shared<QSettingsPreferencesStore>(ini));
    EXPECT_EQ(again.loadLastScanFolder(), odd);
    EXPECT_EQ(again.loadThemeMode(), ThemeMode::dark);
    EXPECT_TRUE(again.loadAiSettings().enabled);
    EXPECT_EQ(again.loadAiSettings().model, "m");
}

TEST(SettingsStore, WritesToTheStoreItIsGivenAndNeedsOne) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    store.saveThemeMode(ThemeMode::light);
    EXPECT_EQ(prefs->values["theme_mode"], "light");
    EXPECT_THROW(SettingsStore(nullptr), std::invalid_argument);
}

TEST(SettingsStore, ScanOptionsKeepEveryByteAndFallBackWhenUnusable) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    EXPECT_FALSE(store.loadScanOptions().crossFileSystems);
    EXPECT_TRUE(store.loadScanOptions().excluded.empty());

    // Mixes plain ASCII, valid UTF-8 and a path with an invalid byte plus a newline, since folder
    // names on Linux are bytes and need not be text.
    const ScanOptions saved{true, {"/home/u/VMs", "/home/u/caf\xc3\xa9", "/data/bad\xff\nname"}};
    store.saveScanOptions(saved);
    EXPECT_EQ(prefs->values["scan_cross_file_systems"], "true");
    const auto loaded = store.loadScanOptions();
    EXPECT_TRUE(loaded.crossFileSystems);
    EXPECT_EQ(loaded.excluded, saved.excluded);

    // One unusable entry discards the whole list: ["/a", 3] loads as empty, not as "/a". Bad
    // base64, an empty path and an object without the expected key are treated the same way.
    for (const char* stored :
         {"not json", "{}", R"(["/a", 3])", R"([{"base64": "!!"}])", R"([""])", R"([{"x": 1}])"}) {
        SCOPED_TRACE(stored);
        prefs->values["scan_excluded_folders"] = stored;
        EXPECT_TRUE(store.loadScanOptions().excluded.empty());
    }
    for (const char* stored : {"TRUE", "1", "yes", ""}) {
        prefs->values["scan_cross_file_systems"] = stored;
        EXPECT_FALSE(store.loadScanOptions().crossFileSystems) << stored;
    }
}

TEST(SettingsStore, KeepListRoundTripsAndABrokenOneIsReportedNotFatal) {
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    SettingsStore store(prefs);
    auto loaded = store.loadKeepList();
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_FALSE(loaded.error);

    // The pair covers an entry without a category and one with a category, the latter also holding
    // a byte that is not valid UTF-8.
    const std::vector<KeepEntry> entries = {{"/home/u/.cache/thumbs", std::nullopt},
                                            {"/home/u/bad\xff", ClutterCategory::devArtifact}};
    store.saveKeepList(entries);
    loaded = store.loadKeepList();
    EXPECT_EQ(loaded.entries, entries);
    EXPECT_FALSE(loaded.error);

    prefs->values["keep_list_json"] = R"([{"path": "/a", "category": "nope"}])";
    loaded = store.loadKeepList();
    EXPECT_TRUE(loaded.entries.empty());
    // Entries are counted from 1 in the message, so the sole element, at index 0, is reported as
    // entry 1.
    EXPECT_EQ(loaded.error, std::optional<std::string>("entry 1 has an unknown category"));
    // A failing read is reported through error here, unlike the other loaders, which return plain
    // defaults, so a caller can tell a broken keep list from an empty one.
    prefs->failRead = true;
    EXPECT_TRUE(store.loadKeepList().error);
}
