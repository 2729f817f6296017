// An application that includes every API header: their records and names live together, with the
// one ApiStats of them all, and the ISUP codec's SAddPreMsg beside the pack functions'.
#include "isupapi.h"
#include "m3uaapi.h"
#include "mtp3api.h"
#include "sccpapi.h"
#include "tcapapi.h"
#include "tupapi.h"

#include <gtest/gtest.h>

TEST(ApiHeaders, IncludeTogether) {
    ApiStats s{};
    s.reportedCong = 3;
    EXPECT_EQ(sizeof s, 44u);
    EXPECT_EQ(s.byte[36], 3) << "SCCP's level bytes by name and by offset";
    EXPECT_NE(&ISUPRetrieveMessage, nullptr);
    EXPECT_NE(&SCCPRetrieveMessage, nullptr);
    EXPECT_NE(&MTP3RetrieveMessage, nullptr);
    EXPECT_NE(&M3UARetrieveMessage, nullptr);
    EXPECT_EQ(sizeof(Mtp3Event), 288u);
    EXPECT_EQ(sizeof(M3uaEvent), 288u);
    EXPECT_NE(&TCAPRetrieveMessage, nullptr);
    EXPECT_NE(&TUPRetrieveMessage, nullptr);
}
