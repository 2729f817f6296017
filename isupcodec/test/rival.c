/* A library that exports some of the codec's names with other behaviour, as the MTP3 and M3UA
 * message pack functions export their own SAddPreMsg. Every one of them answers 42. */
#include <stdint.h>

#define RIVAL __attribute__((visibility("default")))

RIVAL int16_t SAddPreMsg(uint8_t byte, void* mBuf) { (void)byte; (void)mBuf; return 42; }
RIVAL int16_t SPkU8(uint32_t value, void* mBuf) { (void)value; (void)mBuf; return 42; }
RIVAL int16_t SPkU16(uint32_t value, void* mBuf) { (void)value; (void)mBuf; return 42; }
RIVAL int16_t SPkU32(uint32_t value, void* mBuf) { (void)value; (void)mBuf; return 42; }
RIVAL int16_t SUnpkU8(uint8_t* out, void* mBuf) { (void)out; (void)mBuf; return 42; }
RIVAL int16_t cmPkTknU8(const void* p, void* mBuf) { (void)p; (void)mBuf; return 42; }
RIVAL int16_t cmPkTknStr(const void* p, void* mBuf) { (void)p; (void)mBuf; return 42; }
RIVAL int16_t siPkCallRef(const void* p, void* mBuf) { (void)p; (void)mBuf; return 42; }
RIVAL int16_t siUnpkCallRef(void* p, void* mBuf) { (void)p; (void)mBuf; return 42; }
