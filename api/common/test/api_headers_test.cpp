// An application that includes every API header: their records and names live together, with the
// one ApiStats of them all.
#include "isupapi.h"
#include "sccpapi.h"

#include <gtest/gtest.h>

TEST(ApiHeaders, IncludeTogether) {
    ApiStats s{};
    s.reportedCong = 3;
    EXPECT_EQ(sizeof s, 44u);
    EXPECT_EQ(s.byte[36], 3) << "SCCP's level bytes by name and by offset";
    EXPECT_NE(&ISUPRetrieveMessage, nullptr);
    EXPECT_NE(&SCCPRetrieveMessage, nullptr);
}
