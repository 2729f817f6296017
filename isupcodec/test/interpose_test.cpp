// A library that carries the codec exports its public names, hides the rest, and keeps its own
// behaviour when another library loaded first exports some of the same names.
#include "codec_test_util.h"

#include <dlfcn.h>

// Defined in a file compiled as C, so without C linkage the linker would look for a mangled name.
extern "C" int isupcodecFromC(uint8_t* first, int16_t* len);

using namespace isuptest;

namespace {

TEST(PublicHeaders, CompileAsC) {
    uint8_t first = 0;
    int16_t len = 0;
    ASSERT_EQ(isupcodecFromC(&first, &len), 0);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(len, 90 + 9); // cdPtyNum: its presence byte, six absent tokens and a one-byte string
}

// Holds a dlopen handle for one scope and closes it on the way out. A failed load leaves handle
// null, so the tests assert on it before looking up names.
struct Library {
    void* handle;
    explicit Library(const char* path, int flags) : handle(dlopen(path, flags)) {}
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <class F> F* get(const char* name) const { return reinterpret_cast<F*>(dlsym(handle, name)); }
};

TEST(Carrier, ExportsThePublicNamesOnly) {
    Library carrier(ISUPCODEC_CARRIER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(carrier.handle, nullptr) << dlerror();
    for (const char* name : {"SAddPreMsg", "SUnpkU32", "SGetMsg", "SChkMsg", "cmPkTknStr", "cmUnpkPst",
                             "siPkCdPtyNum", "siUnpkElementExt", "siPkLiSitConReq", "siUnpkCcLiSitStaInd",
                             "siPkRelEvnt"})
        EXPECT_NE(dlsym(carrier.handle, name), nullptr) << name;
    // Internal C++ names, si::headroomExhausted() and si::kElems, given in mangled form because
    // dlsym knows no other.
    EXPECT_EQ(dlsym(carrier.handle, "_ZN2si17headroomExhaustedEv"), nullptr);
    EXPECT_EQ(dlsym(carrier.handle, "_ZN2si6kElemsE"), nullptr);
}

TEST(Carrier, KeepsItsOwnCallsBesideARivalLibrary) {
    // Order and flags matter: the rival goes first and RTLD_GLOBAL, so its names are already in
    // the process-wide scope when RTLD_NOW binds the carrier's calls.
    Library rival(ISUPCODEC_RIVAL, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(rival.handle, nullptr) << dlerror();
    Library carrier(ISUPCODEC_CARRIER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(carrier.handle, nullptr) << dlerror();

    using AddPre = int16_t(uint8_t, MsgBuffer*);
    auto* rivalAddPre = reinterpret_cast<AddPre*>(dlsym(RTLD_DEFAULT, "SAddPreMsg"));
    ASSERT_NE(rivalAddPre, nullptr);
    Buf r;
    EXPECT_EQ(rivalAddPre(1, &r.m), 42); // the process's SAddPreMsg is the rival's

    Buf b;
    EXPECT_EQ(carrier.get<AddPre>("SAddPreMsg")(7, &b.m), 0);
    EXPECT_EQ(carrier.get<int16_t(int32_t, MsgBuffer*)>("SPkS8")(-1, &b.m), 0);
    EXPECT_EQ(carrier.get<int16_t(int32_t, MsgBuffer*)>("SPkS16")(0x1234, &b.m), 0);
    // Each call prepends, so the bytes read from the last call back to the first: 0x1234, then -1
    // as FF, then 7.
    EXPECT_EQ(b.bytes(), hex("12 34 FF 07"));

    ConEvnt e{};
    e.callRef.eh.pres = 1;
    e.cdPtyNum.eh.pres = 1;
    e.cdPtyNum.t1 = {1, 3, {}};
    Buf c;
    ASSERT_EQ((carrier.get<int16_t(int16_t, uint32_t, uint32_t, uint8_t, uint32_t, const ConEvnt*, MsgBuffer*)>(
                  "siPkLiSitConReq")(1, 2, 3, 4, 5, &e, &c.m)),
              0);
    // The codec linked into the test packs the same event and gives the reference bytes.
    Buf own;
    ASSERT_EQ(siPkLiSitConReq(1, 2, 3, 4, 5, &e, &own.m), 0);
    EXPECT_EQ(c.bytes(), own.bytes());

    Buf in = Buf::holding(zeros(67 + 8), 0);
    ConEvnt back{};
    // Marked present beforehand, so the 0 checked below shows that the unpack wrote it.
    back.callRef.eh.pres = 1;
    ASSERT_EQ(carrier.get<int16_t(ConEvnt*, MsgBuffer*)>("siUnpkCcLiSitConInd")(&back, &in.m), 0);
    EXPECT_EQ(back.callRef.eh.pres, 0);
    EXPECT_EQ(in.len(), 0);
}

} // namespace
