/*
 * Pins down which texts parse_checksum_file() accepts and which it turns down. One table pairs
 * each text with the digest expected from it, and a single loop compares them. The accepted
 * layouts come first, and the near misses after them fix how strict the parser has to stay.
 */
#include "input/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

TEST(ParseChecksumFile, LayoutsTheRegistriesUse) {
    // Both spellings stand for the same digest, so a row built from the upper-case one that
    // expects this one also checks that the result is lower-cased.
    const std::string hex = "0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::string text;
        std::string digest;  // empty: no digest
    };
    // Many rejected rows differ from an accepted one in a single detail. For example,
    // hex.substr(1) leaves 31 digits and hex + "0" makes 33, so the length must be exactly 32.
    const Case cases[] = {
        {"MD5 (delegated-apnic-latest) = " + hex + "\n", hex},
        {"MD5 (delegated-apnic-20141201) = " + upper + "\r\n", hex},  // another name: not compared
        {"MD5 (a (b) = c) = " + hex, hex},
        {"  MD5 (x) = " + hex + "  \n\n", hex},
        {hex + "  delegated-arin-extended-20141201\n", hex},
        {hex + " *delegated-arin-extended-latest\n", hex},
        {hex + "   name with a blank in front", hex},
        {hex, hex},
        {"\r\n " + upper + " \r\n", hex},
        // No digest.
        {"", ""},
        {" \r\n", ""},
        {hex.substr(1), ""},
        {hex + "0  name", ""},
        {hex + "-name", ""},
        {"0123456789abcdef0123456789abcdeg", ""},
        {"MD5 (name) = " + hex.substr(1), ""},
        {"MD5 (name) " + hex, ""},
        {"MD5 name = " + hex, ""},
        {"SHA256 (name) = " + hex, ""},
        {hex + "  a\n" + hex + "  b\n", ""},
        {"<html><body>Not Found</body></html>\n", ""},
        // Near the layouts but not one of them: a TAB anywhere, the tagged
        // layout's blanks missing or doubled, no name, a CR inside.
        {"\t" + hex, ""},
        {hex + "\t", ""},
        {hex + "\n\t", ""},
        {upper + "\tname", ""},
        {hex + " \tname", ""},
        {hex + "  name\t", ""},
        {hex + " name", ""},
        {hex + " *", ""},
        {"MD5(x) = " + hex, ""},
        {"MD5 (x)=" + hex, ""},
        {"MD5 (x) =" + hex, ""},
        {"MD5 (x)= " + hex, ""},
        {"MD5  (x) = " + hex, ""},
        {"MD5 (x) =  " + hex, ""},
        {"MD5 (x)  = " + hex, ""},
        {"MD5()=" + hex, ""},
        {"MD5 () = " + hex, ""},
        {"MD5 (x\ty) = " + hex, ""},
        {"md5 (x) = " + hex, ""},
        {"MD5 (x) = " + hex + " x", ""},
        {hex + "\r  name", ""},
        {hex.substr(0, 16) + "\r" + hex.substr(16), ""},
        {"MD5 (x)\r = " + hex, ""},
    };
    // EXPECT_EQ lets the loop go on after a failing row, and the streamed text tells which row it
    // was.
    for (const Case& c : cases) EXPECT_EQ(parse_checksum_file(c.text), c.digest) << c.text;
}

}  // namespace
}  // namespace quarnel
