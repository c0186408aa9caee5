// Record arrays: search positions, insertion after equal keys, growth and
// the shrink rule, key ownership.
#include "common/containers/record_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vard {
namespace {

// The tag tells apart records whose keys are equal, so a test can see which copy lands where.
struct Item {
    char key;
    int tag;
};
// Returns the key difference: negative, zero or positive as a sorts before, with or after b.
struct ItemCompare {
    int operator()(const Item& a, const Item& b) const { return a.key - b.key; }
};
// Counts comparisons so the one-comparison rule for keys past the end shows.
struct CountingCompare {
    // Points at a counter owned by the test, so the count stays visible through any copy of the
    // comparator the array keeps.
    int* calls;
    int operator()(const Item& a, const Item& b) const {
        ++*calls;
        return a.key - b.key;
    }
};

// Each case searches b, d, f and checks the answer, the index (the match, or where the key would
// go) and a ceiling on comparisons; 'z' and 'f' must take one comparison, against the last record.
TEST(RecordArray, SearchAnswersPositionAndComparisonCount) {
    struct Case {
        char key;
        bool found;
        std::size_t index;
        int maxCalls;
    };
    const Case cases[] = {
        {'d', true, 1, 3}, {'e', false, 2, 3}, {'z', false, 3, 1},
        {'f', true, 2, 1}, {'a', false, 0, 3}, {'b', true, 0, 3},
    };
    for (const Case& c : cases) {
        int calls = 0;
        common::SortedRecordArray<Item, CountingCompare> a(4, CountingCompare{&calls});
        for (char k : {'b', 'd', 'f'}) a.Append({k, 0});
        // Only the comparisons made by Search are counted, not any made while appending.
        calls = 0;
        // The sentinel 99 shows that Search writes the index even when the key is missing.
        std::size_t index = 99;
        EXPECT_EQ(a.Search({c.key, 0}, index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_LE(calls, c.maxCalls) << c.key;
    }
    // On an empty array Search answers false and index 0.
    common::SortedRecordArray<Item, ItemCompare> empty(4);
    std::size_t index = 7;
    EXPECT_FALSE(empty.Search({'a', 0}, index));
    EXPECT_EQ(index, 0u);
}

TEST(RecordArray, InsertSortedPlacesEqualKeyAfterTheOneMet) {
    common::SortedRecordArray<Item, ItemCompare> a(4);
    for (char k : {'b', 'd', 'f'}) a.InsertSorted({k, 0});
    // The second 'd' goes to index 2, after the 'd' at 1, and 'f' moves up to 3.
    EXPECT_EQ(a.InsertSorted({'d', 1}), 2u);
    ASSERT_EQ(a.Count(), 4u);
    EXPECT_EQ(a[1].tag, 0);
    EXPECT_EQ(a[2].tag, 1);
    EXPECT_EQ(a[3].key, 'f');
    // In a run of equal keys the new one goes after the one the binary search
    // met (the middle one here), not after the last of the run.
    common::SortedRecordArray<Item, ItemCompare> run(8);
    // Append skips the ordering, so the run of equal keys is laid down exactly: b, d1, d2, d3, f.
    for (Item it : {Item{'b', 0}, Item{'d', 1}, Item{'d', 2}, Item{'d', 3}, Item{'f', 0}})
        run.Append(it);
    // The search over indices 0 to 4 meets index 2 (d2) first, so the new record goes to 3: tags
    // 0, 1, 2, 9, 3, 0.
    EXPECT_EQ(run.InsertSorted({'d', 9}), 3u);
    std::string tags;
    for (const Item& it : run) tags += static_cast<char>('0' + it.tag);
    EXPECT_EQ(tags, "012930");
    // Unsorted input comes out sorted.
    common::SortedRecordArray<Item, ItemCompare> b(2);
    for (char k : std::string("qwertyuiop")) b.InsertSorted({k, 0});
    std::string order;
    for (const Item& it : b) order += it.key;
    EXPECT_EQ(order, "eiopqrtuwy");
}

TEST(RecordArray, GrowsByDeltaShrinksToFitAndFreesWhenEmpty) {
    common::RecordArray<int> a(64);
    for (int i = 0; i < 128; ++i) a.Append(i);
    EXPECT_EQ(a.Capacity(), 128u);
    while (a.Count() > 64) a.DeleteAt(0);
    EXPECT_EQ(a.Capacity(), 128u);  // 64 + 64 is not below 128
    // The 63 left plus the delta of 64 make 127, below 128, so the capacity shrinks to exactly the
    // count; the 65 deletions from the front leave 65 first.
    a.DeleteAt(0);
    EXPECT_EQ(a.Count(), 63u);
    EXPECT_EQ(a.Capacity(), 63u);
    EXPECT_EQ(a[0], 65);
    while (!a.Empty()) a.DeleteAt(a.Count() - 1);
    EXPECT_EQ(a.Capacity(), 0u);
    a.Append(5);
    EXPECT_EQ(a.Capacity(), 64u);
    a.Clear();
    EXPECT_EQ(a.Capacity(), 0u);
}

TEST(RecordArray, InsertMiddleAndNextIteration) {
    common::RecordArray<int> a(3);
    for (int i : {1, 2, 4, 5}) a.Append(i);
    a.InsertAt(2, 3);
    a.InsertAt(0, 0);
    std::vector<int> seen;
    std::size_t index = 0;
    while (int* p = a.Next(index)) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(index, 0u);
    // Inserting a record that lives inside the array while it grows.
    common::RecordArray<int> b(1);
    b.Append(7);
    // Growth from a capacity of 1 happens while b[0] is the inserted value, and both copies still
    // read 7.
    b.InsertAt(0, b[0]);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 7);
}

struct Named {
    char* key;
    int value;
};

TEST(StringKeyedArray, OrdersByBytesAndOwnsKeys) {
    common::StringKeyedArray<Named> a(64);
    for (const char* k : {"beta", "Alpha", "alpha", "\xe9t\xe9"})
        a.InsertSorted({common::DuplicateText(k), 0});
    std::vector<std::string> keys;
    for (const Named& n : a) keys.emplace_back(n.key);
    // Upper case sorts before lower case, and the key whose first byte is above 127 sorts last, so
    // bytes compare as unsigned.
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "alpha", "beta", "\xe9t\xe9"}));
    std::size_t index;
    EXPECT_TRUE(a.SearchKey("beta", index));
    EXPECT_EQ(index, 2u);
    // The key search is case-sensitive.
    EXPECT_FALSE(a.SearchKey("ALPHA", index));
    a.DisposeAt(0);
    EXPECT_EQ(a.Count(), 3u);
    a.Done();
    EXPECT_EQ(a.Count(), 0u);
}

}  // namespace
}  // namespace vard
