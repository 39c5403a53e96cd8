/*
 * Exercises showing, opening and binning files by running the real actions against controlled
 * surroundings: fake programs on PATH, a temporary trash, extra mounts and a private D-Bus daemon.
 * The desktop is passed as an argument, so the macOS commands can be tested on another system.
 * Most actions return a task that `waitForTask` completes; `moveToBinNow` answers directly, and a
 * run of such moves is closed with `syncBinMoves` before the results are read. The helper objects
 * put the environment back when they leave scope. Tests whose surroundings cannot be arranged skip
 * themselves.
 */
#include "util/file_actions.h"

#include "support/test_support.h"
#include "util/freedesktop_trash.h"
#include "util/wait_for_task.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace vantorra;
using vantorra::test::TempTree;

namespace {

using vantorra::test::readAll;

// Looks at the entry itself, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Undoes the encoding of paths in the trash records. "%20" is read as hexadecimal 20, which is 32,
// a space. Decoded output is not scanned again, so "%2525" gives "%25" and not "%". The two
// characters after a '%' must be hexadecimal digits, or std::stoi throws.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' with fewer than two characters after it is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Puts fake programs first on the search path for the life of the object. Each fake writes its
// arguments, NUL-separated, to "{name}.args" beside itself, prints `err` on stderr and exits
// `code`.
class FakePrograms {
public:
    // The old value is saved before the body changes PATH. It also stays at the end of the new
    // one, so real programs such as sh are still found.
    FakePrograms() : _oldPath(qgetenv("PATH")) {
        qputenv("PATH", QByteArray::fromStdString(_dir.path()) + ":" + _oldPath);
    }
    ~FakePrograms() { qputenv("PATH", _oldPath); }
    void add(const std::string& name, int code, const std::string& err = {}) {
        // `err` and the paths stand inside single quotes in the script, so they must not contain
        // one. The redirection overwrites the file, so a later call replaces the arguments of an
        // earlier one. A call without arguments is recorded as one empty argument, because printf
        // uses its format once even then.
        const std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + _dir.path() + "/" +
                                   name + ".args'\nprintf '%s' '" + err + "' >&2\nexit " +
                                   std::to_string(code) + "\n";
        const auto path = _dir.file(name, script);
        // The file is created without execute permission, and without it the search of PATH could
        // not run it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // The NUL ends an argument rather than separating two, so empty ones survive: the bytes "a",
    // NUL, NUL give "a" and "".
    std::vector<std::string> args(const std::string& name) const {
        const std::string raw = readAll(_dir.path() + "/" + name + ".args");
        std::vector<std::string> out;
        std::string cur;
        for (char c : raw) {
            if (c == '\0') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        return out;
    }

private:
    TempTree _dir;
    QByteArray _oldPath;
};

// Points the home trash at a temporary folder.
class TempDataHome {
public:
    // `_dir` is declared first, so the folder exists before the variable points into it, and the
    // variable is restored before the folder goes. Nothing creates "data" here, so the first move
    // into the trash has to make the whole path.
    TempDataHome() : _env("XDG_DATA_HOME", _dir.path() + "/data") {}
    std::string trash() const { return _dir.path() + "/data/Trash"; }

private:
    TempTree _dir;
    test::ScopedEnv _env;
};

}  // namespace

TEST(FileActionsRun, ReportsExitCodesErrorTextAndStartFailures) {
    struct Case {
        QString exe;
        QStringList args;
        bool ok;
        QString message;
    };
    // The cases cover silent success, error text trimmed at both ends, error text that is only
    // white space, and no error text at all. The last two must fall back to the message with the
    // exit code.
    const std::vector<Case> cases = {
        {"sh", {"-c", "exit 0"}, true, {}},
        {"sh", {"-c", "printf '  Finder says no \\n\\n' >&2; exit 3"}, false, "Finder says no"},
        {"sh",
         {"-c", "printf '  \\n\\t ' >&2; exit 1"},
         false,
         "Command \"sh\" exited with code 1."},
        {"sh", {"-c", "exit 42"}, false, "Command \"sh\" exited with code 42."},
    };
    for (const auto& c : cases) {
        const auto r = waitForTask(FileActions::runProgram(c.exe, c.args));
        EXPECT_EQ(r.ok, c.ok) << c.args.join(' ').toStdString();
        if (c.ok)
            EXPECT_FALSE(r.message.has_value());
        else
            EXPECT_EQ(r.message.value_or(""), c.message);
    }
    // A program that cannot be found has no exit code. Only the start of the message is compared,
    // because the reason after it comes from the system.
    const auto missing = waitForTask(FileActions::runProgram("no-such-program-vt", {}));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message->startsWith("Could not run \"no-such-program-vt\": "))
        << missing.message->toStdString();
}

TEST(FileActionsRun, PassesEachArgumentAsIsWithoutAShell) {
    FakePrograms fake;
    fake.add("echoargs", 0);
    // A shell would expand the second argument and create the file that is looked for at the end.
    // The empty last argument must arrive as an argument of its own.
    const QStringList args = {"a b", "$(touch /tmp/vt-pwned)", "\"q\"", "-x", "back\\slash", ""};
    ASSERT_TRUE(waitForTask(FileActions::runProgram("echoargs", args)).ok);
    const auto got = fake.args("echoargs");
    // An ASSERT, because the loop below indexes `got` by the positions in `args`.
    ASSERT_EQ(got.size(), size_t(args.size()));
    for (int i = 0; i < args.size(); ++i) EXPECT_EQ(got[i], args[i].toStdString());
    EXPECT_FALSE(exists("/tmp/vt-pwned"));
}

// The order decides whether a quote stays inside the literal. Backslashes first, a quote ends up
// as \" as it should. Quotes first, the backslash just added would be doubled, giving \\" and
// closing the literal early.
TEST(FileActionsMac, FinderScriptEscapesBackslashesThenQuotes) {
    EXPECT_EQ(FileActions::finderDeleteScript("/Users/bob/a\"b\\c"),
              "tell application \"Finder\" to delete POSIX file \"/Users/bob/a\\\"b\\\\c\"");
    // A name that tries to close the literal stays inside it.
    EXPECT_EQ(FileActions::finderDeleteScript("/x\" & do shell script \"rm -rf ~"),
              "tell application \"Finder\" to delete POSIX file \"/x\\\" & do shell script "
              "\\\"rm -rf ~\"");
}

TEST(FileActionsMac, RunsOpenAndOsascriptWithTheirArguments) {
    FakePrograms fake;
    fake.add("open", 0);
    fake.add("osascript", 0);
    // Holds both special characters: `open` must get them raw as a plain argument, while the
    // script for `osascript` must carry them escaped.
    const std::string path = "/Users/bob/we\"ird\\ name";
    ASSERT_TRUE(waitForTask(FileActions::reveal(path, FileActions::Desktop::macos)).ok);
    EXPECT_EQ(fake.args("open"), (std::vector<std::string>{"-R", path}));
    ASSERT_TRUE(waitForTask(FileActions::moveToBin(path, FileActions::Desktop::macos)).ok);
    EXPECT_EQ(
        fake.args("osascript"),
        (std::vector<std::string>{
            "-e",
            "tell application \"Finder\" to delete POSIX file \"/Users/bob/we\\\"ird\\\\ name\""}));
    ASSERT_TRUE(waitForTask(FileActions::openUrl(FileActions::Desktop::macos)).ok);
    // The fake's record now holds this call alone, as it replaced the arguments of the "-R" call.
    EXPECT_EQ(fake.args("open"), (std::vector<std::string>{FileActions::kCreditUrl}));
}

TEST(FileActionsMac, ReportsTheCommandsOwnErrorText) {
    FakePrograms fake;
    // The final newline must be gone from the message that is reported.
    fake.add("open", 1, "The file /Users/bob/gone does not exist.\n");
    // Blank error text counts as none, so the message with the exit code is expected.
    fake.add("osascript", 1, "   ");
    const auto gone =
        waitForTask(FileActions::reveal("/Users/bob/gone", FileActions::Desktop::macos));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message.value_or(""), "The file /Users/bob/gone does not exist.");
    const auto bin =
        waitForTask(FileActions::moveToBin("/Users/bob/x", FileActions::Desktop::macos));
    EXPECT_EQ(bin.message.value_or(""), "Command \"osascript\" exited with code 1.");
    // Bytes that are not UTF-8 cannot be passed through the text argument unchanged: refused.
    const auto bad =
        waitForTask(FileActions::moveToBin("/Users/bob/\xff", FileActions::Desktop::macos));
    EXPECT_FALSE(bad.ok);
    // The fake osascript fails as well, so the failure alone would not show a refusal; the wording
    // proves that the path was turned down for its bytes.
    EXPECT_NE(bad.message->indexOf("not valid UTF-8"), -1);
}

TEST(FreedesktopTrash, MovesItemsAndWritesRestorableInfo) {
    TempDataHome home;
    TempTree t;
    // The names bring line breaks, quotes, a backslash, an option-like dash, a space, a literal
    // "%25" and invalid UTF-8. The "%25" must be stored as "%2525", or decoding would turn it into
    // "%".
    const std::vector<std::string> names = {"plain.txt", "new\nline", "qu\"o'te",   "back\\slash",
                                            "-leading",  "sp ace%25", "bad\xff\xfe"};
    for (const auto& name : names) {
        const std::string path = t.file(name, "content of " + name);
        const auto r = waitForTask(FileActions::moveToBin(path, FileActions::Desktop::freedesktop));
        ASSERT_TRUE(r.ok) << r.message.value_or("").toStdString();
        EXPECT_FALSE(exists(path));
        const std::string inTrash = home.trash() + "/files/" + name;
        EXPECT_EQ(readAll(inTrash), "content of " + name);
        const std::string info = readAll(home.trash() + "/info/" + name + ".trashinfo");
        std::smatch m;
        // The record must be exactly three lines. A newline left raw in the path would break that
        // layout, so the match also proves it was encoded.
        ASSERT_TRUE(std::regex_match(info, m,
                                     std::regex("\\[Trash "
                                                "Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-"
                                                "\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
            << info;
        // None of these bytes may appear unencoded in the stored path.
        EXPECT_EQ(m[1].str().find_first_of(" \n\"'\\\xff"), std::string::npos);
        // The home trash records the full original path, and decoding must return it byte for
        // byte.
        EXPECT_EQ(percentDecode(m[1].str()), path);
    }
}

TEST(FreedesktopTrash, SameNameGetsAFreshNameAndLinksAreMovedNotFollowed) {
    TempDataHome home;
    TempTree t;
    // Two files with the same name from different folders. The first keeps "report.pdf" in the
    // trash; the second becomes "report.2.pdf", with the number before the extension.
    const auto first = t.file("a/report.pdf", "one");
    const auto second = t.file("b/report.pdf", "two");
    const auto folder = t.file("c/folder/inner", "x");
    // Points at the folder "c", whose child is binned just before the link, so following the link
    // would take "c" itself away.
    const auto link = t.symlink("d/link", t.path() + "/c");
    for (const auto& p : {first, second, t.path() + "/c/folder", link}) {
        const auto r = waitForTask(FileActions::moveToBin(p, FileActions::Desktop::freedesktop));
        ASSERT_TRUE(r.ok) << r.message.value_or("").toStdString();
    }
    EXPECT_EQ(readAll(home.trash() + "/files/report.pdf"), "one");
    EXPECT_EQ(readAll(home.trash() + "/files/report.2.pdf"), "two");
    // The renamed item's record keeps the path it came from, not the name it got in the trash.
    EXPECT_NE(readAll(home.trash() + "/info/report.2.pdf.trashinfo").find("Path=" + second),
              std::string::npos);
    EXPECT_EQ(readAll(home.trash() + "/files/folder/inner"), "x");
    EXPECT_TRUE(std::filesystem::is_symlink(home.trash() + "/files/link"));
    EXPECT_TRUE(exists(t.path() + "/c"));  // the link's target is untouched

    // An item that already lies in the trash is refused.
    const auto again = waitForTask(FileActions::moveToBin(home.trash() + "/files/report.pdf",
                                                          FileActions::Desktop::freedesktop));
    EXPECT_FALSE(again.ok);
    const auto missing =
        waitForTask(FileActions::moveToBin(t.path() + "/none", FileActions::Desktop::freedesktop));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message->startsWith("Could not move to the Trash: "));
}

// A folder on the way swapped for a link after the item was judged never redirects the move.
TEST(FreedesktopTrash, AParentSwappedForALinkIsNotFollowed) {
    TempDataHome home;
    TempTree t;
    t.file("S/proj/cache/x", "mine");
    t.file("precious/cache/x", "precious");
    // After the rename and the new link, S/proj/cache leads to precious/cache, while the intended
    // folder sits under proj.old.
    std::filesystem::rename(t.path() + "/S/proj", t.path() + "/S/proj.old");
    std::filesystem::create_directory_symlink(t.path() + "/precious", t.path() + "/S/proj");
    const auto r = waitForTask(
        FileActions::moveToBin(t.path() + "/S/proj/cache", FileActions::Desktop::freedesktop));
    // The move must fail outright: neither the link's target nor the renamed folder may lose its
    // file.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readAll(t.path() + "/precious/cache/x"), "precious");
    EXPECT_EQ(readAll(t.path() + "/S/proj.old/cache/x"), "mine");
}

// A run keeps the folder its last item came from open: a link swapped in for that folder
// between two items is still never followed.
TEST(FreedesktopTrash, ARunOfMovesNeverFollowsAFolderSwappedBetweenItems) {
    TempDataHome home;
    TempTree t;
    t.file("S/proj/a", "mine a");
    t.file("S/proj/b", "mine b");
    t.file("precious/b", "precious");
    // The first move succeeds and leaves the run open on S/proj; the folder is swapped before the
    // second.
    EXPECT_TRUE(FileActions::moveToBinNow(t.path() + "/S/proj/a").ok);
    std::filesystem::rename(t.path() + "/S/proj", t.path() + "/S/proj.old");
    std::filesystem::create_directory_symlink(t.path() + "/precious", t.path() + "/S/proj");
    // Both wrong outcomes are ruled out below: taking "b" from the link's target, and taking it
    // from the renamed folder that the run still had open.
    EXPECT_FALSE(FileActions::moveToBinNow(t.path() + "/S/proj/b").ok);
    FileActions::syncBinMoves();
    EXPECT_EQ(readAll(t.path() + "/precious/b"), "precious");
    EXPECT_EQ(readAll(t.path() + "/S/proj.old/b"), "mine b");
    EXPECT_EQ(readAll(home.trash() + "/files/a"), "mine a");
    // A refused item must leave nothing under its name in the trash.
    EXPECT_FALSE(exists(home.trash() + "/files/b"));
}

TEST(FreedesktopTrash, AnotherFileSystemUsesItsTopDirectoryTrash) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDataHome home;
    TempTree t;
    const std::string mnt = t.dir("mnt");
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // The trash at the top of a file system is named after the user's number, for example
    // ".Trash-0" for user 0.
    const std::string uid = std::to_string(::getuid());
    {
        const std::string path = mnt + "/sub dir/file";
        std::filesystem::create_directories(mnt + "/sub dir");
        std::ofstream(path) << "on tmpfs";
        const auto r = waitForTask(FileActions::moveToBin(path, FileActions::Desktop::freedesktop));
        EXPECT_TRUE(r.ok) << r.message.value_or("").toStdString();
        const std::string trash = mnt + "/.Trash-" + uid;
        EXPECT_EQ(readAll(trash + "/files/file"), "on tmpfs");
        // Here the path is relative to the top of the mount, so the mount folder is missing from
        // it. The slash stays readable while the space becomes %20, and the newlines on both sides
        // make the whole line count.
        EXPECT_NE(readAll(trash + "/info/file.trashinfo").find("\nPath=sub%20dir/file\n"),
                  std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
        // The folder may be open to its owner alone, because other users can reach the top of a
        // shared file system.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A shared sticky ".Trash" is preferred when the administrator made one.
        std::filesystem::create_directory(mnt + "/.Trash");
        ::chmod((mnt + "/.Trash").c_str(), 01777);
        std::ofstream(mnt + "/second") << "2";
        EXPECT_TRUE(
            waitForTask(FileActions::moveToBin(mnt + "/second", FileActions::Desktop::freedesktop))
                .ok);
        // Within the shared folder each user has a subfolder named by number, here without the
        // ".Trash-" prefix.
        EXPECT_EQ(readAll(mnt + "/.Trash/" + uid + "/files/second"), "2");
        // The item must stay on its own file system instead of going to the home trash.
        EXPECT_FALSE(exists(home.trash() + "/files/second"));
        // One run over both file systems: each item goes to its own file system's trash.
        std::ofstream(mnt + "/third") << "3";
        // Lies outside the mount, so the run has to change trash between its two items.
        const std::string local = t.file("local", "l");
        EXPECT_TRUE(FileActions::moveToBinNow(mnt + "/third").ok);
        EXPECT_TRUE(FileActions::moveToBinNow(local).ok);
        FileActions::syncBinMoves();
        EXPECT_EQ(readAll(mnt + "/.Trash/" + uid + "/files/third"), "3");
        EXPECT_EQ(readAll(home.trash() + "/files/local"), "l");
        // The same file system mounted a second time elsewhere: its own top, its own record.
        std::filesystem::create_directories(mnt + "/shared");
        const std::string other = t.dir("other");
        // A bind mount shows the same file system under a second path with the same device number,
        // so that number cannot tell the two tops apart. The remaining checks run only if the
        // mount is allowed.
        if (::mount((mnt + "/shared").c_str(), other.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            std::ofstream(mnt + "/fourth") << "4";
            std::ofstream(other + "/fifth") << "5";
            EXPECT_TRUE(FileActions::moveToBinNow(mnt + "/fourth").ok);
            EXPECT_TRUE(FileActions::moveToBinNow(other + "/fifth").ok);
            FileActions::syncBinMoves();
            const std::string info = readAll(other + "/.Trash-" + uid + "/info/fifth.trashinfo");
            // "fifth" is relative to the second mount's own top. Reusing what the run knew from
            // the first would give a different path, such as "shared/fifth".
            EXPECT_NE(info.find("\nPath=fifth\n"), std::string::npos) << info;
            ::umount2(other.c_str(), MNT_DETACH);
        }
    }
    ::umount2(mnt.c_str(), MNT_DETACH);
}

namespace {
// Plays the desktop's file manager on the bus and keeps the addresses it is asked to show. The
// class info fixes the interface name that callers use; without it Qt would derive one from the
// class. Q_OBJECT in a source file is also why the moc output is included at the end.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    // The parameter types form the D-Bus signature, so the second one has to stay although it is
    // not used.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};
}  // namespace

TEST(FileActionsLinux, RevealAsksTheFileManagerOverDBus) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QProcess daemon;
    // "--nofork" keeps the daemon as this process's child, so it can be killed at the end;
    // "--print-address=1" writes its address to standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted());
    // Waits for a complete line, as reading earlier could return half an address.
    ASSERT_TRUE(vantorra::test::waitUntil([&] { return daemon.canReadLine(); }));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        // Two separate connections let one process act as both the file manager and its caller.
        // The enclosing block releases these objects before the connections are closed by name.
        auto server = QDBusConnection::connectToBus(address, "vt-fm-server");
        auto client = QDBusConnection::connectToBus(address, "vt-fm-client");
        // Nobody owns the file manager's name yet, so the call must come back as a failure.
        const auto unknown = waitForTask(FileActions::showItemsOverDBus(client, "/tmp/x"));
        EXPECT_FALSE(unknown.ok);  // no file manager yet

        FakeFileManager manager;
        ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
        ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", &manager,
                                          QDBusConnection::ExportAllSlots));
        const auto r = waitForTask(FileActions::showItemsOverDBus(client, "/tmp/a b/\xff\"x"));
        EXPECT_TRUE(r.ok) << r.message.value_or("").toStdString();
        // Exactly one address arrives, since the failed call reached no one. The space, the 0xFF
        // byte and the quote are encoded byte by byte, and the slashes are kept.
        EXPECT_EQ(manager.shown, QStringList{"file:///tmp/a%20b/%FF%22x"});
    }
    QDBusConnection::disconnectFromBus("vt-fm-server");
    QDBusConnection::disconnectFromBus("vt-fm-client");
    daemon.kill();
    daemon.waitForFinished();
}

TEST(FileActionsLinux, RevealFallsBackToOpeningTheFolderAndRefusesMissingPaths) {
    // With a session bus, a real file manager could answer and the fallback would not be reached.
    if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus is running";
    FakePrograms fake;
    fake.add("xdg-open", 0);
    TempTree t;
    const auto file = t.file("in folder/f");
    ASSERT_TRUE(waitForTask(FileActions::reveal(file, FileActions::Desktop::freedesktop)).ok);
    // The fallback opens the folder that holds the file, not the file, and passes it as an encoded
    // address.
    EXPECT_EQ(
        fake.args("xdg-open"),
        std::vector<std::string>{FileActions::fileUri(t.path() + "/in folder").toStdString()});
    const auto gone =
        waitForTask(FileActions::reveal(t.path() + "/gone", FileActions::Desktop::freedesktop));
    EXPECT_FALSE(gone.ok);
    // A missing path gets its own message instead of having its parent folder opened.
    EXPECT_EQ(gone.message.value_or(""),
              QString::fromStdString("The file " + t.path() + "/gone does not exist."));
    ASSERT_TRUE(waitForTask(FileActions::openUrl(FileActions::Desktop::freedesktop)).ok);
    EXPECT_EQ(fake.args("xdg-open"), std::vector<std::string>{FileActions::kCreditUrl});
}

#include "file_actions_test.moc"
