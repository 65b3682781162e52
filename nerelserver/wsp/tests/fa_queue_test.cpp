// The fetch agent's request ring: appends, removals that close the gap (also across the wrap), and
// where the current slot points afterwards; the agent's configuration limits.
#include "fa_queue.h"
#include "fetchagent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<int16_t> contents(const fa_Queue &q)
{
    std::vector<int16_t> out;
    if (q.start < 0)
        return out;
    for (int16_t s = q.start;; s = (int16_t)((s + 1) % FA_Q_SIZE)) {
        out.push_back(q.slots[s]);
        if (s == q.end)
            break;
    }
    return out;
}

// A ring whose oldest entry sits in the given slot, holding the given method indexes.
fa_Queue ringAt(int16_t start, std::vector<int16_t> methods)
{
    fa_Queue q;
    fa_Q_init(&q);
    q.start = start;
    q.end = (int16_t)((start + methods.size() - 1) % FA_Q_SIZE);
    for (size_t i = 0; i < methods.size(); ++i)
        q.slots[(start + i) % FA_Q_SIZE] = methods[i];
    return q;
}
} // namespace

TEST(FaQueue, AppendsInOrderRefusesNoneAndAFullRing)
{
    fa_Queue q;
    fa_Q_init(&q);
    EXPECT_TRUE(fa_Q_empty(&q));
    EXPECT_EQ(0, fa_Q_InsertElement(&q, -1, -1));
    EXPECT_EQ(0, fa_Q_RemoveElement(&q, 3));
    for (int16_t m = 0; m < FA_Q_SIZE; ++m)
        ASSERT_EQ(1, fa_Q_InsertElement(&q, -1, m)) << m;
    // Every slot holds an entry: the next is refused.
    EXPECT_EQ(0, fa_Q_InsertElement(&q, -1, 100));
    EXPECT_EQ(0, q.start);
    EXPECT_EQ(FA_Q_SIZE - 1, q.end);
    EXPECT_EQ(17, fa_Q_find(&q, 17));
    EXPECT_EQ(-1, fa_Q_find(&q, 100));
    // Removing every entry empties it: both ends -1.
    for (int16_t m = 0; m < FA_Q_SIZE; ++m)
        ASSERT_EQ(1, fa_Q_RemoveElement(&q, m));
    EXPECT_TRUE(fa_Q_empty(&q));
    EXPECT_EQ(-1, q.end);
    EXPECT_EQ(1, fa_Q_InsertElement(&q, -1, 5));
    EXPECT_EQ(0, q.start);
}

TEST(FaQueue, InsertAtAPositionMovesTheLaterEntriesOn)
{
    fa_Queue q = ringAt(98, {1, 2, 3});
    ASSERT_EQ(1, fa_Q_InsertElement(&q, 99, 7));
    EXPECT_EQ((std::vector<int16_t>{1, 7, 2, 3}), contents(q));
    EXPECT_EQ(1, q.end);
}

struct RemoveCase {
    const char *what;
    int16_t start;
    std::vector<int16_t> methods;
    int16_t curr; // slot, -1 none
    int16_t remove;
    std::vector<int16_t> after;
    int16_t currAfter;
    int16_t endAfter;
};

class FaQueueRemove : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(FaQueueRemove, ClosesTheGapAndKeepsTheCurrentRequest)
{
    const RemoveCase &c = GetParam();
    fa_Queue q = ringAt(c.start, c.methods);
    q.curr = c.curr;
    ASSERT_EQ(1, fa_Q_RemoveElement(&q, c.remove));
    EXPECT_EQ(c.after, contents(q));
    EXPECT_EQ(c.currAfter, q.curr);
    EXPECT_EQ(c.endAfter, q.end);
    for (int16_t s = 0; s < FA_Q_SIZE; ++s) {
        if (fa_Q_find(&q, q.slots[s]) != s) {
            EXPECT_EQ(-1, q.slots[s]) << "slot " << s << " outside the ring still holds an entry";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaQueueRemove,
    ::testing::Values(
        // The oldest, while current: the current slot follows the new oldest entry.
        RemoveCase{"oldest current", 0, {10, 11, 12}, 0, 10, {11, 12}, 1, 2},
        // The middle one while the last is current: no current request any more.
        RemoveCase{"middle, last current", 0, {10, 11, 12}, 2, 11, {10, 12}, -1, 1},
        // The middle one while it is current: the request moving into its slot is current.
        RemoveCase{"middle current", 0, {10, 11, 12}, 1, 11, {10, 12}, 1, 1},
        // The last one while it is current: none.
        RemoveCase{"last current", 0, {10, 11, 12}, 2, 12, {10, 11}, -1, 1},
        // An entry after the current one: the current stays.
        RemoveCase{"after current", 0, {10, 11, 12, 13}, 1, 12, {10, 11, 13}, 1, 2},
        // An entry before the current (not the last): it moves back with its request.
        RemoveCase{"before current", 0, {10, 11, 12, 13}, 2, 11, {10, 12, 13}, 1, 2},
        // A wrapped ring (98..1): slot 99 goes, slots 0 and 1 move to 99 and 0, the end to 0.
        RemoveCase{"wrapped", 98, {10, 11, 12, 13}, -1, 11, {10, 12, 13}, -1, 0},
        // Current across the wrap: slot 0's request moves to 99 and stays current.
        RemoveCase{"wrapped current", 98, {10, 11, 12, 13}, 0, 11, {10, 12, 13}, 99, 0},
        // The newest of a ring ending in slot 0: the end goes back to 99.
        RemoveCase{"end at zero", 97, {10, 11, 12, 13}, -1, 13, {10, 11, 12}, -1, 99}),
    [](const ::testing::TestParamInfo<RemoveCase> &i) {
        std::string n = i.param.what;
        for (char &ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

TEST(FaQueue, AnIndexNotInTheRingIsRefusedAndChangesNothing)
{
    fa_Queue q = ringAt(5, {1, 2, 3});
    q.curr = 6;
    EXPECT_EQ(0, fa_Q_RemoveElement(&q, 9));
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3}), contents(q));
    EXPECT_EQ(6, q.curr);
}

namespace {
int initDone(uint8_t) { return 1; }
} // namespace

// The three configuration bytes (users, method entries per user, retries) each replace their
// default only within the table's size: {20, 0, 9} keeps 10 users and 6 retries and gives no method
// entries. The stack need not run: the limits are taken before the start is posted.
TEST(FetchAgentLimits, EachByteReplacesItsDefaultOnlyWithinItsLimit)
{
    const struct {
        bool given;
        uint8_t limits[3];
        uint8_t expected[3];
    } rows[] = {
        {true, {20, 0, 9}, {10, 0, 6}},
        {true, {3, 4, 5}, {3, 4, 5}},
        {true, {10, 10, 6}, {10, 10, 6}},
        {true, {11, 11, 7}, {10, 10, 6}},
        {false, {0, 0, 0}, {10, 10, 6}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.limits[0]) + "," + std::to_string(row.limits[1]) + "," +
                     std::to_string(row.limits[2]));
        wapFA_initialize(row.given ? row.limits : nullptr, initDone);
        uint8_t out[3] = {0, 0, 0};
        ASSERT_EQ(1, wapFA_get_ConfigParams(out));
        EXPECT_EQ(row.expected[0], out[0]);
        EXPECT_EQ(row.expected[1], out[1]);
        EXPECT_EQ(row.expected[2], out[2]);
    }
    const uint8_t few[3] = {2, 2, 2};
    EXPECT_EQ(0, wapFA_initialize(few, nullptr)); // no callback: refused, nothing changes
    uint8_t out[3] = {0, 0, 0};
    ASSERT_EQ(1, wapFA_get_ConfigParams(out));
    EXPECT_EQ(10, out[0]);
    EXPECT_EQ(0, wapFA_get_ConfigParams(nullptr));
}
