/* ISUP codec: tokens, the element header and the common records.
 *
 * A token is one field of a parameter with a presence byte in front of its value (0 absent, any
 * other value present and carried as it stands). On the wire a token is [pres] and, when present,
 * its value: numbers big-endian, string tokens as [len] and the value bytes last byte first,
 * extension tokens as [tag][count] and the value bytes in order. Spare bytes keep every token a
 * multiple of 4 bytes long and are never read or written. */
#ifndef ISUP_TOKENS_H
#define ISUP_TOKENS_H

#include "isup_msgbuf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TKNSTR_SIZE 136     /* value bytes of a TknStr */
#define TKNSTRE_SIZE 256    /* TknStrE */
#define TKNSTRM_SIZE 32     /* TknStrM */
#define TKNSTRS_SIZE 16     /* TknStrS */
#define TKNEXT_SIZE 256     /* TknExt */

typedef struct TknU8 { uint8_t pres; uint8_t val; uint8_t spare[2]; } TknU8;
typedef struct TknU16 { uint8_t pres; uint8_t spare; uint16_t val; } TknU16;
typedef struct TknU32 { uint8_t pres; uint8_t spare[3]; uint32_t val; } TknU32;
typedef struct TknStr { uint8_t pres; uint8_t len; uint8_t spare[2]; uint8_t val[TKNSTR_SIZE]; } TknStr;
typedef struct TknStrE { uint8_t pres; uint8_t len; uint8_t spare[2]; uint8_t val[TKNSTRE_SIZE]; } TknStrE;
typedef struct TknStrM { uint8_t pres; uint8_t len; uint8_t spare[2]; uint8_t val[TKNSTRM_SIZE]; } TknStrM;
typedef struct TknStrS { uint8_t pres; uint8_t len; uint8_t spare[2]; uint8_t val[TKNSTRS_SIZE]; } TknStrS;
typedef struct TknExt { uint8_t pres; uint8_t tag; uint8_t count; uint8_t spare; uint8_t val[TKNEXT_SIZE]; } TknExt;
typedef struct ElmtHdr { uint8_t pres; uint8_t spare[3]; } ElmtHdr;

/* Tokens. Packing a string token whose len exceeds its area gives 1 and writes nothing of it. An
 * unpack that fails leaves len (count) at 0; an absent token is unpacked as pres 0, len (count) 0,
 * its value untouched. */
ISUP_CODEC_API int16_t cmPkElmtHdr(const ElmtHdr* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknU8(const TknU8* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknU16(const TknU16* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknU32(const TknU32* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknStr(const TknStr* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknStrE(const TknStrE* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknStrM(const TknStrM* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknStrS(const TknStrS* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTknExt(const TknExt* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkElmtHdr(ElmtHdr* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknU8(TknU8* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknU16(TknU16* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknU32(TknU32* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknStr(TknStr* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknStrE(TknStrE* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknStrM(TknStrM* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknStrS(TknStrS* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTknExt(TknExt* p, MsgBuffer* mBuf);

/* Common records. Fields travel in field order unless the record says otherwise; 16-bit fields
 * big-endian. */
typedef struct DateTime { uint8_t month, day, year, hour, min, sec, tenths; } DateTime;
typedef struct Duration { uint8_t days, hours, mins, secs, tenths; } Duration;
typedef struct EntityId { uint8_t ent, inst; } EntityId;
typedef struct MemoryId { uint8_t region, pool; } MemoryId;
typedef struct ElmntId { int16_t elmnt, inst1, inst2, inst3; } ElmntId;

/* The text area an unpacked SystemId is written to must hold CM_SYSTEMID_TEXT_SIZE bytes: the
 * unpacker takes every byte left in the message, keeps at most CM_SYSTEMID_TEXT_SIZE - 1 of them and
 * terminates the text. A NULL text packs as an empty text, and the bytes are skipped on unpack. */
#define CM_SYSTEMID_TEXT_SIZE 64
typedef struct SystemId { int16_t s0, s1, s2, s3; char* text; } SystemId;   /* [s0..s3][text][0] */

#define CM_ADDRS_SIZE 20
#define CM_SHRTADDRS_SIZE 32
typedef struct Addrs { uint8_t count; uint8_t addr[CM_ADDRS_SIZE]; uint8_t spare; } Addrs;     /* [count][addr..] */
typedef struct ShrtAddrs { uint8_t count; uint8_t addr[CM_SHRTADDRS_SIZE]; } ShrtAddrs;
typedef struct AddrMask { uint8_t mask[CM_ADDRS_SIZE]; } AddrMask;

/* [text[0]][f1..f9][addrs][f10]. One byte of the text travels: the unpacker writes it and a
 * terminating 0, so the text area must hold CM_BNDCFG_TEXT_SIZE bytes. A NULL text packs as 0 and
 * the byte is skipped on unpack. */
#define CM_BNDCFG_TEXT_SIZE 2
typedef struct BndCfg {
    char* text;
    uint8_t f1, f2, f3, f4, f5, f6, f7, f8, f9;
    Addrs addrs;
    uint8_t f10;
} BndCfg;

/* On the wire: b9, b7, b8, b4, b5, p0, b0, b1, p1, b2, b3, b6. */
typedef struct Pst { uint16_t p0, p1; uint8_t b0, b1, b2, b3, b4, b5, b6, b7, b8, b9; } Pst;
typedef struct Header { uint16_t h0; uint8_t h1, h2; uint16_t h3; EntityId entId; ElmntId elmId; } Header;
typedef struct SmCfg { uint8_t c0, c1, c2, c3, c4, c5, c6; } SmCfg;
typedef struct TmrCfg { uint8_t t0; uint16_t t1; } TmrCfg;

ISUP_CODEC_API int16_t cmPkDateTime(const DateTime* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkDuration(const Duration* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkEntityId(const EntityId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkElmntId(const ElmntId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkMemoryId(const MemoryId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkSystemId(const SystemId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkAddrs(const Addrs* p, MsgBuffer* mBuf);            /* count above 20: 1 */
ISUP_CODEC_API int16_t cmPkShrtAddrs(const ShrtAddrs* p, MsgBuffer* mBuf);    /* count above 32: 1 */
ISUP_CODEC_API int16_t cmPkAddrMask(const AddrMask* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkBndCfg(const BndCfg* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkPst(const Pst* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkHeader(const Header* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkSmCfg(const SmCfg* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmPkTmrCfg(const TmrCfg* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkDateTime(DateTime* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkDuration(Duration* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkEntityId(EntityId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkElmntId(ElmntId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkMemoryId(MemoryId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkSystemId(SystemId* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkAddrs(Addrs* p, MsgBuffer* mBuf);                /* bad count: 1, count 0 */
ISUP_CODEC_API int16_t cmUnpkShrtAddrs(ShrtAddrs* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkAddrMask(AddrMask* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkBndCfg(BndCfg* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkPst(Pst* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkHeader(Header* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkSmCfg(SmCfg* p, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t cmUnpkTmrCfg(TmrCfg* p, MsgBuffer* mBuf);

#ifdef __cplusplus
}
#endif

#endif
