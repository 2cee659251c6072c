// msg_buf_test.cpp: the wire encoding as one table of transcripts: the byte layout of every
// writer, coordinate and angle rounding (NaN and huge values included), the overflow rules of
// SZ_GetSpace, SZ_AppendText joining, and reads past the end and of long strings.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "tests/support/test_support.h"

//==== Helpers =================================================================================

static std::string Hex(const byte *data, int count) {
    // Bytes come out as two-digit lower-case hex with single spaces between them, so 0x0f and 0x00
    // give "0f 00". A count of zero gives an empty string.
    std::string text;
    // Room for the longest piece: the space, two digits and the terminating zero.
    char        pair[4];
    for (int i = 0; i < count; i++) {
        snprintf(pair, sizeof(pair), i ? " %02x" : "%02x", data[i]);
        text += pair;
    }
    return text;
}

// The flag's word carries its own leading space, so an emptied buffer that has overflowed reads "
// overflowed" with nothing in front.
static std::string Contents(const sizebuf_t &buf) {
    return Hex(buf.data, buf.cursize) + (buf.overflowed ? " overflowed" : "");
}

// Nine significant digits are enough to tell any two floats apart, while short values stay short:
// -1.875 prints as "-1.875" and 256 as "256".
static std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// The struct is returned by value, but the copy still points at the storage SZ_Create obtained.
// The name is kept as a bare pointer, so callers pass literals or null.
static sizebuf_t MakeBuffer(int size, int allowoverflow, const char *name) {
    sizebuf_t buf = {};
    SZ_Create(&buf, size);
    buf.allowoverflow = allowoverflow;
    buf.name = name;
    return buf;
}

// Advances cursize by count and writes dots (2e in a transcript), so filler that survives an
// overflow would show up among the expected bytes.
static void Fill(sizebuf_t *buf, int count) {
    memset(SZ_GetSpace(buf, count), '.', count);
}

// Starts net_message over, so a case can write what it then reads.
static sizebuf_t *Outgoing(void) {
    SZ_Reset(&net_message);
    net_message.allowoverflow = 0;
    // SZ_Reset leaves this flag as it was, so it has to be cleared by hand or one case's overflow
    // would show in the next transcript.
    net_message.overflowed = 0;
    return &net_message;
}

// Takes a plain function pointer, so the writer lambdas passed in cannot capture anything. They
// must write to the buffer they are given, which is net_message.
static std::string Sent(void (*write)(sizebuf_t *buf)) {
    write(Outgoing());
    return Contents(net_message);
}

// The caller's read is evaluated as the argument, before the body looks at net_bad_read, so the
// flag belongs to that read.
static std::string ReadBack(float value) {
    return " -> " + Number(value) + (net_bad_read ? " bad" : "");
}

// Gives the bytes sent and the value read back. For 5000: times 8 is 40000, or 0x9c40, sent as "40
// 9c"; as a signed short that is -25536, and divided by 8 it reads back as -3192.
static std::string Coord(float value) {
    SZ_WriteCoord(Outgoing(), value);
    NET_BeginReading();
    std::string sent = Contents(net_message);
    return sent + ReadBack(NET_ReadCoord());
}

// Same path as Coord with a single byte. For 359: 359 * 256 / 360 truncates to 255, sent as "ff";
// read as a signed char it is -1, which is one step of -1.40625 degrees.
static std::string Angle(float value) {
    SZ_WriteAngle(Outgoing(), value);
    NET_BeginReading();
    std::string sent = Contents(net_message);
    return sent + ReadBack(NET_ReadAngle());
}

// A buffer laid over a local array one byte in, so a write before the storage shows up.
static std::string AppendTwoTexts(int size, const char *first, const char *second) {
    // Must hold size plus the guard byte in front, so size can be at most 63.
    byte      storage[64];
    // Filled in by position, so this line depends on the field order of sizebuf_t. SZ_Create is
    // bypassed because it raises small sizes to 256, and these cases need limits of 8 and 16
    // bytes.
    sizebuf_t buf = {1, 0, storage + 1, size, 0, "Join"};
    memset(storage, 0xee, sizeof(storage));
    SZ_AppendText(&buf, first);
    SZ_AppendText(&buf, second);
    // Joining steps back one byte over the old terminator. After an overflow has emptied the
    // buffer, that step would land on storage[0], which the guard value reveals.
    return Contents(buf) + (storage[0] == 0xee ? "" : " wrote before the storage");
}

//==== Cases ===================================================================================

TEST(MsgBuf, WireEncodingCases) {
    // The table only stores the functions; none of them runs until the loop below, after the
    // engine has started.
    static const struct {
        const char                  *what;
        std::function<std::string()> run;
        const char                  *transcript;    // "console <text>| " first when printed
    } cases[] = {
        // Byte layout of the plain writers.
        {"char stores the low 8 bits",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteChar(b, -1); SZ_WriteChar(b, 0x141); }); },
         "ff 41"},
        {"byte stores the low 8 bits",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteByte(b, 0x1ff); }); }, "ff"},
        {"short low byte first",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteShort(b, -2); SZ_WriteShort(b, 0x12345); }); },
         "fe ff 45 23"},
        {"long low byte first",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteLong(b, (int)0x80000001u); }); },
         "01 00 00 80"},
        {"float as stored",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteFloat(b, -2.5f); }); }, "00 00 20 c0"},
        {"string with its terminator",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteString(b, "ab"); }); }, "61 62 00"},
        {"absent string is one zero",
         [] { return Sent([](sizebuf_t *b) { SZ_WriteString(b, nullptr); }); }, "00"},

        // Coordinates: times 8 truncated toward zero, low 16 bits.
        {"coord 1.9 truncates",            [] { return Coord(1.9f); },      "0f 00 -> 1.875"},
        {"coord -1.9 truncates up",        [] { return Coord(-1.9f); },     "f1 ff -> -1.875"},
        {"coord 5000 wraps",               [] { return Coord(5000.0f); },   "40 9c -> -3192"},
        {"coord top of the range",         [] { return Coord(4095.875f); }, "ff 7f -> 4095.875"},
        {"coord bottom of the range",      [] { return Coord(-4096.0f); },  "00 80 -> -4096"},
        {"coord under 1/8 is zero",        [] { return Coord(-0.124f); },   "00 00 -> 0"},
        {"coord NaN is sent as 0",         [] { return Coord(NAN); },       "00 00 -> 0"},
        {"coord past the int range",       [] { return Coord(3e8f); },      "ff ff -> -0.125"},
        {"coord +infinity saturates",      [] { return Coord(INFINITY); },  "ff ff -> -0.125"},
        {"coord -infinity saturates",      [] { return Coord(-INFINITY); }, "00 00 -> 0"},

        // Angles: whole degrees, times 256, divided by 360 toward zero, low 8 bits.
        {"angle 90.7 drops the fraction",  [] { return Angle(90.7f); },  "40 -> 90"},
        {"angle -90",                      [] { return Angle(-90.0f); }, "c0 -> -90"},
        {"angle 359 reads back negative",  [] { return Angle(359.0f); }, "ff -> -1.40625"},
        {"angle 180 is the char minimum",  [] { return Angle(180.0f); }, "80 -> -180"},
        {"angle -1 rounds to zero",        [] { return Angle(-1.0f); },  "00 -> 0"},
        {"angle -2 is one step under",     [] { return Angle(-2.0f); },  "ff -> -1.40625"},
        {"angle 360 wraps to zero",        [] { return Angle(360.0f); }, "00 -> 0"},
        // 1e7 * 256 overflows an int; the grid step of the true product is 199.
        {"angle 1e7 without int overflow", [] { return Angle(1e7f); },   "c7 -> -80.15625"},
        {"angle beyond int saturates",     [] { return Angle(1e10f); },  "5a -> 126.5625"},
        {"angle NaN is sent as 0",         [] { return Angle(NAN); },    "00 -> 0"},

        // SZ_Create and the overflow rules of SZ_GetSpace.
        {"create raises 100 to 256", [] {
             // Checks the size and that the full 256 bytes lie on the hunk, not just the 100 asked
             // for.
             sizebuf_t buf = MakeBuffer(100, 0, "Small");
             return Number(buf.maxsize) + (Hunk_Contains(buf.data, 256) ? " on the hunk" : "");
         }, "256 on the hunk"},
        {"exact fit is no overflow", [] {
             sizebuf_t buf = MakeBuffer(256, 0, "Exact");
             Fill(&buf, 200);
             // 200 + 56 is exactly 256; only a sum above maxsize counts as overflow.
             SZ_GetSpace(&buf, 56);
             return Number(buf.cursize);
         }, "256"},
        {"overflow without allowoverflow is fatal", [] {
             sizebuf_t buf = MakeBuffer(256, 0, "Strict");
             Fill(&buf, 200);
             // Brings the size to 204, which still fits. The next 53 bytes reach 257 and are
             // fatal, so the return is not reached.
             SZ_WriteLong(&buf, 0);
             Fill(&buf, 53);
             return Contents(buf);
         }, "fatal Strict: SZ_GetSpace: overflow without allowoverflow set (257, max = 256)"},
        {"one byte into a full buffer keeps that byte", [] {
             sizebuf_t buf = MakeBuffer(256, 1, "Loose");
             Fill(&buf, 256);
             // The overflow empties the buffer before handing out space, so the 256 dots are gone
             // and 5a is the first byte.
             SZ_WriteByte(&buf, 0x5a);
             return Contents(buf);
         }, "console Loose: SZ_GetSpace: overflow (257, max = 256)\n| 5a overflowed"},
        {"writes after the overflow are kept", [] {
             sizebuf_t buf = MakeBuffer(256, 1, "Loose");
             Fill(&buf, 255);
             // 255 + 2 reaches 257, so both bytes of the short go to the start of the emptied
             // buffer instead of being split around the limit.
             SZ_WriteShort(&buf, 0x0201);
             SZ_WriteByte(&buf, 3);
             return Contents(buf);
         }, "console Loose: SZ_GetSpace: overflow (257, max = 256)\n| 01 02 03 overflowed"},
        {"more than the whole buffer is fatal anyway", [] {
             sizebuf_t buf = MakeBuffer(256, 1, "Loose");
             // Emptying the buffer cannot help here, because 300 bytes exceed even an empty one;
             // allowoverflow makes no difference.
             SZ_GetSpace(&buf, 300);
             return Contents(buf);
         }, "fatal Loose: SZ_GetSpace: 300 is > full buffer size 256"},
        {"strict buffer names the reach first", [] {
             sizebuf_t buf = MakeBuffer(256, 0, "Strict");
             // The same request on a strict buffer fails the allowoverflow test first, so the
             // message gives the reach, 0 + 300, and not the buffer size complaint.
             SZ_GetSpace(&buf, 300);
             return Contents(buf);
         }, "fatal Strict: SZ_GetSpace: overflow without allowoverflow set (300, max = 256)"},
        {"an unnamed buffer prints Unknown", [] {
             sizebuf_t buf = MakeBuffer(256, 1, nullptr);
             Fill(&buf, 256);
             SZ_WriteByte(&buf, 1);
             return Contents(buf);
         }, "console Unknown: SZ_GetSpace: overflow (257, max = 256)\n| 01 overflowed"},
        {"a huge request does not wrap the sum", [] {
             sizebuf_t buf = MakeBuffer(256, 0, "Strict");
             Fill(&buf, 10);
             // 10 + 2147483647 is past the int range. Wrapped, it would be negative and pass as a
             // fit, so the sum has to be formed in a wider type.
             SZ_GetSpace(&buf, 0x7fffffff);
             return Contents(buf);
         },
         "fatal Strict: SZ_GetSpace: overflow without allowoverflow set (2147483657, max = 256)"},
        {"a negative length is fatal", [] {
             sizebuf_t buf = MakeBuffer(256, 1, "Loose");
             Fill(&buf, 10);
             // 10 - 4 is 6, which would pass the size test and move the end back over bytes
             // already written, so the sign needs its own check.
             SZ_GetSpace(&buf, -4);
             return Contents(buf);
         }, "fatal Loose: SZ_GetSpace: negative length -4"},
        {"reset keeps the overflowed flag", [] {
             sizebuf_t buf = MakeBuffer(256, 1, "Loose");
             Fill(&buf, 256);
             SZ_WriteByte(&buf, 1);
             SZ_Reset(&buf);
             // Discards the overflow message printed by the write above, leaving only the buffer's
             // state in the transcript.
             Test_TakeConsole();
             return Contents(buf);
         }, " overflowed"},

        // SZ_AppendText.
        {"an empty text is a lone terminator",
         [] { return AppendTwoTexts(16, "", "ab"); }, "61 62 00"},
        {"append text joins terminated text",
         [] { return AppendTwoTexts(16, "ab", "cd"); }, "61 62 63 64 00"},
        {"append empty text changes nothing",
         [] { return AppendTwoTexts(16, "ab", ""); }, "61 62 00"},
        {"append text after a non-zero byte", [] {
             sizebuf_t buf = MakeBuffer(256, 0, "Text");
             // The last byte is not zero, so there is no terminator to overwrite and the text goes
             // in after the x.
             SZ_WriteByte(&buf, 'x');
             SZ_AppendText(&buf, "ab");
             return Contents(buf);
         }, "78 61 62 00"},
        // The join's overflow empties the buffer: the old terminator is gone with it.
        {"joining overflow starts the buffer", [] { return AppendTwoTexts(8, "abcde", "wxyz"); },
         "console Join: SZ_GetSpace: overflow (10, max = 8)\n| 77 78 79 7a 00 overflowed"},
        {"joining text that alone fills it", [] { return AppendTwoTexts(8, "ab", "12345678"); },
         "console Join: SZ_GetSpace: overflow (11, max = 8)\n| 31 32 33 34 35 36 37 38 overflowed"},

        // Reading past the end and long strings.
        {"short with one byte left, then the byte", [] {
             SZ_WriteByte(Outgoing(), 123);
             NET_BeginReading();
             int         s = NET_ReadShort();
             // Built in separate statements because the flag and position must be sampled before
             // the next read; operands of one + chain have no fixed order of evaluation.
             std::string first = Number(s) + (net_bad_read ? " bad" : "");
             first += " at " + Number(net_read_count);
             // The failed short consumed nothing, so the single byte is still there to be read.
             int b = NET_ReadByte();
             return first + "; " + Number(b) + " at " + Number(net_read_count);
         }, "-1 bad at 0; 123 at 1"},
        {"3000 characters read back as 2047", [] {
             std::string text(3000, 'k');
             SZ_WriteString(Outgoing(), text.c_str());
             // A marker behind the long string: reading 9 next proves that the 953 dropped
             // characters and the terminator were consumed too.
             SZ_WriteByte(&net_message, 9);
             NET_BeginReading();
             std::string got = NET_ReadString();
             bool        prefix = got == text.substr(0, 2047);
             return Number(got.size()) + (prefix ? " kept" : " damaged") + ", then " +
                    Number(NET_ReadByte()) + (net_bad_read ? " bad" : "");
         }, "2047 kept, then 9"},
        {"byte 255 ends a string unflagged", [] {
             // The literal is split because a hex escape would otherwise swallow the c and d as
             // further digits. The 6 bytes are a, b, ff, c, d and the terminating zero.
             SZ_Append(Outgoing(), "ab\xff" "cd", 6);
             NET_BeginReading();
             std::string first = NET_ReadString();
             std::string second = NET_ReadString();
             return first + "|" + second + (net_bad_read ? " bad" : "");
         }, "ab|cd"},
    };

    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string transcript;
        // The expected text picks the way to run. A fatal case is judged by its message, not by
        // the string the function would have returned.
        if (strncmp(c.transcript, "fatal ", 6) == 0)
            transcript = "fatal " + Test_ExpectFatal(c.run);
        else
            transcript = c.run();
        // Taken after every case, so printed text cannot leak into the next one, and an unexpected
        // message makes the comparison fail.
        std::string console = Test_TakeConsole();
        if (!console.empty())
            transcript = "console " + console + "| " + transcript;
        EXPECT_EQ(transcript, c.transcript);
    }
}
