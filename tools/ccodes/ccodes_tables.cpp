// The completion-code tables: rows as data, names and descriptions composed once.
#include "ccodes_tables.h"

#include "chn_error_text.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <string>

namespace ccodes {

namespace {

// Texts that live as long as the program.
const char *keep(std::string s) {
    // A deque, because push_back leaves its existing elements where they are. Growth of a vector
    // would move the strings, and a pointer to a short text held inside the string object itself
    // would go stale. Nothing may be removed or changed here, since table rows hold bare pointers
    // into it.
    static std::deque<std::string> texts;
    // Each call stores a new string, even for a text that is already present. Growth stays bounded
    // because the calls all come from building the current table, which happens once. The push
    // takes no lock and relies on running inside the one-time initialisation in cosename.
    texts.push_back(std::move(s));
    return texts.back().c_str();
}

// The channel library's codes without a text of their own there.
struct ChnExtra {
    // Has to lie in 7000 to 7043, the range make_current asks for; a row outside it would not
    // reach the table.
    int code;
    const char *name;
    const char *description;
};
// Used only for a code that has no row in the channel library's own list, so a text added there
// takes over from the one here. The order of these rows does not affect the output, since
// make_current asks by rising code.
constexpr ChnExtra kChnExtra[] = {
    {7035, "CHN_UNKNOWN_DRIVER_ERROR", "Unknown error returned from driver"},
    {7039, "CHN_LOCK_FAIL", "Unable to obtain a required LOCK level"},
    {7040, "CHN_IN_PROGRESS", "Operation is currently in progress"},
    {7041, "CHN_NOT_INITIALIZED", "CHN library has not been initialized"},
    {7042, "CHN_OVERFLOW", "Overflow condition detected"},
    {7043, "CHN_UNDERRUN", "Underrun condition detected"},
};

// A row of the channel library: "<text> [<name>]" becomes the name and the text with its first
// letter in capitals.
bool chn_row(int code, CompletionCodeEntry &e) {
    // The list ends at the row with a null text, not at a particular code. The first row with the
    // wanted code decides the result, whatever follows it.
    for (const chn::CodeText *t = chn::chnerr_to_text; t->text; ++t) {
        if (t->code != code)
            continue;
        std::string text = t->text;
        // The last bracket pair is taken, so brackets earlier in the text stay in the description.
        // For a text such as "bad handle [CHN_BAD]", open is 10 and close is 19: the name starts
        // at 12 and has 19 - 10 - 2 = 7 characters, and the description is the first 10.
        const size_t open = text.rfind(" ["), close = text.rfind(']');
        // Guards the unsigned arithmetic below. Past this test close lies at least two places
        // after open, because the blank and the opening bracket come first, so the length of the
        // name cannot wrap below zero; empty brackets give an empty name. A row that fails is
        // dropped without a look at kChnExtra.
        if (open == std::string::npos || close == std::string::npos || close < open)
            return false;
        std::string name = text.substr(open + 2, close - open - 2), description = text.substr(0, open);
        // A text that starts with " [" leaves no first letter to change, hence the test. The cast
        // to unsigned char is needed because toupper is undefined for negative values other than
        // EOF, and a plain char may be negative. The other letters keep their case.
        if (!description.empty())
            description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
        // Both strings are locals, so their texts go into the permanent store before the row
        // refers to them. The caller's row is written only on success and is left as it was when
        // the result is false.
        e = {code, keep(name), keep(description)};
        return true;
    }
    for (const ChnExtra &x : kChnExtra)
        if (x.code == code)
            return e = {code, x.name, x.description}, true;
    // No row for this number; make_current then leaves it out of the table.
    return false;
}

// One code within a facility. The id and prefix are stored once beside the list, and make_current
// joins them to each row to get the full code and name.
struct BoardRow {
    // Fills the low 24 bits of the code, so it must stay below 0x1000000 or it would run into the
    // facility id. Zero is usable as long as the id is not zero: id 0x25 with number 0 gives
    // 0x25000000.
    uint32_t number;
    // Serves twice: as the end of the printed name, and as the key for phrase when the description
    // is null. Renaming one can therefore change its description too.
    const char *suffix;
    const char *description; // nullptr: the phrase of the suffix
};
struct Facility {
    // Becomes the top 8 bits of the code. An id of 0 would put its codes among the small numbers
    // of the legacy and channel tables, and an id from 0x80 up would set the sign bit of the
    // signed code.
    uint32_t id;
    // Written without a trailing underscore, as make_current puts one between prefix and suffix.
    const char *prefix;
    // Only a view of the rows, not their owner. It works because the braces initialise a
    // namespace-scope object directly, which gives the row arrays the same lifetime as
    // kFacilities. A Facility built in a function and returned from it would refer to an array
    // that is already gone.
    std::initializer_list<BoardRow> rows;
};

// The listing shows the rows in the order written here, facility by facility. The ids have gaps
// (0x21 and 0x23 are absent) and so do the numbers inside some facilities, so both are written out
// and not taken from a position. Numbers may be wider than a byte: SCCETH, id 0x1D, with 0x1001
// gives 0x1D001001. A description in a row wins over the shared phrase, as in SCCMRG, whose
// NOT_SUPPORTED speaks of a type and not of a function.
const Facility kFacilities[] = {
    {0x01, "SCCMRG", {{1, "NOT_SUPPORTED", "Type not supported"}, {2, "INVALID_ARG", nullptr}, {3, "MEM_FULL", nullptr},
                      {4, "NOT_ALLOCED", nullptr}, {5, "NOT_OWNER", nullptr}, {6, "TOO_SMALL", nullptr},
                      {7, "INVALID_STATE", nullptr}, {8, "INVALID_PARAM", nullptr}, {9, "INVALID_SIZE", nullptr}}},
    {0x02, "SCCTRAP", {{1, "INVALID_TYPE", nullptr}, {2, "NOT_SUPPORTED", nullptr}}},
    {0x03, "SCCPCI", {{1, "NOT_FOUND", nullptr}, {2, "UNKNOWN_TYPE", nullptr}}},
    {0x04, "SCCT1E1", {{1, "UNKNOWN_TYPE", nullptr}, {2, "FULL", nullptr}, {3, "UNKNOWN_CMD", nullptr},
                       {4, "INVALID_STATE", nullptr}, {5, "INVALID_MODE", nullptr}, {6, "INVALID_VALUE", nullptr}}},
    {0x05, "SCCHWDEV", {{1, "UNKNOWN_TYPE", nullptr}}},
    {0x06, "SCCTASK", {{1, "EMPTY_RING", nullptr}, {2, "INVALID_CODE", nullptr}, {3, "INVALID_PARAM", nullptr},
                       {4, "ALREADY_EXISTS", nullptr}, {5, "NO_TCB_AVAIL", nullptr}, {6, "INVALID_TCB", nullptr},
                       {7, "INVALID_MSG", nullptr}, {8, "NOT_EXIST", nullptr}, {9, "SQE_STATE", nullptr},
                       {0xA, "EVENT_INUSE", nullptr}, {0xB, "MEM_FULL", nullptr},
                       {0xC, "TIMEOUT", "Timeout while performing task control operation"}}},
    {0x07, "SCCQB7150", {{1, "NOT_SUPPORTED", "Function not supported"}}},
    {0x08, "SCCGPM", {{1, "INVALID_ID", nullptr}, {2, "NOT_START", nullptr}, {3, "NO_EVT", nullptr},
                      {4, "NO_STATE", nullptr}, {5, "INV_FREE_STATE", nullptr}, {6, "INV_ALOC_STATE", nullptr},
                      {7, "UNKOWN_STATE", nullptr}, {8, "INVALID_ARG", nullptr}, {9, "MSG_INUSE", nullptr},
                      {0xA, "MEM_INUSE", nullptr}, {0xB, "INV_POOL_TYPE", nullptr}, {0xC, "NOT_REGISTERED", nullptr},
                      {0xD, "REGISTERED", nullptr}}},
    {0x09, "SCCNOBJ", {{1, "UNKNOWN_TYPE", nullptr}, {2, "NULL_OBJECT", nullptr}, {3, "INVALID_NAME", nullptr},
                       {4, "MEM_FULL", nullptr}, {5, "ALREADY_EXISTS", nullptr}, {6, "NOT_FOUND", nullptr},
                       {7, "INVALID_OBJECT", nullptr}}},
    {0x0A, "SCCSYSI", {{1, "ALLOC_FAILED", nullptr}, {2, "NOT_FOUND", nullptr}}},
    {0x0B, "SCCGPT", {{1, "NO_SYSINFO", nullptr}, {2, "OUT_OF_MEMORY", nullptr}, {3, "UNKNOWN_TYPE", nullptr},
                      {4, "NULL_FUNCTION", nullptr}}},
    {0x0C, "SCCVSOCK", {{1, "MEM_FULL", nullptr}, {2, "INVRXTXD", nullptr}, {3, "RXTXD_BUF_SIZE", nullptr},
                        {4, "RXTXD_ADJUST", nullptr}, {5, "INV_STATE", nullptr}, {6, "INV_HANDLE", nullptr},
                        {7, "INV_NAME", nullptr}, {8, "INV_FUNCTION", nullptr}, {9, "TX_OVERRUN", nullptr},
                        {0xA, "DUPLICATE", nullptr}, {0xB, "NOSUCHRESTYPE", nullptr}, {0xC, "DUPHASHKEY", nullptr},
                        {0xD, "INV_PARM", nullptr}}},
    {0x0D, "SCCIPETH",
     {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr}, {4, "INVKEY", nullptr},
      {5, "LEV1DEFINE", nullptr}, {6, "TXOVERFLOW", nullptr}, {7, "DUPLICATE", nullptr}, {8, "NOSUCHTYPE", nullptr},
      {9, "NOROUTE", nullptr}, {0xA, "DUPNAME", nullptr}, {0xB, "DUPHASHKEY", nullptr}, {0xC, "ARPERROR", nullptr},
      {0xD, "INVNAME", nullptr}, {0xE, "INVLENGTH", "Packet size <=0 or >= 1518"}, {0xF, "LINKDOWN", nullptr},
      {0x10, "SENDTOMBX", nullptr}, {0x11, "RXTXD_BUF_LIMIT", nullptr}, {0x12, "INVRXTXD", nullptr},
      {0x13, "RXTXD_ADJUST", nullptr}, {0x14, "INVMSGTYPE", nullptr}, {0x15, "IPROUTE_ADDFAIL", nullptr},
      {0x16, "IPCHKSUM", nullptr}, {0x17, "TTLEXPIRE", nullptr}, {0x18, "CPU_SYNC", nullptr},
      {0x19, "CU_TIMEOUT", nullptr}, {0x1A, "INVALID_FUNCTION", nullptr}, {0x1B, "MAX_CONPTS", nullptr},
      {0x1C, "ETH1_LINK_FAIL", nullptr}, {0x1D, "ETH2_LINK_FAIL", nullptr}, {0x1E, "ETH1_LINK_ACTIVE", nullptr},
      {0x20, "ETH2_LINK_ACTIVE", nullptr}, {0x21, "MBOX_PKT_DROP", "Mailbox full; packet dropped"},
      {0x22, "NOTFOUND", nullptr}, {0x23, "INVPARAM", nullptr}, {0x24, "CHECKSUM_FAIL", nullptr},
      {0x25, "INV_LINK", nullptr}, {0x26, "LOOP_DETECT", nullptr}, {0x80, "NDERROR", nullptr},
      {0x81, "INVNEXTHDR", nullptr}, {0x82, "PROTOCOL_VIOLATION", nullptr}, {0x83, "IPV6DEST_NOTFOUND", nullptr},
      {0x84, "INV_IPV6ADDR", nullptr}, {0x85, "IPV6ND_NOTFOUND", nullptr}, {0x86, "IPV6ND_INVEVENT", nullptr},
      {0x87, "IPV6ND_ERROR", nullptr}, {0x88, "IPV6IF_NOTFOUND", nullptr}, {0x89, "IPV6MC_NOTFOUND", nullptr},
      {0x8A, "IPV6ND_DUPADDRDET", nullptr}, {0x8B, "IPV6ND_TIMERERR", nullptr}, {0x8C, "IPV6RTR_TIMERERR", nullptr},
      {0x90, "IPV4ARP_TIMERERR", nullptr}, {0x91, "IPV4ARP_INVENTRY", nullptr}, {0x92, "IPV4ARP_INVEVENT", nullptr}}},
    {0x0E, "SCCSWI",
     {{1, "MODE_NOT_SUPPORTED", nullptr}, {2, "INVALID_STREAM", nullptr}, {3, "INVALID_MODE", nullptr},
      {4, "INVALID_BUS", nullptr}, {5, "INVALID_CAM", nullptr}, {6, "INVALID_DIRECTION", nullptr},
      {7, "NOT_EXIST", nullptr}, {8, "FULL", nullptr}, {9, "TOO_SMALL", nullptr}, {0xA, "ALREADY_EXISTS", nullptr},
      {0xB, "INVALID_PARAM", nullptr}, {0xC, "CONNECT_FAILED", nullptr}, {0xD, "BREAK_FAILED", nullptr},
      {0xE, "CORRUPTION", nullptr}, {0xF, "NOT_SUPPORTED", nullptr}, {0x10, "INVALID_TIMESLOT", nullptr},
      {0x11, "INVALID_CLOCK", nullptr}, {0x12, "INVALID_NETWORK", nullptr}, {0x13, "INVALID_SPEED", nullptr},
      {0x14, "OUT_OF_MEMORY", nullptr}, {0x15, "INVALID_CARRIER", nullptr},
      {0x16, "NO_REARIO", "No Rear IO card detected"}}},
    {0x0F, "SCCHBUS",
     {{1, "INVHANDLE", nullptr}, {2, "INVINDEX", nullptr}, {3, "INVSTATE", nullptr}, {4, "INVIADD", nullptr},
      {5, "INVREQ", nullptr}, {6, "INVFLAGS", nullptr}, {7, "INVPARM", nullptr}, {8, "INVFUNC", nullptr},
      {9, "INVKEY", nullptr}, {0xA, "INVERSION", nullptr}, {0xB, "TXQFULL", nullptr}, {0xC, "DEVERR", nullptr},
      {0xD, "UNAVAIL", nullptr}, {0xE, "NXST", nullptr}, {0xF, "LARGEMSG", nullptr}, {0x10, "SMALLMSG", nullptr},
      {0x11, "MISSPARM", nullptr}, {0x12, "TXOVERFLOW", nullptr}, {0x13, "RXOVERFLOW", nullptr},
      {0x14, "NOTSWPRIV", nullptr}, {0x15, "OUT_OF_MEMORY", nullptr}, {0x16, "LEV1DEFINE", nullptr},
      {0x17, "HOSTNOTSYNC", nullptr}, {0x18, "NOT_SUPPORTED", nullptr}}},
    {0x10, "SCCISR", {{1, "OUT_OF_MEMORY", nullptr}, {2, "OUT_OF_RANGE", nullptr}, {3, "DUPLICATE_ENTRY", nullptr},
                      {4, "NOSUCH_ENTRY", nullptr}, {5, "INVALID_KEY", nullptr}}},
    {0x11, "SCCLOG", {{1, "UNKNOWN_RES", nullptr}, {2, "NOT_SUPPORTED", nullptr}, {3, "INVALID_STATE", nullptr},
                      {4, "UNKNOWN_NOTIF", nullptr}}},
    {0x12, "SCCHDLC",
     {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr}, {4, "INVKEY", nullptr},
      {5, "LEV1DEFINE", nullptr}, {6, "TXOVERFLOW", nullptr}, {7, "DUPLICATE", nullptr}, {8, "NOSUCHTYPE", nullptr},
      {9, "INV_LINK", nullptr}, {0xA, "DUPNAME", nullptr}, {0xB, "DUPHASHKEY", nullptr},
      {0xC, "INVALID_FUNCTION", nullptr}, {0xD, "INVNAME", nullptr}, {0xE, "INVLENGTH", nullptr},
      {0xF, "LINKDOWN", nullptr}, {0x10, "SENDTOMBX", nullptr}, {0x11, "RXTXD_BUF_LIMIT", nullptr},
      {0x12, "INVRXTXD", nullptr}, {0x13, "RXTXD_ADJUST", nullptr}, {0x14, "INVMSGTYPE", nullptr},
      {0x15, "NO_CHANNEL", nullptr}, {0x16, "NO_OWNER", nullptr}}},
    {0x13, "SCCMGR", {{1, "NXST", nullptr}, {2, "INVSRVNUM", nullptr}, {3, "INVINDEX", nullptr},
                      {4, "INVPOS", nullptr}, {5, "EMPTY", nullptr}, {6, "INSUFFMEM", nullptr},
                      {7, "FLASH_VERIFY", "Flash verification error"}, {8, "INV_IMAGE", nullptr},
                      {9, "INV_SEQ", nullptr}, {0xA, "INV_SIZE", nullptr}, {0xB, "INV_CHKSUM", nullptr},
                      {0xC, "INV_SECTOR", nullptr}}},
    {0x14, "SCCMPSC",
     {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr}, {4, "INVKEY", nullptr},
      {5, "LEV1DEFINE", nullptr}, {6, "TXOVERFLOW", nullptr}, {7, "DUPLICATE", nullptr}, {8, "NOSUCHTYPE", nullptr},
      {9, "INV_LINK", nullptr}, {0xA, "DUPNAME", nullptr}, {0xB, "DUPHASHKEY", nullptr},
      {0xC, "INVALID_FUNCTION", nullptr}, {0xD, "INVNAME", nullptr}, {0xE, "INVLENGTH", nullptr},
      {0xF, "LINKDOWN", nullptr}, {0x10, "SENDTOMBX", nullptr}, {0x11, "RXTXD_BUF_LIMIT", nullptr},
      {0x12, "INVRXTXD", nullptr}, {0x13, "RXTXD_ADJUST", nullptr}, {0x14, "INVMSGTYPE", nullptr}}},
    {0x15, "SCCLOAD",
     {{1, "FILEERROR", nullptr}, {2, "OUTOFMEMORY", nullptr}, {3, "INVDATA", nullptr}, {4, "INVREQ", nullptr},
      {5, "INVPARM", nullptr}, {6, "INVHANDLE", nullptr}, {7, "OVERFLOW", nullptr}, {8, "SYMBOLNOTFOUND", nullptr},
      {9, "WRONGCPU", nullptr}, {0xA, "SYS_NOTDEFINED", nullptr}, {0xB, "DLM_NOTDEFINED", nullptr},
      {0xC, "NO_UNRESOLVEDSYM", nullptr}, {0xD, "NOT_IMPLEMENTED", nullptr}, {0xE, "EMPTYBUF", nullptr},
      {0xF, "TSKEXEFAIL", nullptr}, {0x10, "NOLOADSECT", nullptr}, {0x11, "LINKERERROR", nullptr},
      {0x12, "INCOMPLETE", "Loader accepted data, image not yet complete"},
      {0x13, "COMPLETE", "Loader accepted data, image complete"}, {0x14, "INVKERNEL", nullptr},
      {0x15, "NO_SYM_TABLE", nullptr}}},
    {0x16, "SCCMAIL", {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr},
                       {0xB, "INVALID_FUNCTION", nullptr}}},
    {0x17, "SCCMTP1",
     {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr}, {4, "INVKEY", nullptr},
      {5, "LEV1DEFINE", nullptr}, {6, "TXOVERFLOW", nullptr}, {7, "DUPLICATE", nullptr}, {8, "NOSUCHTYPE", nullptr},
      {9, "INV_LINK", nullptr}, {0xA, "DUPNAME", nullptr}, {0xB, "DUPHASHKEY", nullptr},
      {0xC, "INVALID_FUNCTION", nullptr}, {0xD, "INVNAME", nullptr}, {0xE, "INVLENGTH", nullptr},
      {0xF, "LINKDOWN", nullptr}, {0x10, "SENDTOMBX", nullptr}, {0x11, "RXTXD_BUF_LIMIT", nullptr},
      {0x12, "INVRXTXD", nullptr}, {0x13, "RXTXD_ADJUST", nullptr}, {0x14, "INVMSGTYPE", nullptr},
      {0x15, "INV_PARAMETER", nullptr}, {0x16, "TIMEOUT", nullptr}, {0x17, "NO_OWNER", nullptr}}},
    {0x18, "SCCDIAG", {{1, "INVSRV", nullptr}, {2, "NOTSUP", nullptr}, {3, "INVOPT", nullptr}}},
    {0x19, "SCCUART", {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVHANDLE", nullptr}, {3, "INVSTATE", nullptr},
                       {4, "INVKEY", nullptr}, {5, "LEV1DEFINE", nullptr}, {6, "TXOVERFLOW", nullptr},
                       {7, "TXTIMEOUT", nullptr}, {8, "RXTIMEOUT", nullptr}, {9, "LINKDOWN", nullptr},
                       {0xA, "INVLENGTH", nullptr}, {0xB, "NO_OWNER", nullptr}}},
    {0x1A, "SCCSERIAL", {{1, "OUT_OF_MEMORY", nullptr}, {2, "NOT_FOUND", nullptr}}},
    {0x1B, "SCCCMD", {{1, "IN_PROGRESS", nullptr}, {2, "NOT_SUPPORTED", nullptr}}},
    {0x1C, "SCCIP",
     {{1, "TOO_SMALL", "Provided buffer size is too small"}, {2, "INVALID_TYPE", nullptr},
      {3, "UNKNOWN_COMMAND", nullptr}, {4, "INDEX_OUT_OF_RANGE", nullptr}, {5, "INVALID_SIZE", nullptr},
      {6, "NULL_POINTER", nullptr}, {7, "UNKNOWN_CONFIG", nullptr}, {8, "OUT_OF_MEMORY", nullptr},
      {9, "NOT_IMPLEMENTED", nullptr}, {0xA, "NO_ROUTE", nullptr}, {0xB, "TABLE_FULL", nullptr},
      {0xC, "NOT_FOUND", nullptr}, {0xD, "RESOURCE_NOT_AVAIL", nullptr}, {0xE, "INVALID_STATE", nullptr},
      {0xF, "INVALID_ID_KEY", nullptr}, {0x10, "INVALID_MAGIC", nullptr}, {0x11, "INVALID_HDR_TYPE", nullptr},
      {0x12, "INVALID_ADDRESS", nullptr}, {0x13, "FIELD_MISSING", nullptr}, {0x14, "ARP_DELETED", nullptr},
      {0x15, "ARP_TX_OVERFLOW", nullptr}, {0x16, "NO_IP_FORWARDING", nullptr}, {0x17, "NO_HW_RX_ROUTE", nullptr},
      {0x18, "NO_IP_RX_ROUTE", nullptr}, {0x19, "GW_NO_RX_ROUTE", nullptr}, {0x1A, "RX_LOOP_ROUTE", nullptr},
      {0x1B, "NO_PROTO_RX_ROUTE", nullptr}, {0x1C, "NO_PORT_RX_ROUTE", nullptr}, {0x1D, "NO_IFACE_ROUTE", nullptr},
      {0x1E, "GW_NO_IFACE_ROUTE", nullptr}, {0x1F, "NO_ETH_RX_ROUTE", nullptr}, {0x20, "ROUTE_NOT_EXIST", nullptr},
      {0x21, "RX_TIMEOUT", "Timeout occurred while processing receive"},
      {0x21, "TOO_BIG", "Complete buffer size is too big to be processed"}}},
    {0x1D, "SCCETH",
     {{1, "RXMISS_FRAME", "Receive frame missed"}, {2, "RXLARGE_FRAME", "Received frame too large"},
      {3, "RXSHORT_FRAME", "Frame len < min eth len (64B)"}, {4, "RXNONALIGNED_FRAME", "Received frame not aligned"},
      {5, "RXCRCERROR_FRAME", "Received frame with CRC error"}, {6, "RXOVERRUN_FRAME", "Receive overrun"},
      {7, "RXTRUNCATED_FRAME", "Received frame truncated"}, {8, "RXMULTIPLE_FRAME", "Multiple receive errors"},
      {0x1001, "TXDEFERRED_FRAME", "Transmit deferred"},
      {0x1002, "TXLATECOL_FRAME", "A collision occured after 64 bytes were sent"},
      {0x1003, "TXABORT_FRAME", "Transmit aborted"}, {0x1004, "TXUNDERRUN_FRAME", "Transmit underrun"},
      {0x1005, "TXTRUNCATED_FRAME", "Transmitted frame truncated"}, {0x1006, "TXRETRY_FRAME", "Transmit retried"},
      {0x1007, "TXCARRIER_LOST", "Carrier lost while transmitting"}, {0x2000, "NOT_SUPPORTED", nullptr}}},
    {0x1E, "SCCI2C", {{1, "OUT_OF_MEMORY", nullptr}, {2, "INVALID_HANDLE", nullptr}, {3, "INVALID_STATE", nullptr},
                      {4, "INVALID_KEY", nullptr}, {5, "NOT_SUPPORTED", nullptr}, {6, "IN_USE", nullptr},
                      {7, "INVALID_ID", nullptr}, {8, "FULL", nullptr}, {9, "TXOVERFLOW", nullptr},
                      {0xB, "NO_OWNER", nullptr}}},
    {0x1F, "SCCSMON", {{1, "OUT_OF_MEMORY", nullptr}}},
    {0x20, "SCCMCC", {{1, "NOT_EXIST", nullptr}, {2, "TIMEOUT", nullptr}}},
    {0x22, "SCCOSAPI", {{1, "INVALID_KEY", nullptr}, {2, "INTERRUPTED", nullptr}}},
    {0x24, "SCCFLASH", {{6, "ERROR_TOOBIG", nullptr}, {7, "ERROR_INPRODAREA", "Offset falls into production kernel area"}}},
    {0x25, "SCCMTX", {{0, "LOCKED", "mutex is locked"}, {1, "INVALID_ID", nullptr}}},
    {0x26, "SCCSS7UCODE", {{0, "LOCKED", "Microcode is NULL"}, {1, "TRAP", nullptr}}},
};

// Phrases of the suffixes that many facilities share.
struct Phrase {
    // Compared whole and with case, so the entry for FULL does nothing for TABLE_FULL, which gets
    // "Table full" from its own words.
    const char *suffix;
    // Shown as written, without the changes that phrase makes to a suffix it spells out.
    const char *text;
};
// An entry helps where the words of a suffix would read badly: NXST would become "Nxst" and
// INVHANDLE "Invhandle". It applies to each facility row that has the suffix and a null
// description, so changing one text can change several codes. SCCTASK has its own text for
// TIMEOUT, while SCCMCC takes the one from here. Order would matter only if a suffix were listed
// twice, as the first match is used.
constexpr Phrase kPhrases[] = {
    {"OUT_OF_MEMORY", "Memory allocate error"},     {"OUTOFMEMORY", "Memory allocate error"},
    {"MEM_FULL", "Memory allocate error"},          {"INSUFFMEM", "Insufficient memory"},
    {"ALLOC_FAILED", "Memory allocate error"},      {"INVHANDLE", "Invalid resource handle"},
    {"INV_HANDLE", "Invalid resource handle"},      {"INVALID_HANDLE", "Invalid resource handle"},
    {"INVSTATE", "Invalid state for request"},      {"INV_STATE", "Invalid state for request"},
    {"INVALID_STATE", "Invalid state for request"}, {"INVKEY", "Invalid key"},
    {"INVALID_KEY", "Invalid key"},                 {"LEV1DEFINE", "Level 1 already defined"},
    {"TXOVERFLOW", "Transmit overflow"},            {"RXOVERFLOW", "Receive overflow"},
    {"TX_OVERRUN", "Transmit overrun"},             {"DUPLICATE", "Duplicate entry"},
    {"DUPLICATE_ENTRY", "Duplicate entry"},         {"NOSUCHTYPE", "No such type"},
    {"NOSUCHRESTYPE", "No such resource type"},     {"INV_LINK", "Invalid link"},
    {"DUPNAME", "Duplicate name"},                  {"DUPHASHKEY", "Duplicate hash key"},
    {"INVALID_FUNCTION", "Invalid function"},       {"INV_FUNCTION", "Invalid function"},
    {"INVFUNC", "Invalid function"},                {"INVNAME", "Invalid name"},
    {"INV_NAME", "Invalid name"},                   {"INVLENGTH", "Invalid length"},
    {"LINKDOWN", "Link is down"},                   {"SENDTOMBX", "Unable to send to mailbox"},
    {"RXTXD_BUF_LIMIT", "Descriptor buffer limit reached"}, {"RXTXD_BUF_SIZE", "Invalid descriptor buffer size"},
    {"INVRXTXD", "Invalid receive/transmit descriptor"},    {"RXTXD_ADJUST", "Descriptor adjust error"},
    {"INVMSGTYPE", "Invalid message type"},         {"NOT_SUPPORTED", "Function not supported"},
    {"NOTSUP", "Function not supported"},           {"INVALID_TIMESLOT", "Invalid timeslot provided"},
    {"NXST", "Does not exist"},                     {"NOT_EXIST", "Does not exist"},
    {"NOT_FOUND", "Not found"},                     {"NOTFOUND", "Not found"},
    {"NO_OWNER", "No owner"},                       {"NOT_OWNER", "Not the owner"},
    {"INVPARM", "Invalid parameter"},               {"INV_PARM", "Invalid parameter"},
    {"INVPARAM", "Invalid parameter"},              {"INVALID_PARAM", "Invalid parameter"},
    {"INV_PARAMETER", "Invalid parameter"},         {"INVALID_ARG", "Invalid argument"},
    {"INVREQ", "Invalid request"},                  {"INVINDEX", "Invalid index"},
    {"TIMEOUT", "Operation timed out"},             {"TXTIMEOUT", "Transmit timed out"},
    {"RXTIMEOUT", "Receive timed out"},             {"CU_TIMEOUT", "Control unit timed out"},
    {"FULL", "Table is full"},                      {"TOO_SMALL", "Size too small"},
    {"UNKNOWN_TYPE", "Unknown type"},               {"ALREADY_EXISTS", "Already exists"},
    {"IN_PROGRESS", "Operation in progress"},       {"NOT_IMPLEMENTED", "Not implemented"},
};

// A phrase for a suffix: its phrase, or its words ("INVALID_STREAM": "Invalid stream").
const char *phrase(const char *suffix) {
    // A linear search is enough, as it runs only while the current table is built. The text
    // returned is a literal and needs no keep.
    for (const Phrase &p : kPhrases)
        if (std::strcmp(p.suffix, suffix) == 0)
            return p.text;
    std::string s;
    // Underscores become blanks and the letters small, acronyms included: NO_TCB_AVAIL gives "no
    // tcb avail". Digits pass through tolower unchanged.
    for (const char *c = suffix; *c; ++c)
        s += *c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Searching backwards from position 0 tests only the start of the string. The blank in "inv "
    // is part of the test: "inv pool type" becomes "invalid pool type", while "inversion" and
    // "invalid stream" stay as they are. This has to follow the loop above, which turns the
    // underscore into that blank.
    if (s.rfind("inv ", 0) == 0)
        s = "invalid " + s.substr(4);
    // Comes last so that it also reaches an expanded prefix: INV_FREE_STATE goes through "inv free
    // state" and "invalid free state" to "Invalid free state". An empty suffix leaves no letter to
    // change.
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    // The string is local, so its text has to move to the permanent store before a pointer to it
    // can be returned.
    return keep(s);
}

// Lays the table out as channel codes, facility codes and an end row. Channel codes stop at 7043,
// far below the smallest facility code, 0x01000001 or 16777217, so the two groups cannot share a
// number.
std::vector<CompletionCodeEntry> make_current() {
    std::vector<CompletionCodeEntry> t;
    // Both ends are included. Asking for each number in turn, not walking the library's list,
    // sorts the channel rows by code and shuts out codes beyond the range. A channel code above
    // 7043 needs this bound raised as well as a row of its own.
    for (int code = 7000; code <= 7043; ++code) {
        CompletionCodeEntry e{};
        if (chn_row(code, e))
            t.push_back(e);
    }
    // Facility 0x0E with number 0x16 becomes code 0x0E000016, named SCCSWI_NO_REARIO. The shift
    // binds tighter than the or, so the number lands below the shifted id. The joined name is a
    // temporary and has to go through keep; a description from the row is a literal, and phrase
    // returns a pointer that already lasts.
    for (const Facility &f : kFacilities)
        for (const BoardRow &r : f.rows)
            t.push_back({static_cast<int32_t>(f.id << 24 | r.number), keep(std::string(f.prefix) + "_" + r.suffix),
                         r.description ? r.description : phrase(r.suffix)});
    // The end row has to stay last: the listing stops at the first row with code 0 or no name, so
    // a row pushed after it would not be shown. The searches in find_err run over the whole vector
    // and pass this row by because its name is null.
    t.push_back({0, nullptr, nullptr});
    return t;
}

// Unlike a BoardRow, it holds the full code and name, so nothing is composed for it.
struct LegacyRow {
    // Kept positive; the listing and find_err work out the negative 16-bit form themselves, for
    // example 0xFFF6 for 10. It must not be 0, which would end the listing, and must be below
    // 0x10000 for that form to exist.
    int32_t code;
    // Printed with its trailing underscore. The listing pads it to 10 characters, the length of
    // SCCIPADDR_, and a longer name would push the other columns right.
    const char *name;
    // Must not be null: no phrase is looked up for legacy rows, and the text goes straight to
    // printf.
    const char *description;
};
// Codes 1 to 155, then 200 to 202.
constexpr LegacyRow kLegacy[] = {
    {1, "SCCPKT_", "Invalid packet address"}, {2, "SCCSVN_", "Invalid service number"},
    {3, "SCCSSN_", "Invalid subservice number"}, {4, "SCCGOP_", "Invalid option for get operation"},
    {5, "SCCNAME_", "Invalid name"}, {6, "SCC1010_", "Unregistered line 1010 emulator call"},
    {7, "SCC1111_", "Unregistered line 1111 emulator call"}, {8, "SCCILGL_", "Exception:  Illegal instruction"},
    {9, "SCCADRR_", "Exception:  Address Error"}, {10, "SCCBUS_", "Exception:  Bus Error ."},
    {11, "SCC0DIV_", "Exception:  Divide by zero"}, {12, "SCCPRV_", "Exception:  Privilege violation"},
    {13, "SCCCHK_", "Exception:  CHK instruction"}, {14, "SCCTRPV_", "Exception:  TRAPV instruction"},
    {15, "SCCEXST_", "Object already exists"}, {16, "SCCNXST_", "Object does not exist"},
    {17, "SCCEMPY_", "Queue or list is empty"}, {18, "SCCMEM_", "Memory allocate error"},
    {19, "SCCGLOB_", "Invalid global reference"}, {20, "SCCOPTN_", "Invalid option"},
    {21, "SCCIIAD_", "Invalid interrupt address"}, {22, "SCCNTSK_", "No task available"},
    {23, "SCCETSK_", "Task already exists"}, {24, "SCCUSE_", "Resource in use"},
    {25, "SCCINDX_", "Invalid index"}, {26, "SCCSWPR_", "Software privilege required"},
    {27, "SCCHWPR_", "Hardware privilege required"}, {28, "SCCPRI_", "Invalid priority"},
    {29, "SCCNMON_", "Monitor not present"}, {30, "SCCSMON_", "Monitor already started"},
    {31, "SCCLFAO_", "Logical file already open"}, {32, "SCCDNCA_", "Device not configured or available"},
    {33, "SCCCPU_", "Invalid processor"}, {34, "SCCSTAK_", "Stack overflow"},
    {35, "SCCSOP_", "Invalid stack operation"}, {36, "SCCWIND_", "Invalid window"},
    {37, "SCCCQR_", "Circular queue error"}, {38, "SCCSTRT_", "Task not started"},
    {39, "SCCNCUR_", "No current task"}, {40, "SCCIQN_", "Invalid queue number"},
    {41, "SCCIAM_", "Invalid access mode"}, {42, "SCCOWN_", "Not the owner"},
    {43, "SCCISTA_", "Invalid status"}, {44, "SCCAPMI_", "Invalid memory protection request"},
    {45, "SCCPARM_", "Invalid parameter"}, {46, "SCCTVAL_", "Invalid time value"},
    {47, "SCCEOF_", "End of file"}, {48, "SCCOK_", "Operation complete"},
    {49, "SCCISQ_", "Invalid sequence"}, {50, "SCCBUF_", "Invalid buffer"},
    {51, "SCCNSHR_", "Resource not shareable"}, {52, "SCCFULL_", "Table is full"},
    {53, "SCCCFG_", "Configuration error"}, {54, "SCCDER_", "Device error"},
    {55, "SCCIODR_", "I/O direction error"}, {56, "SCCIODA_", "I/O device not available"},
    {57, "SCCLVNF_", "Logical volume not found"}, {58, "SCCNQNE_", "Queue not empty"},
    {59, "SCCQDIS_", "Queue disabled"}, {60, "SCCOBQ_", "Object queue error"},
    {61, "SCCCCVN_", "Invalid conversion"}, {62, "SCCHIE_", "Hardware interface error"},
    {63, "SCCMXTK_", "Maximum number of tasks reached"}, {64, "SCCTCBA_", "Task control block not available"},
    {65, "SCCNDEL_", "Object cannot be deleted"}, {66, "SCCIAF_", "Data movememt service: invalid access on from adr"},
    {67, "SCCNIF_", ": from addr not in from task"}, {68, "SCCIAT_", ": invalid access on to address"},
    {69, "SCCNIT_", ": to address not in to task"}, {70, "SCCFNSP_", "Function not supported"},
    {71, "SCCSEG_", "Invalid segment"}, {72, "SCCEXCL_", "Exclusive access denied"},
    {73, "SCCNDTS_", "No data to send"}, {74, "SCCDTNS_", "Data not sent"},
    {75, "SCCCRSQ_", "Cross queue error"}, {76, "SCCDENY_", "Access denied"},
    {77, "SCCNMSG_", "No message available"}, {78, "SCCBCNT_", "Invalid byte count"},
    {79, "SCCARG_", "Invalid argument"}, {80, "SCCOICR_", "Open I/O channel request error"},
    {81, "SCCOFF_", "Device is off line"}, {82, "SCCLIOP_", "Library open error"},
    {83, "SCCLIRE_", "Library read error"}, {84, "SCCLICL_", "Library close error"},
    {85, "SCCLMCR_", "Load module create error"}, {86, "SCCLMMO_", "Load module open error"},
    {87, "SCCULRT_", "Unresolved load reference"}, {88, "SCCTMSD_", "Too many symbol definitions"},
    {89, "SCCLEXT_", "Load external reference error"}, {90, "SCCLUND_", "Load undefined symbol"},
    {91, "SCCLFMT_", "Load module format error"}, {92, "SCCOPOP_", "Operator open error"},
    {93, "SCCOPSI_", "Operator input error"}, {94, "SCCOPSO_", "Operator output error"},
    {95, "SCCSTCD_", "Invalid status code"}, {96, "SCCAIT_", "Abnormal I/O termination.  See return value."},
    {97, "SCCCSL_", "Console error"}, {98, "SCCHREJ_", "Request rejected by host"},
    {99, "SCCINSP_", "Insufficient space"}, {100, "SCCAPMV_", "Memory protection violation"},
    {101, "SCCMCUV_", "Memory control unit violation"}, {102, "SCCTRAC_", "Trace exception"},
    {103, "SCCFPOV_", "Floating point overflow"}, {104, "SCCFPUN_", "Floating point underflow"},
    {105, "SCCTRAP_", "Unregistered trap"}, {106, "SCCABRT_", "Operation aborted"},
    {107, "SCCBUSY_", "Resource busy"}, {108, "SCCIRES_", "Invalid resource"},
    {109, "SCCSPA_", "Invalid space"}, {110, "SCCDLOK_", "Deadlock detected"},
    {111, "SCCRES_", "Resource error"}, {112, "SCCCLOS_", "Object closed"},
    {113, "SCCHKE_", "Checksum error"}, {114, "SCCMDL_", "Invalid module"},
    {115, "SCCIDL_", "Task is idle"}, {116, "SCCDNE_", "Does not exist"},
    {117, "SCCLREL_", "Load relocation error"}, {118, "SCCPOS_", "Invalid position"},
    {119, "SCCNDBG_", "Debugger not present"}, {120, "SCCSHMOD_", "Shared module error"},
    {121, "SCCNIMOD_", "Module not initialized"}, {122, "SCCSTATE_", "Invalid state"},
    {123, "SCCNDBGR_", "No debugger registered"}, {124, "SCCABSE_", "Absolute section error"},
    {125, "SCCLIBE_", "Library error"}, {126, "SCCDUPL_", "Duplicate entry"},
    {127, "SCCTMLR_", "Too many library references"}, {128, "SCCLIBC_", "Library call error"},
    {129, "SCCNXD_", "Device does not exist"}, {130, "SCCUDWARN_", "User-defined warning"},
    {131, "SCCUDERR_", "User-defined error"}, {132, "SCCNET_", "Network error"},
    {133, "SCCCONN_", "Connection error"}, {134, "SCCDISC_", "Disconnected"},
    {135, "SCCWRAP_", "Buffer wrapped"}, {136, "SCCCARD_", "Card error"},
    {137, "SCCCRC_", "CRC error"}, {138, "SCCPARI_", "Parity error"},
    {139, "SCCFRAM_", "Framing error"}, {140, "SCCOVRF_", "Overflow"},
    {141, "SCCUNDR_", "Underrun"}, {142, "SCCCPNC_", "Coprocessor not connected"},
    {143, "SCCMIP_", "Message in progress"}, {144, "SCCVERS_", "Version mismatch"},
    {145, "SCCCAN_", "Request cancelled"}, {146, "SCCDSEC_", "Data security error"},
    {147, "SCCLDIR_", "Load directory error"}, {148, "SCCLOCK_", "Resource locked"},
    {149, "SCCBINI_", "Board not initialized"}, {150, "SCCMODI_", "Module in use"},
    {151, "SCCOPTO_", "Operation timed out"}, {152, "SCCPRIV_", "Privilege violation"},
    {153, "SCCDSQU_", "Data squeeze error"}, {154, "SCCOLBC_", "Old board configuration"},
    {155, "SCCHLNK_", "Host link error"}, {200, "SCCWAIT_", "Wait before continuing"},
    {201, "SCCROUTE_", "No Ethernet Route available"}, {202, "SCCIPADDR_", "Local IP Addr not available"},
};

} // namespace

// Builds the table on the first call and returns the same one afterwards, so callers may hold on
// to the reference and the texts. A run that only lists the legacy codes does not build it.
const std::vector<CompletionCodeEntry> &cosename() {
    // A local static is initialised once even if several threads arrive together, which also keeps
    // the pushes in keep from overlapping. The store of texts is created during this call, before
    // the table is complete, and statics are destroyed in reverse order, so the texts outlive the
    // rows that refer to them. Nothing under make_current may call cosename, as re-entering the
    // initialisation is undefined.
    static const std::vector<CompletionCodeEntry> t = make_current();
    return t;
}

// Built on first use like cosename, but apart from it: find_err asks for it only after the current
// table has no match, and the legacy listing needs no other table.
const std::vector<CompletionCodeEntry> &legename() {
    // The lambda is called on the spot, which lets the vector be filled row by row and still be
    // const once it is visible to callers.
    static const std::vector<CompletionCodeEntry> t = [] {
        std::vector<CompletionCodeEntry> v;
        // Copied field by field because the two row types are distinct. The pointers lead to
        // literals, so keep plays no part here.
        for (const LegacyRow &r : kLegacy)
            v.push_back({r.code, r.name, r.description});
        // Ends the legacy listing after code 202, in the same way as the last row of the current
        // table.
        v.push_back({0, nullptr, nullptr});
        return v;
    }();
    return t;
}

} // namespace ccodes
