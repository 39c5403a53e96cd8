/*
 * Turns scan results into a prompt, and the provider's reply into an order for the known findings
 * plus extra ones that the Safety Engine has passed. advise runs the chain: buildUserPrompt, the
 * client's complete, parseAiAdvice, then gate, with the same findings and tree at both ends so
 * that ids and paths in the reply can be matched. buildAdvisorTree can prepare a small flat tree
 * from the scan store. The private helpers return raw pointers into the caller's tree, which must
 * stay alive and unchanged meanwhile. gate reads the keep-list, so it has to be set before the
 * reply arrives.
 */
#include "services/ai/ai_advisor.h"

#include <algorithm>
#include <set>

namespace vantorra {

using json = nlohmann::ordered_json;

namespace {

// Local time with milliseconds and no offset; an absent or invalid date becomes JSON null instead
// of an empty string.
json isoOrNull(const std::optional<QDateTime>& t) {
    if (!t || !t->isValid()) return nullptr;
    return t->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

json findingJson(const Finding& f) {
    json o;
    o["id"] = f.id;
    o["name"] = f.name;
    o["path"] = f.path;
    o["category"] = clutterCategoryLabel(f.category);
    o["tier"] = f.tier == RiskTier::low ? "low" : "review";
    o["sizeBytes"] = f.sizeBytes;
    o["fileCount"] = f.fileCount;
    o["lastModified"] = isoOrNull(f.lastModified);
    o["containsRecentFiles"] = f.containsRecentFiles;
    return o;
}

json nodeJson(const FsNode& n) {
    json o;
    o["name"] = n.name;
    o["path"] = n.path;
    o["sizeBytes"] = n.sizeBytes;
    o["lastModified"] = isoOrNull(n.lastModified);
    o["type"] = n.isSymlink ? "symlink" : (n.isDir ? "dir" : "file");
    return o;
}

}  // namespace

bool AiAdvisor::_isPrivate(const FsNode& node, const std::string& scope) const {
    // As written (a link inside a protected folder names what it is in) and as it resolves.
    for (const bool onDisk : {false, true}) {
        const SafetyVerdict v = _engine.evaluate(node.path, scope, onDisk);
        if (v.block == SafetyBlock::protectedPath) return true;
        // The data folder and what is in it; a folder that merely holds it is no secret.
        if (v.block == SafetyBlock::dataDirectory && _engine.isInDataDirectory(v.path)) return true;
        // A refusal for another reason ends the loop with false: it limits what may be removed,
        // not what may be named.
        if (!v.allowed) break;
    }
    return false;
}

// Walks the tree with its own stack, so a deep tree does not use up the call stack. A private node
// is left out, but its children are still visited and judged by their own paths.
std::vector<const FsNode*> AiAdvisor::_largestNodes(const FsNode& root) const {
    std::vector<const FsNode*> all;
    std::vector<const FsNode*> stack;
    // Children go on in reverse, so the walk visits them in their own order.
    const auto pushChildren = [&stack](const FsNode& n) {
        const auto from = static_cast<std::ptrdiff_t>(stack.size());
        for (const auto& c : n.children) stack.push_back(&c);
        std::reverse(stack.begin() + from, stack.end());
    };
    pushChildren(root);
    while (!stack.empty()) {
        const FsNode* n = stack.back();
        stack.pop_back();
        if (!_isPrivate(*n, root.path)) all.push_back(n);
        pushChildren(*n);
    }
    // Stable, so nodes of equal size stay in walk order and the same tree gives the same list.
    std::stable_sort(all.begin(), all.end(),
                     [](const FsNode* a, const FsNode* b) { return a->sizeBytes > b->sizeBytes; });
    if (all.size() > kLargestNodes) all.resize(kLargestNodes);
    return all;
}

// The newest date of the node or of anything loaded below it; nothing when none of them has a
// date.
std::optional<QDateTime> AiAdvisor::_recursiveNewest(const FsNode& node) {
    std::optional<QDateTime> newest = node.lastModified;
    for (const auto& c : node.children) {
        const auto t = _recursiveNewest(c);
        if (t && (!newest || *t > *newest)) newest = t;
    }
    return newest;
}

std::string AiAdvisor::buildUserPrompt(const std::vector<Finding>& findings,
                                       const FsNode& root) const {
    json p;
    p["scopeRoot"] = root.path;
    p["scanTotalFiles"] = root.fileCount;
    p["scanApparentBytes"] = root.sizeBytes;
    p["findingCount"] = findings.size();

    // Covers the whole list, not just the part sent in detail: with 30 findings the rollup counts
    // 30 while topFindings holds 25. ordered_json keeps the categories in the order they first
    // appear.
    json rollup = json::object();
    for (const auto& f : findings) {
        const std::string label = clutterCategoryLabel(f.category);
        if (!rollup.contains(label)) rollup[label] = json{{"count", 0}, {"sizeBytes", 0}};
        auto& entry = rollup[label];
        entry["count"] = entry["count"].get<std::int64_t>() + 1;
        entry["sizeBytes"] = entry["sizeBytes"].get<std::int64_t>() + f.sizeBytes;
    }
    p["categoryRollup"] = rollup;

    std::vector<const Finding*> top;
    top.reserve(findings.size());
    for (const auto& f : findings) top.push_back(&f);
    std::stable_sort(top.begin(), top.end(), [](const Finding* a, const Finding* b) {
        return a->sizeBytes > b->sizeBytes;
    });
    if (top.size() > kTopFindings) top.resize(kTopFindings);
    json topJson = json::array();
    for (const auto* f : top) topJson.push_back(findingJson(*f));
    p["topFindings"] = topJson;

    json nodes = json::array();
    for (const auto* n : _largestNodes(root)) nodes.push_back(nodeJson(*n));
    p["largestScannedNodes"] = nodes;

    // Paths that are not UTF-8 cannot travel in JSON; they are shown with replacement
    // characters, which no reply can turn back into a real path.
    return p.dump(2, ' ', false, json::error_handler_t::replace);
}

// Keys are normalized the same way as candidate paths in gate, so the lookup there compares like
// with like. If two nodes normalize to one path, the one visited last wins.
std::map<std::string, const FsNode*> AiAdvisor::_indexNodes(const FsNode& root) const {
    std::map<std::string, const FsNode*> index;
    std::vector<const FsNode*> stack{&root};
    while (!stack.empty()) {
        const FsNode* n = stack.back();
        stack.pop_back();
        index[_engine.profile().normalize(n->path)] = n;
        for (const auto& c : n->children) stack.push_back(&c);
    }
    return index;
}

// Ranked findings come first in the reply's order, then the rest in their own order, so a finding
// the reply omits is still shown. For findings A, B, C and a ranking of C, X, C the result is C,
// A, B. Candidates then pass a chain of checks: repeats and paths that are already findings are
// dropped silently, while other refusals go to blocked with a reason.
AiResult AiAdvisor::gate(const AiAdvice& advice, const std::vector<Finding>& findings,
                         const FsNode& root, const std::string& scope) const {
    AiResult result;
    result.summary = advice.summary;

    std::map<std::string, const Finding*> byId;
    for (const auto& f : findings) byId[f.id] = &f;

    std::set<std::string> kept;
    for (const auto& r : advice.ranking) {
        auto it = byId.find(r.id);
        if (it == byId.end() || kept.count(r.id)) continue;
        kept.insert(r.id);
        result.ranked.push_back({*it->second, r.reason});
    }
    for (const auto& f : findings)
        if (!kept.count(f.id)) result.ranked.push_back({f, std::nullopt});

    const auto index = _indexNodes(root);
    std::set<std::string> findingPaths;
    for (const auto& f : findings) findingPaths.insert(_engine.profile().normalize(f.path));

    // The scanned folder itself is never a suggestion, whatever the engine says of it.
    const std::string scopeCanonical = _engine.canonicalize(scope, true);
    std::set<std::string> seen;
    int k = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& c : advice.candidates) {
        const std::string path = _engine.profile().normalize(c.path);
        // Recorded before the other checks, so a path repeated in the reply is blocked or added at
        // most once.
        if (!seen.insert(path).second) continue;
        if (findingPaths.count(path)) continue;
        // Only paths found in the tree go on; size, type and dates then come from the scan, not
        // from the reply.
        auto it = index.find(path);
        if (it == index.end()) {
            result.blocked.push_back({path, "not part of the scanned tree"});
            continue;
        }
        const FsNode& node = *it->second;
        if (node.isSymlink) {
            result.blocked.push_back({path, "the path is a symlink; links are never deleted"});
            continue;
        }
        // Evaluated on disk; the path in the verdict, not the one in the reply, is what the new
        // finding carries.
        const SafetyVerdict verdict = _engine.evaluate(node.path, scope, true);
        if (!verdict.allowed) {
            result.blocked.push_back({verdict.path, verdict.reason()});
            continue;
        }
        if (_engine.profile().isUnder(scopeCanonical, verdict.path)) {
            result.blocked.push_back({verdict.path, kScopeRootReason});
            continue;
        }
        if (keeps(_keep, verdict.path, ClutterCategory::orphaned, _engine.profile())) {
            result.blocked.push_back({verdict.path, kKeptReason});
            continue;
        }
        Finding f;
        f.id = Finding::aiId(k);
        f.category = ClutterCategory::orphaned;
        f.path = verdict.path;
        f.name = Finding::displayName(node.name, node.path);
        f.sizeBytes = node.sizeBytes;
        f.fileCount = node.isDir ? node.fileCount : 1;
        f.tier = RiskTier::review;
        f.description = c.reason.empty() ? "Suggested by your AI copilot. Review before removing."
                                         : "Suggested by your AI copilot: " + c.reason;
        f.lastModified = _recursiveNewest(node);
        f.containsRecentFiles = Finding::isRecent(f.lastModified, now);
        f.extra = {{"source", "ai"}};
        result.added.push_back(std::move(f));
        // Counted only on acceptance: if the second of three candidates is blocked, the others get
        // aiId(0) and aiId(1).
        ++k;
    }
    return result;
}

FsNode AiAdvisor::buildAdvisorTree(ScanStore& store, const std::vector<Finding>& findings,
                                   const std::string& gateScope) {
    std::vector<FsNode> nodes;
    std::set<std::string> paths;
    for (auto& n : store.selectNodes(
             "SELECT * FROM nodes WHERE parent_id IS NOT NULL ORDER BY size_bytes DESC LIMIT ?",
             {std::int64_t(kTreeNodes)})) {
        if (paths.insert(n.path).second) nodes.push_back(std::move(n));
    }
    // A finding too small for the size query is fetched by its path, since gate can only match
    // what is in the tree; one the store does not know is skipped.
    for (const auto& f : findings) {
        if (paths.count(f.path)) continue;
        auto rows = store.selectNodes("SELECT * FROM nodes WHERE path = ? LIMIT 1", {f.path});
        if (rows.empty()) continue;
        if (paths.insert(rows.front().path).second) nodes.push_back(std::move(rows.front()));
    }
    // The tree is flat: each node hangs directly under the root, whatever its depth on disk.
    for (auto& n : nodes) n.children.clear();
    const auto root = store.root();
    FsNode tree;
    tree.path = root ? root->path : gateScope;
    tree.name = root ? root->name : gateScope;
    tree.isDir = true;
    tree.isSymlink = false;
    tree.sizeBytes = root ? root->sizeBytes : 0;
    tree.fileCount = root ? root->fileCount : 0;
    tree.dirCount = 0;
    tree.id = 0;
    tree.parentId.reset();
    tree.isRollup = false;
    tree.lastModified.reset();
    tree.children = std::move(nodes);
    return tree;
}

// The arguments are taken by value because the coroutine suspends during the request and needs
// them again for gate.
QCoro::Task<AiResult> AiAdvisor::advise(std::vector<Finding> findings, FsNode root,
                                        std::string scope) {
    const std::string reply = co_await _client.complete(buildUserPrompt(findings, root));
    co_return gate(parseAiAdvice(reply), findings, root, scope);
}

}  // namespace vantorra
