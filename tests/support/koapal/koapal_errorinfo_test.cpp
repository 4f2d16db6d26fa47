// Tests of the error-info record: the first-error-wins rule and the cutting
// of component and file to their fixed fields.
#include "support/koapal/koapal_errorinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

tErrorInfo holding(int64_t code) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    info.code = code;
    return info;
}

TEST(KoapalErrorInfo, InitPreparesAnEmptyFullSizeRecord) {
    tErrorInfo info;
    std::memset(&info, 0x5a, sizeof info);
    koapal_initErrorInfo(&info);
    EXPECT_EQ(info.size, 216u);
    EXPECT_EQ(info.code, 0);
    EXPECT_STREQ(info.component, "");
    EXPECT_STREQ(info.file, "");
    EXPECT_EQ(info.line, 0);
    EXPECT_EQ(info.detail, 0);
}

struct RuleCase {
    int64_t stored;
    int64_t incoming;
    bool stores;
};

TEST(KoapalErrorInfo, FirstErrorWinsAndAnErrorReplacesAWarning) {
    const RuleCase cases[] = {
        {0, -52000, true},        // empty takes an error
        {0, 7, true},             // empty takes a warning
        {0, 0, false},            // code 0 is ignored
        {-52000, -52008, false},  // first error wins
        {-52000, 7, false},       // a warning never replaces an error
        {7, -52008, true},        // an error replaces a warning
        {7, 9, false},            // a warning never replaces a warning
        {7, 0, false},            // nor does success
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + ", incoming " +
                     std::to_string(c.incoming));
        tErrorInfo info = holding(c.stored);
        info.detail = 99;
        EXPECT_EQ(koapal_recordError(&info, c.incoming, "marlet", "src/a.cpp", 12), c.stores);
        if (c.stores) {
            EXPECT_EQ(info.code, c.incoming);
            EXPECT_STREQ(info.component, "marlet");
            EXPECT_STREQ(info.file, "src/a.cpp");
            EXPECT_EQ(info.line, 12);
            EXPECT_EQ(info.detail, 0);
        } else {
            EXPECT_EQ(info.code, c.stored);
            EXPECT_STREQ(info.file, "");
            EXPECT_EQ(info.line, 0);
            EXPECT_EQ(info.detail, 99);
        }
    }
}

TEST(KoapalErrorInfo, ASmallerRecordTakesOnlyTheCode) {
    tErrorInfo info = holding(0);
    info.size = 215;
    EXPECT_TRUE(koapal_recordError(&info, -52000, "marlet", "src/a.cpp", 12));
    EXPECT_EQ(info.code, -52000);
    EXPECT_STREQ(info.component, "");
    EXPECT_STREQ(info.file, "");
    EXPECT_EQ(info.line, 0);
}

// A path of the given length whose characters show their own position.
std::string pathOfLength(size_t length) {
    std::string path;
    for (size_t i = 0; i < length; ++i) path += static_cast<char>('a' + i % 26);
    return path;
}

struct TextCase {
    std::string component;
    std::string file;
    std::string storedComponent;
    std::string storedFile;
};

TEST(KoapalErrorInfo, ComponentAndFileAreCutToTheirFields) {
    const std::string file100 = pathOfLength(100);
    const std::string file101 = pathOfLength(101);
    const std::string file130 = pathOfLength(130);
    const TextCase cases[] = {
        {"abcdefghi", "f", "abcdefghi", "f"},
        {"abcdefghijkl", "f", "abcdefghi", "f"},
        {"m", file100, "m", file100},
        {"m", file101, "m", file101.substr(0, 49) + ".." + file101.substr(101 - 49)},
        {"m", file130, "m", file130.substr(0, 49) + ".." + file130.substr(130 - 49)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.component + " / " + std::to_string(c.file.size()));
        tErrorInfo info = holding(0);
        std::memset(info.component, 'x', sizeof info.component);
        std::memset(info.file, 'x', sizeof info.file);
        ASSERT_TRUE(koapal_recordError(&info, -1, c.component.c_str(), c.file.c_str(), 1));
        EXPECT_EQ(std::string(info.component), c.storedComponent);
        EXPECT_EQ(std::string(info.file), c.storedFile);
        // The fields are zero-filled behind the text, as strncpy leaves them.
        for (size_t i = c.storedComponent.size(); i < sizeof info.component; ++i) {
            EXPECT_EQ(info.component[i], '\0') << i;
        }
        EXPECT_EQ(info.file[100], '\0');
    }
}

}  // namespace
