/*
 * Turns an ncdu JSON export, plain or gzip, into a scan database in one streaming pass. Bytes go
 * from Input through Lexer to readInfo, which fills one reused Info, and Importer keeps a Frame of
 * running totals for each open folder. Files and links are inserted as they are read, but a folder
 * that lists its contents is inserted when its bracket closes, as its totals are known only then;
 * its id is taken at opening, so ids still follow the walk. importNcdu ties these together, writes
 * the metadata last, and on an exception aborts the writer and deletes the database.
 */
#include "services/scan/ncdu_import.h"

#include "services/scanner/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorra {
namespace {

// Size of both the raw buffer in Input and the text buffer in Lexer. It fits zlib's uInt, so the
// narrowing casts below lose nothing.
constexpr std::size_t kChunk = std::size_t{256} * 1024;

// The bytes of the export as written: plain, or gzip members inflated one after another.
class Input {
public:
    // Keeps a pointer to `watch`, which must therefore outlive this object. The first chunk is
    // read here already, because its first two bytes decide between plain text and gzip; those
    // bytes stay in _raw and are consumed as usual afterwards.
    Input(const std::string& file, const NcduImportWatch& watch) : _watch(&watch) {
        if (file == "-") {
            _fd = STDIN_FILENO;
        } else {
            _fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (_fd < 0)
                throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
            _own = true;
        }
        _raw.resize(kChunk);
        _fill();
        // The two bytes every gzip member starts with; JSON text cannot begin with them.
        _gzip = _rawLen >= 2 && _raw[0] == 0x1f && _raw[1] == 0x8b;
        if (_gzip) {
            _zs.next_in = _raw.data();
            _zs.avail_in = static_cast<uInt>(_rawLen);
            // 15 allows the largest window, and adding 16 makes zlib expect a gzip header and
            // trailer.
            if (inflateInit2(&_zs, 15 + 16) != Z_OK)
                throw std::runtime_error("cannot start gzip decompression");
            _zInit = true;
            _inMember = true;
        }
    }
    ~Input() {
        if (_zInit) inflateEnd(&_zs);
        if (_own) ::close(_fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Up to `cap` bytes of text into `out`; 0 only at the end.
    std::size_t read(char* out, std::size_t cap) {
        if (!_gzip) {
            // Refilled only once the chunk is used up. At the end of the file the refill leaves
            // _rawLen at 0, so n is 0 and the caller sees the end.
            if (_rawPos == _rawLen) _fill();
            const std::size_t n = std::min(cap, _rawLen - _rawPos);
            std::memcpy(out, _raw.data() + _rawPos, n);
            _rawPos += n;
            _produced += n;
            return n;
        }
        _zs.next_out = reinterpret_cast<Bytef*>(out);
        _zs.avail_out = static_cast<uInt>(cap);
        // Goes on until at least one byte has come out. inflate can consume input, such as a
        // member's header, without producing any text, and returning 0 then would look like the
        // end.
        while (_zs.avail_out == cap) {
            if (_zs.avail_in == 0) {
                _fill();
                _zs.next_in = _raw.data();
                _zs.avail_in = static_cast<uInt>(_rawLen);
            }
            if (_zs.avail_in == 0) {
                // Input that stops inside a member is cut short; between members it is the regular
                // end.
                if (_inMember)
                    throw NcduFormatError("unexpected end of the gzip stream (truncated)",
                                          _produced);
                return 0;
            }
            if (!_inMember) {
                inflateReset(&_zs);  // another member follows (concatenated gzip files)
                _inMember = true;
            }
            // Z_BUF_ERROR just says that no progress was possible with the buffers at hand, so the
            // loop carries on and fetches more input.
            const int rc = inflate(&_zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                _inMember = false;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                // Earlier chunks plus the used part of this one: with 262144 bytes before it and
                // 262000 of a 262144-byte chunk still unread, the result is 262288. The second
                // offset given to the error counts inflated text, including what this call has
                // produced so far.
                const std::uint64_t compressedAt = _rawConsumedBefore + (_rawLen - _zs.avail_in);
                throw NcduFormatError(std::string("corrupt gzip data (") +
                                          (_zs.msg ? _zs.msg : "inflate failed") +
                                          ", compressed byte " + std::to_string(compressedAt) + ")",
                                      _produced + (cap - _zs.avail_out));
            }
        }
        const std::size_t n = cap - _zs.avail_out;
        _produced += n;
        return n;
    }

private:
    // Replaces the whole chunk, so the old one must be used up. Its length is added to the running
    // count before being overwritten. A _rawLen of 0 afterwards means the end of the file.
    void _fill() {
        _rawConsumedBefore += _rawLen;
        _rawPos = 0;
        _rawLen = 0;
        for (;;) {
            const ssize_t n = ::read(_fd, _raw.data(), _raw.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw std::runtime_error(std::string("read failed: ") + std::strerror(errno));
            _rawLen = static_cast<std::size_t>(n);
            // The watch gets the number of raw bytes read so far, compressed ones for gzip, and
            // cancels the import by returning false. An empty watch is skipped.
            if (*_watch && !(*_watch)(_rawConsumedBefore + _rawLen)) throw NcduImportCancelled();
            return;
        }
    }

    const NcduImportWatch* _watch;
    int _fd = -1;
    // Standard input is not ours to close, so this is set only for a file opened here.
    bool _own = false;
    bool _gzip = false;
    bool _zInit = false;
    // True between the start of a gzip member and its end; tells a truncated stream from a
    // finished one.
    bool _inMember = false;
    std::vector<unsigned char> _raw;
    std::size_t _rawPos = 0;
    std::size_t _rawLen = 0;
    std::uint64_t _rawConsumedBefore = 0;
    // Bytes of text handed out so far, after decompression.
    std::uint64_t _produced = 0;
    z_stream _zs{};
};

// A pull reader of JSON tokens over the text, keeping only one chunk in memory.
class Lexer {
public:
    explicit Lexer(Input& in) : _in(in), _buf(kChunk) {}

    // Position in the decompressed text, which is what error messages refer to.
    std::uint64_t offset() const { return _base + _pos; }

    [[noreturn]] void fail(const std::string& what) const { throw NcduFormatError(what, offset()); }
    [[noreturn]] void truncated() const { fail("unexpected end of file (truncated)"); }

    // The next byte without consuming it, or -1 at the end. The cast to unsigned char keeps a byte
    // 0xFF from being mistaken for -1.
    int peek() {
        if (_pos == _len && !_refill()) return -1;
        return static_cast<unsigned char>(_buf[_pos]);
    }
    int peekNonWs() {
        for (;;) {
            while (_pos < _len) {
                const char c = _buf[_pos];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                    return static_cast<unsigned char>(c);
                ++_pos;
            }
            if (!_refill()) return -1;
        }
    }
    // Does no bounds check: call it only after a peek has returned a byte, which guarantees that
    // _pos is inside the buffer.
    void advance() { ++_pos; }
    void expect(char c, const char* what) {
        const int got = peekNonWs();
        if (got < 0) truncated();
        if (got != static_cast<unsigned char>(c)) fail(std::string("expected ") + what);
        ++_pos;
    }

    // A string at the current position, as its bytes: escapes decoded, other bytes as written
    // (ncdu writes names that are not UTF-8 as their raw bytes).
    void readString(std::string& out) {
        out.clear();
        if (peekNonWs() != '"') fail("expected a string");
        ++_pos;
        for (;;) {
            if (_pos == _len && !_refill()) truncated();
            const std::size_t start = _pos;
            // Plain bytes are copied in runs rather than one at a time. A run ends at a quote, a
            // backslash, a control character or the end of the chunk; in the last case the outer
            // loop refills and goes on with the same string.
            while (_pos < _len) {
                const auto c = static_cast<unsigned char>(_buf[_pos]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++_pos;
            }
            out.append(_buf.data() + start, _pos - start);
            if (_pos == _len) continue;
            const auto c = static_cast<unsigned char>(_buf[_pos]);
            if (c == '"') {
                ++_pos;
                return;
            }
            if (c < 0x20) fail("control character in a string");
            ++_pos;  // backslash
            // _next() refills when needed, so an escape may be split between two chunks.
            const int e = _next();
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    _unicodeEscape(out);
                    break;
                default:
                    fail("bad escape in a string");
            }
        }
    }

    // A number; integers exactly, anything with a fraction or exponent truncated.
    std::int64_t readNumber() {
        if (peekNonWs() < 0) truncated();
        _num.clear();
        for (;;) {
            const int c = peek();
            if (c < 0) break;
            // Gathers whatever could belong to a number and leaves the grammar to the conversions
            // below, which must consume all of it. The text is collected in _num because it may
            // span two chunks.
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                c == 'E') {
                if (_num.size() > 64) fail("number too long");
                _num += static_cast<char>(c);
                ++_pos;
            } else {
                break;
            }
        }
        if (_num.empty()) fail("expected a number");
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(_num.c_str(), &end, 10);
        // strtoll must take the whole text without overflow. For "1.5e3" it stops at the point, so
        // strtod takes over and gives 1500. The 9.2e18 limit lies below 2^63, which keeps the cast
        // to an integer defined; an integer too large for strtoll ends up beyond that limit and is
        // refused.
        if (end == _num.c_str() + _num.size() && errno == 0) return v;
        const double d = std::strtod(_num.c_str(), &end);
        if (end != _num.c_str() + _num.size() || !std::isfinite(d) || std::fabs(d) >= 9.2e18)
            fail("bad number");
        return static_cast<std::int64_t>(d);
    }

    // true, false or null; the first two as themselves, null as false.
    bool readLiteral() {
        const int c = peekNonWs();
        const char* word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : nullptr;
        if (!word) fail("expected a value");
        // Compared byte by byte through peek(), as the word may run over the end of a chunk.
        for (const char* p = word; *p; ++p) {
            const int got = peek();
            if (got < 0) truncated();
            if (got != static_cast<unsigned char>(*p)) fail("expected a value");
            ++_pos;
        }
        return c == 't';
    }

    // Reads any value, keeping nothing. Nested values are counted, not recursed into.
    void skipValue() {
        std::int64_t depth = 0;
        do {
            const int c = peekNonWs();
            if (c < 0) truncated();
            if (c == '[' || c == '{') {
                ++_pos;
                const int close = c == '[' ? int{']'} : int{'}'};
                if (peekNonWs() != close) {
                    ++depth;
                    // Jumps to the loop condition, which holds as depth was just raised, and then
                    // reads the first item inside.
                    continue;
                }
                ++_pos;  // an empty container is one whole value
            } else if (c == '"') {
                readString(_scratch);
                // Inside an object, a key is followed by its value.
                if (depth > 0 && peekNonWs() == ':') {
                    ++_pos;
                    continue;
                }
            } else if (c == 't' || c == 'f' || c == 'n') {
                readLiteral();
            } else {
                readNumber();
            }
            // After a value: a comma, or the end of one or more containers.
            while (depth > 0) {
                const int n = peekNonWs();
                if (n < 0) truncated();
                ++_pos;
                if (n == ',') break;
                if (n != ']' && n != '}') {
                    // Steps back so that the reported offset is that of the unexpected character;
                    // it was consumed just now, so _pos cannot leave the buffer.
                    --_pos;
                    fail("expected ',' or the end of a container");
                }
                --depth;
            }
        } while (depth > 0);
    }

private:
    // Call it only when the buffer is used up, as unread text would be lost. _base takes in the
    // old length before _len changes; at the end of the input _len becomes 0, so further calls
    // leave the offset as it is.
    bool _refill() {
        _base += _len;
        _pos = 0;
        _len = _in.read(_buf.data(), _buf.size());
        return _len > 0;
    }
    // For bytes that have to be there: the end of the input is an error, not a -1 to handle.
    int _next() {
        const int c = peek();
        if (c < 0) truncated();
        ++_pos;
        return c;
    }
    // Four hex digits in either case, the first being the most significant.
    unsigned _hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = _next();
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }
    void _unicodeEscape(std::string& out) {
        unsigned cp = _hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (_next() != '\\' || _next() != 'u') fail("unpaired surrogate in a \\u escape");
            const unsigned lo = _hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail("unpaired surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("unpaired surrogate in a \\u escape");
        }
        // The ranges give one to four bytes, with six bits in each byte after the first: 0xE9
        // becomes C3 A9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    Input& _in;
    std::vector<char> _buf;
    std::size_t _pos = 0;
    std::size_t _len = 0;
    // Text bytes that came before the current buffer.
    std::uint64_t _base = 0;
    std::string _num;
    std::string _scratch;
};

// One entry's info object; reused from entry to entry.
struct Info {
    std::string name;
    // Tells a missing name from an empty one.
    bool hasName = false;
    std::int64_t asize = 0;
    std::int64_t dsize = 0;
    // Unset when the entry names no device; it is then taken from the folder.
    std::optional<std::int64_t> dev;
    std::int64_t ino = 0;
    std::int64_t nlink = 0;
    bool hardLinked = false;
    std::optional<std::int64_t> mtime;
    std::optional<std::int64_t> mode;
    bool notreg = false;
    bool readError = false;
    bool excluded = false;
    // Tells a measured size of 0 from an export that gives none.
    bool hasDsize = false;

    // Must reset each field, or a value would carry over to the next entry that omits its key.
    // Clearing the name rather than replacing it lets its storage be reused.
    void clear() {
        name.clear();
        hasName = false;
        asize = 0;
        dsize = 0;
        dev.reset();
        ino = 0;
        nlink = 0;
        hardLinked = false;
        mtime.reset();
        mode.reset();
        notreg = false;
        readError = false;
        excluded = false;
        hasDsize = false;
    }
};

// A value that counts as set: true, a number other than 0, or any string (ncdu writes the
// reason for an exclusion as text).
bool readFlag(Lexer& lx) {
    const int c = lx.peekNonWs();
    if (c == '"') {
        std::string s;
        lx.readString(s);
        return true;
    }
    if (c == 't' || c == 'f' || c == 'n') return lx.readLiteral();
    if ((c >= '0' && c <= '9') || c == '-') return lx.readNumber() != 0;
    // Objects, arrays and the end of the input get here; skipValue reports the last as truncated.
    lx.skipValue();
    return false;
}

// Reads one object from its opening to its closing brace. Keys may come in any order, unknown ones
// are skipped with their values, and `key` is the caller's buffer, kept to avoid a new string for
// each entry. On return the lexer stands just after the brace.
void readInfo(Lexer& lx, Info& info, std::string& key) {
    info.clear();
    const std::uint64_t at = lx.offset();
    lx.expect('{', "an info object '{'");
    if (lx.peekNonWs() == '}') {
        lx.advance();
    } else {
        for (;;) {
            lx.readString(key);
            lx.expect(':', "':'");
            if (key == "name") {
                if (lx.peekNonWs() != '"') lx.fail("the name is not a string");
                lx.readString(info.name);
                info.hasName = true;
            } else if (key == "asize") {
                info.asize = lx.readNumber();
                if (info.asize < 0) lx.fail("negative asize");
            } else if (key == "dsize") {
                info.dsize = lx.readNumber();
                if (info.dsize < 0) lx.fail("negative dsize");
                info.hasDsize = true;
            } else if (key == "dev") {
                info.dev = lx.readNumber();
            } else if (key == "ino") {
                info.ino = lx.readNumber();
            } else if (key == "nlink") {
                info.nlink = lx.readNumber();
            } else if (key == "hlnkc") {
                info.hardLinked = readFlag(lx);
            } else if (key == "mtime") {
                info.mtime = lx.readNumber();
            } else if (key == "mode") {
                info.mode = lx.readNumber();
            } else if (key == "notreg") {
                info.notreg = readFlag(lx);
            } else if (key == "read_error") {
                info.readError = readFlag(lx);
            } else if (key == "excluded") {
                info.excluded = readFlag(lx);
            } else {
                lx.skipValue();
            }
            const int c = lx.peekNonWs();
            if (c < 0) lx.truncated();
            lx.advance();
            if (c == '}') break;
            if (c != ',') lx.fail("expected ',' or '}' in an info object");
        }
    }
    // Reported at the offset where the object was due, as the position has moved past it by now.
    if (!info.hasName) throw NcduFormatError("an entry without a name", at);
}

// Which bits of a `mode` say what kind of entry it is.
constexpr std::int64_t kTypeMask = 0170000;
constexpr std::int64_t kTypeReg = 0100000;
constexpr std::int64_t kTypeDir = 0040000;
constexpr std::int64_t kTypeLink = 0120000;

// A folder that is still open, with the totals gathered from what has been read inside it so far.
// _closeFolder writes them as the folder's row and adds them to the frame below.
struct Frame {
    // Ids grow from the root upward in the stack, which _countFileDisk relies on for its binary
    // search. An ignored folder keeps 0.
    std::int64_t id = 0;
    std::size_t prefixLen = 0;  // its path plus "/" in the path buffer
    // Lets _closeFolder cut the name out of the path buffer, so no frame needs a string.
    std::size_t nameLen = 0;
    std::int64_t subBytes = 0;
    std::int64_t subFiles = 0;
    // Folders beneath, not counting this one.
    std::int64_t subDirs = 0;
    // Taken from the files directly inside; closing a folder does not pass it up.
    std::optional<std::int64_t> newest;
    bool ignored = false;  // excluded by the exporting tool: nothing inside is recorded
    std::int64_t dev = 0;  // ncdu names a folder's device only where it changes
    // The folder's own allocated size, added to subDisk at closing.
    std::int64_t ownDisk = 0;
    // Allocated bytes beneath, each inode once; `subDiskHeld` of it is counted by the folder
    // above already (see the scan's walk).
    std::int64_t subDisk = 0, subDiskHeld = 0;
};

// Clamps before multiplying, so a far-off time cannot overflow: 1700000000 becomes 1700000000000,
// and anything above 9223372036854775 seconds is held at that limit.
std::optional<std::int64_t> millis(const std::optional<std::int64_t>& seconds) {
    if (!seconds) return std::nullopt;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    return std::clamp(*seconds, -kLimit, kLimit) * 1000;
}

class Importer {
public:
    Importer(Lexer& lx, ScanDbWriter& w) : _lx(lx), _w(w) {}

    // Reads the outer array in its fixed order: major version, minor version, metadata, root
    // folder, closing bracket. The root's info object is read here rather than in the tree loop,
    // because its name is a path and would not pass _checkName.
    NcduImportResult run() {
        if (_lx.peekNonWs() != '[') {
            if (_lx.peekNonWs() < 0) _lx.fail("empty file: not an ncdu export");
            _lx.fail("not an ncdu export (expected '[')");
        }
        _lx.advance();
        const int c = _lx.peekNonWs();
        if (c < 0) _lx.truncated();
        if (!(c >= '0' && c <= '9')) _lx.fail("not an ncdu export (expected a version number)");
        // Kept from before the number is read, so the error points at it rather than behind it.
        const std::uint64_t majorAt = _lx.offset();
        const std::int64_t major = _lx.readNumber();
        if (major != 1)
            throw NcduFormatError("unknown major version " + std::to_string(major), majorAt);
        _lx.expect(',', "','");
        (void)_lx.readNumber();  // minor versions only add fields
        _lx.expect(',', "','");
        _readMeta();
        _lx.expect(',', "','");
        const std::uint64_t rootAt = _lx.offset();
        if (_lx.peekNonWs() != '[') {
            if (_lx.peekNonWs() < 0) _lx.truncated();
            throw NcduFormatError("the root is not a folder", rootAt);
        }
        _lx.advance();
        readInfo(_lx, _info, _key);
        _openRoot(rootAt);
        _readTree();
        // _readTree has consumed the root's own bracket; this one closes the outer array, and only
        // whitespace may follow it.
        _lx.expect(']', "']' closing the export");
        if (_lx.peekNonWs() >= 0) _lx.fail("data after the end of the export");
        return _r;
    }

private:
    // Totals of a tree whose sizes add up beyond what 64 bits hold are no sizes of a real disk.
    void _add(std::int64_t& to, std::int64_t v) const {
        // The builtin returns true when the exact sum does not fit in `to`. _lx.fail throws, so
        // the wrapped value is not used.
        if (__builtin_add_overflow(to, v, &to)) _lx.fail("sizes that add up beyond 2^63 bytes");
    }

    // A known key whose value has an unexpected type is skipped like an unknown one, so odd
    // metadata does not stop an import and the result field keeps its default.
    void _readMeta() {
        const int c = _lx.peekNonWs();
        if (c < 0) _lx.truncated();
        if (c != '{') _lx.fail("expected the metadata object");
        _lx.advance();
        if (_lx.peekNonWs() == '}') {
            _lx.advance();
            return;
        }
        for (;;) {
            _lx.readString(_key);
            _lx.expect(':', "':'");
            const int v = _lx.peekNonWs();
            if (_key == "progname" && v == '"') {
                _lx.readString(_r.progname);
            } else if (_key == "progver" && v == '"') {
                _lx.readString(_r.progver);
            } else if (_key == "timestamp" && ((v >= '0' && v <= '9') || v == '-')) {
                _r.timestamp = _lx.readNumber();
            } else {
                _lx.skipValue();
            }
            const int n = _lx.peekNonWs();
            if (n < 0) _lx.truncated();
            _lx.advance();
            if (n == '}') return;
            if (n != ',') _lx.fail("expected ',' or '}' in the metadata");
        }
    }

    // Names are joined into paths with '/', so one holding a slash, or being "." or "..", would
    // describe another place than the folder it is listed in.
    void _checkName(std::uint64_t at) const {
        const std::string& n = _info.name;
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos ||
            n.find('\0') != std::string::npos)
            throw NcduFormatError("a name that is not a file name", at);
    }

    // For "/srv/data/" the prefix becomes "/srv/data", the name "data" and the path buffer
    // "/srv/data/". For "/" stripping leaves nothing, so the name falls back to "/" and the buffer
    // is "/" as well. _r.root keeps the path exactly as the export gave it.
    void _openRoot(std::uint64_t at) {
        const std::string& root = _info.name;
        if (root.empty() || root.find('\0') != std::string::npos)
            throw NcduFormatError("the root has no usable path", at);
        _r.root = root;
        std::string prefix = root;
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        _rootName = prefix.substr(prefix.rfind('/') + 1);
        if (_rootName.empty()) _rootName = root;
        prefix += '/';
        _path = prefix;
        Frame f;
        f.id = ++_nextId;
        f.prefixLen = _path.size();
        if (_info.readError) ++_r.skipped;
        f.dev = _info.dev.value_or(0);
        f.ownDisk = _diskOf(_info.dsize);
        _stack.push_back(f);
    }

    // Files carry "dsize" always when the tool measured it; an export without any is read as
    // holding no allocated sizes.
    std::int64_t _diskOf(std::int64_t dsize) {
        if (_info.hasDsize) _sawDsize = true;
        return dsize;
    }
    NodeDisk _disk(std::int64_t dsize) { return NodeDisk{_diskOf(dsize)}; }

    // As the scan counts it: a hard-linked inode once in each folder total.
    void _countFileDisk(const NodeDisk& disk, std::int64_t id) {
        Frame& f = _stack.back();
        if (disk.nlink < 2) {
            _add(f.subDisk, disk.diskBytes);
            return;
        }
        const auto [it, inserted] = _latest.try_emplace({disk.dev, disk.ino}, id);
        size_t from = 0;
        if (!inserted) {
            const std::int64_t earlier = it->second;
            // The latest link is enough: an open folder with a smaller id was open when that link
            // was read and so contains it, while one with a larger id contains no earlier link.
            it->second = id;
            // The search needs ascending ids. Ignored frames with id 0 cannot disturb it, because
            // _addEntry returns before this for anything inside an ignored folder.
            from = static_cast<size_t>(
                std::upper_bound(_stack.begin(), _stack.end(), earlier,
                                 [](std::int64_t v, const Frame& fr) { return v < fr.id; }) -
                _stack.begin());
        }
        // The current folder was already open at the previous link, so it and the folders above
        // have the bytes.
        if (from >= _stack.size()) return;
        _add(f.subDisk, disk.diskBytes);
        if (from > 0) _add(_stack[from].subDiskHeld, disk.diskBytes);
    }

public:
    bool sawDsize() const { return _sawDsize; }

private:
    // Everything after the root's info object up to the root's closing bracket.
    void _readTree() {
        while (!_stack.empty()) {
            const int c = _lx.peekNonWs();
            if (c < 0) _lx.truncated();
            if (c == ']') {
                _lx.advance();
                _closeFolder();
                continue;
            }
            if (c != ',') _lx.fail("expected ',' or ']' in a folder");
            _lx.advance();
            const std::uint64_t at = _lx.offset();
            const int item = _lx.peekNonWs();
            if (item < 0) _lx.truncated();
            if (item == '{') {
                readInfo(_lx, _info, _key);
                _checkName(at);
                _addEntry();
            } else if (item == '[') {
                // Checked before the folder opens; the root counts as one level.
                if (static_cast<int>(_stack.size()) >= kNcduMaxDepth)
                    _lx.fail("folders nested deeper than " + std::to_string(kNcduMaxDepth) +
                             " levels");
                _lx.advance();
                readInfo(_lx, _info, _key);
                _checkName(at);
                _openFolder();
            } else {
                _lx.fail("expected an entry ('{' or '[')");
            }
        }
    }

    // Handles an entry given as a bare object. The mode decides its kind when there is one;
    // without it, notreg means a link and anything else is a file.
    void _addEntry() {
        Frame& f = _stack.back();
        // Dropped before an id is taken, so left-out entries use up no ids.
        if (f.ignored || _info.excluded) return;
        const std::int64_t type = _info.mode ? (*_info.mode & kTypeMask) : 0;
        if (_info.mode && type == kTypeDir) {
            // A folder written without its contents: record it empty, as one not listed.
            if (_info.readError) ++_r.skipped;
            _w.insertNode(++_nextId, f.id, _info.name, _childPath(f), true, false, 0, 0, 0,
                          std::nullopt, _disk(_info.dsize));
            _add(f.subDisk, _info.dsize);
            f.subDirs += 1;
            ++_r.dirs;
            return;
        }
        // An unreadable entry is counted as skipped but gets no row.
        if (_info.readError) {
            ++_r.skipped;
            return;
        }
        const bool link = _info.mode ? type == kTypeLink : _info.notreg;
        if (link) {
            _w.insertNode(++_nextId, f.id, _info.name, _childPath(f), false, true, 0, 0, 0,
                          std::nullopt, _disk(_info.dsize));
            _add(f.subDisk, _info.dsize);
            return;
        }
        if (_info.mode && type != kTypeReg) return;  // sockets, pipes, devices
        const auto mtime = millis(_info.mtime);
        const std::int64_t id = ++_nextId;
        NodeDisk disk = _disk(_info.dsize);
        if (_info.hardLinked || _info.nlink > 1) {
            // An inode number is unique only within its device, so both are needed as the key; the
            // device falls back to the folder's.
            disk.dev = _info.dev.value_or(f.dev);
            disk.ino = _info.ino;
            // Without a count, at least the links the file holds; settled at the end.
            disk.nlink = std::max<std::int64_t>(_info.nlink, 2);
            _w.countLinksFromIndex();
        }
        _w.insertNode(id, f.id, _info.name, _childPath(f), false, false, _info.asize, 1, 0, mtime,
                      disk);
        _countFileDisk(disk, id);
        _add(f.subBytes, _info.asize);
        f.subFiles += 1;
        if (mtime && (!f.newest || *mtime > *f.newest)) f.newest = mtime;
        ++_r.files;
        _add(_r.bytes, _info.asize);
    }

    // Cuts the buffer back to the folder's prefix and appends the name: with "/srv/data/" the
    // length is 10, and "a.txt" gives "/srv/data/a.txt". The view points into _path and holds
    // until that is next changed; `f` must be the innermost folder.
    std::string_view _childPath(const Frame& f) {
        _path.resize(f.prefixLen);
        _path += _info.name;
        return _path;
    }

    // An ignored folder gets a frame too, as its closing bracket still has to be matched, but
    // takes no id and passes the flag on to folders inside it.
    void _openFolder() {
        Frame& parent = _stack.back();
        Frame f;
        f.ignored = parent.ignored || _info.excluded;
        if (!f.ignored) {
            f.id = ++_nextId;
            if (_info.readError) ++_r.skipped;
        }
        // Inherited from the parent, so it is known at any depth even where the export leaves it
        // out.
        f.dev = _info.dev.value_or(parent.dev);
        f.ownDisk = _diskOf(_info.dsize);
        _path.resize(parent.prefixLen);
        _path += _info.name;
        _path += '/';
        f.prefixLen = _path.size();
        f.nameLen = _info.name.size();
        _stack.push_back(f);  // invalidates parent
    }

    // Works on a copy because the frame is popped first, which makes the parent the top of the
    // stack.
    void _closeFolder() {
        const Frame f = _stack.back();
        _stack.pop_back();
        if (_stack.empty()) {
            // The root has no parent and takes its path from the export rather than from the
            // buffer.
            _w.insertNode(f.id, std::nullopt, _rootName, _r.root, true, false, f.subBytes,
                          f.subFiles, f.subDirs, f.newest, NodeDisk{f.subDisk + f.ownDisk});
            _r.diskBytes = f.subDisk + f.ownDisk;
            return;
        }
        Frame& parent = _stack.back();
        if (!f.ignored) {
            // Both are views into the buffer. For "/srv/data/sub/" the prefix length is 14, so the
            // path is the first 13 characters and the name the 3 starting at index 10. Whatever
            // was read inside the folder changed the buffer only behind this prefix.
            const std::string_view path(_path.data(), f.prefixLen - 1);
            const std::string_view name(_path.data() + f.prefixLen - 1 - f.nameLen, f.nameLen);
            _w.insertNode(f.id, parent.id, name, path, true, false, f.subBytes, f.subFiles,
                          f.subDirs, f.newest, NodeDisk{f.subDisk + f.ownDisk});
            // Leaves out the bytes of hard-linked inodes that the parent has counted through an
            // earlier link.
            _add(parent.subDisk, f.subDisk + f.ownDisk - f.subDiskHeld);
            _add(parent.subBytes, f.subBytes);
            parent.subFiles += f.subFiles;
            // The folders beneath plus this one.
            parent.subDirs += f.subDirs + 1;
            ++_r.dirs;
        }
        _path.resize(parent.prefixLen);
    }

    Lexer& _lx;
    ScanDbWriter& _w;
    NcduImportResult _r;
    Info _info;
    std::string _key;
    std::string _rootName;
    std::string _path;  // the deepest open folder's path and "/", then the entry at hand
    std::vector<Frame> _stack;
    // Last id given out; raised before use, so the root gets 1.
    std::int64_t _nextId = 0;
    bool _sawDsize = false;
    // std::hash has no version for pairs. Shifting one half keeps equal device and inode numbers
    // from cancelling out under the exclusive or.
    struct KeyHash {
        size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
            return std::hash<std::int64_t>()(k.second) ^ (std::hash<std::int64_t>()(k.first) << 1);
        }
    };
    // For each device and inode, the id of the link read last.
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::int64_t, KeyHash> _latest;
};

}  // namespace

NcduImportResult importNcdu(const std::string& file, const std::string& dbPath,
                            const NcduImportWatch& watch) {
    Input in(file, watch);  // opened first: a file that cannot be read leaves nothing behind
    Lexer lx(in);
    // Declared outside the try block so that the handler can still reach it.
    std::unique_ptr<ScanDbWriter> writer;
    try {
        // Created inside the try block, so a failure partway through creation also removes the
        // file.
        writer = ScanDbWriter::create(dbPath);
        Importer importer(lx, *writer);
        NcduImportResult r = importer.run();
        // These values are known only after the whole tree has been read.
        writer->setMeta("scopeRoot", r.root);
        writer->setMeta("apparentBytes", std::to_string(r.bytes));
        writer->setMeta("fileCount", std::to_string(r.files));
        writer->setMeta("dirCount", std::to_string(r.dirs));
        writer->setMeta("skipped", std::to_string(r.skipped));
        writer->setMeta(kMetaImportedFrom, file);
        writer->setMeta(kMetaImportProgname, r.progname);
        writer->setMeta(kMetaImportProgver, r.progver);
        writer->setMeta(kMetaImportTimestamp, std::to_string(r.timestamp));
        // With no dsize anywhere, the stored zeros would pass for measurements, so the disk sizes
        // are dropped instead.
        if (importer.sawDsize())
            writer->setMeta(kMetaAllocatedBytes, std::to_string(r.diskBytes));
        else
            writer->dropDiskSizes();
        writer->finish();
        return r;
    } catch (...) {
        // The writer is told to give up before its file is deleted, and it is null if create()
        // itself threw. The exception then goes on unchanged, cancellation included.
        if (writer) writer->abort();
        deleteDbQuietly(dbPath);
        throw;
    }
}

}  // namespace vantorra
