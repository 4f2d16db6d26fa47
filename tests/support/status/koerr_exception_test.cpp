// The exception layer: what() of the exceptions and the throwing rule of
// koerr::ScopedStatus.
#include "support/status/koerr_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Exception, WhatIsTheDetailsOrEmpty) {
    koerr::Exception bare;
    EXPECT_STREQ(bare.what(), "");
    const std::exception& asStd = bare;
    EXPECT_STREQ(asStd.what(), "");

    koerr::Exception withText;
    ASSERT_NE(koerr_setJson(&withText.status(), "{\"a\":1}"), nullptr);
    const std::exception& stdView = withText;
    const koerr::ExceptionBase& baseView = withText;
    EXPECT_STREQ(stdView.what(), "{\"a\":1}");
    EXPECT_STREQ(baseView.what(), "{\"a\":1}");
}

TEST(Exception, CopyCarriesCodeAndItsOwnText) {
    koerr::Exception original;
    original.status().code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(&original.status(), "{\"b\":2}"), nullptr);
    koerr::Exception copy(original);
    EXPECT_EQ(copy.status().code, koapalerr_osFault);
    EXPECT_STREQ(copy.what(), "{\"b\":2}");
    EXPECT_NE(copy.status().json, original.status().json);
}

TEST(ScopedStatus, ErrorThrowsWithTheBufferMovedNotCopied) {
    char* buffer = nullptr;
    try {
        koerr::ScopedStatus status;
        koerr_setCode(status, koapalerr_resourceNotFound);
        ASSERT_NE(koerr_setJson(status, "{\"where\":\"scope\"}"), nullptr);
        buffer = status.get()->json;
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status().code, koapalerr_resourceNotFound);
        EXPECT_EQ(error.status().json, buffer);
        EXPECT_STREQ(error.what(), "{\"where\":\"scope\"}");
        return;
    }
    FAIL() << "an error status did not throw";
}

TEST(ScopedStatus, ErrorWithoutDetailsThrowsWithEmptyWhat) {
    try {
        koerr::ScopedStatus status;
        koerr_setCode(status, koapalerr_memoryFull);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "");
        return;
    }
    FAIL() << "an error status did not throw";
}

TEST(ScopedStatus, SuccessAndWarningDoNotThrow) {
    EXPECT_NO_THROW({
        koerr::ScopedStatus status;
        ASSERT_NE(koerr_setJson(status, "{}"), nullptr);
    });
    EXPECT_NO_THROW({
        koerr::ScopedStatus status;
        koerr_setCode(status, 3);
        ASSERT_NE(koerr_setJson(status, "{\"warning\":3}"), nullptr);
    });
}

TEST(ScopedStatus, AnotherExceptionInFlightIsNotReplaced) {
    try {
        koerr::ScopedStatus status;
        koerr_setCode(status, koapalerr_osFault);
        ASSERT_NE(koerr_setJson(status, "{\"lost\":true}"), nullptr);
        throw std::runtime_error("first");
    } catch (const koerr::Exception&) {
        FAIL() << "the scope's error replaced the exception in flight";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
}

}  // namespace
