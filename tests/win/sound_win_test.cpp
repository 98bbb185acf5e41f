// The XAudio2 backend creates its engine on the default processor, through either entry point.
#include <gtest/gtest.h>

#include "sound/device.h"
#include "sound/device_xaudio2.h"

namespace {

// Checks the arguments with which the XAudio2 backend creates its engine. The test installs fake
// entry points, audioDeviceOpen calls one, and the fake records its arguments in the shared seen
// and fails, so the open must return null with a reason. seen is reset for each case, and its 99s
// cannot pass for the expected zeros.
struct CreateCall {
    int calls = 0;
    UINT32 flags = 99, processor = 99;
    DWORD ntddi = 0;
} seen;

HRESULT WINAPI fakeCreateWithVersion(IXAudio2** out, UINT32 flags, UINT32 processor, DWORD ntddi) {
    *out = nullptr;
    ++seen.calls;
    seen.flags = flags;
    seen.processor = processor;
    seen.ntddi = ntddi;
    return E_FAIL;  // nothing more to do: the test only reads the arguments
}

HRESULT WINAPI fakeCreate(IXAudio2** out, UINT32 flags, UINT32 processor) {
    return fakeCreateWithVersion(out, flags, processor, 0);
}

}  // namespace

TEST(WinSound, EngineIsCreatedOnTheDefaultProcessor) {
    struct Case {
        CreateWithVersionFn withVersion;
        CreateFn plain;
    };
    // With both entry points given, the versioned one must win: the plain fake would record ntddi
    // as 0.
    for (const Case c : {Case{fakeCreateWithVersion, fakeCreate}, Case{nullptr, fakeCreate}}) {
        seen = CreateCall{};
        xaudio2UseEntryPoints(c.withVersion, c.plain);
        const char* why = nullptr;
        EXPECT_EQ(audioDeviceOpen(&why), nullptr);
        ASSERT_NE(why, nullptr);
        EXPECT_STREQ(why, "XAudio2 could not be created");
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.flags, 0u);
        EXPECT_EQ(seen.processor, 0u) << "XAUDIO2_USE_DEFAULT_PROCESSOR is 0";
        if (c.withVersion) {
            EXPECT_EQ(seen.ntddi, 0x0A000010u);
        }
    }
    xaudio2UseEntryPoints(nullptr, nullptr);
}
