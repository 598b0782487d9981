#include <gtest/gtest.h>

#include <string>

#include "extract/ObjectScan.h"

using pdfimport::ObjectScan;

namespace {

ObjectScan scan(const std::string& s, pdfimport::IReadInterrupt* interrupt = nullptr) {
    return ObjectScan::run(reinterpret_cast<const uint8_t*>(s.data()), s.size(), interrupt);
}

struct Stop : pdfimport::IReadInterrupt {
    bool ShouldInterrupt() override { return true; }
};

}  // namespace

TEST(ObjectScan, ObjectHeaders) {
    struct Case {
        std::string text;
        int32_t number;  // 0: none expected
        int64_t offset;
        int32_t generation;
    };
    const Case cases[] = {
        {"1 0 obj\n<<>>", 1, 0, 0},
        {"x\n12 3 obj<<>>", 12, 2, 3},
        {"endobj 3 0 obj <<>>", 3, 7, 0},   // not at a line start
        {"(a)7 0 obj\n", 7, 3, 0},          // after a delimiter
        {"\r\n 5 \t0\0 obj%c", 5, 3, 0},    // white space and NUL runs
        {"8388607 0 obj ", 8388607, 0, 0},  // the largest number
        {"8388608 0 obj ", 0, 0, 0},        // one above
        {"12345678 0 obj ", 0, 0, 0},       // eight digits
        {"1 65535 obj ", 1, 0, 65535},
        {"1 65536 obj ", 0, 0, 0},
        {"1 000000 obj ", 0, 0, 0},  // six-digit generation
        {"0 0 obj ", 0, 0, 0},       // object 0
        {"1 0 objx", 0, 0, 0},       // not a keyword
        {"1 0obj ", 0, 0, 0},        // no space before obj
        {"a1 0 obj ", 0, 0, 0},      // number glued to a word
        {"4 0 obj", 4, 0, 0},        // at the end of the data
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        if (c.text.find('\r') != std::string::npos) text = std::string("\r\n 5 \t0\0 obj%c", 14);
        const ObjectScan s = scan(text);
        if (c.number == 0) {
            EXPECT_TRUE(s.objects.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(s.objects.size(), 1u) << c.text;
        EXPECT_EQ(s.objects.begin()->first, c.number) << c.text;
        EXPECT_EQ(s.objects.begin()->second.offset, c.offset) << c.text;
        EXPECT_EQ(s.objects.begin()->second.generation, c.generation) << c.text;
    }
}

TEST(ObjectScan, LastDefinitionAndLastTrailerWin) {
    const std::string text =
        "1 0 obj <<>> endobj\ntrailer <<>>\n2 0 obj 1 endobj\n1 0 obj <<>> endobj\ntrailer\n<<>>"
        "\nxtrailer <<>> trailers";
    const ObjectScan s = scan(text);
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects.at(1).offset, static_cast<int64_t>(text.find("1 0 obj", 5)));
    EXPECT_EQ(s.trailer, static_cast<int64_t>(text.rfind("\ntrailer\n") + 1));
}

TEST(ObjectScan, HeaderAcrossTheMiBStep) {
    // Every placement of "12 0 obj" around the first step boundary is found.
    for (int64_t shift = -12; shift <= 4; ++shift) {
        std::string text(ObjectScan::kStep + 4096, ' ');
        const size_t at = static_cast<size_t>(static_cast<int64_t>(ObjectScan::kStep) + shift);
        text.replace(at, 9, "12 0 obj ");
        const ObjectScan s = scan(text);
        ASSERT_EQ(s.objects.count(12), 1u) << shift;
        EXPECT_EQ(s.objects.at(12).offset, static_cast<int64_t>(at)) << shift;
    }
    // And a trailer that ends the file right after a step.
    std::string text(ObjectScan::kStep - 3, ' ');
    text += "trailer";
    EXPECT_EQ(scan(text).trailer, static_cast<int64_t>(ObjectScan::kStep - 3));
}

TEST(ObjectScan, InterruptedScanFindsNothing) {
    Stop stop;
    const ObjectScan s = scan("1 0 obj <<>> endobj", &stop);
    EXPECT_TRUE(s.interrupted);
    EXPECT_TRUE(s.objects.empty());
}
