// A connected client sends a frame of the largest size made of empty elements, two bytes each on the
// wire: the server refuses the call within a small multiple of the frame's size in memory, and goes on
// serving a well-behaved client.
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "platform/net/LocalSocket.h"
#include "platform/net/WireFormat.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// Peak resident size of this process, in bytes (the server runs in it).
size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Starts the peak again from what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Send(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) throw std::runtime_error("send");
        sent += static_cast<size_t>(w);
    }
}

// The answer to the call just sent: "result", or the error's message.
std::string Answer(int fd) {
    TFrame f = ReadFrame(fd, 1 << 20, 10000, 10000);
    if (f.kind == TFrameKind::Result) return "result";
    std::string cls, msg;
    DecodeError(f.payload, cls, msg);
    return msg;
}

std::string CallFrame(const std::string& member, const std::vector<OleVariant>& args) {
    std::string call = EncodeCall(member, 0, args);
    return FrameHeader(TFrameKind::Call, call.size()) + call;
}

// A call of `args` arrays of `elements` empty values each.
std::string EmptiesFrame(int args, int elements) {
    std::string array("\x0C\x20\x01", 3);
    for (int32_t bound : {0, elements - 1})
        for (int i = 0; i < 4; ++i) array.push_back(static_cast<char>(static_cast<uint32_t>(bound) >> (8 * i)));
    array.append(2 * static_cast<size_t>(elements), '\0');
    std::string call;
    PutString(call, "WhatIs");
    PutU8(call, 0);
    PutU32(call, static_cast<uint32_t>(args));
    for (int i = 0; i < args; ++i) call += '\0' + array;
    return FrameHeader(TFrameKind::Call, call.size()) + call;
}

TEST(DecodeBudget, AFrameOfEmptyElementsCostsASmallMultipleOfItsSize) {
    const size_t maxFrame = 64u << 20;
    TServerHarness harness(false, [maxFrame](TAppServerConfig& c) { c.maxFrameBytes = maxFrame; });
    // Arrays of a million elements: each fits the budget alone, their sum does not.
    const int elements = 1000000;
    const int args = static_cast<int>((maxFrame - 64) / (2 * static_cast<size_t>(elements) + 12));
    std::string frame = EmptiesFrame(args, elements);
    ASSERT_LE(frame.size() - kFrameHeaderSize, maxFrame);

    int fd = ConnectLocalSocket("localhost", harness.Port(), 5000);
    std::string hello;
    PutString(hello, kAppServerProgId);
    Send(fd, FrameHeader(TFrameKind::Hello, hello.size()) + hello);
    ASSERT_EQ(ReadFrame(fd, 1 << 20, 5000, 5000).kind, TFrameKind::HelloOk);
    Send(fd, CallFrame("Connect", {ConnectParams()}));
    ASSERT_EQ(Answer(fd), "result");

    ResetPeak();
    size_t before = PeakResident();
    ASSERT_GT(before, 0u);
    Send(fd, frame);
    std::string answer = Answer(fd);
    size_t growth = PeakResident() - before;
    std::printf("frame of %zu bytes (%d arrays of %d empty elements): peak resident growth %zu bytes (%.2f times)\n",
                frame.size(), args, elements, growth, static_cast<double>(growth) / static_cast<double>(frame.size()));
    EXPECT_NE(answer.find("once decoded"), std::string::npos) << answer;
    // The frame as received, and the arrays decoded up to the budget.
    EXPECT_LT(growth, 4 * frame.size());

    // The connection stays usable, and a well-behaved client is served.
    Send(fd, CallFrame("WhatIs", {OleVariant("SQLTYPE")}));
    EXPECT_EQ(Answer(fd), "result");
    ::close(fd);
    auto c = harness.Client(TTransport::Socket);
    ConnectOk(*c);
    EXPECT_EQ(Call(*c, "WhatIs", {"SQLTYPE"}).AsInteger(), 0);
}

}  // namespace
