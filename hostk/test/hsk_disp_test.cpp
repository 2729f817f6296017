// Machines, event dispatch and lists.
#include "hsk_fixture.h"

#include <atomic>
#include <map>
#include <thread>

using namespace hsktest;

namespace {

// Checks the library's message path from end to end: a machine registers an id and gets a
// semaphore handle, a send or broadcast puts a copy of the event on its queue and raises the
// semaphore count, and the machine waits on the semaphore before it retrieves the event. Waiting
// takes a count and retrieving takes an event, so the two must be paired by the caller, which the
// threaded test checks under load. The list tests then drive two intrusive lists over one small
// array of items. Each test starts with a library that the base fixture has initialised again, so
// ids and counts do not carry over.
class Disp : public HskTest {};

TEST_F(Disp, RegistrationRulesAndReservedIds) {
    HostWaitHandle *s = HsK_DispReg(MAIN);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, static_cast<uint32_t>(HSK_HANDLE_SEMAPHORE));
    EXPECT_EQ(HsK_DispReg(MAIN), s) << "a second registration gets the same semaphore";
    for (MachID bad : {0u, 254u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(HsK_DispReg(bad), nullptr) << bad;
    // BRD1 is a valid id but has not been registered in this test, so there is nothing to remove.
    EXPECT_EQ(HsK_DispRemove(BRD1), HSK_BAD_ARG);
    EXPECT_EQ(HsK_DispRemove(0xFFFFFFFFu), HSK_BAD_ARG) << "a free row is not a machine";

    // 256 rows: MAIN and 255 more, then none.
    for (MachID m = 1000; m < 1255; ++m) ASSERT_NE(HsK_DispReg(m), nullptr) << m;
    // MAIN plus ids 1000 to 1254 make 1 + 255 = 256 registrations, so id 2000 finds no row.
    EXPECT_EQ(HsK_DispReg(2000), nullptr);
    EXPECT_EQ(HsK_DispRemove(1100), 0);
    EXPECT_NE(HsK_DispReg(2000), nullptr) << "a removed machine's row is free again";
}

TEST_F(Disp, SendChecksAndDelivery) {
    HostWaitHandle *main = HsK_DispReg(MAIN);
    ASSERT_NE(HsK_DispReg(BRD1), nullptr);
    std::vector<uint8_t> full(HSK_MAX_EVENT_DATA);
    // The values repeat only after 256 bytes because 7 is odd, so bytes that are shifted or cut
    // short show up in the comparison below.
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 7);
    HostEvent big = event(9, full);

    // Each row has one thing wrong. A length one over the maximum or an unknown source gives
    // HSK_BAD_ARG, while an unknown destination gives HSK_UNREGISTERED. HSK_SYSTEM is refused here
    // as a destination although it is accepted below as a source.
    struct Case {
        MachID src, dst;
        uint16_t length;
        int result;
    } cases[] = {
        {BRD1, MAIN, 1501, HSK_BAD_ARG},       {id("XXXX"), MAIN, 0, HSK_BAD_ARG},
        {BRD1, id("NONE"), 0, HSK_UNREGISTERED}, {BRD1, 0xFFFFFFFFu, 0, HSK_UNREGISTERED},
        {BRD1, HSK_SYSTEM, 0, HSK_UNREGISTERED}, {0xFFFFFFFFu, MAIN, 0, HSK_BAD_ARG},
    };
    for (const auto &c : cases) {
        big.length = c.length;
        EXPECT_EQ(HsK_SendEvent(c.src, c.dst, &big), c.result) << c.src << "->" << c.dst;
    }
    EXPECT_EQ(HsK_SendEvent(BRD1, MAIN, nullptr), HSK_BAD_ARG);
    EXPECT_EQ(sem_count(main), 0) << "refused sends queue nothing";

    // The loop left the length of its last case in the shared event, so the full length has to be
    // set again before the real send.
    big.length = HSK_MAX_EVENT_DATA;
    ASSERT_EQ(HsK_SendEvent(BRD1, MAIN, &big), 0);
    HostEvent sys = event(-3, {1, 2, 3});
    ASSERT_EQ(HsK_SendEvent(HSK_SYSTEM, MAIN, &sys), 0) << "the system source needs no registration";
    EXPECT_EQ(sem_count(main), 2);
    EXPECT_EQ(main->lastSource, HSK_SYSTEM);
    EXPECT_EQ(main->lastDestination, MAIN);

    HostEvent got;
    ASSERT_EQ(HsK_RetrieveEvent(MAIN, &got), 0);
    EXPECT_EQ(got.source, BRD1) << "the library sets the source";
    EXPECT_EQ(got.code, 9);
    ASSERT_EQ(got.length, HSK_MAX_EVENT_DATA);
    EXPECT_EQ(std::memcmp(got.data, full.data(), full.size()), 0) << "1500 bytes delivered whole";
    ASSERT_EQ(HsK_RetrieveEvent(MAIN, &got), 0);
    EXPECT_EQ(got.source, HSK_SYSTEM);
    EXPECT_EQ(got.code, -3);
    EXPECT_EQ(got.length, 3);
    EXPECT_EQ(HsK_RetrieveEvent(MAIN, &got), HSK_EMPTY);
    // Both events are gone but the count is still 2, because only a wait lowers it. A consumer
    // that retrieved without waiting would later be woken for an empty queue.
    EXPECT_EQ(sem_count(main), 2) << "retrieving does not touch the semaphore";
    // A machine that is not registered gives HSK_BAD_ARG, unlike a registered one with an empty
    // queue, which gives HSK_EMPTY.
    EXPECT_EQ(HsK_RetrieveEvent(BRD2, &got), HSK_BAD_ARG);
    EXPECT_EQ(HsK_RetrieveEvent(MAIN, nullptr), HSK_BAD_ARG);
}

TEST_F(Disp, AllButSenderAndBroadcastPattern) {
    HostWaitHandle *main = HsK_DispReg(MAIN);
    HostWaitHandle *b1 = HsK_DispReg(BRD1);
    HostWaitHandle *b2 = HsK_DispReg(BRD2);
    HostWaitHandle *asy = HsK_DispReg(id("ASY0"));
    HostWaitHandle *br = HsK_DispReg(id("BRX1")); // shares two letters only
    HostEvent e = event(14);
    ASSERT_EQ(HsK_SendEvent(MAIN, HSK_ALL_BUT_SENDER, &e), 0);
    EXPECT_EQ(sem_count(main), 0);
    for (HostWaitHandle *h : {b1, b2, asy, br}) EXPECT_EQ(sem_count(h), 1);
    EXPECT_EQ(b2->lastSource, MAIN);
    EXPECT_EQ(b2->lastDestination, BRD2);

    HostEvent b = event(32);
    // The pattern is compared byte by byte: 42 52 44 are the letters BRD and the zero last byte
    // matches anything. BRD2 matches, BRX1 differs in the third byte, and BRD1 matches but is the
    // sender.
    ASSERT_EQ(HsK_BroadcastEvent(BRD1, 0x42524400u, &b), 0);
    EXPECT_EQ(sem_count(b1), 1) << "not to the sender";
    EXPECT_EQ(sem_count(b2), 2);
    EXPECT_EQ(sem_count(main), 0);
    EXPECT_EQ(sem_count(asy), 1);
    EXPECT_EQ(sem_count(br), 1);
    EXPECT_EQ(b2->lastSource, MAIN) << "a broadcast records no ids";

    // Only the last byte, 0x31 or the character 1, is compared, so BRD1 and BRX1 match and BRD2
    // does not. BRD1 is served this time because the sender is the system.
    ASSERT_EQ(HsK_BroadcastEvent(HSK_SYSTEM, 0x00000031u, &b), 0) << "zero bytes match anything";
    EXPECT_EQ(sem_count(b1), 2);
    EXPECT_EQ(sem_count(br), 2);
    EXPECT_EQ(sem_count(b2), 2);
    EXPECT_EQ(HsK_BroadcastEvent(id("NONE"), 0, &b), HSK_BAD_ARG);

    HostEvent got;
    ASSERT_EQ(HsK_RetrieveEvent(BRD2, &got), 0);
    EXPECT_EQ(got.code, 14);
    ASSERT_EQ(HsK_RetrieveEvent(BRD2, &got), 0);
    EXPECT_EQ(got.code, 32);
    EXPECT_EQ(got.source, BRD1);
}

TEST_F(Disp, RemoveFreesQueueAndRefusesLaterSends) {
    ASSERT_NE(HsK_DispReg(MAIN), nullptr);
    ASSERT_NE(HsK_DispReg(BRD1), nullptr);
    HostEvent e = event(1, {1});
    // Five events stay unread on purpose, so that the removal has a queue to discard and the new
    // registration could show leftovers.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(HsK_SendEvent(MAIN, BRD1, &e), 0);
    EXPECT_EQ(HsK_DispRemove(BRD1), 0);
    EXPECT_EQ(HsK_SendEvent(MAIN, BRD1, &e), HSK_UNREGISTERED);
    HostWaitHandle *again = HsK_DispReg(BRD1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sem_count(again), 0);
    HostEvent got;
    EXPECT_EQ(HsK_RetrieveEvent(BRD1, &got), HSK_EMPTY) << "a new registration starts empty";
}

// Machines on threads: producers send to consumers that wait on their semaphores; every event
// arrives once, in each producer's order, and broadcasts reach every consumer.
TEST_F(Disp, EventsBetweenMachinesOnThreads) {
    constexpr int kProducers = 4, kConsumers = 3, kEach = 2000;
    const MachID consumers[kConsumers] = {id("BRD1"), id("BRD2"), id("BRD3")};
    const MachID producers[kProducers] = {id("CMD0"), id("CMD1"), id("CMD2"), id("CMD3")};
    HostWaitHandle *sems[kConsumers];
    // All machines are registered before any thread starts, since a send to an unregistered
    // consumer fails and a broadcast would miss it.
    for (int c = 0; c < kConsumers; ++c) ASSERT_NE(sems[c] = HsK_DispReg(consumers[c]), nullptr);
    for (MachID p : producers) ASSERT_NE(HsK_DispReg(p), nullptr);

    // Each consumer thread writes only its own element, and the main thread reads them after the
    // joins, so no lock is needed.
    struct Seen {
        std::map<MachID, int64_t> last; // last sequence number per producer
        std::map<MachID, int> count;
        int broadcasts = 0;
        bool in_order = true;
    } seen[kConsumers];

    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            HostWaitHandle *w[1] = {sems[c]};
            for (;;) {
                if (WaitForMultipleObjects(1, w, 0, -1) != 0) return;
                HostEvent e;
                if (HsK_RetrieveEvent(consumers[c], &e) != 0) continue;
                if (e.code == 99) return;
                // Broadcasts carry no sequence number, so they are counted and left before the
                // data is read.
                if (e.code == 2) {
                    ++seen[c].broadcasts;
                    continue;
                }
                uint32_t seq;
                std::memcpy(&seq, e.data, 4);
                auto last = seen[c].last.find(e.source);
                // A producer's numbers reach one consumer in steps of three, such as 1, 4, 7, so
                // the check asks for a rise and not for the next number. An equal number would be
                // a duplicate and fails too.
                if (last != seen[c].last.end() && seq <= last->second) seen[c].in_order = false;
                seen[c].last[e.source] = seq;
                ++seen[c].count[e.source];
            }
        });
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < kEach; ++i) {
                HostEvent e = event(1);
                e.length = 4;
                std::memcpy(e.data, &i, 4);
                ASSERT_EQ(HsK_SendEvent(producers[p], consumers[i % kConsumers], &e), 0);
                if (i % 100 == 0) {
                    HostEvent b = event(2);
                    ASSERT_EQ(HsK_BroadcastEvent(producers[p], 0x42524400u, &b), 0);
                }
            }
        });
    // The producers stand behind the consumers in the vector. They must finish before the stop
    // event is sent, so that it is queued last and no consumer leaves with events unread.
    for (int p = 0; p < kProducers; ++p) threads[kConsumers + p].join();
    HostEvent stop = event(99);
    ASSERT_EQ(HsK_BroadcastEvent(HSK_SYSTEM, 0x42524400u, &stop), 0);
    for (int c = 0; c < kConsumers; ++c) threads[c].join();

    for (int c = 0; c < kConsumers; ++c) {
        EXPECT_TRUE(seen[c].in_order) << c;
        // Each producer broadcasts when i is 0, 100, up to 1900, which is 20 times, so four
        // producers give 80 for every consumer.
        EXPECT_EQ(seen[c].broadcasts, kProducers * kEach / 100) << c;
        // Each producer sent consumer c the sequence numbers i with i % kConsumers == c.
        int expect = 0;
        // For 2000 numbers and three consumers this gives 667, 667 and 666.
        for (int i = 0; i < kEach; ++i) expect += i % kConsumers == c;
        for (MachID p : producers) EXPECT_EQ(seen[c].count[p], expect) << c;
        EXPECT_EQ(sem_count(sems[c]), 0) << "one count per event";
    }
}

// ---------------------------------------------------------------------------------------------
// Lists.

struct Item {
    int value;
    // Keeps the link away from the start of the item, so the list calls work only if they apply
    // the offset given to HsK_ListInit.
    char pad[6];
    HskLink link;
};

class Lists : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        HsK_ListInit(&a_, offsetof(Item, link));
        HsK_ListInit(&b_, offsetof(Item, link));
        for (int i = 0; i < 4; ++i) items_[i] = Item{i, {}, {}};
    }
    // Walks the list in both directions and compares the results with each other and with the
    // stored count, so a broken back link or a wrong count is noticed even when the forward order
    // is right.
    std::vector<int> values(HskList *l) {
        std::vector<int> v;
        for (void *e = HsK_ListGetFirst(l); e; e = HsK_ListGetNext(l, e)) v.push_back(static_cast<Item *>(e)->value);
        std::vector<int> back;
        for (void *e = HsK_ListGetLast(l); e; e = HsK_ListGetPrev(l, e)) back.insert(back.begin(), static_cast<Item *>(e)->value);
        EXPECT_EQ(v, back) << "forward and backward walks agree";
        EXPECT_EQ(v.size(), l->count);
        return v;
    }
    HskList a_, b_;
    Item items_[4];
};

TEST_F(Lists, InsertRemoveAndForeignElements) {
    EXPECT_EQ(HsK_ListInsert(&a_, &items_[0], nullptr), 0);
    EXPECT_EQ(HsK_ListInsertTail(&a_, &items_[2]), 0);
    // The third argument is the element to insert before, so item 1 lands between 0 and 2.
    EXPECT_EQ(HsK_ListInsert(&a_, &items_[1], &items_[2]), 0);
    EXPECT_EQ(HsK_ListInsertHead(&b_, &items_[3]), 0);
    EXPECT_EQ(values(&a_), (std::vector<int>{0, 1, 2}));

    Item stray{9, {}, {}};
    EXPECT_EQ(HsK_ListInsert(&a_, &stray, &items_[3]), HSK_BAD_ARG) << "before element of another list";
    EXPECT_EQ(values(&a_), (std::vector<int>{0, 1, 2})) << "nothing changed";
    // Item 3 is on b_, so calls that name a_ must refuse it and leave both lists alone. The last
    // check on b_ confirms that it is still there.
    EXPECT_EQ(HsK_ListRemove(&a_, &items_[3]), HSK_BAD_ARG);
    EXPECT_EQ(HsK_ListGetNext(&a_, &items_[3]), nullptr);
    EXPECT_EQ(HsK_ListGetPrev(&a_, &items_[3]), nullptr);
    EXPECT_EQ(HsK_ListInsert(nullptr, &stray, nullptr), HSK_BAD_ARG);
    EXPECT_EQ(HsK_ListInsert(&a_, nullptr, nullptr), HSK_BAD_ARG);

    EXPECT_EQ(HsK_ListRemove(&a_, &items_[1]), 0);
    // Removal clears the item's list pointer, and the item can then be inserted again, as happens
    // below.
    EXPECT_EQ(items_[1].link.list, nullptr);
    EXPECT_EQ(values(&a_), (std::vector<int>{0, 2}));
    EXPECT_EQ(HsK_ListRemoveHead(&a_), &items_[0]);
    EXPECT_EQ(HsK_ListRemoveTail(&a_), &items_[2]);
    EXPECT_EQ(HsK_ListRemoveTail(&a_), nullptr);
    EXPECT_EQ(HsK_ListRemoveHead(nullptr), nullptr);
    EXPECT_EQ(values(&a_), std::vector<int>{});
    // Inserting 1 and then 0 at the head gives the order 0, 1, and shows that an emptied list can
    // be used again.
    EXPECT_EQ(HsK_ListInsertHead(&a_, &items_[1]), 0);
    EXPECT_EQ(HsK_ListInsertHead(&a_, &items_[0]), 0);
    EXPECT_EQ(values(&a_), (std::vector<int>{0, 1}));
    EXPECT_EQ(values(&b_), (std::vector<int>{3}));
    void *mem = HsK_MemAlloc(64);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(HsK_MemFree(mem), 0);
}

} // namespace
