/*
 * Builds the cleanup screen's texts from findings by fixed rules, looking up each sentence in the
 * installed translation. The briefing adds up counts and sizes per risk tier, the explanation
 * appends notes to a finding's own description, and the summary lists the largest findings. The
 * length estimate repeats the conditions of the explanation without building the text, so the two
 * have to be changed together. The note sizes it uses are measured on first use and then kept for
 * the life of the process.
 */
#include "services/copilot_service.h"

#include "util/format.h"

#include <QCoreApplication>
#include <algorithm>

namespace vantorra {

namespace {

// The briefing goes through the installed translation; the command-line tool has none and
// prints it in English.
std::string text(const char* source) {
    return QCoreApplication::translate("vantorra::Copilot", source).toStdString();
}
// Each arg() call fills the lowest-numbered marker still present, so the count has to go in first
// for %1 and the size second for %2. A translation may still place the two markers in another
// order.
std::string text(const char* source, std::int64_t n, const std::string& size) {
    return QCoreApplication::translate("vantorra::Copilot", source)
        .arg(n)
        .arg(QString::fromStdString(size))
        .toStdString();
}

}  // namespace

CopilotBriefing RuleBasedCopilot::brief(const std::vector<Finding>& findings) const {
    if (findings.empty()) {
        return {text(QT_TRANSLATE_NOOP("vantorra::Copilot", "Nothing to reclaim right now")),
                text(QT_TRANSLATE_NOOP("vantorra::Copilot",
                                       "I scanned for caches, build artifacts, trash and "
                                       "duplicates and found nothing clearly safe to remove. "
                                       "Your disk is already tidy."))};
    }
    std::int64_t n = 0, m = 0, safeBytes = 0, reviewBytes = 0;
    // Only the low tier counts as pre-selected; every other tier goes to the review group. Low
    // findings of 100 and 200 bytes plus a review finding of 50 give n = 2, safeBytes = 300, m = 1
    // and reviewBytes = 50, and the headline shows the sum, 350.
    for (const auto& f : findings) {
        if (f.tier == RiskTier::low) {
            ++n;
            safeBytes += f.sizeBytes;
        } else {
            ++m;
            reviewBytes += f.sizeBytes;
        }
    }
    CopilotBriefing b;
    b.headline = QCoreApplication::translate("vantorra::Copilot", "Up to %1 looks reclaimable")
                     .arg(QString::fromStdString(Format::bytes(safeBytes + reviewBytes)))
                     .toStdString();
    if (n > 0) {
        b.body = text(n == 1 ? QT_TRANSLATE_NOOP("vantorra::Copilot",
                                                 "I pre-selected %1 item worth %2 that are safe "
                                                 "to reclaim right now (caches, trash, temp "
                                                 "files — all rebuilt on demand). ")
                             : QT_TRANSLATE_NOOP("vantorra::Copilot",
                                                 "I pre-selected %1 items worth %2 that are safe "
                                                 "to reclaim right now (caches, trash, temp "
                                                 "files — all rebuilt on demand). "),
                      n, Format::bytes(safeBytes));
    } else {
        // An empty list has already returned, so n == 0 means m > 0 and the review sentence
        // follows. The trailing space separates the two.
        b.body = text(QT_TRANSLATE_NOOP("vantorra::Copilot", "I found no auto-safe items. "));
    }
    if (m > 0) {
        b.body += text(m == 1 ? QT_TRANSLATE_NOOP("vantorra::Copilot",
                                                  "%1 more item (%2) need your review before I "
                                                  "touch them — nothing there is pre-selected.")
                              : QT_TRANSLATE_NOOP("vantorra::Copilot",
                                                  "%1 more items (%2) need your review before I "
                                                  "touch them — nothing there is pre-selected."),
                       m, Format::bytes(reviewBytes));
    }
    return b;
}

namespace {

constexpr const char* kRecentNote =
    QT_TRANSLATE_NOOP("vantorra::Copilot",
                      " Heads up: this contains files modified in the last 14 days, so I left it "
                      "unchecked. Confirm you don't need them before reclaiming.");
constexpr const char* kReviewNote = QT_TRANSLATE_NOOP(
    "vantorra::Copilot", " This is a review-tier item, so it is never pre-selected — you decide.");

// Sizes are in UTF-8 bytes, the unit of std::string::size(), so the dash in the English review
// note counts as three. The change note is measured with a sample age filled in: " Last changed
// 11mo ago." makes 23 bytes in English.
struct NoteLengths {
    std::size_t recent, review, change;
};

// Measured once: the translation is in place before the first card is sized.
const NoteLengths& noteLengths() {
    static const NoteLengths lengths{
        text(kRecentNote).size(), text(kReviewNote).size(),
        static_cast<std::size_t>(
            QCoreApplication::translate("vantorra::Copilot", " Last changed %1.")
                .arg(QStringLiteral("11mo ago"))
                .toUtf8()
                .size())};
    return lengths;
}

}  // namespace

// The conditions mirror explain(): a note added or reordered there has to be added here as well,
// or the cards are sized for a different text. The age is not formatted, so a shorter one such as
// "2d ago" leaves the result a little too large.
std::size_t RuleBasedCopilot::explanationLength(const Finding& finding) const {
    const NoteLengths& notes = noteLengths();
    std::size_t n = finding.description.size();
    if (finding.containsRecentFiles)
        n += notes.recent;
    else if (finding.tier == RiskTier::review)
        n += notes.review;
    if (finding.lastModified) n += notes.change;
    return n;
}

std::string RuleBasedCopilot::explain(const Finding& finding) const {
    return explain(finding, QDateTime::currentDateTime());
}

std::string RuleBasedCopilot::explain(const Finding& finding, const QDateTime& now) const {
    std::string out = finding.description;
    // At most one of these two notes is added. Recent files take precedence, so a review-tier
    // finding that contains some gets the recent-files note and not the review one.
    if (finding.containsRecentFiles)
        out += text(kRecentNote);
    else if (finding.tier == RiskTier::review)
        out += text(kReviewNote);
    if (finding.lastModified)
        out += QCoreApplication::translate("vantorra::Copilot", " Last changed %1.")
                   .arg(QString::fromStdString(Format::ago(finding.lastModified, now)))
                   .toStdString();
    return out;
}

std::vector<std::string> RuleBasedCopilot::summaryLines(
    const std::vector<Finding>& findings) const {
    // Pointers are sorted so that neither the caller's list nor its strings are copied; they stay
    // valid because findings outlives this call. The stable sort keeps findings of equal size in
    // their input order, which makes the four chosen lines repeatable.
    std::vector<const Finding*> bySize;
    bySize.reserve(findings.size());
    for (const auto& f : findings) bySize.push_back(&f);
    std::stable_sort(bySize.begin(), bySize.end(), [](const Finding* a, const Finding* b) {
        return a->sizeBytes > b->sizeBytes;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < bySize.size() && i < 4; ++i) {
        const Finding& f = *bySize[i];
        std::string line = riskTierMark(f.tier) + " " + Format::bytes(f.sizeBytes) + " · " +
                           f.name + " · " + clutterCategoryLabel(f.category);
        if (f.tier == RiskTier::review) line += " — review first";
        if (f.containsRecentFiles) line += " (has recent files)";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vantorra
