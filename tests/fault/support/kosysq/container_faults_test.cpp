// Every allocation of the status-aware containers (text, array, byte
// buffer), the directory table and the file reader failing in turn: the
// status holds -52000 with the allocator's origin (or no details when even
// they found no memory), every container keeps the contents it had, later
// operations do nothing, and no block is left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "marlet/koerr_codes.h"
#include "marlet/koerr_json.h"
#include "support/kosysq/byte_buffer.h"
#include "support/kosysq/directory_table.h"
#include "support/kosysq/status_array.h"
#include "support/kosysq/status_string.h"
#include "support/kosysq/stdpath_util.h"
#include "tests/common/temporary_directory.h"
#include "tests/fault/details_layout.h"
#include "tests/fault/every_failure.h"

namespace {

using faultinject::ArmedCalls;
using faultinject::forEveryFailure;

// Gives the details block back through the status's own callback, where a capacity of 0 means
// release. A status that never got a block is skipped. The tests call this before they read
// liveBlocks, since a block still held would count as left behind.
void release(koerr_Status& status) {
    if (status.json != nullptr) status.reallocate(&status, 0);
}

// The details of a container's allocation failure, when there was memory
// for them.
void expectAllocatorFailure(const koerr_Status& status) {
    // The code must be set even when the details could not be stored, so it is checked before the
    // early return for a missing text.
    EXPECT_EQ(status.code, koapalerr_memoryFull);
    EXPECT_TRUE(faultinject::detailsLayoutHolds(status));
    if (status.json == nullptr) return;
    // Text, array, byte buffer, directory table and file reader must all name the same line, so an
    // edit that moves the allocator's reporting line has to change this number too.
    EXPECT_EQ(koerr_jsonGetInt(koerr_jsonFindKey(status.json, "line"), 0, nullptr), 32)
        << status.json;
    size_t length = 0;
    // The reader hands back a pointer and a length, and the comparison uses both rather than
    // counting on a terminator after the value.
    char* constant =
        koerr_jsonGetString(koerr_jsonFindKey(status.json, "error_constant"), "", &length, nullptr);
    EXPECT_EQ(std::string(constant, length), "koapalerr_memoryFull");
}

// Checks on the way that the stored length matches the terminator and fits the capacity. The match
// itself is returned, not expected, so that a caller can allow a third value with ||.
bool holdsOneOf(const kosysq::String& text, const std::string& a, const std::string& b) {
    EXPECT_EQ(std::strlen(text.c_str()), text.length());
    EXPECT_LE(text.length(), text.capacity());
    return text.equals(a.c_str()) || text.equals(b.c_str());
}

TEST(ContainerFaults, TextsKeepTheirValueWhenGrowingFails) {
    const std::string shortText = "/usr/bin";
    const std::string longText(300, 'd');
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            // The containers live in a scope of their own, so they are destroyed before liveBlocks
            // is read and whatever they fail to free shows up there.
            kosysq::String first;
            kosysq::String second;
            {
                ArmedCalls armed(failAt);
                first.assign(shortText.c_str(), &status);
                first.assign(longText.c_str(), &status);
                // If the long text did not fit, first still holds "/usr/bin" here, but the status
                // already carries the error and this copy must do nothing. That is why second may
                // only be empty or the long text below, never the short one.
                second.assign(first, &status);
                second.reserve(5000, &status);
                counted = armed.stop();
            }
            bool failed = faultinject::failureInjected();
            EXPECT_TRUE(holdsOneOf(first, "", shortText) || first.equals(longText.c_str()));
            EXPECT_TRUE(holdsOneOf(second, "", longText));
            if (failed) {
                expectAllocatorFailure(status);
            } else {
                EXPECT_EQ(status.code, 0);
                EXPECT_TRUE(first.equals(longText.c_str()));
                EXPECT_TRUE(second.equals(longText.c_str()));
                // Reserving raises the capacity alone: the text keeps its 300 characters, as the
                // comparison above has checked.
                EXPECT_GE(second.capacity(), 5000u);
            }
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    // One allocation at least for each of the four operations: the short text, the long one, the
    // copy and the reservation.
    EXPECT_GE(total, 4u);
}

TEST(ContainerFaults, ArraysKeepEveryElementWhenGrowingFails) {
    constexpr int elements = 30;  // grows at 8, 12, 18 and 27
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            kosysq::Array<kosysq::String> array;
            {
                ArmedCalls armed(failAt);
                for (int i = 0; i < elements; ++i) {
                    // A fresh item in each pass is destroyed at the end of the pass or at a break,
                    // so a text whose append failed is still freed.
                    kosysq::String item;
                    if (!item.assign(std::to_string(i).c_str(), &status)) break;
                    if (!array.append(std::move(item), &status)) break;
                }
                counted = armed.stop();
            }
            bool failed = faultinject::failureInjected();
            // Compares two truths: the array is full exactly when nothing failed. If the text for
            // element 29 finds no memory, the loop stops with 29 elements, and those are still
            // checked one by one below.
            EXPECT_EQ(array.size() == static_cast<size_t>(elements), !failed);
            for (size_t i = 0; i < array.size(); ++i) {
                EXPECT_TRUE(array[i].equals(std::to_string(i).c_str())) << i;
            }
            if (failed) expectAllocatorFailure(status);
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    // 30 texts and four growths make 34 allocations as the lower bound.
    EXPECT_GE(total, static_cast<unsigned long>(elements) + 4);
}

TEST(ContainerFaults, ByteBuffersKeepTheirBytesWhenGrowingFails) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            kosysq::ByteBuffer buffer;
            {
                ArmedCalls armed(failAt);
                // The bytes are written only after a successful resize, because otherwise the
                // buffer does not have ten bytes to write to.
                if (buffer.resize(10, &status)) std::memset(buffer.data(), 'b', 10);
                buffer.resize(5000, &status);
                // Cuts the buffer back to bytes that were written: positions 10 to 4999 never got
                // a 'b'. After a failure this call must do nothing, so a size of 3 is not accepted
                // then, only 0 (first resize failed) or 10 (second failed).
                buffer.resize(3, &status);
                counted = armed.stop();
            }
            bool failed = faultinject::failureInjected();
            if (failed) {
                expectAllocatorFailure(status);
                EXPECT_TRUE(buffer.size() == 0 || buffer.size() == 10) << buffer.size();
            } else {
                EXPECT_EQ(buffer.size(), 3u);
            }
            for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer.data()[i], 'b');
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    EXPECT_GE(total, 2u);
}

TEST(ContainerFaults, TheDirectoryTableKeepsWholeEntries) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            kosysq::DirectoryTable table;
            kosysq::String name;
            kosysq::String found;
            {
                ArmedCalls armed(failAt);
                table.appendDefaults(&status);
                name.assign("bindir", &status);
                table.lookup(name, found, &status);
                counted = armed.stop();
            }
            bool failed = faultinject::failureInjected();
            // Runs to the table's size and not to defaultCount, since a failure may leave only the
            // first entries. Those present must be complete and in the order of the defaults.
            for (size_t i = 0; i < table.size(); ++i) {
                const kosysq::DirectoryEntry& entry = table[i];
                EXPECT_TRUE(entry.name.equals(kosysq::DirectoryTable::defaults[i].name)) << i;
                EXPECT_TRUE(entry.defaultValue.equals(kosysq::DirectoryTable::defaults[i].value));
                EXPECT_TRUE(entry.effectiveValue.equals(entry.defaultValue));
            }
            if (failed) {
                expectAllocatorFailure(status);
                // Holds whichever step failed: an error from filling the table or from the name
                // keeps the lookup from running, and a lookup that fails itself must not leave
                // part of a value.
                EXPECT_TRUE(found.equals(""));
            } else {
                EXPECT_EQ(status.code, 0);
                EXPECT_EQ(table.size(), kosysq::DirectoryTable::defaultCount);
                EXPECT_TRUE(found.equals("/usr/bin"));
            }
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    // Each entry owns three texts: its name, its default value and its effective value.
    EXPECT_GE(total, 3 * kosysq::DirectoryTable::defaultCount);
}

class FileReaderFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        content_.assign(3000, 'r');
        path_ = scratch_.write("content", content_);
        // Makes sure the whole content reached the disk, so that a short read later can only come
        // from the reader.
        ASSERT_EQ(std::filesystem::file_size(path_), content_.size());
    }

    testsupport::TemporaryDirectory scratch_;
    std::string path_;
    std::string content_;
};

TEST_F(FileReaderFaults, AFailedReadReportsMemoryAndKeepsNoBytes) {
    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            kosysq::ByteBuffer buffer;
            {
                ArmedCalls armed(failAt);
                kosysq::readWholeFile(path_.c_str(), buffer, &status);
                counted = armed.stop();
            }
            if (faultinject::failureInjected()) {
                expectAllocatorFailure(status);
            } else {
                EXPECT_EQ(status.code, 0);
                // The reader adds a terminating byte: 3000 bytes of content give a buffer of 3001.
                // The size is tested again below because EXPECT_EQ does not stop the run, and
                // building a string from data() relies on that terminator.
                EXPECT_EQ(buffer.size(), content_.size() + 1);
                if (buffer.size() == content_.size() + 1) {
                    EXPECT_EQ(std::string(buffer.data()), content_);
                }
            }
        }
        release(status);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        return counted;
    });
    EXPECT_GE(total, 1u);
}

}  // namespace
