/*
 * Checks that a block record comes out the same from form_block_record and from
 * append_block_record, over rows with extreme addresses, empty labels and bytes above 0x7F.
 */
#include "input/block_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "record_forms.h"

namespace quarnel {
namespace {

// Numbers are padded to ten digits, and the largest address fills them without padding.
TEST(BlockRecord, FormsTenDigitFieldsAndUpperCaseLabel) {
    const struct {
        std::uint32_t start, end;
        std::string label;
        std::string record;
    } cases[] = {
        {0, 0, "RESERVED", "0000000000|0000000000|RESERVED"},
        {167772160, 184549375, "PRIVATE", "0167772160|0184549375|PRIVATE"},
        {4294967295u, 4294967295u, "BROADCAST", "4294967295|4294967295|BROADCAST"},
        {1, 2, "us", "0000000001|0000000002|US"},
        {1, 2, "aZ9-_", "0000000001|0000000002|AZ9-_"},
        {1, 2, "00", "0000000001|0000000002|00"},
        {1, 2, "", "0000000001|0000000002|"},
        {5, 3, "US", "0000000005|0000000003|US"},  // end below start is carried as it is
        {1, 2, "\x81\x82\x84\x86\x87\x94\xA4", "0000000001|0000000002|\x9A\x90\x8E\x8F\x80\x99\xA5"},
        {1, 2, "\xA0\xE1\x9A", "0000000001|0000000002|\xA0\xE1\x9A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_block_record(c.start, c.end, c.label), c.record);
        // A non-empty start shows that the record is written after the existing text and not over
        // it.
        std::string appended = "x";
        append_block_record(appended, c.start, c.end, c.label);
        EXPECT_EQ(appended, "x" + c.record);
    }
}

}  // namespace
}  // namespace quarnel
