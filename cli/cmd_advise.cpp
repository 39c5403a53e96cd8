// vantorra-cli advise DB [--provider P] [--base-url URL] [--model M] [--effort E] [--key-file F]
//                        [--allow-plain-http]
//
// Detection over a finished scan exactly as `detect` runs it, then one advice run as the
// application's copilot makes it, with the saved AI settings overridden by the options (the
// copilot counts as enabled). Calls are logged like the application's. Plain http to a host
// other than this machine is refused unless --allow-plain-http (or the saved choice) allows it.

#include "cli_command.h"
#include "cli_common.h"
#include "platform/host.h"
#include "platform/platform_services.h"
#include "services/ai/ai_advisor.h"
#include "services/ai/ai_client.h"
#include "services/ai/ai_key_store.h"
#include "services/logging.h"
#include "services/scan/detect_over_store.h"
#include "services/scan/scan_store.h"
#include "services/settings_store.h"
#include "util/text_util.h"
#include "util/wait_for_task.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>
#include <iostream>

namespace vantorra::cli {
namespace {

using json = nlohmann::ordered_json;

}  // namespace

// Arguments are parsed first, then laid over the saved settings, so a usage mistake returns before
// logging starts or the scan is opened. After that come the key, detection, the advice run and the
// JSON on standard output. Messages go to standard error, which leaves standard output empty on
// failure.
int runAdvise(const Args& args, const HostServices& services) {
    std::optional<std::string> db, provider, baseUrl, model, effort, keyFile;
    bool allowPlainHttp = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop's own increment then passes it: for "--model x" at i
        // = 0, i becomes 1 and the next round starts at 2. With nothing left it returns false and
        // leaves the slot as it was. The next argument is taken whatever it looks like, and a
        // repeated option keeps the last value.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= args.size()) return false;
            slot = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--provider")
            ok = value(provider);
        else if (a == "--base-url")
            ok = value(baseUrl);
        else if (a == "--model")
            ok = value(model);
        else if (a == "--effort")
            ok = value(effort);
        else if (a == "--key-file")
            ok = value(keyFile);
        else if (a == "--allow-plain-http")
            allowPlainHttp = true;
        else if (!db && (a.empty() || a[0] != '-'))
            db = a;
        else
            return usageError("advise: unexpected argument: " + a);
        if (!ok) return usageError("advise: " + a + " needs a value");
    }
    if (!db) return usageError("advise: missing DB");
    if (leftOutNotUtf8("advise", *db)) return kExitFailure;

    AiSettings settings = SettingsStore(services.preferences).loadAiSettings();
    // From here on only this local copy changes; the overrides are not written back to the saved
    // settings.
    settings.enabled = true;
    if (provider) {
        const auto parsed = parseAiProvider(*provider);
        if (!parsed) return usageError("advise: unknown provider: " + *provider);
        settings.provider = *parsed;
        // Naming a provider also drops the saved base URL and model, which may belong to another
        // provider. With "--provider P --model M" the base URL becomes P's default and the model
        // is M, set below.
        if (!baseUrl) settings.baseUrl = std::string(aiProviderDefaultBaseUrl(settings.provider));
        if (!model) settings.model = std::string(aiProviderDefaultModel(settings.provider));
    }
    if (baseUrl) settings.baseUrl = *baseUrl;
    if (model) settings.model = *model;
    // The option can only switch plain http on. A saved choice that already allows it stays in
    // force without the option, and then this warning is not printed.
    if (allowPlainHttp) {
        settings.allowPlainHttp = true;
        std::cerr << "vantorra-cli: warning: plain http to another computer sends the API key "
                     "unencrypted\n";
    }
    if (effort) {
        const auto parsed = parseReasoningEffort(*effort);
        if (!parsed) return usageError("advise: unknown effort: " + *effort);
        settings.reasoningEffort = *parsed;
    }

    Log::bootstrap();
    try {
        std::optional<std::string> key;
        // A key file takes the place of the credential store, which is not asked even if the file
        // turns out empty. The text is trimmed because a file often ends in a newline, which would
        // otherwise become part of the key.
        if (keyFile) {
            std::ifstream in(*keyFile, std::ios::binary);
            if (!in) {
                std::cerr << "vantorra-cli: cannot read the key file\n";
                return kExitFailure;
            }
            key = trimmed(std::string{std::istreambuf_iterator<char>(in), {}});
        } else {
            AiKeyStore store(services.credentials);
            try {
                key = waitForTask(store.read());
            } catch (...) {
                // An unreadable store is a missing key.
            }
        }
        // One check covers a blank key file, a store without a key and a store that could not be
        // read.
        if (!key || key->empty()) {
            std::cerr << "No API key is stored. Add one in Settings.\n";
            return kExitFailure;
        }
        // Tested after the overrides, since --base-url and --model may supply what the saved
        // settings lack.
        if (!settings.isComplete()) {
            std::cerr << "vantorra-cli: the AI settings need a base URL and a model\n";
            return kExitFailure;
        }

        auto store = ScanStore::open(*db);
        const auto config = detectConfig(*store, *db);
        if (!config) return kExitFailure;
        const std::string& scope = config->scanRoot;
        const DetectResult detected = runDetection(*config, [](const DetectProgress&) {});

        // The tree is read from the store, so it has to be built before the dispose below.
        const FsNode tree = AiAdvisor::buildAdvisorTree(*store, detected.findings, scope);
        AiClient client(settings, *key);
        AiAdvisor advisor(SafetyEngine(Host::profile()), client);
        AiResult result;
        std::exception_ptr error;
        // The exception is kept aside instead of handled here, so that the client is closed and
        // the store disposed on both paths before anything is reported.
        try {
            result = waitForTask(advisor.advise(detected.findings, tree, scope));
        } catch (...) {
            error = std::current_exception();
        }
        client.close();
        store->dispose();
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const AiException& e) {
                // Only this exception's own message is shown to the user; another standard
                // exception goes to the log and is answered with a fixed sentence.
                std::cerr << e.message() << "\n";
            } catch (const std::exception& e) {
                Log::err("AI advice failed", e);
                std::cerr << "The AI copilot failed unexpectedly. Your files were untouched.\n";
            }
            return kExitFailure;
        }

        json out;
        out["summary"] = result.summary;
        out["ranked"] = json::array();
        for (const auto& r : result.ranked) {
            json e;
            e["id"] = r.finding.id;
            // A missing reason is written as null, so each ranked entry has the same two keys.
            e["reason"] = r.reason ? json(*r.reason) : json(nullptr);
            out["ranked"].push_back(e);
        }
        out["added"] = json::array();
        appendFindings(out["added"], result.added);
        out["blocked"] = json::array();
        for (const auto& b : result.blocked)
            out["blocked"].push_back(json{{"path", b.path}, {"reason", b.reason}});
        // With the replace handler, bytes that are not valid UTF-8 become the replacement
        // character; the default handler would throw and lose the whole result.
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli: advice failed: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
