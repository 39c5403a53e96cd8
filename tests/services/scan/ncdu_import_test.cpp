/*
 * Feeds ncdu JSON exports, plain or gzipped, to the importer and checks the SQLite index it
 * writes. Most tests go through the fixture, which writes the text to a temporary file, imports it
 * into out.db and reads the rows back with a raw connection, so the importer's output is judged
 * apart from ScanStore. Valid input is compared by rows, totals and metadata; bad input must raise
 * a format error that names the byte and leaves no database behind. The last two tests send an
 * index through the exporter, one of them importing it again to compare the rows.
 */
#include "services/scan/ncdu_import.h"

#include "services/scan/ncdu_export.h"
#include "services/scan/scan_store.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

using namespace vantorra;
using vantorra::test::DbRow;
using vantorra::test::RawDb;
using vantorra::test::TempTree;

namespace {

// Binary mode keeps gzip data and line ends byte for byte. The stream is a temporary, so the file
// is flushed and closed before the function returns.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Compresses the text into one complete gzip member. Calling it twice and joining the results
// gives a valid multi-member file.
std::string gzip(const std::string& text) {
    z_stream zs{};
    // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer instead of the
    // zlib wrapper.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer is sized from zlib's upper bound so that a single deflate call with Z_FINISH can
    // reach Z_STREAM_END; it is cut to the real length afterwards.
    std::string out(deflateBound(&zs, text.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Every folder's totals are the sums over its children, and ids follow the walk.
void expectIndexInvariants(const std::vector<DbRow>& rows) {
    std::map<std::int64_t, DbRow> byId;
    // Per parent id: bytes, files and folders, added up from the direct children.
    std::map<std::int64_t, std::array<std::int64_t, 3>> sums;
    int roots = 0;
    for (const auto& r : rows) {
        byId[r.id] = r;
        if (!r.parentId) {
            ++roots;
            continue;
        }
        // A parent must be numbered before its children, as it is when ids are given out on the
        // way down.
        EXPECT_LT(*r.parentId, r.id) << r.path;
        auto& s = sums[*r.parentId];
        s[0] += r.size;
        s[1] += r.files;
        // A child folder adds itself and the folders it already counts. In the first test, a holds
        // b and empty, so it has 2, and the root gets 2 + 1 = 3.
        s[2] += r.isDir ? r.dirs + 1 : 0;
    }
    EXPECT_EQ(roots, 1);
    for (const auto& [id, r] : byId) {
        if (!r.isDir) continue;
        // The lookup creates a zeroed entry for a folder without children, so an empty folder must
        // have totals of zero.
        const auto s = sums[id];
        EXPECT_EQ(r.size, s[0]) << r.path;
        EXPECT_EQ(r.files, s[1]) << r.path;
        EXPECT_EQ(r.dirs, s[2]) << r.path;
    }
}

class NcduImport : public ::testing::Test {
protected:
    // Writes the input, imports it and returns the rows. The counts the importer reports stay in
    // result, which the next call overwrites along with in.json and out.db.
    std::vector<DbRow> import(const std::string& text, bool compress = false) {
        writeFile(dir / "in.json", compress ? gzip(text) : text);
        result = importNcdu(dir / "in.json", db());
        return RawDb(db()).nodes();
    }
    std::string db() const { return dir / "out.db"; }
    TempTree dir;
    NcduImportResult result;
};

// Fields are in the order of DbRow. Times are in milliseconds, while the JSON gives seconds:
// 1600000000 becomes 1600000000000.
DbRow row(std::int64_t id, std::optional<std::int64_t> parent, const std::string& name,
          const std::string& path, int isDir, int isLink, std::int64_t size, std::int64_t files,
          std::int64_t dirs, std::optional<std::int64_t> mtime) {
    return DbRow{id, parent, name, path, isDir, isLink, size, files, dirs, mtime};
}

}  // namespace

TEST_F(NcduImport, BuildsTheIndexInWalkOrderWithFolderTotals) {
    // Hard links (same ino) count in full wherever they are, as the scan counts them; a link
    // ("notreg") counts nothing; a name in raw bytes that are not UTF-8 keeps its bytes.
    const std::string text =
        "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n"
        "[{\"name\":\"/srv/data/\",\"asize\":4096,\"dsize\":4096,\"dev\":64768},\n"
        "[{\"name\":\"a\",\"asize\":4096},\n"
        " {\"name\":\"f1\",\"asize\":6,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2,"
        "\"mtime\":1600000000},\n"
        " [{\"name\":\"b\"},{\"name\":\"hl\",\"asize\":6,\"ino\":7,\"hlnkc\":true,\"nlink\":2,"
        "\"mtime\":1600000005}],\n"
        " [{\"name\":\"empty\"}]],\n"
        "{\"name\":\"bad\xff\xfename\",\"asize\":5000},\n"
        "{\"name\":\"link\",\"asize\":4,\"notreg\":true}]]\n";
    // Both forms of the same text must give identical rows and metadata. The second pass imports
    // over the database left by the first.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "gzip" : "plain");
        const auto rows = import(text, compress);
        // The root's 5012 bytes are 6 for f1, 6 for hl and 5000 for the badly encoded name. Folder
        // a takes its time from f1, which lies directly in it; the later time of hl goes no higher
        // than b.
        const std::vector<DbRow> want{
            row(1, {}, "data", "/srv/data/", 1, 0, 5012, 3, 3, {}),
            row(2, 1, "a", "/srv/data/a", 1, 0, 12, 2, 2, 1600000000000),
            row(3, 2, "f1", "/srv/data/a/f1", 0, 0, 6, 1, 0, 1600000000000),
            row(4, 2, "b", "/srv/data/a/b", 1, 0, 6, 1, 0, 1600000005000),
            row(5, 4, "hl", "/srv/data/a/b/hl", 0, 0, 6, 1, 0, 1600000005000),
            row(6, 2, "empty", "/srv/data/a/empty", 1, 0, 0, 0, 0, {}),
            row(7, 1, "bad\xff\xfename", "/srv/data/bad\xff\xfename", 0, 0, 5000, 1, 0, {}),
            row(8, 1, "link", "/srv/data/link", 0, 1, 0, 0, 0, {}),
        };
        EXPECT_EQ(rows, want);
        expectIndexInvariants(rows);
        // The root itself is not among the 3 folders, which are a, b and empty. The link is not
        // among the 3 files.
        EXPECT_EQ(result.files, 3);
        EXPECT_EQ(result.dirs, 3);
        EXPECT_EQ(result.bytes, 5012);
        RawDb raw(db());
        // Ordering by rowid checks the order in which the metadata was written as well as its
        // values. The 8192 allocated bytes are the root's own dsize of 4096 plus the 4096 of f1;
        // entries without a dsize add nothing.
        EXPECT_EQ(raw.column("SELECT key || '=' || value FROM meta ORDER BY rowid"),
                  (std::vector<std::string>{
                      "scopeRoot=/srv/data/", "apparentBytes=5012", "fileCount=3", "dirCount=3",
                      "skipped=0", "importedFrom=" + (dir / "in.json"), "importProgname=ncdu",
                      "importProgver=1.18", "importTimestamp=1700000000", "allocatedBytes=8192"}));
        EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
                  (std::vector<std::string>{"idx_children", "idx_dupes", "idx_node_disk_links",
                                            "idx_path", "sqlite_autoindex_meta_1"}));
        // dsize, a folder's own included, with the hard-linked inode once per folder.
        EXPECT_EQ(raw.column("SELECT n.path || '=' || d.disk_bytes FROM nodes n JOIN node_disk d "
                             "ON d.id = n.id WHERE n.is_dir = 1 ORDER BY n.id"),
                  (std::vector<std::string>{"/srv/data/=8192", "/srv/data/a=4096",
                                            "/srv/data/a/b=0", "/srv/data/a/empty=0"}));
        // The same file must also open through the store the application code reads with, and its
        // path lookup must find an entry three levels down.
        auto store = ScanStore::open(db());
        EXPECT_EQ(store->root()->path, "/srv/data/");
        EXPECT_EQ(store->nodeByPath("/srv/data/a/b/hl")->sizeBytes, 6);
        store->dispose();
    }
}

TEST_F(NcduImport, ReadsWhatTheFormatAllowsAndLeavesOutWhatTheIndexDoesNotRecord) {
    struct Case {
        const char* what;
        std::string tree;  // the root folder's array
        std::vector<std::string> paths;
        std::int64_t bytes;
        std::int64_t skipped;
    };
    // Each tree is the root folder's array alone; the header and the closing bracket are added in
    // the loop. The bytes are the root's total, and skipped is the count the importer reports.
    const std::vector<Case> cases{
        {"unknown keys with nested values are skipped",
         R"([{"name":"/r","x":{"a":[1,{"b":[]},[]],"c":{}},"y":[[],[[]]]},)"
         R"({"name":"f","z":[{"q":"]}"}],"asize":3,"w":null,"v":-1.5e3}])",
         {"/r", "/r/f"},
         3,
         0},
        {"escapes decode to UTF-8, a surrogate pair to one character",
         R"([{"name":"/r"},{"name":"\u00e9\ud83d\ude00\"\\\t\n","asize":1}])",
         {"/r", "/r/\xc3\xa9\xf0\x9f\x98\x80\"\\\t\n"},
         1,
         0},
        {"excluded entries and everything inside them are not recorded",
         R"([{"name":"/r"},{"name":"e","asize":9,"excluded":"pattern"},)"
         R"([{"name":"d","excluded":"otherfs"},{"name":"in","asize":5}],{"name":"k","asize":1}])",
         {"/r", "/r/k"},
         1,
         0},
        {"entries that could not be read count as skipped; a folder keeps what was read",
         R"([{"name":"/r"},{"name":"f","asize":9,"read_error":true},)"
         R"([{"name":"d","read_error":true},{"name":"in","asize":5}]])",
         {"/r", "/r/d", "/r/d/in"},
         5,
         2},
        {"with modes (ncdu -e) links are told from sockets, pipes and devices",
         R"([{"name":"/r","mode":16877},{"name":"l","notreg":true,"mode":41471},)"
         R"({"name":"sock","notreg":true,"mode":49645},{"name":"f","asize":2,"mode":33188},)"
         R"({"name":"d","mode":16877,"read_error":true}])",
         {"/r", "/r/l", "/r/f", "/r/d"},
         2,
         1},
        {"the root path '/' names itself and its children once",
         R"([{"name":"/"},{"name":"etc","asize":1}])",
         {"/", "/etc"},
         1,
         0},
        {"whitespace between tokens",
         " [ { \"name\" : \"/r\" } ,\r\n\t{ \"name\" : \"f\" , \"asize\" : 4 } ] ",
         {"/r", "/r/f"},
         4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The three headers differ in minor version, in metadata and, in the last one, in a space
        // before the tree. None of this may change the result.
        for (const auto* version : {"[1,0,{},", "[1,1,{\"progname\":\"x\"},", "[1,2,{}, "}) {
            const auto rows = import(std::string(version) + c.tree + "]");
            std::vector<std::string> paths;
            paths.reserve(rows.size());
            for (const auto& r : rows) paths.push_back(r.path);
            // Comparing whole lists in id order shows both that left-out entries are gone and that
            // the others keep the order of the file. In the read error case, f and d both count as
            // skipped, but d still gets a row because something inside it was read.
            EXPECT_EQ(paths, c.paths);
            EXPECT_EQ(rows.at(0).size, c.bytes);
            // In the case with modes the 1 comes from d alone: the socket is left out without
            // being counted. There d is written as a plain object, yet it gets a row.
            EXPECT_EQ(result.skipped, c.skipped);
            expectIndexInvariants(rows);
        }
    }
}

// Puts one defect in each file and checks the message, the byte offset and that neither the
// database nor its side files remain. The offset is where the reader gives up, which may be before
// the offending entry, at a value or just after it.
TEST_F(NcduImport, BadFilesNameTheByteAndLeaveNoDatabase) {
    // "@@" marks where reading must stop; it is taken out of the file.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
        bool compress = false;
    };
    // An unfinished export: the outer array and the root folder are both still open, so a case can
    // append entries and closing brackets of its own.
    const std::string root = R"([1,2,{},[{"name":"/r"})";
    std::string deep = root;
    // The root is the first level and the loop adds kNcduMaxDepth - 1 more, so exactly the
    // permitted number of folders is open. The marked bracket after it opens one too many.
    for (int i = 1; i < kNcduMaxDepth; ++i) deep += R"(,[{"name":"d"})";
    deep += R"(,@@[{"name":"d"})";
    // In the overflow case each size of 9000000000000000000 fits a signed 64-bit number, but the
    // two together do not, so the error comes once the second entry is complete. Cases marked as
    // compressed use their text just for the marker; their bytes are built in the loop.
    const std::vector<Case> cases{
        {"empty", "@@", "empty file: not an ncdu export"},
        {"text", "@@hello", "not an ncdu export"},
        {"an object", "  @@{\"a\":1}", "not an ncdu export"},
        {"an array of strings", "[@@\"ncdu\"]", "not an ncdu export"},
        {"major version 2", "[@@2,0,{},[{\"name\":\"/r\"}]]", "unknown major version 2"},
        {"truncated in a folder", root + ",{\"name\":\"a\",\"asize\":1}@@", "truncated"},
        {"truncated in a string", R"([1,2,{},[{"name":"/r@@)", "truncated"},
        {"truncated in a number", R"([1,2,{},[{"name":"/r","asize":12@@)", "truncated"},
        {"truncated after the root", root + "]@@", "truncated"},
        {"missing comma", root + "@@{\"name\":\"a\"}]]", "expected ',' or ']'"},
        {"name with a slash", root + ",@@{\"name\":\"../etc\"}]]", "not a file name"},
        {"name '..'", root + ",@@{\"name\":\"..\"}]]", "not a file name"},
        {"empty name", root + ",@@[{\"name\":\"\"}]]]", "not a file name"},
        {"no name", root + ",@@{\"asize\":1}]]", "an entry without a name"},
        {"name not a string", root + ",{\"name\":@@1}]]", "the name is not a string"},
        {"root is a file", "[1,2,{},@@{\"name\":\"/r\"}]", "the root is not a folder"},
        {"negative size", root + ",{\"name\":\"a\",\"asize\":-5@@}]]", "negative asize"},
        {"sizes beyond 2^63 bytes in all",
         root + ",{\"name\":\"a\",\"asize\":9000000000000000000},"
                "{\"name\":\"b\",\"asize\":9000000000000000000}@@]]",
         "sizes that add up beyond"},
        {"data after the end", root + "]]\n@@x", "data after the end"},
        {"bad escape", R"([1,2,{},[{"name":"/r\q@@"}]])", "bad escape"},
        {"lone surrogate", R"([1,2,{},[{"name":"/r\udc00@@"}]])", "unpaired surrogate"},
        {"raw control character", "[1,2,{},[{\"name\":\"/r@@\n\"}]]", "control character"},
        {"metadata not an object", "[1,2,@@[],[{\"name\":\"/r\"}]]", "metadata"},
        {"nested too deep", deep + "]]", "nested deeper than 65536"},
        {"truncated gzip", "@@", "truncated", true},
        {"corrupt gzip", "@@", "corrupt gzip data", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // With the marker removed, its old position is the offset the error must report, because
        // the text before it is unchanged.
        const auto at = text.find("@@");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, 2);
        std::string bytes = text;
        if (c.compress) {
            // Where inflate notices the damage depends on how much text it had handed out.
            bytes = gzip(root + ",{\"name\":\"a\"}]]");
            // A gzip member ends in 8 bytes of checksum and length, so dropping 12 also cuts into
            // the compressed data. The other case flips bits of one byte in the middle and keeps
            // the length.
            if (std::string(c.what) == "truncated gzip")
                bytes.resize(bytes.size() - 12);
            else
                bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        }
        writeFile(dir / "in.json", bytes);
        // A file already stands at the target, so the checks after the failure show that it is
        // removed too, not just that no new one was made.
        writeFile(db(), "a database from before");
        try {
            importNcdu(dir / "in.json", db());
            // Reached when the import returns normally. It records a failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "imported";
        } catch (const NcduFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            if (!c.compress) {
                EXPECT_EQ(e.offset(), at) << e.what();
            }
            // Holds for the gzip cases as well: whatever the offset is, the message must give the
            // same number as offset().
            EXPECT_NE(std::string(e.what()).find("at byte " + std::to_string(e.offset())),
                      std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(db()));
        // SQLite may keep these two files beside a database in WAL mode; left behind, they could
        // be matched with a later database of the same name.
        EXPECT_FALSE(std::filesystem::exists(db() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(db() + "-shm"));
    }
}

TEST_F(NcduImport, ConcatenatedGzipMembersReadAsOneText) {
    const std::string text = R"([1,2,{},[{"name":"/r"},{"name":"a","asize":7}]])";
    // The cut after 20 characters falls inside the root's name, just before its closing quote, so
    // the reader has to carry a half-read string across the member boundary.
    writeFile(dir / "in.json.gz", gzip(text.substr(0, 20)) + gzip(text.substr(20)));
    const auto r = importNcdu(dir / "in.json.gz", db());
    EXPECT_EQ(r.bytes, 7);
    // Two rows, the root and a, show that the second member was read to its end.
    EXPECT_EQ(RawDb(db()).nodes().size(), 2u);
}

TEST_F(NcduImport, AFileThatCannotBeOpenedIsNotAFormatError) {
    EXPECT_THROW(
        {
            try {
                // The inner handler comes first, so a format error is reported as a failure even
                // if it would also satisfy the std::runtime_error expected outside.
                importNcdu(dir / "missing.json", db());
            } catch (const NcduFormatError&) {
                FAIL() << "reported as a format error";
            }
        },
        std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(NcduImport, ExportThenImportGivesTheSameIndex) {
    // The tree holds what is hard to write back: a quote and a control character in a name, a byte
    // that is not UTF-8, an empty folder and a link.
    const std::string text =
        R"([1,2,{},[{"name":"/r"},[{"name":"a"},{"name":"x\"y\u0001","asize":5,"mtime":1600000000}],)"
        "[{\"name\":\"e\"}],{\"name\":\"l\",\"notreg\":true},{\"name\":\"n\xff\",\"asize\":2}]]";
    const auto first = import(text);
    const std::string json = dir / "out.json";
    const auto written = exportNcdu(db(), json);
    // One entry per row, with the root, the folders and the link included.
    EXPECT_EQ(written.entries, static_cast<std::int64_t>(first.size()));
    const std::string exported = test::readAll(json);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The version after it is left open.
    EXPECT_EQ(exported.rfind("[1,2,{\"progname\":\"vantorra\",\"progver\":\"", 0), 0u) << exported;
    // The control character has to come back as an escape because raw ones are refused on import,
    // while the stray byte below is written as it is.
    EXPECT_NE(exported.find("\"x\\\"y\\u0001\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("\"n\xff\""), std::string::npos) << exported;
    // Importing into a second database leaves the exported one alone. The rows are compared whole,
    // so ids, parents and times must survive too.
    const auto again = importNcdu(json, dir / "again.db");
    EXPECT_EQ(RawDb(dir / "again.db").nodes(), first);
    EXPECT_EQ(again.bytes, 7);
}

TEST_F(NcduImport, ExportWritesTimesAsWholeSecondsRoundedDown) {
    import(R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1},{"name":"b","asize":1}]])");
    // Sets the times directly in the table to reach values before 1970. The first is the smallest
    // 64-bit number, the worst case for rounding down without overflow.
    RawDb(db()).exec(
        "UPDATE nodes SET last_modified = -9223372036854775807 - 1 WHERE name = 'a';"
        "UPDATE nodes SET last_modified = -1500 WHERE name = 'b'");
    exportNcdu(db(), dir / "out.json");
    const std::string exported = test::readAll(dir / "out.json");
    // The smallest value is -9223372036854775.808 seconds, which rounds down to one ending in 776;
    // cutting off the fraction would give 775. In the same way -1500 ms becomes -2 and not -1.
    EXPECT_NE(exported.find(R"("a","asize":1,"dsize":1,"mtime":-9223372036854776})"),
              std::string::npos)
        << exported;
    EXPECT_NE(exported.find(R"("b","asize":1,"dsize":1,"mtime":-2})"), std::string::npos)
        << exported;
}
