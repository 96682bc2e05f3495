// What the searches keep of the rows they find: the index the lot enquiries
// find their lines by, against a plain map, and the kept texts.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/cp1252.h"
#include "core/movement_record.h"
#include "core/movement_view.h"
#include "enquiries/kept_records.h"

namespace veltrano {
namespace {

// Texts of every size a stored lot or beer type can have, many alike but for
// one byte, found from views into buffers whose bytes around them differ.
TEST(TextPairIndex, FindsEveryPairByItsOwnBytesOnly) {
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t a = 0; a <= 20; ++a) {
        for (std::size_t b : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 100}) {
            std::string x(a, 'L'), y(b, 'B');
            pairs.emplace_back(x, y);
            // The same sizes, one byte different at each end and in the middle.
            for (std::size_t at : {std::size_t{0}, a / 2, a == 0 ? 0 : a - 1}) {
                if (a == 0) break;
                std::string z = x;
                z[at] = static_cast<char>('a' + rng() % 26);
                pairs.emplace_back(z, y);
            }
            if (b > 0) {
                std::string z = y;
                z[b - 1] = '\xE8';  // a stored Windows-1252 letter
                pairs.emplace_back(x, z);
            }
        }
    }
    // The same bytes split differently between the two texts are another pair.
    pairs.emplace_back("AB", "C");
    pairs.emplace_back("A", "BC");

    std::map<std::pair<std::string, std::string>, std::size_t> expected;
    TextPairIndex index;
    std::size_t lines = 0;
    for (const auto& p : pairs) {
        if (expected.count(p) != 0) continue;
        expected[p] = lines;
        // Each added from a buffer of its own, with other bytes around it.
        const std::string buffer = "####" + p.first + "%%%%%%%%" + p.second + "$$$$$$$$";
        index.add(std::string_view(buffer).substr(4, p.first.size()),
                  std::string_view(buffer).substr(12 + p.first.size(), p.second.size()), lines);
        ++lines;
    }
    ASSERT_GT(lines, 1024u);  // the table grew on the way
    for (const auto& [p, line] : expected) {
        const std::string buffer = "\n" + p.first + "\t" + p.second + "\r\n\r\n\r\n\r\n";
        EXPECT_EQ(index.find(std::string_view(buffer).substr(1, p.first.size()),
                             std::string_view(buffer).substr(2 + p.first.size(), p.second.size())),
                  line)
            << p.first << "|" << p.second;
    }
    // Pairs never added are not found.
    for (const auto& [x, y] : std::vector<std::pair<std::string, std::string>>{
             {"LLLL",
              "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
             {"LLLLLLLLLLLLLLLLLLLLL", ""},
             {"ABC", ""},
             {"", "ABC"},
             {"L", "b"}}) {
        EXPECT_EQ(index.find(x, y), TextPairIndex::npos) << x << "|" << y;
    }
}

TEST(TextPairIndex, FindOrAddMakesALineOnlyForANewPair) {
    TextPairIndex index;
    int made = 0;
    auto make = [&] { return static_cast<std::size_t>(made++); };
    EXPECT_EQ(index.findOrAdd("L2023-1", "BIONDA", make), 0u);
    EXPECT_EQ(index.findOrAdd("L2023-1", "ROSSA", make), 1u);
    EXPECT_EQ(index.findOrAdd("L2023-1", "BIONDA", make), 0u);
    EXPECT_EQ(made, 2);
}

// Texts of every size, short ones copied as fixed blocks, over several blocks
// of kept text: each reads back as its trimmed field, none spoilt by the next.
TEST(KeptRows, EveryKeptTextReadsBackAsItsField) {
    using L = MovementRecord::Layout;
    struct Row {
        int n = 0;
    };
    KeptRows<Row> kept;
    std::vector<std::pair<KeptRows<Row>::Text, std::string>> texts;
    std::mt19937 rng(3);
    for (int k = 0; k < 6000; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.ANNOTA = std::string(rng() % 80, static_cast<char>('a' + k % 26)) + "\xC3\xA8";
        r.NUMDOC = std::to_string(k);
        MovementPad(r);
        const Bytes bytes = r.encode();
        const MovementView m{ByteSpan{bytes}};
        for (const auto& [offset, width] :
             {std::pair{L::ANNOTA, L::wANNOTA}, std::pair{L::NUMDOC, L::wNUMDOC},
              std::pair{L::LMOSTO, L::wLMOSTO}}) {
            texts.emplace_back(kept.keepText(m, offset, width), m.text(offset, width));
        }
    }
    for (const auto& [t, expected] : texts)
        ASSERT_EQ(kept.text(t), expected);
}

}  // namespace
}  // namespace veltrano
