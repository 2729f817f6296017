// libFuzzer target: arbitrary bytes as a memory-sweep results reply, a system-information reply and
// the results of the NMI mailbox commands.
#include "diag_reply.h"
#include "nmi_mailbox.h"
#include "qbinfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)diag::sweep_reply_lines(1, data, size);
    (void)diag::info_reply_lines(data, size);
    int error = 0;
    if (const QbInfoRecord *r = qbinfoReply(data, static_cast<int>(size), &error))
        if (r->type == 2 && r->text[sizeof r->text - 1] != '\0')
            std::abort(); // the record's text is always terminated
    qbtool::NmiMemorySize ms;
    (void)qbtool::nmi_parse_memory_size(data, size, ms);
    uint32_t regs[qbtool::kNmiRegisterCount];
    (void)qbtool::nmi_parse_registers(data, size, regs);
    uint32_t a = 0, n = 0;
    (void)qbtool::nmi_parse_region(data, size, a, n);
    qbtool::NmiDiagFailure f;
    (void)qbtool::nmi_parse_diag_failure(data, size, f);
    (void)qbtool::nmi_ccode_name(size > 0 ? data[0] : 0);
    return 0;
}
