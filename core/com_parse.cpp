// com_parse.cpp: the one tokenizer of scripts, map entity text and save files, the readers of
// integers and floats in their text forms, and the float-to-int conversion of game values.
#include <float.h>
#include <limits.h>
#include <math.h>

#include "core/common.h"
#include "core/sys.h"

//==== Limits ==================================================================================

#define MAX_EXACT_MANTISSA 9e14     // below this, one more decimal digit stays exact (< 2^53)

//==== State ===================================================================================

char com_token[MAX_COM_TOKEN];

//==== Helpers =================================================================================

// White space is every byte up to 32 taken as signed: the controls, the blank and 128 to 255.
static bool COM_IsSpace(char c) {
    return (signed char)c <= 32;
}

static bool COM_IsSingleToken(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// Stores one character; false when the token is full. A full token ends the program in game
// data (fatal) and is reported through *too_long otherwise, with com_token left empty.
static bool COM_StoreChar(int *length, char c, bool fatal, int *too_long) {
    if (*length >= MAX_COM_TOKEN - 1) {
        com_token[0] = 0;
        if (fatal)
            Sys_Error("IncLen: com_token overflow (max = %d)", MAX_COM_TOKEN);
        if (too_long)
            *too_long = 1;
        return false;
    }
    com_token[(*length)++] = c;
    com_token[*length] = 0;
    return true;
}

static const char *COM_SkipSpaceAndComments(const char *text) {
    for (;;) {
        while (COM_IsSpace(*text)) {
            if (!*text)
                return nullptr;
            text++;
        }
        if (text[0] != '/' || text[1] != '/')
            return text;
        while (*text && *text != '\n')
            text++;
    }
}

static const char *COM_ReadToken(const char *text, bool fatal, int *too_long) {
    com_token[0] = 0;
    if (too_long)
        *too_long = 0;
    if (!text)
        return nullptr;
    text = COM_SkipSpaceAndComments(text);
    if (!text)
        return nullptr;

    int length = 0;
    if (*text == '"') {
        // No escapes: a quoted token runs to the next quote, line breaks and "//" included.
        for (text++; *text != '"'; text++) {
            if (!*text)
                return nullptr;
            if (!COM_StoreChar(&length, *text, fatal, too_long))
                return nullptr;
        }
        return text + 1;
    }

    if (COM_IsSingleToken(*text)) {
        COM_StoreChar(&length, *text, fatal, too_long);
        return text + 1;
    }

    do {
        if (!COM_StoreChar(&length, *text, fatal, too_long))
            return nullptr;
        text++;
    } while (!COM_IsSpace(*text) && !COM_IsSingleToken(*text));
    return text;
}

static int COM_HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool COM_IsHexPrefix(const char *text) {
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

//==== Tokens ==================================================================================

const char *COM_ParseToken(const char *text) {
    return COM_ReadToken(text, true, nullptr);
}

const char *COM_ParseTokenChecked(const char *text, int *too_long) {
    return COM_ReadToken(text, false, too_long);
}

//==== Numbers =================================================================================

// Accumulates in unsigned 32 bits, so an overlong number wraps instead of overflowing an int.
int COM_ParseInt(const char *text) {
    if (!text)
        return 0;
    uint32_t sign = 1;
    if (*text == '-') {
        sign = (uint32_t)-1;
        text++;
    }
    if (*text == '\'')
        return (signed char)text[1] * (int)sign;

    uint32_t value = 0;
    if (COM_IsHexPrefix(text)) {
        for (text += 2; COM_HexDigit(*text) >= 0; text++)
            value = value * 16 + (uint32_t)COM_HexDigit(*text);
        return (int)(value * sign);
    }
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10 + (uint32_t)(*text - '0');
    return (int)(value * sign);
}

// A double beyond the float range gives the signed infinity (a plain conversion would be
// undefined), as strtof does.
static float COM_DoubleToFloat(double value) {
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return (float)value;
}

// Digits beyond what a double holds exactly only scale the value, so a long digit string
// neither overflows the accumulator nor loses its decimal point.
float COM_ParseFloat(const char *text) {
    if (!text)
        return 0;
    double sign = 1;
    if (*text == '-') {
        sign = -1;
        text++;
    }
    if (*text == '\'')
        return (float)((signed char)text[1] * sign);

    double value = 0;
    if (COM_IsHexPrefix(text)) {
        for (text += 2; COM_HexDigit(*text) >= 0; text++)
            value = value * 16 + COM_HexDigit(*text);
        return COM_DoubleToFloat(value * sign);
    }

    int digits = 0;
    int point = -1;                 // digits read before the last '.'; -1 when none
    int dropped = 0;                // digits past the exact mantissa, each a factor of 10
    for (;; text++) {
        if (*text == '.') {
            point = digits;
            continue;
        }
        if (*text < '0' || *text > '9')
            break;
        digits++;
        if (value < MAX_EXACT_MANTISSA)
            value = value * 10 + (*text - '0');
        else
            dropped++;
    }
    int scale = dropped - (point >= 0 ? digits - point : 0);
    for (; scale > 0 && value <= DBL_MAX; scale--)
        value *= 10;
    for (; scale < 0 && value != 0; scale++)
        value /= 10;
    return COM_DoubleToFloat(value * sign);
}

int COM_FloatToInt(double value) {
    if (isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return INT_MAX;
    if (value <= -2147483649.0)
        return INT_MIN;
    return (int)value;
}
