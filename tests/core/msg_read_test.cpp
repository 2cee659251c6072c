// msg_read_test.cpp: the readers of net_message: every reader at the end of the message,
// NET_ReadFloat's bounds, the limits of NET_ReadString and a round trip of every wire type.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>

#include "core/msg.h"
#include "tests/support/test_support.h"

//==== Helpers =================================================================================

static void SetMessage(const std::string &bytes) {
    SZ_Reset(&net_message);
    net_message.allowoverflow = 0;
    SZ_Append(&net_message, bytes.data(), (int)bytes.size());
    NET_BeginReading();
}

//==== Cases ===================================================================================

TEST(MsgRead, EveryReaderAtTheEndFlagsAndStaysPut) {
    static const struct {
        const char             *what;
        int                     left;          // bytes in the message, one fewer than needed
        std::function<double()> read;
        double                  result;
    } cases[] = {
        {"char on an empty message",  0, [] { return NET_ReadChar(); },  -1},
        {"byte on an empty message",  0, [] { return NET_ReadByte(); },  -1},
        {"short with one byte",       1, [] { return NET_ReadShort(); }, -1},
        {"long with three bytes",     3, [] { return NET_ReadLong(); },  -1},
        {"float with three bytes",    3, [] { return NET_ReadFloat(); }, 0},
        {"coord with one byte",       1, [] { return NET_ReadCoord(); }, -0.125},
        {"angle on an empty message", 0, [] { return NET_ReadAngle(); }, -1.40625},
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetMessage(std::string(c.left, '\x40'));
        EXPECT_EQ(c.read(), c.result);
        EXPECT_EQ(net_bad_read, 1);
        EXPECT_EQ(net_read_count, 0);
    }
}

// An unchecked float read at the end would return what an older, longer message left in the
// storage, or bytes beyond it.
TEST(MsgRead, ReadFloatStopsAtTheEndOfTheMessage) {
    Test_StartEngine();
    SZ_Reset(&net_message);
    SZ_WriteFloat(&net_message, 1.5f);
    SZ_WriteFloat(&net_message, 2.5f);
    net_message.cursize = 6;                   // the second float's bytes stay in the storage
    NET_BeginReading();
    EXPECT_EQ(NET_ReadFloat(), 1.5f);
    EXPECT_EQ(net_bad_read, 0);
    EXPECT_EQ(NET_ReadFloat(), 0.0f);
    EXPECT_EQ(net_bad_read, 1);
    EXPECT_EQ(net_read_count, 4);

    // A full message ends at the storage's last byte.
    net_message.cursize = net_message.maxsize;
    NET_BeginReading();
    net_read_count = net_message.maxsize - 3;
    EXPECT_EQ(NET_ReadFloat(), 0.0f);
    EXPECT_EQ(net_bad_read, 1);
    EXPECT_EQ(net_read_count, net_message.maxsize - 3);

    // A size beyond the storage widens nothing.
    net_message.cursize = net_message.maxsize + 100;
    NET_BeginReading();
    net_read_count = net_message.maxsize - 2;
    EXPECT_EQ(NET_ReadLong(), -1);
    EXPECT_EQ(net_bad_read, 1);
    net_message.cursize = 0;
}

TEST(MsgRead, StringsEndAtZeroByte255OrTheMessageEnd) {
    static const struct {
        const char *what;
        std::string bytes;
        size_t      length;                    // of the text read
        int         bad;
        int         count;                     // net_read_count afterwards
    } cases[] = {
        {"empty string",                    std::string(1, '\0'),          0,    0, 1},
        {"2047 characters are kept whole",  std::string(2047, 'a') + '\0', 2047, 0, 2048},
        {"the 2048th character is dropped", std::string(2048, 'a') + '\0', 2047, 0, 2049},
        {"unterminated at the end",         "abc",                         3,    1, 3},
        {"nothing left at all",             "",                            0,    1, 0},
        {"255 first gives an empty text",   "\xff" "abc",                  0,    0, 1},
        {"high bytes below 255 are text",   "\x80\xfe",                    2,    1, 2},
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetMessage(c.bytes);
        std::string text = NET_ReadString();
        EXPECT_EQ(text.size(), c.length);
        EXPECT_EQ(text, c.bytes.substr(0, c.length));
        EXPECT_EQ(net_bad_read, c.bad);
        EXPECT_EQ(net_read_count, c.count);
    }
}

// Sign extension and byte order at the limits of each type, then nothing left.
TEST(MsgRead, EveryWireTypeRoundTripsAtItsLimits) {
    Test_StartEngine();
    SZ_Reset(&net_message);
    SZ_WriteChar(&net_message, -128);
    SZ_WriteChar(&net_message, 127);
    SZ_WriteByte(&net_message, 255);
    SZ_WriteShort(&net_message, -32768);
    SZ_WriteShort(&net_message, 32767);
    SZ_WriteLong(&net_message, INT_MIN);
    SZ_WriteLong(&net_message, INT_MAX);
    SZ_WriteFloat(&net_message, -0.0f);
    SZ_WriteFloat(&net_message, FLT_TRUE_MIN);
    SZ_WriteFloat(&net_message, -INFINITY);
    SZ_WriteString(&net_message, "text");
    SZ_WriteCoord(&net_message, -123.375f);
    SZ_WriteAngle(&net_message, 45.0f);

    NET_BeginReading();
    EXPECT_EQ(NET_ReadChar(), -128);
    EXPECT_EQ(NET_ReadChar(), 127);
    EXPECT_EQ(NET_ReadByte(), 255);
    EXPECT_EQ(NET_ReadShort(), -32768);
    EXPECT_EQ(NET_ReadShort(), 32767);
    EXPECT_EQ(NET_ReadLong(), INT_MIN);
    EXPECT_EQ(NET_ReadLong(), INT_MAX);
    float zero = NET_ReadFloat();
    EXPECT_TRUE(zero == 0.0f && signbit(zero));
    EXPECT_EQ(NET_ReadFloat(), FLT_TRUE_MIN);
    EXPECT_EQ(NET_ReadFloat(), -INFINITY);
    EXPECT_STREQ(NET_ReadString(), "text");
    EXPECT_EQ(NET_ReadCoord(), -123.375f);
    EXPECT_EQ(NET_ReadAngle(), 45.0f);
    EXPECT_EQ(net_bad_read, 0);
    EXPECT_EQ(net_read_count, net_message.cursize);
    EXPECT_EQ(NET_ReadByte(), -1);
    EXPECT_EQ(net_bad_read, 1);
}
