// The bindings of the core's 119 C functions, over the core double.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "src/desktop/openim/openim_bindings.h"
#include "src/desktop/openim/openim_error.h"
#include "src/desktop/openim/openim_native.h"
#include "tests/support/fake_openim/fake_core.h"

using kesh::desktop::LoaderError;
using kesh::desktop::OpenIMBindings;
using kesh::desktop::OpenIMNative;

namespace {

// Reports a failed load with the loader's own text and still returns the null handle, so the test
// goes on after the failure. Nothing here closes the handle.
void* openLibrary(const char* path)
{
    // RTLD_LOCAL keeps the symbols out of the global scope: the two doubles share function names,
    // and one must not answer for the other.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle;
}

// Outside the function because a plain function keeps no state of its own per test; SetUp sets it
// back to 0.
int gLookups = 0;
// Counts before handing on to the real lookup, so a lookup that fails is counted too.
void* countingLookup(void* library, const char* name, QString* error)
{
    ++gLookups;
    return kesh::desktop::lookupSymbol(library, name, error);
}

// Opening the same path again yields the library already loaded, so replies and recorded calls
// outlive a test. That is why the double is reset both before and after each one.
class Bindings : public ::testing::Test {
protected:
    void* library = openLibrary(FAKE_OPENIM_PATH);
    fake_openim::Control& fake = kesh::test::fakeCore(FAKE_OPENIM_PATH);
    void SetUp() override
    {
        fake.reset();
        gLookups = 0;
    }
    void TearDown() override { fake.reset(); }
};

TEST_F(Bindings, TheDoubleExportsAll119Functions)
{
    static_assert(OpenIMBindings::kFunctionCount == 119);
    // Fn numbers run from 0 to 118 without a gap; EXPECT lets the loop name each absent symbol
    // rather than stop at the first.
    for (int i = 0; i < OpenIMBindings::kFunctionCount; ++i) {
        const char* name = OpenIMBindings::functionName(OpenIMBindings::Fn(i));
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
}

TEST_F(Bindings, NothingIsResolvedUntilItsFirstCall)
{
    OpenIMBindings b(library, &countingLookup);
    EXPECT_EQ(gLookups, 0);
    EXPECT_FALSE(b.isResolved("get_login_status"));
    // 3 is what the double answers after a reset, when no test has set a status.
    EXPECT_EQ(b.get_login_status("op"), 3);
    EXPECT_TRUE(b.isResolved("get_login_status"));
    EXPECT_FALSE(b.isResolved("get_at_all_tag"));
}

TEST_F(Bindings, TheSecondCallPerformsNoLookup)
{
    OpenIMBindings b(library, &countingLookup);
    fake.setLoginStatus(2);
    EXPECT_EQ(b.get_login_status("a"), 2);
    EXPECT_EQ(b.get_login_status("b"), 2);
    EXPECT_EQ(gLookups, 1);
    // The caller owns a returned text and has to free it, even when only the call itself matters.
    std::free(b.get_at_all_tag("c"));
    EXPECT_EQ(gLookups, 2);
    std::free(b.get_at_all_tag("d"));
    EXPECT_EQ(gLookups, 2);
    // Four calls reached the core with two lookups: one per function, not one per call.
    EXPECT_EQ(fake.calls().size(), 4u);
}

TEST_F(Bindings, AMissingSymbolFailsOnlyItsFunctionEachTimeAnew)
{
    void* nologs = openLibrary(FAKE_OPENIM_NOLOGS_PATH);
    ASSERT_EQ(dlsym(nologs, "logs"), nullptr);
    // This library has a control of its own that the fixture does not know, so the test resets it
    // before and after.
    fake_openim::Control& other = kesh::test::fakeCore(FAKE_OPENIM_NOLOGS_PATH);
    other.reset();
    OpenIMBindings b(nologs, &countingLookup); // created although a symbol is missing
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            b.logs(nullptr, "op", 1, "f", 2, "m", "e", "kv");
            FAIL() << "logs did not fail";
        } catch (const LoaderError& e) {
            EXPECT_NE(std::string(e.what()).find("logs"), std::string::npos) << e.what();
        }
        // A failed lookup must not mark the function as resolved, or the next call would go
        // through a null pointer.
        EXPECT_FALSE(b.isResolved("logs"));
    }
    EXPECT_EQ(gLookups, 2); // looked up again on the second call
    EXPECT_EQ(b.get_login_status("op"), 3);
    EXPECT_TRUE(other.calls("logs").empty());
    EXPECT_EQ(other.calls("get_login_status").size(), 1u);
    other.reset();
}

// 2^32 + 1 has the low 32 bits 1, so the core sees 1; -1 is all ones and stays -1.
TEST_F(Bindings, IntParametersGetTheLow32BitsAndInt64sPassUnchanged)
{
    OpenIMBindings b(library);
    // The calls below pass no callback, so the double must not try to answer them.
    fake.setReply("get_friend_list", {fake_openim::Answer::Never});
    b.get_friend_list(nullptr, "op1", (qint64(1) << 32) + 1);
    b.get_friend_list(nullptr, "op2", qint64(-1));
    const auto calls = fake.calls("get_friend_list");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[2].integer, 1);
    EXPECT_EQ(calls[1].args[2].integer, -1);

    // 5000000000 does not fit 32 bits; cut down it would arrive as 705032704.
    std::free(b.create_sound_message("op3", "voice.m4a", qint64(5000000000)));
    const auto sound = fake.calls("create_sound_message");
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].args[2].integer, 5000000000LL);
}

// 255 is the byte 0xFF: sign extension would turn it into -1.
TEST_F(Bindings, TheInitResultByteIsZeroExtended)
{
    OpenIMBindings b(library);
    fake.setInitResult(255);
    EXPECT_EQ(b.init_sdk(nullptr, "op", "{}"), 255);
    fake.setInitResult(0);
    EXPECT_EQ(b.init_sdk(nullptr, "op", "{}"), 0);
}

// Neighbouring arguments get different values or types, so that a swapped pair shows up in the
// recorded calls.
TEST_F(Bindings, ParameterOrdersAreKept)
{
    OpenIMBindings b(library);
    fake.setDefaultReply({fake_openim::Answer::Never});
    std::free(b.create_location_message("op", "here", 1.5, 2.5));
    b.get_one_conversation(nullptr, "op", 3, "g1");
    std::free(b.get_conversation_id_by_session_type("op", "u1", 1));
    std::free(b.create_face_message("op", 7, "smile"));
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args[2].real, 1.5); // longitude first
    EXPECT_EQ(calls[0].args[3].real, 2.5);
    EXPECT_EQ(calls[1].args[2].integer, 3); // session type, then source id
    EXPECT_EQ(calls[1].args[3].text, "g1");
    EXPECT_EQ(calls[2].args[1].text, "u1"); // source id, then session type
    EXPECT_EQ(calls[2].args[2].integer, 1);
    EXPECT_EQ(calls[3].args[1].integer, 7); // index, then data
    EXPECT_EQ(calls[3].args[2].text, "smile");
    // Checked by the compiler: both ways to send share one signature type.
    static_assert(std::is_same_v<OpenIMBindings::Signature::send_message, OpenIMBindings::Signature::send_message_not_oss>);
}

TEST_F(Bindings, NullStringArgumentsReachTheCoreAsNull)
{
    OpenIMBindings b(library);
    std::free(b.create_text_message("op", static_cast<const char*>(nullptr)));
    ASSERT_EQ(fake.calls().size(), 1u);
    // args[0] is the operation ID, args[1] the text. Null must not turn into an empty string on
    // the way.
    EXPECT_TRUE(fake.calls()[0].args[1].isNull());
}

TEST_F(Bindings, AStringResultMayBeNull)
{
    OpenIMBindings b(library);
    fake.setText("get_at_all_tag", {fake_openim::TextResult::Kind::Null});
    char* result = b.get_at_all_tag("op");
    EXPECT_EQ(result, nullptr);
    // take() has to accept null. QString() also equals an empty text, so this does not tell a null
    // result from an empty one.
    EXPECT_EQ(OpenIMNative::take(result), QString());
}

} // namespace
