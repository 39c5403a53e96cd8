#pragma once

#include "models/finding.h"
#include "models/quarantine.h"
#include "models/removal.h"
#include "services/safety_engine.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vantorra {

// The reversible way to remove things: moves findings into a batch directory under
// "{home}/.vantorra/quarantine", records them in the batch's manifest, and later puts them back
// or deletes the batch. Every move is preceded by a fresh verdict; every step is journaled.
// Synchronous; one operation at a time, on any one thread (the window runs them on a worker).
class QuarantineService {
public:
    // Hears how far a quarantine or restore has come; called on the thread doing the work.
    using ProgressFn = std::function<void(const RemovalProgress&)>;

    QuarantineService(std::string home, SafetyEngine engine);

    const std::string& home() const { return _home; }
    const SafetyEngine& engine() const { return _engine; }

    std::string quarantineDir() const;
    std::string journalPath() const;

    // Always creates a batch directory with a manifest, even when nothing is moved. A
    // file-system error while creating the batch or writing the manifest is thrown.
    QuarantineOutcome quarantine(const std::vector<Finding>& findings, const std::string& scope,
                                 const ProgressFn& onProgress = {});
    // Original path → problem; empty when every item came back (and the batch is gone).
    PathMessages restore(const QuarantineBatch& batch, const ProgressFn& onProgress = {});
    // Deletes the batch directory; throws the file-system error when it cannot.
    void empty(const QuarantineBatch& batch);
    // Every readable batch, newest first; never fails.
    std::vector<QuarantineBatch> listBatches() const;
    // Gives a manifest to every batch directory a killed run left without one, rebuilt from the
    // journal (what was moved in, from where), so History can show and restore it. A batch
    // still being filled by a running quarantine is left alone. Returns the ids rebuilt; never
    // fails.
    std::vector<std::string> reconcile();

private:
    std::string _rootDir() const;
    void _ensureDirs() const;
    // Folders 0700 and the journal 0600, whatever an older run left.
    void _makePrivate() const;
    std::string _timestampId(const QDateTime& time) const;
    void _journal(const std::string& event, nlohmann::ordered_json fields) const;
    void _move(const std::string& from, const std::string& to,
               const std::function<void(std::int64_t)>& onCopied = {}) const;
    void _copyDir(const std::string& from, const std::string& to) const;
    // Whether `directory` is a batch directory of this quarantine (directly inside it).
    bool _isBatchDir(const std::string& directory) const;

    std::string _home;
    SafetyEngine _engine;
};

}  // namespace vantorra
