// Arbitrary board bytes into every unpacker of the codec: the indications, every element, every
// token and common record. The first input byte chooses the unpacker and whether the frame indexes
// come from the input too (malformed frames); the message ends at the end of the data area and the
// record is a heap block of its exact size, so a read past the message or a write past the record
// is caught by the address sanitizer. After each call the results the codec promises are checked.
#include "si_engine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Every string token of a present element holds a length within its area.
void checkElement(si::ElemId id, const uint8_t* rec) {
    if (rec[0] == 0) return;
    const si::ElemDesc& d = si::kElems[id];
    for (int i = 0; i < d.ntok; ++i) {
        const si::TknDesc& t = d.tok[i];
        const int cap = si::stringCapacity(t.kind);
        if (cap == 0 || t.kind == si::TK_Ext) continue;
        require(rec[t.off + 1] <= cap);
    }
}

void checkList(const si::List* list, const uint8_t* evnt) {
    if (list == nullptr || list == &si::kRefused) return;
    for (size_t i = 0; i < list->n; ++i) {
        checkElement(list->items[i].elem, evnt + list->items[i].off);
        if (list->items[i].bicc != si::EL_COUNT) checkElement(list->items[i].bicc, evnt + list->items[i].biccOff);
    }
}

void checkEvent(const si::PrimDesc& d, const uint8_t* evnt) {
    checkList(d.list, evnt);
    for (size_t r = 0; r < d.nrows; ++r) checkList(d.rows[r].ind, evnt);
    for (int i = 0; i < ISUP_NUM_ELEMENT_EXT; ++i)
        checkElement(si::EL_ElementExt, evnt + d.extOff + i * sizeof(ElementExt));
}

using Unpack = int16_t (*)(void* rec, MsgBuffer* m);
struct Target {
    size_t size;
    Unpack fn;
    si::ElemId elem;  // an element, or EL_COUNT
    uint8_t prim;     // an indication code, or 0
    int lenCap = 0;   // a string token: the most its len may hold
};

template <class T, int16_t (*F)(T*, MsgBuffer*)> int16_t call(void* rec, MsgBuffer* m) {
    return F(static_cast<T*>(rec), m);
}

int16_t cnstInd(void* rec, MsgBuffer* m) {
    uint8_t type;
    return siUnpkCcLiSitCnStInd(&type, static_cast<CnStEvnt*>(rec), m);
}
int16_t facInd(void* rec, MsgBuffer* m) {
    uint8_t type;
    return siUnpkCcLiSitFacInd(static_cast<FacEvnt*>(rec), &type, m);
}
int16_t staInd(void* rec, MsgBuffer* m) {
    uint8_t type, h8;
    return siUnpkCcLiSitStaInd(&h8, &type, static_cast<StaEvnt*>(rec), m);
}

// The text areas of SystemId and BndCfg are heap blocks of the sizes the header asks for.
int16_t systemId(void* rec, MsgBuffer* m) {
    auto* id = static_cast<SystemId*>(rec);
    std::unique_ptr<char[]> text(new char[CM_SYSTEMID_TEXT_SIZE]);
    id->text = (m->end & 1) ? text.get() : nullptr;
    int16_t rc = cmUnpkSystemId(id, m);
    if (rc == 0 && id->text) require(std::memchr(text.get(), 0, CM_SYSTEMID_TEXT_SIZE) != nullptr);
    id->text = nullptr;
    return rc;
}
int16_t bndCfg(void* rec, MsgBuffer* m) {
    auto* cfg = static_cast<BndCfg*>(rec);
    std::unique_ptr<char[]> text(new char[CM_BNDCFG_TEXT_SIZE]);
    cfg->text = (m->end & 1) ? text.get() : nullptr;
    int16_t rc = cmUnpkBndCfg(cfg, m);
    require(cfg->addrs.count <= CM_ADDRS_SIZE);
    cfg->text = nullptr;
    return rc;
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = [] {
        std::vector<Target> t = {
            {sizeof(ConEvnt), call<ConEvnt, siUnpkCcLiSitConInd>, si::EL_COUNT, ISUP_PRIM_CON_IND},
            {sizeof(ConEvnt), call<ConEvnt, siUnpkCcLiSitConCfm>, si::EL_COUNT, ISUP_PRIM_CON_CFM},
            {sizeof(RelEvnt), call<RelEvnt, siUnpkCcLiSitRelInd>, si::EL_COUNT, ISUP_PRIM_REL_IND},
            {sizeof(RelEvnt), call<RelEvnt, siUnpkCcLiSitRelCfm>, si::EL_COUNT, ISUP_PRIM_REL_CFM},
            {sizeof(DatEvnt), call<DatEvnt, siUnpkCcLiSitDatInd>, si::EL_COUNT, ISUP_PRIM_DAT_IND},
            {sizeof(SuspEvnt), call<SuspEvnt, siUnpkCcLiSitSuspInd>, si::EL_COUNT, ISUP_PRIM_SUSP_IND},
            {sizeof(ResmEvnt), call<ResmEvnt, siUnpkCcLiSitResmInd>, si::EL_COUNT, ISUP_PRIM_RESM_IND},
            {sizeof(RawEvnt), call<RawEvnt, siUnpkCcLiSitRawInd>, si::EL_COUNT, 0},
            {sizeof(CnStEvnt), cnstInd, si::EL_COUNT, ISUP_PRIM_CNST_IND},
            {sizeof(FacEvnt), facInd, si::EL_COUNT, ISUP_PRIM_FAC_IND},
            {sizeof(StaEvnt), staInd, si::EL_COUNT, ISUP_PRIM_STA_IND},
            {sizeof(SuspEvnt), call<SuspEvnt, siUnpkSuspEvnt>, si::EL_COUNT, 0},
            {sizeof(SystemId), systemId, si::EL_COUNT, 0},
            {sizeof(BndCfg), bndCfg, si::EL_COUNT, 0},
            {sizeof(Addrs), call<Addrs, cmUnpkAddrs>, si::EL_COUNT, 0},
            {sizeof(ShrtAddrs), call<ShrtAddrs, cmUnpkShrtAddrs>, si::EL_COUNT, 0},
            {sizeof(Pst), call<Pst, cmUnpkPst>, si::EL_COUNT, 0},
            {sizeof(Header), call<Header, cmUnpkHeader>, si::EL_COUNT, 0},
            {sizeof(TknStr), call<TknStr, cmUnpkTknStr>, si::EL_COUNT, 0, TKNSTR_SIZE},
            {sizeof(TknStrE), call<TknStrE, cmUnpkTknStrE>, si::EL_COUNT, 0, TKNSTRE_SIZE},
            {sizeof(TknStrM), call<TknStrM, cmUnpkTknStrM>, si::EL_COUNT, 0, TKNSTRM_SIZE},
            {sizeof(TknStrS), call<TknStrS, cmUnpkTknStrS>, si::EL_COUNT, 0, TKNSTRS_SIZE},
            {sizeof(TknExt), call<TknExt, cmUnpkTknExt>, si::EL_COUNT, 0},
            {sizeof(TknU32), call<TknU32, cmUnpkTknU32>, si::EL_COUNT, 0},
        };
#define SI_FUZZ_ELEMENT_(name, ...) t.push_back({sizeof(name), call<name, siUnpk##name>, si::EL_##name, 0});
        ISUP_ELEMENTS(SI_FUZZ_ELEMENT_)
#undef SI_FUZZ_ELEMENT_
        return t;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<Target>& all = targets();
    const Target& target = all[(data[0] | data[1] << 8) % all.size()];
    const bool rawIndexes = data[1] & 0x80;
    data += 2;
    size -= 2;

    MsgBuffer m;
    std::memset(&m, 0, sizeof m);
    if (rawIndexes) {
        if (size < 4) return 0;
        m.start = int16_t(data[0] << 8 | data[1]);
        m.end = int16_t(data[2] << 8 | data[3]);
        data += 4;
        size -= 4;
        std::memcpy(m.data, data, size < MSGBUF_DATA_SIZE ? size : MSGBUF_DATA_SIZE);
    } else {
        const size_t n = size < MSGBUF_DATA_SIZE ? size : MSGBUF_DATA_SIZE;
        m.start = int16_t(MSGBUF_DATA_SIZE - n);
        m.end = MSGBUF_DATA_SIZE;
        std::memcpy(m.data + m.start, data, n);
    }
    const MsgBuffer before = m;
    const bool framed = si::framed(&m);

    std::unique_ptr<uint8_t[]> rec(new uint8_t[target.size]);
    std::memset(rec.get(), 0, target.size);
    const int16_t rc = target.fn(rec.get(), &m);

    require(rc == 0 || rc == SMSG_BAD_CONTENT || rc == SMSG_EXHAUSTED);
    require(m.end == before.end);
    require(std::memcmp(m.data, before.data, sizeof m.data) == 0); // unpacking never writes the buffer
    if (!framed) {
        require(rc == SMSG_EXHAUSTED && m.start == before.start);
        return 0;
    }
    require(m.start >= before.start && m.start <= m.end);

    if (target.elem != si::EL_COUNT) checkElement(target.elem, rec.get());
    if (target.lenCap) require(rec[1] <= target.lenCap);
    if (target.prim != 0) checkEvent(*si::findPrim(target.prim), rec.get());
    if (target.fn == call<RawEvnt, siUnpkCcLiSitRawInd>)
        require(reinterpret_cast<RawEvnt*>(rec.get())->len <= ISUP_RAW_DATA_SIZE);
    return 0;
}
