// Machines, their event queues and the intrusive lists they are built on.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "hsk.h"
#include "hsk_internal.h"

// Passes events between registered machines by copying them onto the destination's queue and
// posting its semaphore, on which the owner waits before it retrieves. The table, its queues and
// the recorded ids are shared and change under the library lock. reset_machines has to run before
// the first registration: a row counts as free only with the id HSK_FREE_ROW, and a
// zero-initialised table has none. The queues use the same intrusive list helpers that the
// exported list functions wrap.
HskMachine MachineTable[HSK_MAX_MACHINES];

namespace hsk {
namespace {

static_assert(std::is_standard_layout_v<HandleBox>, "a handle pointer is its box pointer");
static_assert(sizeof(HostEvent) == 8 + HSK_MAX_EVENT_DATA, "an event record is 8 + 1500 bytes");

// A queued event: the list link, then the event.
struct EventNode {
    // Stays first: the queues are set up with link offset 0, and an element pointer is cast
    // straight back to an EventNode.
    HskLink link;
    HostEvent event;
};

// Lists point at elements, not at links; the head's offset leads from an element to the link
// inside it.
inline HskLink *link_of(const HskList *head, void *element) {
    return reinterpret_cast<HskLink *>(static_cast<char *>(element) + head->offset);
}

// The element must be in no list when it is passed in, since its link is overwritten without a
// look at its old owner.
int list_insert(HskList *head, void *element, void *before) {
    if (!head || !element) return HSK_BAD_ARG;
    HskLink *le = link_of(head, element);
    if (before) {
        HskLink *lb = link_of(head, before);
        // An element of another list is refused before a pointer changes.
        if (lb->list != head) return HSK_BAD_ARG;
        le->next = before;
        // Read before lb->prev is replaced below. Putting B between A and C sets B.prev = A, then
        // A.next = B and C.prev = B.
        le->prev = lb->prev;
        if (lb->prev)
            link_of(head, lb->prev)->next = element;
        else
            head->first = element;
        lb->prev = element;
    } else {
        if (head->last && link_of(head, head->last)->list != head) return HSK_BAD_ARG;
        le->next = nullptr;
        le->prev = head->last;
        if (head->last)
            link_of(head, head->last)->next = element;
        else
            head->first = element;
        head->last = element;
    }
    le->list = head;
    ++head->count;
    return HSK_OK;
}

int list_remove(HskList *head, void *element) {
    if (!head || !element) return HSK_BAD_ARG;
    HskLink *le = link_of(head, element);
    // The owner recorded in the link proves membership, so removing an element twice yields
    // HSK_BAD_ARG the second time.
    if (le->list != head) return HSK_BAD_ARG;
    if (le->prev)
        link_of(head, le->prev)->next = le->next;
    else
        head->first = le->next;
    if (le->next)
        link_of(head, le->next)->prev = le->prev;
    else
        head->last = le->prev;
    le->next = le->prev = nullptr;
    le->list = nullptr;
    --head->count;
    return HSK_OK;
}

// Unlinks without freeing; the caller takes over the element, or gets null from an empty list.
void *list_remove_first(HskList *head) {
    void *e = head ? head->first : nullptr;
    if (e) list_remove(head, e);
    return e;
}

// Tells a row in use from a free one and from one still zero because no reset has run.
inline bool registered(MachID id) { return id != HSK_NO_MACHINE && id != HSK_FREE_ROW; }

void free_queue(HskMachine &row) {
    while (void *e = list_remove_first(&row.queue)) std::free(e);
}

// Copies the event onto the row's queue and counts it (library lock held).
int deliver(HskMachine &row, MachID source, MachID destination, const HostEvent *ev, bool record_ids) {
    auto *node = static_cast<EventNode *>(std::malloc(sizeof(EventNode)));
    if (!node) return HSK_NO_RESOURCE;
    node->link = HskLink{};
    node->event.source = source;
    node->event.code = ev->code;
    node->event.length = ev->length;
    // Only length bytes are copied, so the rest of the node's data stays uninitialised.
    // send_allowed has checked the length against the array before this point.
    std::memcpy(node->event.data, ev->data, ev->length);
    list_insert(&row.queue, node, nullptr);
    if (record_ids) HsK_SetID(row.semaphore, source, destination);
    // Posted after the insertion, so that a count stands for an event already in the queue; a
    // woken owner then waits for the library lock.
    post(row.semaphore);
    return HSK_OK;
}

// Checks of a send: the source registered or the system, the length within bounds.
bool send_allowed(MachID source, const HostEvent *ev) {
    if (!ev || ev->length > HSK_MAX_EVENT_DATA) return false;
    return source == HSK_SYSTEM || find_machine(source) >= 0;
}

} // namespace

std::mutex &library_lock() {
    // A local static is built on first use, whatever the initialisation order of the files. The
    // mutex is not recursive, so code that holds it uses the list_ helpers, not the exported
    // functions that lock.
    static std::mutex m;
    return m;
}

// The caller holds the library lock, and the row number is reliable only as long as it does.
int find_machine(MachID id) {
    // Without this test, a search for HSK_FREE_ROW would find a free row and report it as a
    // machine.
    if (!registered(id)) return -1;
    for (int i = 0; i < HSK_MAX_MACHINES; ++i)
        if (MachineTable[i].id == id) return i;
    return -1;
}

// Drops a timer's expiries that were queued but not yet retrieved; the token is matched against
// the first four data bytes of the event.
void remove_expiry(MachID owner, uint32_t token) {
    std::lock_guard<std::mutex> g(library_lock());
    const int row = find_machine(owner);
    if (row < 0) return;
    HskMachine &m = MachineTable[row];
    void *e = m.queue.first;
    while (e) {
        auto *node = static_cast<EventNode *>(e);
        // The next pointer is fetched before the node may be freed.
        e = node->link.next;
        uint32_t word;
        std::memcpy(&word, node->event.data, sizeof word);
        // Source and length are compared as well, so another machine's event that starts with the
        // same four bytes stays queued.
        if (node->event.source == HSK_SYSTEM && node->event.length == HSK_TIMER_EVENT_LENGTH && word == token) {
            list_remove(&m.queue, node);
            std::free(node);
            // The owner's wait may already have taken this event's count; never wait for one.
            try_take(m.semaphore);
        }
    }
}

void reset_machines() {
    std::lock_guard<std::mutex> g(library_lock());
    for (int i = 0; i < HSK_MAX_MACHINES; ++i) {
        HskMachine &m = MachineTable[i];
        if (registered(m.id)) {
            // The queue and semaphore go before the row is overwritten, as the row holds the only
            // list of these events. Semaphore pointers handed out earlier must not be used
            // afterwards.
            free_queue(m);
            if (m.semaphore) release_handle(m.semaphore);
        }
        m = HskMachine{};
        m.id = HSK_FREE_ROW;
        HsK_ListInit(&m.queue, 0);
        reset_trace(i);
    }
}

} // namespace hsk

extern "C" {

HostWaitHandle *HsK_DispReg(MachID id) {
    if (id == HSK_NO_MACHINE || id == HSK_ALL_BUT_SENDER || id == HSK_SYSTEM || id == HSK_FREE_ROW) return nullptr;
    std::lock_guard<std::mutex> g(hsk::library_lock());
    const int found = hsk::find_machine(id);
    if (found >= 0) return MachineTable[found].semaphore;
    for (int i = 0; i < HSK_MAX_MACHINES; ++i) {
        HskMachine &m = MachineTable[i];
        if (m.id != HSK_FREE_ROW) continue;
        // Created before the row is changed, so a failure leaves the row free.
        HostWaitHandle *sem = CreateSemaphore(0, 0, nullptr, nullptr);
        if (!sem) return nullptr;
        m = HskMachine{};
        m.id = id;
        HsK_ListInit(&m.queue, 0);
        m.semaphore = sem;
        hsk::reset_trace(i);
        return sem;
    }
    return nullptr;
}

int HsK_DispRemove(MachID id) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    const int row = hsk::find_machine(id);
    if (row < 0) return HSK_BAD_ARG;
    HskMachine &m = MachineTable[row];
    hsk::free_queue(m);
    // The pointer that HsK_DispReg returned ends here, so the owner must have stopped waiting on
    // it.
    if (m.semaphore) hsk::release_handle(m.semaphore);
    m = HskMachine{};
    m.id = HSK_FREE_ROW;
    HsK_ListInit(&m.queue, 0);
    return HSK_OK;
}

int HsK_SendEvent(MachID source, MachID destination, const HostEvent *event) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    if (!hsk::send_allowed(source, event)) return HSK_BAD_ARG;
    if (destination == HSK_ALL_BUT_SENDER) {
        for (auto &m : MachineTable) {
            // The sender is skipped only in this form; a machine may name itself as the
            // destination of a direct send.
            if (!hsk::registered(m.id) || m.id == source) continue;
            int r = hsk::deliver(m, source, m.id, event, true);
            // Stops at the first failure, and machines earlier in the table keep their copies.
            if (r != HSK_OK) return r;
        }
        return HSK_OK;
    }
    const int row = hsk::find_machine(destination);
    if (row < 0) return HSK_UNREGISTERED;
    return hsk::deliver(MachineTable[row], source, destination, event, true);
}

int HsK_BroadcastEvent(MachID source, MachID pattern, const HostEvent *event) {
    MachID mask = 0;
    // Builds a mask with 0xFF for each non-zero pattern byte: 0x42524400 gives 0xFFFFFF00, which
    // matches 'BRD1' and 'BRD2'. Pattern 0 gives mask 0 and matches every machine but the source.
    for (int shift = 0; shift < 32; shift += 8)
        if ((pattern >> shift) & 0xFF) mask |= 0xFFu << shift;
    std::lock_guard<std::mutex> g(hsk::library_lock());
    if (!hsk::send_allowed(source, event)) return HSK_BAD_ARG;
    for (auto &m : MachineTable) {
        if (!hsk::registered(m.id) || m.id == source || (m.id & mask) != pattern) continue;
        // Passing false leaves the ids recorded in the semaphore as they were, unlike a send.
        int r = hsk::deliver(m, source, m.id, event, false);
        if (r != HSK_OK) return r;
    }
    return HSK_OK;
}

int HsK_RetrieveEvent(MachID id, HostEvent *event) {
    if (!event) return HSK_BAD_ARG;
    void *e;
    {
        std::lock_guard<std::mutex> g(hsk::library_lock());
        const int row = hsk::find_machine(id);
        if (row < 0) return HSK_BAD_ARG;
        // Once unlinked, the node belongs to this call alone, so the copying and freeing below
        // need no lock.
        e = hsk::list_remove_first(&MachineTable[row].queue);
    }
    if (!e) return HSK_EMPTY;
    const auto *node = static_cast<hsk::EventNode *>(e);
    event->source = node->event.source;
    event->code = node->event.code;
    event->length = node->event.length;
    // Bytes of the caller's record beyond the length keep their old content.
    std::memcpy(event->data, node->event.data, node->event.length);
    std::free(e);
    return HSK_OK;
}

// Forgets whatever the head listed without clearing those elements' links, so it is meant for a
// new or emptied list.
HskList *HsK_ListInit(HskList *head, uint16_t offset) {
    if (!head) return nullptr;
    head->first = head->last = nullptr;
    head->count = 0;
    head->offset = offset;
    return head;
}

int HsK_ListInsert(HskList *head, void *element, void *before) { return hsk::list_insert(head, element, before); }

int HsK_ListInsertHead(HskList *head, void *element) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    // On an empty list first is null, which turns the insertion into an append with the same
    // result.
    return hsk::list_insert(head, element, head ? head->first : nullptr);
}

int HsK_ListInsertTail(HskList *head, void *element) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    return hsk::list_insert(head, element, nullptr);
}

int HsK_ListRemove(HskList *head, void *element) { return hsk::list_remove(head, element); }

void *HsK_ListRemoveHead(HskList *head) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    return hsk::list_remove_first(head);
}

void *HsK_ListRemoveTail(HskList *head) {
    std::lock_guard<std::mutex> g(hsk::library_lock());
    void *e = head ? head->last : nullptr;
    if (e) hsk::list_remove(head, e);
    return e;
}

// The element stays in the list and no lock is taken, so the caller must keep other threads from
// removing it meanwhile.
void *HsK_ListGetFirst(HskList *head) { return head ? head->first : nullptr; }

void *HsK_ListGetLast(HskList *head) { return head ? head->last : nullptr; }

void *HsK_ListGetNext(HskList *head, void *element) {
    if (!head || !element) return nullptr;
    HskLink *l = hsk::link_of(head, element);
    // Null means either the end of the list or an element that is not in it.
    return l->list == head ? l->next : nullptr;
}

void *HsK_ListGetPrev(HskList *head, void *element) {
    if (!head || !element) return nullptr;
    HskLink *l = hsk::link_of(head, element);
    return l->list == head ? l->prev : nullptr;
}

// The memory is uninitialised, and null is returned when there is none.
void *HsK_MemAlloc(size_t size) { return std::malloc(size); }

int HsK_MemFree(void *pointer) {
    std::free(pointer);
    return HSK_OK;
}

} // extern "C"
