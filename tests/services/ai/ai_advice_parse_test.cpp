/*
 * Checks how a model's reply text becomes advice. First the JSON object is cut out of fences and
 * prose, then its summary, ranking and candidates are read entry by entry. A reply that does not
 * decode is not an error: its own text becomes the summary and the lists stay empty. The cases
 * also cover size, nesting depth and invalid bytes, since a reply can hold anything.
 */
#include "services/ai/ai_client.h"

#include <gtest/gtest.h>

using namespace vantorra;

TEST(ParseAiAdvice, ExtractsTheObjectFromWhateverSurroundsIt) {
    struct Case {
        std::string reply;
        std::optional<std::string> object;
    };
    // A nested object must come out whole, up to its outer closing brace. A closing brace that
    // only occurs before the opening one gives no object.
    const std::vector<Case> cases = {
        {"```json\n{\"summary\":\"a\"}\n```", "{\"summary\":\"a\"}"},
        {"```\n{\"a\":1}```trailing", "{\"a\":1}"},
        {"  {\"a\":1}  ", "{\"a\":1}"},
        {"Here you go: {\"a\":{\"b\":2}} hope it helps", "{\"a\":{\"b\":2}}"},
        {"no braces here", std::nullopt},
        {"} backwards {", std::nullopt},
        {"{", std::nullopt},
        {"```JSON   {\"x\":\"```\"}",
         std::nullopt},  // cut at the last fence: no closing brace left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(_extractJsonObject(c.reply), c.object);
    }
}

TEST(ParseAiAdvice, ReadsWellFormedAdviceAndSkipsBadEntries) {
    // Entries with an empty, absent or non-string id are dropped, as is the bare string. A reason
    // that is not a string only becomes empty, so the last ranking entry survives.
    const auto a = parseAiAdvice(R"(```json
{"summary": "  Clear the caches.  ",
 "ranking": [{"id": "f-2", "reason": " big "}, {"id": ""}, {"reason": "no id"}, "f-9", {"id": 7},
             {"id": " f-1", "reason": 3}],
 "additional_candidates": [{"path": "  /tmp/x/cache/ ", "reason": "regenerable"}, {"path": "   "},
                           {"path": 5}, [], {"path": "/tmp/y"}]}
```)");
    EXPECT_EQ(a.summary, "Clear the caches.");
    ASSERT_EQ(a.ranking.size(), 2u);
    EXPECT_EQ(a.ranking[0], (AiRanking{"f-2", "big"}));
    // The id keeps its leading space while reasons are trimmed, so it is compared with finding ids
    // exactly as the model wrote it.
    EXPECT_EQ(a.ranking[1], (AiRanking{" f-1", ""}));
    ASSERT_EQ(a.candidates.size(), 2u);
    // Outer spaces are trimmed from the path, but the trailing slash stays; the advisor normalizes
    // it when it looks up the node.
    EXPECT_EQ(a.candidates[0], (AiCandidate{"/tmp/x/cache/", "regenerable"}));
    EXPECT_EQ(a.candidates[1], (AiCandidate{"/tmp/y", ""}));
}

TEST(ParseAiAdvice, UntrustedRepliesNeverFail) {
    struct Case {
        std::string reply;
        std::string summary;
    };
    const std::string huge(size_t{5} * 1024 * 1024, 'x');
    // There are two outcomes: text that does not decode is shown as the summary, while valid JSON
    // that is not an object gives an empty one. Fields of the wrong type count as absent. The
    // length 16 is passed explicitly because the expected string contains a NUL, where a plain
    // literal would end.
    const std::vector<Case> cases = {
        {"  Just prose, nothing else.  ", "Just prose, nothing else."},
        {"[]", ""},
        {"42", ""},
        {"\"quoted\"", ""},
        {"{not json at all}", "{not json at all}"},
        {"[{\"a\":1}]", ""},  // an object inside an array decodes, but the reply is an array
        {"{\"summary\": [1,2], \"ranking\": {}, \"additional_candidates\": \"x\"}", ""},
        {"{\"summary\":\"tab\\tbell\\u0007nul\\u0000end\"}",
         std::string("tab\tbell\x07nul\0end", 16)},
        {huge, huge},
        {"{\"summary\":\"" + huge + "\"}", huge},
        {std::string(300000, '{') + std::string(300000, '}'),
         std::string(300000, '{') + std::string(300000, '}')},
        {"{\"summary\":\"\xff\xfe\"}", "{\"summary\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        // The trace is cut short so that a failure does not print megabytes.
        SCOPED_TRACE(c.reply.substr(0, 60));
        const auto a = parseAiAdvice(c.reply);
        EXPECT_EQ(a.summary, c.summary);
        EXPECT_TRUE(a.ranking.empty());
        EXPECT_TRUE(a.candidates.empty());
    }
}

TEST(ParseAiAdvice, KeepsOnlyTheFirstEntriesOfEachList) {
    std::string reply = R"({"summary":"s","ranking":[)";
    // One thousand entries must exceed kMaxAdviceEntries for the cut to show. The checks below
    // then prove that the head of each list is kept.
    for (int i = 0; i < 1000; ++i)
        reply += (i ? "," : "") + std::string(R"({"id":"f-)") + std::to_string(i) + R"("})";
    reply += R"(],"additional_candidates":[)";
    for (int i = 0; i < 1000; ++i)
        reply += (i ? "," : "") + std::string(R"({"path":"/p/)") + std::to_string(i) + R"("})";
    reply += "]}";
    const auto a = parseAiAdvice(reply);
    ASSERT_EQ(a.ranking.size(), kMaxAdviceEntries);
    ASSERT_EQ(a.candidates.size(), kMaxAdviceEntries);
    EXPECT_EQ(a.ranking.front().id, "f-0");
    EXPECT_EQ(a.candidates.back().path, "/p/" + std::to_string(kMaxAdviceEntries - 1));
}

TEST(ParseAiAdvice, DeeplyNestedAdviceIsReadAsText) {
    const std::string deep = std::string(140000, '[') + std::string(140000, ']');
    // The second reply has prose around the object, and the expected summary is the whole reply
    // with that prose, not just the object cut out of it.
    const std::vector<std::string> replies = {
        R"({"summary":"s","ranking":)" + deep + R"(,"additional_candidates":[]})",
        R"(Here: {"summary":"s","x":{"y":)" + deep + R"(,"z":1}} done)",
    };
    for (const auto& reply : replies) {
        const auto a = parseAiAdvice(reply);
        EXPECT_EQ(a.summary, reply);  // the reply's own text, as for any that does not decode
        EXPECT_TRUE(a.ranking.empty());
        EXPECT_TRUE(a.candidates.empty());
    }
}
