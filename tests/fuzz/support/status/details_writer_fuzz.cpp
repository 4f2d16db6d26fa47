// Fuzz target for the status record and the error details writer: a random
// program of code, details and merge operations on two records, one of
// which has a host-style reallocation callback that refuses growth when the
// input says so.  After every step: both buffers keep their layout, the
// code follows the first-error rule, and details made only by the writers
// stay one JSON object.
#include <cstdint>
#include <cstring>
#include <string>

#include "marlet/koerr_details.h"
#include "marlet/koerr_json.h"
#include "marlet/koerr_status.h"
#include "tests/fault/details_layout.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using faultinject::detailsAreOneContainer;
using faultinject::detailsLayoutHolds;
using fuzzing::FuzzInput;

// Buffers stay below this size so that one input runs in milliseconds.
constexpr uint32_t largestBuffer = 16u * 1024;

// Which growth requests the host callback refuses: bit i of the pattern
// decides the ith request.  Beyond largestBuffer it always refuses, as a
// host may.
uint32_t refusalPattern = 0;
unsigned growthRequests = 0;

bool refusingReallocate(koerr_Status* status, uint32_t newCapacity) {
    if (newCapacity == 0 || newCapacity <= status->capacity) {
        return koerr_defaultReallocate(status, newCapacity);
    }
    bool refuse = ((refusalPattern >> (growthRequests++ % 32)) & 1u) != 0;
    if (refuse || newCapacity > largestBuffer) return false;
    return koerr_defaultReallocate(status, newCapacity);
}

// The first-error rule, kept beside the record to compare with.
int32_t expectedCode(int32_t stored, int32_t given) {
    bool replaces = (stored == 0 && given != 0) || (stored > 0 && given < 0);
    return replaces ? given : stored;
}

const int32_t interestingCodes[] = {0, 1, 7, -52000, -52005, -52006, -52008, INT32_MIN, INT32_MAX};
const uint32_t interestingExtras[] = {0,   1,    2,           3,           100,        510,
                                      511, 4096, 2147483645u, 2147483646u, 0xFFFFFFFFu};

int32_t pickCode(FuzzInput& input) {
    uint8_t selector = input.byte();
    if (selector < 200) return interestingCodes[selector % 9];
    return static_cast<int32_t>(input.word());
}

// One record under test with what the program knows about it.
struct Subject {
    koerr_Status status = KOERR_STATUS_INIT;
    int32_t modelCode = 0;
    // The chain's current position; null after a failure or after any
    // operation that may move or replace the buffer.
    char* position = nullptr;
    int depth = 0;
    // Whether the details were made by the writers alone (so they must be
    // one JSON object).
    bool writerMade = true;

    void invalidatePosition() {
        position = nullptr;
        depth = 0;
    }

    void check() const {
        FUZZ_CHECK(status.code == modelCode);
        FUZZ_CHECK(detailsLayoutHolds(status));
        if (writerMade && status.json != nullptr) FUZZ_CHECK(detailsAreOneContainer(status.json));
    }

    void release() {
        if (status.json != nullptr) FUZZ_CHECK(status.reallocate(&status, 0));
        FUZZ_CHECK(status.json == nullptr && status.capacity == 0);
    }
};

bool madeByWriters(const koerr_Status& status) {
    return status.json == nullptr || (status.json[0] == '{' && detailsAreOneContainer(status.json));
}

void setError(Subject& s, FuzzInput& input) {
    std::string file = input.text(120);
    koerr_Origin origin = {file.c_str(), static_cast<int32_t>(input.word()),
                           input.byte() % 2 ? "marlet" : nullptr, "koapalerr_osFault"};
    int32_t code = pickCode(input);
    bool detailsOk = false;
    bool replaced = koerr_setError(&s.status, code, &origin, &detailsOk);
    FUZZ_CHECK(replaced == (expectedCode(s.modelCode, code) != s.modelCode));
    if (!replaced) FUZZ_CHECK(detailsOk);
    s.modelCode = expectedCode(s.modelCode, code);
    s.invalidatePosition();
    if (replaced) s.writerMade = true;
}

void write(Subject& s, FuzzInput& input) {
    koerr_GrowHandler handler = {koerr_growAt, &s.status};
    std::string key = input.text(40);
    const char* keyOrNull = input.byte() % 8 == 0 ? nullptr : key.c_str();
    char* before = s.position;
    switch (input.choice(7)) {
    case 0: {
        std::string value = input.text(255);
        s.position = koerr_jsonAddString(s.position, keyOrNull, value.c_str(), &handler);
        break;
    }
    case 1:
        s.position =
            koerr_jsonAddInt(s.position, keyOrNull, static_cast<int>(input.word()), &handler);
        break;
    case 2:
        s.position = koerr_jsonAddULong(s.position, keyOrNull, input.word(), &handler);
        break;
    case 3:
        s.position = koerr_jsonAddObject(s.position, keyOrNull, &handler);
        if (s.position != nullptr) ++s.depth;
        break;
    case 4:
        if (s.depth > 0) {
            s.position = koerr_jsonLeaveObject(s.position);
            --s.depth;
        }
        break;
    case 5: {
        std::string value = input.text(255);
        s.position = koerr_addString(&s.status, s.position, keyOrNull, value.c_str());
        break;
    }
    default: {
        std::string file = input.text(60);
        koerr_Origin origin = {file.c_str(), static_cast<int32_t>(input.word()),
                               key.empty() ? nullptr : key.c_str(), "e"};
        s.position = koerr_addOrigin(&s.status, s.position, &origin);
        break;
    }
    }
    // A bare value (no key) inside an object is not a member; a NULL
    // position in gives NULL out.
    if (keyOrNull == nullptr) s.writerMade = false;
    if (before == nullptr) FUZZ_CHECK(s.position == nullptr);
    if (s.position != nullptr) {
        FUZZ_CHECK(s.position >= s.status.json && s.position < s.status.json + s.status.capacity);
    } else {
        s.depth = 0;
    }
}

// Requests near the 2 GiB limit go only to a record whose callback refuses
// them; the default callback would really allocate that much.
bool mayAskForHugeBuffers(const Subject& s) { return s.status.reallocate == refusingReallocate; }

void reserve(Subject& s, FuzzInput& input) {
    uint32_t extra =
        input.byte() < 200 ? interestingExtras[input.byte() % 11] : input.word() % largestBuffer;
    if (extra > largestBuffer && !mayAskForHugeBuffers(s)) extra = largestBuffer;
    s.position = koerr_reserve(&s.status, extra);
    s.depth = 0;
    if (s.position != nullptr) {
        FUZZ_CHECK(s.status.capacity >= extra + 2);
        FUZZ_CHECK(*s.position == '}' || *s.position == ']');
        FUZZ_CHECK(s.position == koerr_jsonRootEnd(s.status.json));
    }
}

void grow(Subject& s) {
    if (s.position == nullptr) return;
    if (s.status.capacity >= largestBuffer / 2 && !mayAskForHugeBuffers(s)) return;
    size_t offset = static_cast<size_t>(s.position - s.status.json);
    uint32_t before = s.status.capacity;
    char* moved = koerr_grow(&s.status, s.position);
    if (moved != nullptr) {
        FUZZ_CHECK(moved == s.status.json + offset);
        FUZZ_CHECK(s.status.capacity >= 2 * before - 2);
    }
    s.position = moved;
    if (moved == nullptr) s.depth = 0;
}

void setCode(Subject& s, FuzzInput& input) {
    int32_t code = pickCode(input);
    std::string before = s.status.json != nullptr ? s.status.json : "";
    bool replaced = koerr_setCode(&s.status, code);
    int32_t next = expectedCode(s.modelCode, code);
    FUZZ_CHECK(replaced == (next != s.modelCode));
    if (replaced && s.status.json != nullptr) {
        FUZZ_CHECK(std::strcmp(s.status.json, "{}") == 0);
        s.writerMade = true;
    }
    if (!replaced && s.status.json != nullptr) FUZZ_CHECK(before == s.status.json);
    s.modelCode = next;
    s.invalidatePosition();
}

void setJson(Subject& s, FuzzInput& input) {
    bool useNull = input.byte() % 4 == 0;
    std::string text = input.text(255);
    char* last = koerr_setJson(&s.status, useNull ? nullptr : text.c_str());
    if (last != nullptr) {
        const char* stored = useNull ? "{}" : text.c_str();
        FUZZ_CHECK(std::strcmp(s.status.json, stored) == 0);
        size_t length = std::strlen(stored);
        FUZZ_CHECK(last == s.status.json + (length == 0 ? 0 : length - 1));
    }
    s.writerMade = madeByWriters(s.status);
    s.invalidatePosition();
}

void combine(Subject& destination, Subject& source, FuzzInput& input) {
    bool detailsOk = false;
    int32_t next = expectedCode(destination.modelCode, source.status.code);
    bool replaces = next != destination.modelCode;
    bool sameCallback = destination.status.reallocate == source.status.reallocate;
    std::string sourceText = source.status.json != nullptr ? source.status.json : "";
    switch (input.choice(3)) {
    case 0: {
        bool copied = koerr_copy(&destination.status, &source.status);
        if (copied) destination.modelCode = source.status.code;
        if (copied && source.status.capacity != 0) {
            FUZZ_CHECK(sourceText == destination.status.json);
        }
        break;
    }
    case 1:
        FUZZ_CHECK(koerr_merge(&destination.status, &source.status, &detailsOk) == replaces);
        destination.modelCode = next;
        if (replaces && detailsOk && source.status.json != nullptr) {
            FUZZ_CHECK(sourceText == destination.status.json);
        }
        break;
    default:
        FUZZ_CHECK(koerr_mergeMove(&destination.status, &source.status, &detailsOk) == replaces);
        destination.modelCode = next;
        if (replaces && detailsOk && !sourceText.empty()) {
            FUZZ_CHECK(sourceText == destination.status.json);
        }
        // The same callback hands the buffer over instead of copying it.
        if (replaces && sameCallback) {
            FUZZ_CHECK(source.status.json == nullptr && source.status.capacity == 0);
        }
        source.invalidatePosition();
        break;
    }
    destination.writerMade = madeByWriters(destination.status);
    source.writerMade = madeByWriters(source.status);
    destination.invalidatePosition();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    refusalPattern = input.word();
    growthRequests = 0;
    Subject subjects[2];
    if (input.byte() % 4 != 0) subjects[1].status.reallocate = refusingReallocate;
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        Subject& s = subjects[input.byte() % 2];
        Subject& other = &s == &subjects[0] ? subjects[1] : subjects[0];
        switch (input.choice(8)) {
        case 0:
            setError(s, input);
            break;
        case 1:
        case 2:
            write(s, input);
            break;
        case 3:
            reserve(s, input);
            break;
        case 4:
            grow(s);
            break;
        case 5:
            setCode(s, input);
            break;
        case 6:
            setJson(s, input);
            break;
        default:
            combine(s, other, input);
            break;
        }
        subjects[0].check();
        subjects[1].check();
    }
    subjects[0].release();
    subjects[1].release();
    return 0;
}
