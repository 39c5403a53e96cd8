/*
 * Gives each refusal cause a short name and a sentence for people, and prints a verdict as one
 * line. The two switches must cover the same enumerators, so a new cause needs a case in both.
 */
#include "models/safety_verdict.h"

namespace vantorra {

std::string safetyBlockName(SafetyBlock block) {
    // There is no default case, which lets compilers that check enum switches warn about an
    // enumerator left out. The return after the switch serves only values outside the enumerators.
    switch (block) {
        case SafetyBlock::none:
            return "none";
        case SafetyBlock::outsideScope:
            return "outsideScope";
        case SafetyBlock::protectedPath:
            return "protectedPath";
        case SafetyBlock::symlink:
            return "symlink";
        case SafetyBlock::nonAbsolute:
            return "nonAbsolute";
        case SafetyBlock::dataDirectory:
            return "dataDirectory";
        case SafetyBlock::containsProtected:
            return "containsProtected";
    }
    return "none";
}

std::string safetyBlockReason(SafetyBlock block) {
    switch (block) {
        case SafetyBlock::none:
            return "Allowed";
        case SafetyBlock::outsideScope:
            return "Path escapes the chosen scope after canonicalization";
        case SafetyBlock::protectedPath:
            return "Path is on the protected deny-list";
        case SafetyBlock::symlink:
            return "Path is a symlink; links are never deleted";
        case SafetyBlock::nonAbsolute:
            return "Path is not absolute";
        case SafetyBlock::dataDirectory:
            return "Path holds Vantorra's own data (quarantine, logs); restore or empty batches in "
                   "History";
        case SafetyBlock::containsProtected:
            return "Path contains a protected location";
    }
    return "Allowed";
}

std::string SafetyVerdict::toString() const {
    // Uses the short name rather than the sentence from reason(), and `block` is printed only when
    // `allowed` is false.
    return "SafetyVerdict(" +
           (allowed ? std::string("ALLOW") : "DENY(" + safetyBlockName(block) + ")") + ", " + path +
           ")";
}

}  // namespace vantorra
