#pragma once

#include "models/finding.h"
#include "models/fs_node.h"
#include "models/keep_list.h"
#include "services/ai/ai_client.h"
#include "services/ai/ai_result.h"
#include "services/safety_engine.h"
#include "services/scan/scan_store.h"

#include <QCoro/QCoroTask>

#include <map>
#include <string>
#include <vector>

namespace vantorra {

// One advice run: a metadata-only prompt, the reply read as advice, and every suggestion
// passed through the Safety Engine. The AI never removes anything and never decides what
// may be removed.
class AiAdvisor {
public:
    static constexpr size_t kTopFindings = 25;
    static constexpr size_t kLargestNodes = 40;
    static constexpr size_t kTreeNodes = 60;
    static constexpr const char* kScopeRootReason = "Path is the scanned folder itself";
    static constexpr const char* kKeptReason = "You asked never to suggest this again";

    AiAdvisor(SafetyEngine engine, AiClient& client)
        : _engine(std::move(engine)), _client(client) {}

    // Throws AiException (or any other failure of its steps).
    QCoro::Task<AiResult> advise(std::vector<Finding> findings, FsNode root, std::string scope);
    // Suggestions the keep-list keeps are blocked with kKeptReason.
    void setKeepList(std::vector<KeepEntry> keep) { _keep = std::move(keep); }

    // The advisor tree over a finished scan: a synthetic root (the scan's root, or
    // `gateScope` without one) whose children are the largest entries and the findings'
    // own nodes, each once and without children of their own.
    static FsNode buildAdvisorTree(ScanStore& store, const std::vector<Finding>& findings,
                                   const std::string& gateScope);
    // Leaves out of the largest nodes every node the Safety Engine refuses as protected (the
    // data directory included): their names are nobody else's business.
    std::string buildUserPrompt(const std::vector<Finding>& findings, const FsNode& root) const;
    AiResult gate(const AiAdvice& advice, const std::vector<Finding>& findings, const FsNode& root,
                  const std::string& scope) const;

private:
    std::vector<const FsNode*> _largestNodes(const FsNode& root) const;
    bool _isPrivate(const FsNode& node, const std::string& scope) const;
    static std::optional<QDateTime> _recursiveNewest(const FsNode& node);
    std::map<std::string, const FsNode*> _indexNodes(const FsNode& root) const;

    std::vector<KeepEntry> _keep;

    SafetyEngine _engine;
    AiClient& _client;
};

}  // namespace vantorra
